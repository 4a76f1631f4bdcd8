/*
 * Builds the view records of one shared vault from its decrypted document. Each record is
 * converted from its stored form, then copied with its identifier and its parent prefixed by the
 * shared vault's id, so that elements of several shared vaults can sit in one view without their
 * inner numbers clashing.
 */
#include "core/features/pro_shared_vault/pro_shared_vault_state.h"

#include "core/model/element_id.h"

namespace lockwren {

ProSharedVaultState ProSharedVaultState::fromRawContent(std::int64_t sharedVaultId,
                                                        const RawProSharedVaultContent& content,
                                                        const std::string& name)
{
    const auto stateId = [sharedVaultId](const std::string& id) { return stateID(sharedVaultId, id); };
    // With shared vault id 7 the root becomes "sv7/0_0". An element stored under parent "0_0" gets
    // that same string as its parent, which is what places it under this root folder.
    const std::string rootId = stateId(std::string(kRootFolderID));
    // The document holds no record for its root, so one is made here from the caller's name. Its
    // parent stays unprefixed, which puts it outside this shared vault's own identifiers. A
    // one-element flag without a value counts as false.
    ProSharedVaultState state{FolderState(rootId, name, std::string(kRootFolderID), false, true),
                              {},
                              {},
                              {},
                              {},
                              content.isOneElementVault().value_or(false),
                              sharedVaultId};
    state.folders.reserve(content.folderList().size());
    for (const FolderDTO& folder : content.folderList())
        state.folders.push_back(FolderState::fromDTO(folder).copyWith(
            {.id = stateId(folder.id()), .parentID = stateId(folder.parentID())}));
    state.internetAccounts.reserve(content.internetAccountList().size());
    for (const InternetAccountDTO& account : content.internetAccountList())
        state.internetAccounts.push_back(InternetAccountState::fromDTO(account).copyWith(
            {.id = stateId(account.id()), .parentID = stateId(account.parentID())}));
    state.connectorAccounts.reserve(content.connectorAccountList().size());
    for (const ConnectorAccountDTO& account : content.connectorAccountList())
        state.connectorAccounts.push_back(ConnectorAccountState::fromDTO(account).copyWith(
            {.id = stateId(account.id()), .parentID = stateId(account.parentID())}));
    state.secureCodes.reserve(content.secureCodeList().size());
    for (const SecureCodeDTO& code : content.secureCodeList())
        state.secureCodes.push_back(SecureCodeState::fromDTO(code).copyWith(
            {.id = stateId(code.id()), .parentID = stateId(code.parentID())}));
    return state;
}

} // namespace lockwren
