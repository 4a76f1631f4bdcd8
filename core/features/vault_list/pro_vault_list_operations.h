#pragma once

// The vault list's operations on professional vaults: enrolment of this device on an organisation's
// server, the authentication challenges, online and offline unlock and the first data of a new vault.
// Each works on the list and hands the vault itself to its orchestrator.

#include "core/api/lockwren_pro_api/records/authentication_challenges.h"
#include "core/features/pro_vault/pro_vault_orchestrator.h"
#include "core/features/vault_list/vault_list_orchestrator.h"

#include <QCoro/QCoroTask>

#include <cstdint>
#include <string>

namespace lockwren {

// How many new e-mail addresses one request for challenges follows before it gives up: a server
// that keeps announcing new ones would otherwise be asked forever.
inline constexpr int kMaxEmailChangesPerChallenge = 3;

struct ProEnrolment {
    DeviceAccessRequestResult access;
    std::int64_t vaultIndex = 0;
};

// AlreadyRegisteredEmailException for an e-mail (case aside) already enrolled on that exact server
// address, before any key is made or any server is asked. The device keeps one id per server. The
// key pairs and the list entry are stored only once the server answered the access request.
QCoro::Task<ProEnrolment> initNonValidatedProVault(VaultListOrchestrator& list, std::string email,
                                                   std::string serverUrl, ProVaultConfig config);
// Asks for the access again with the stored key; the answer is not used.
QCoro::Task<void> resendEmail(VaultListOrchestrator& list, std::int64_t index);
// A device without its authentication key pair, or that the server reports revoked, is deleted
// locally and ProDeviceRevokedException raised; a new e-mail address is stored and the challenges
// asked again for it (UnhandledException after kMaxEmailChangesPerChallenge of them).
QCoro::Task<AuthenticationChallenges> getProVaultChallenges(VaultListOrchestrator& list, std::int64_t index);
// Authenticates with the password, then loads the vault (unless `doNotKeepVaultUnlocked`); the
// failures that did not stop the load. A failure reaches the error reporter, then the caller.
QCoro::Task<LoadFailures> unlockProVaultWithPassword(VaultListOrchestrator& list, std::int64_t index,
                                                     std::string masterPassword,
                                                     bool doNotKeepVaultUnlocked = false);
// Opens the vault from its offline cache; UnhandledException when there is none.
QCoro::Task<LoadFailures> unlockProVaultWithPasswordOffline(VaultListOrchestrator& list, std::int64_t index,
                                                            std::string masterPassword,
                                                            bool doNotKeepVaultUnlocked = false);
// Revokes this device at the vault's server (without a full authentication when asked: the vault
// may be locked; otherwise as the unlocked vault), then deletes the vault locally. A failed
// revocation deletes nothing.
QCoro::Task<void> revokeAndDeleteProVault(VaultListOrchestrator& list, std::int64_t index,
                                          bool revokeWithoutFullAuthentication);
// The first upload of a vault whose device was just authorised and whose server holds no data.
QCoro::Task<void> createProVaultData(VaultListOrchestrator& list, std::int64_t index,
                                     std::string masterPassword, DeviceChallenge deviceChallenge);
// The stored description of that vault gets this device's metadata; the list is written and
// published. The orchestrator keeps its own description. UnknownVaultIndexError, nothing written, for
// an index the list does not hold.
QCoro::Task<void> updateLocalMetadata(VaultListOrchestrator& list, std::int64_t index, std::string appVersion,
                                      std::string deviceName, std::string osVersion);

} // namespace lockwren
