#pragma once

#include "core/features/pro_shared_vault/raw_pro_shared_vault_content.h"
#include "core/model/credential_element_state.h"

#include <cstdint>
#include <string>
#include <vector>

namespace lockwren {

// What one professional shared vault contributes to its vault's view: its root folder and its
// elements, every identifier and parent in the prefixed form "sv<id>/<inner id>". Immutable.
struct ProSharedVaultState {
    FolderState rootFolder;
    std::vector<FolderState> folders;
    std::vector<InternetAccountState> internetAccounts;
    std::vector<ConnectorAccountState> connectorAccounts;
    std::vector<SecureCodeState> secureCodes;
    bool isOneElementVault = false;
    // The shared vault's server id.
    std::int64_t sharedVaultId = 0;

    // `name` is the shared vault's name, shown on its root folder. Never fails.
    static ProSharedVaultState fromRawContent(std::int64_t sharedVaultId,
                                              const RawProSharedVaultContent& content,
                                              const std::string& name);
};

} // namespace lockwren
