/*
 * Supplies professional vaults that stay locked: locking and synchronising finish at once without
 * doing anything, and only the metadata update goes through the vault's client. Such a vault keeps
 * the base class's null orchestrator(), so code that needs an engine has to test for it.
 */
#include "core/features/vault_list/pro_vault_handle.h"

#include "core/api/lockwren_pro_api/lockwren_pro_api.h"

namespace lockwren {

namespace {

class LockedProVault : public ProVaultHandle {
public:
    LockedProVault(ProVaultPublicDescription description, std::shared_ptr<ProDeviceKeyPairPersistor> keys)
        : api_(std::make_shared<LockWrenProApi>(std::move(description), std::move(keys)))
    {}
    const ProVaultPublicDescription& description() const override { return api_->description(); }
    bool isUnlocked() const override { return false; }
    QCoro::Task<void> lock() override { co_return; }
    QCoro::Task<void> launchFullSynchro(bool) override { co_return; }
    QCoro::Task<void> updateDeviceMetadata(std::string deviceName, std::string osVersion) override
    {
        // The client stays alive until its request is answered, whatever becomes of this vault.
        const auto api = api_;
        auto update = api->updateDeviceMetadata(std::move(deviceName), std::move(osVersion));
        co_await std::move(update);
    }

private:
    // Also the sole holder of the description, which description() reads back from it.
    std::shared_ptr<LockWrenProApi> api_;
};

} // namespace

std::shared_ptr<ProVaultHandle> LockedProVaultFactory::create(ProVaultPublicDescription description)
{
    // Vaults from one factory share its key persistor.
    return std::make_shared<LockedProVault>(std::move(description), deviceAuthenticationKeys_);
}

} // namespace lockwren
