#include "core/features/perso_vault/local_vault_data.h"

#include "core/features/browser_extension_channel/lockwren_socket_server.h"
#include "core/sync/sync_state.h"
#include "platform/runtime/service_locator.h"

namespace lockwren {

QCoro::Task<void> clearAllLocalVaultData(LocalPersistence& persistence, int vaultIndex)
{
    auto flag = persistence.biometry.hasBiometrySetup(vaultIndex);
    const bool usedBiometry = co_await std::move(flag);
    auto settings = persistence.settings->deleteAllSettingsAssociatedWithVault(vaultIndex);
    co_await std::move(settings);
    if (usedBiometry) {
        auto biometry = persistence.biometry.unsetupBiometry(vaultIndex);
        co_await std::move(biometry);
    }
    auto files = persistence.deleteAllFilesOfVault(vaultIndex);
    co_await std::move(files);
    // The running channel forgets them too, at once: an extension keeps no access to a vault gone
    // from this device, nor to a later one under its index.
    if (const auto server = ServiceLocator::global().find<LockWrenSocketServer>()) {
        auto revoke = server->revokeBrowsersOfVault(vaultIndex);
        co_await std::move(revoke);
    }
    auto browsers = persistence.socketClients.removeForVaultIndex(vaultIndex);
    co_await std::move(browsers);
}

QCoro::Task<void> deleteLocalVaultData(PersoVaultOrchestrator& vault, LocalPersistence& persistence)
{
    if (vault.value().isUnlocked()) {
        auto leave = [&vault]() { return vault.steps().revokeThisDevice(vault); };
        co_await runWithSyncLoader(std::move(leave));
    }
    try {
        auto lock = vault.lock();
        co_await std::move(lock);
    } catch (...) {
        // Already reported by the lock; the data goes all the same.
    }
    auto clear = clearAllLocalVaultData(persistence, vault.index());
    co_await std::move(clear);
}

} // namespace lockwren
