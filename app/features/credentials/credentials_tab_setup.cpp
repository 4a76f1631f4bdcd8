#include "app/features/credentials/credentials_view.h"

#include "app/features/vault/current_vault.h"
#include "core/features/perso_shared_vault/perso_shared_vault_list.h"
#include "core/features/pro_vault/pro_vault_orchestrator.h"
#include "core/features/vault_list/lockwren_core.h"
#include "platform/runtime/fire_and_forget.h"
#include "plugin/adapters/qt_system_clipboard.h"
#include "plugin/core_platform_interface/lockwren_core_secure_clipboard.h"

namespace lockwren::app {

namespace {

// The platform clipboard behind every password copy of the tab.
LockWrenCoreSecureClipboard* platformSecureClipboard()
{
    static adapters::QtSystemClipboard system;
    static LockWrenCoreSecureClipboard secure(system);
    return &secure;
}

// The lists of a vault that has no engine here (a professional vault that only stays locked).
class NoVaultContent final : public VaultContentSource {
public:
    CredentialListsPtr lists() const override { return lists_; }
    int passwordOccurrences(const std::string&) const override { return 0; }

private:
    CredentialListsPtr lists_ = std::make_shared<const CredentialLists>();
};

// The open vault's lists, owner test, read-only flag and stored folded set.
void readOpenVault(const ScreenContext& context, CredentialsTabSetup& setup)
{
    const CurrentVault vault = context.container->read(currentVaultProvider);
    if (vault.vaultIndex < 0) return;
    LockWrenCore* core = &context.container->read(vaultServicesProvider).facade();
    const int index = vault.vaultIndex;
    if (vault.isPro) {
        // The owner test keeps the engine alive as long as the tab, which its content source reads.
        const std::shared_ptr<ProVaultOrchestrator> pro = core->proVault(index).orchestrator();
        if (!pro) return;
        setup.ownedSource = std::make_unique<ProVaultContentSource>(*pro);
        setup.readOnly = pro->v5CompatMode();
        setup.amIOwner = [pro](const std::string& id) { return pro->amIOwner(id); };
    } else {
        setup.ownedSource = std::make_unique<PersoVaultContentSource>(core->personalVault(index));
        setup.amIOwner = [core, index](const std::string& id) {
            return amIOwner(core->personalVault(index), id);
        };
    }
    // A copy of the persistor (it shares the settings store) lives as long as the calls that use it:
    // a write started as the vault screen closes may end after the core has gone.
    const auto store = std::make_shared<FoldingStatePersistor>(core->persistence().foldingState);
    setup.readFolded = [store, index] { return store->getFoldingState(index); };
    setup.writeFolded = [store, index](std::vector<std::string> ids) {
        fireAndForget([store, index, ids = std::move(ids)]() { return store->setFoldingState(index, ids); });
    };
}

} // namespace

CredentialsTabSetup credentialsTabSetupFor(const ScreenContext& context, bool forAutofill)
{
    CredentialsTabSetup setup;
    setup.forAutofill = forAutofill;
    setup.clipboard = platformSecureClipboard();
    try {
        readOpenVault(context, setup);
    } catch (...) {
        // The open vault cannot be reached: the tab shows an empty vault, and the failure is reported.
        reportUnhandledFailure(std::current_exception());
        setup = CredentialsTabSetup{.forAutofill = forAutofill, .clipboard = platformSecureClipboard()};
    }
    if (!setup.ownedSource) setup.ownedSource = std::make_unique<NoVaultContent>();
    return setup;
}

QWidget* makeCredentialsTab(const ScreenContext& context, bool forAutofill)
{
    return new CredentialsView(context, credentialsTabSetupFor(context, forAutofill));
}

} // namespace lockwren::app
