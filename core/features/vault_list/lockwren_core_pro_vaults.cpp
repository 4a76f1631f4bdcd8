// The facade's way to the vault list's operations on professional vaults.

#include "core/features/vault_list/lockwren_core.h"

namespace lockwren {

QCoro::Task<ProEnrolment> LockWrenCore::initNonValidatedProVault(std::string email, std::string serverUrl,
                                                                 ProVaultConfig config)
{
    // The lockwren:: qualifier is what reaches the free function. Inside the class the bare name
    // finds this method first, which takes no orchestrator, so the call would not compile; the
    // same holds for every qualified call below.
    auto enrolment = lockwren::initNonValidatedProVault(vaultListOrchestrator(), std::move(email),
                                                        std::move(serverUrl), std::move(config));
    ProEnrolment result = co_await std::move(enrolment);
    co_return result;
}

QCoro::Task<void> LockWrenCore::resendEmail(std::int64_t index)
{
    // vaultListOrchestrator() runs inside the coroutine body, so its std::logic_error before
    // initialize is kept in the task and reaches whoever awaits it, instead of leaving the call
    // itself.
    auto resending = lockwren::resendEmail(vaultListOrchestrator(), index);
    co_await std::move(resending);
}

QCoro::Task<AuthenticationChallenges> LockWrenCore::getProVaultChallenges(std::int64_t index)
{
    auto asking = lockwren::getProVaultChallenges(vaultListOrchestrator(), index);
    AuthenticationChallenges challenges = co_await std::move(asking);
    co_return challenges;
}

QCoro::Task<LoadFailures> LockWrenCore::unlockProVaultWithPassword(std::int64_t index,
                                                                   std::string masterPassword,
                                                                   bool doNotKeepVaultUnlocked)
{
    // The password is a by-value parameter held in the coroutine's frame, so the caller's string
    // may go away while the unlock is suspended. A reference parameter could dangle there.
    auto unlock = lockwren::unlockProVaultWithPassword(vaultListOrchestrator(), index,
                                                       std::move(masterPassword), doNotKeepVaultUnlocked);
    // The failures come back as a value for the caller to inspect. An exception leaves through
    // this co_await instead, and then no LoadFailures is returned.
    LoadFailures failures = co_await std::move(unlock);
    co_return failures;
}

QCoro::Task<LoadFailures> LockWrenCore::unlockProVaultWithPasswordOffline(std::int64_t index,
                                                                          std::string masterPassword,
                                                                          bool doNotKeepVaultUnlocked)
{
    // Neither unlock falls back to the other here: choosing the offline one, or retrying with it,
    // is up to the caller.
    auto unlock = lockwren::unlockProVaultWithPasswordOffline(
        vaultListOrchestrator(), index, std::move(masterPassword), doNotKeepVaultUnlocked);
    LoadFailures failures = co_await std::move(unlock);
    co_return failures;
}

QCoro::Task<void> LockWrenCore::createProVaultData(std::int64_t index, std::string masterPassword,
                                                   DeviceChallenge deviceChallenge)
{
    auto creation = lockwren::createProVaultData(vaultListOrchestrator(), index, std::move(masterPassword),
                                                 std::move(deviceChallenge));
    co_await std::move(creation);
}

QCoro::Task<void> LockWrenCore::updateLocalMetadata(std::int64_t index, std::string appVersion,
                                                    std::string deviceName, std::string osVersion)
{
    // Three neighbouring arguments are all std::string, so swapping two of them still compiles;
    // keep the order application version, device name, OS version.
    auto update = lockwren::updateLocalMetadata(vaultListOrchestrator(), index, std::move(appVersion),
                                                std::move(deviceName), std::move(osVersion));
    co_await std::move(update);
}

QCoro::Task<void> LockWrenCore::deleteProVaultWithoutRevocation(std::int64_t index)
{
    // This one is a method of the orchestrator itself, not a free function taking it.
    auto deletion = vaultListOrchestrator().deleteProVaultWithoutRevocation(index);
    co_await std::move(deletion);
}

QCoro::Task<void> LockWrenCore::revokeAndDeleteProVault(std::int64_t index,
                                                        bool revokeWithoutFullAuthentication)
{
    auto deletion =
        lockwren::revokeAndDeleteProVault(vaultListOrchestrator(), index, revokeWithoutFullAuthentication);
    co_await std::move(deletion);
}

} // namespace lockwren
