// The vault list's personal vaults that come from the server: pairing and restoration.
#include "core/cryptography/lockwren_cryptography.h"
#include "core/cryptography/secret_bytes.h"
#include "core/exceptions/core_exceptions.h"
#include "core/features/perso_vault/perso_vault_joining.h"
#include "core/features/vault_list/vault_list_orchestrator.h"
#include "core/utils/json_parse.h"

#include <nlohmann/json.hpp>

namespace lockwren {

// The vault is built completely before addPersoVault writes the list. A pairing that fails
// therefore leaves no entry behind, only an index that is skipped.
QCoro::Task<PersoVaultPublicDescription>
VaultListOrchestrator::createPersoVaultByPairing(std::string name, DevicePairingDataToTransfer data,
                                                 std::optional<std::string> masterPassword)
{
    assertNameIsUnique(name);
    auto allocation = getNextVaultIndex();
    const std::int64_t index = co_await std::move(allocation);
    PersoVaultPublicDescription description(index, name);
    auto creation =
        createPersoVaultFromPairingData(description, deps_.persoVaultDependencies(), deps_.creationSources(),
                                        std::move(data), std::move(masterPassword));
    auto vault = co_await std::move(creation);
    auto add = addPersoVault(std::move(vault));
    co_await std::move(add);
    co_return description;
}

// Works in two stages: the ciphertexts are opened here only to get the sync key and the
// authentication code, then restorePersoVault receives both together with the whole backup and the
// password.
QCoro::Task<PersoVaultPublicDescription>
VaultListOrchestrator::createPersoVaultFromBackup(std::string name, DataBackupToRestore backup,
                                                  std::string masterPassword)
{
    std::vector<std::string> ciphertexts;
    try {
        // The backup text is a bare JSON list, so it is wrapped under a "list" key to suit a
        // reader that looks lists up by key. Text that is not JSON and JSON of another shape end
        // in the same exception.
        ciphertexts = readJsonTextList(
            Json{{"list", parseJson(backup.encryptedDataBackup, kMaxReceivedJsonDepth)}}, "list");
    } catch (const JsonReadError&) {
        throw CannotDecryptBackupData(ExceptionError::text("backup is not a list of texts"));
    }
    std::optional<DataBackupToEncrypt> opened;
    // There is no early exit. When the first and third of three ciphertexts open and both hold a
    // backup, the third one's content replaces the first's.
    for (auto& ciphertext : ciphertexts) {
        auto decryption = LockWrenCryptographyV2::decryptWithPassword(std::move(ciphertext), masterPassword);
        DecryptionResult result = co_await std::move(decryption);
        if (!result.authenticationSuccess() || !result.value()) continue;
        std::string text = *result.value();
        WipedAtScopeEnd wiped(text);
        try {
            opened = DataBackupToEncrypt::fromJson(parseJson(text, kMaxReceivedJsonDepth));
        } catch (const JsonReadError&) {
            // Opened but not a backup: as if it had not opened.
        }
    }
    if (!opened) throw CannotDecryptBackupData(ExceptionError::stack());

    // No index has been reserved up to here, so a wrong password or a taken name leaves the
    // numbering as it was.
    assertNameIsUnique(name);
    auto allocation = getNextVaultIndex();
    const std::int64_t index = co_await std::move(allocation);
    PersoVaultPublicDescription description(index, name);
    auto restoration =
        restorePersoVault(description, deps_.persoVaultDependencies(), deps_.creationSources(),
                          opened->syncKey, opened->authCode, std::move(backup), std::move(masterPassword));
    wipe(opened->syncKey.data(), opened->syncKey.size());
    auto vault = co_await std::move(restoration);
    auto add = addPersoVault(std::move(vault));
    co_await std::move(add);
    co_return description;
}

} // namespace lockwren
