/*
 * Builds professional vaults as working engines and forwards the vault list's calls to them. The
 * factory joins the stored keys, the biometry data, the shared offline cache and a new server
 * client into one orchestrator, then wraps it in a handle. The handle's coroutines pass each call
 * on to that orchestrator or to its client. The persistors handed out are members of one
 * LocalPersistence, so the whole of it must live as long as a vault uses them.
 */
#include "core/features/vault_list/pro_vault_factory.h"

#include "core/api/lockwren_pro_api/lockwren_pro_api.h"

namespace lockwren {

QCoro::Task<void> ProVaultOrchestratorHandle::lock()
{
    // The local copy lives in the coroutine frame, so the orchestrator survives the wait even if
    // this handle is destroyed meanwhile.
    const auto vault = orchestrator_;
    auto locking = vault->lock();
    co_await std::move(locking);
}

QCoro::Task<void> ProVaultOrchestratorHandle::launchFullSynchro(bool onlyIfNeededAfterOfflineChanges)
{
    const auto vault = orchestrator_;
    auto synchro = vault->launchFullSynchro(onlyIfNeededAfterOfflineChanges);
    co_await std::move(synchro);
}

QCoro::Task<void> ProVaultOrchestratorHandle::updateDeviceMetadata(std::string deviceName,
                                                                   std::string osVersion)
{
    // The vault and its client stay alive until the request is answered.
    const auto vault = orchestrator_;
    auto update = vault->proApi().updateDeviceMetadata(std::move(deviceName), std::move(osVersion));
    co_await std::move(update);
}

std::shared_ptr<ProVaultOfflineCache>
makeProVaultOfflineCache(const std::shared_ptr<LocalPersistence>& persistence)
{
    // The pointer aims at a member but shares the ownership of `persistence`: holding the cache
    // files keeps their owner alive.
    return std::make_shared<ProVaultOfflineCache>(
        std::shared_ptr<ProVaultOfflineCachePersistor>(persistence, &persistence->offlineCaches));
}

std::shared_ptr<ProVaultHandle> ProVaultFactory::create(ProVaultPublicDescription description)
{
    const auto& persistence = sources_.persistence;
    // The client and the orchestrator receive this same persistor, so both work on one set of
    // authentication keys.
    const std::shared_ptr<ProDeviceKeyPairPersistor> authenticationKeys(persistence,
                                                                        &persistence->authenticationKeyPairs);
    const std::shared_ptr<ProDeviceKeyPairPersistor> backupKeys(persistence,
                                                                &persistence->passwordBackupKeyPairs);
    const std::shared_ptr<BiometryPersistor> biometry(persistence, &persistence->biometry);
    // The client must be made before the orchestrator, because the next statement moves
    // `description` away.
    auto api =
        std::make_shared<LockWrenProApi>(description, authenticationKeys, sources_.challengeCostBounds);
    auto orchestrator = std::make_shared<ProVaultOrchestrator>(
        std::move(description),
        ProVaultOrchestratorDependencies{.proApi = std::move(api),
                                         .offlineCache = sources_.offlineCache,
                                         .passwordBackupKeys = backupKeys,
                                         .deviceAuthenticationKeys = authenticationKeys,
                                         .refreshBrowserExtensions = sources_.refreshBrowserExtensions,
                                         .biometry = biometry,
                                         .isOnline = sources_.isOnline});
    return std::make_shared<ProVaultOrchestratorHandle>(std::move(orchestrator));
}

} // namespace lockwren
