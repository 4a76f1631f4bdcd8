#include "app/features/credentials/credentials_view.h"

#include "app/features/connector/connector_tile.h"
#include "app/features/contacts/contact_list_providers.h"
#include "app/features/devices/device_status_providers.h"
#include "app/features/internet_account/autofill_account_tile.h"
#include "app/features/internet_account/internet_account_tile.h"
#include "app/features/shared_vault/recipient_providers.h"
#include "app/features/vault/current_vault.h"
#include "app/features/vault/perso_vault_operations.h"
#include "app/features/vault_list/vault_list_providers.h"
#include "core/features/perso_shared_vault/perso_shared_vault_list.h"
#include "core/features/pro_vault/pro_shared_vault_methods.h"
#include "core/features/pro_vault/pro_vault_events_methods.h"
#include "core/features/pro_vault/pro_vault_orchestrator.h"
#include "core/features/vault_list/lockwren_core.h"
#include "core/features/vault_list/perso_vault_collaborators.h"
#include "platform/runtime/fire_and_forget.h"
#include "plugin/adapters/qt_system_clipboard.h"
#include "plugin/core_platform_interface/lockwren_core_secure_clipboard.h"

namespace lockwren::app {

LockWrenCoreSecureClipboard* platformSecureClipboard()
{
    static adapters::QtSystemClipboard system;
    static LockWrenCoreSecureClipboard secure(system);
    return &secure;
}

namespace {

// The lists of a vault that has no engine here (a professional vault that only stays locked).
class NoVaultContent final : public VaultContentSource {
public:
    CredentialListsPtr lists() const override { return lists_; }
    int passwordOccurrences(const std::string&) const override { return 0; }

private:
    CredentialListsPtr lists_ = std::make_shared<const CredentialLists>();
};

// The menus' and bulk operations' view of a personal vault, over its operations kept alive with them.
class PersoVaultMenus {
public:
    PersoVaultMenus(PersoVaultOrchestrator& vault, std::shared_ptr<PersoVaultOperations> operations)
        : operations_(std::move(operations)),
          menu_(vault, operations_->elements, operations_->moves, operations_->shares),
          bulk_(vault, operations_->elements, operations_->moves, operations_->sync)
    {}
    PersoVaultOperations& operations() { return *operations_; }
    PersoCredentialMenuVault& menu() { return menu_; }
    CredentialBulkTarget& bulk() { return bulk_; }

private:
    std::shared_ptr<PersoVaultOperations> operations_;
    PersoCredentialMenuVault menu_;
    PersoCredentialBulkTarget bulk_;
};

// The shared-folder creations, whose identifiers the tab does not use.
QCoro::Task<void> createPersoSharedFolder(std::shared_ptr<PersoVaultMenus> menus, std::string name,
                                          std::string displayName)
{
    auto creating = menus->menu().createSharedFolder(std::move(name), std::move(displayName));
    co_await std::move(creating);
}

QCoro::Task<void> createProSharedFolder(std::shared_ptr<ProVaultOrchestrator> pro, std::string name)
{
    std::optional<std::string> named = std::move(name);
    auto creating = pro->sharing().createSharedFolder(named);
    co_await std::move(creating);
}

// What the menus read about the open vault: its name, its trusted contacts, its devices' versions and
// its shared vaults' recipients.
CredentialMenuSeams menuSeamsFor(const ScreenContext& context)
{
    CredentialMenuSeams seams;
    state::ProviderContainer* container = context.container;
    seams.vaultName = [container] { return container->read(currentVaultNameProvider); };
    seams.allDevicesUpToVersion = [container](const std::string& version) {
        return container->read(allDevicesUpToVersionProvider(version));
    };
    seams.sharedVaultRecipientAmount = [container](const std::string& id) {
        return container->read(sharedVaultRecipientAmountProvider(id));
    };
    // The listener also keeps the amount's holders (and a professional list's request) alive: a read
    // alone drops them on the next turn of the event loop.
    seams.watchSharedVaultRecipientAmount = [container](const std::string& id, QObject* owner,
                                                        std::function<void()> onChange) -> QObject* {
        return container->listen(sharedVaultRecipientAmountProvider(id), owner,
                                 [onChange = std::move(onChange)](const int&) { onChange(); });
    };
    seams.hasConfirmedContact = [container] {
        const auto contacts = container->read(contactListProvider);
        return std::any_of(contacts.begin(), contacts.end(),
                           [](const Contact& contact) { return !contact.invitationPending; });
    };
    return seams;
}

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
        setup.isPro = true;
        // The menus' flows may outlive the tab: they keep the engine too.
        setup.menuVault = std::shared_ptr<CredentialMenuVault>(
            new ProCredentialMenuVault(*pro), [pro](CredentialMenuVault* menu) { delete menu; });
        setup.bulkTarget = std::shared_ptr<CredentialBulkTarget>(
            new ProCredentialBulkTarget(*pro), [pro](CredentialBulkTarget* target) { delete target; });
        setup.createFolder = [pro](std::string name, std::string parentId) {
            return pro->events().createFolder(std::move(name), std::move(parentId),
                                              GuardedFailure::alsoRaised);
        };
        setup.createSharedFolder = [pro](std::string name, std::string) {
            return createProSharedFolder(pro, std::move(name));
        };
    } else {
        setup.ownedSource = std::make_unique<PersoVaultContentSource>(core->personalVault(index));
        setup.amIOwner = [core, index](const std::string& id) {
            return amIOwner(core->personalVault(index), id);
        };
        const auto menus =
            std::make_shared<PersoVaultMenus>(core->personalVault(index), persoVaultOperations(*core, index));
        setup.menuVault = std::shared_ptr<CredentialMenuVault>(menus, &menus->menu());
        setup.bulkTarget = std::shared_ptr<CredentialBulkTarget>(menus, &menus->bulk());
        setup.createFolder = [menus](std::string name, std::string parentId) {
            return menus->operations().elements.createFolder(std::move(name), std::move(parentId),
                                                             GuardedFailure::alsoRaised);
        };
        setup.createSharedFolder = [menus](std::string name, std::string displayName) {
            return createPersoSharedFolder(menus, std::move(name), std::move(displayName));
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
    setup.seams = menuSeamsFor(context);
    try {
        readOpenVault(context, setup);
    } catch (...) {
        // The open vault cannot be reached: the tab shows an empty vault, and the failure is reported.
        reportUnhandledFailure(std::current_exception());
        setup = CredentialsTabSetup{.forAutofill = forAutofill, .clipboard = platformSecureClipboard()};
        setup.seams = menuSeamsFor(context);
    }
    if (!setup.ownedSource) setup.ownedSource = std::make_unique<NoVaultContent>();
    if (forAutofill) {
        // The autofill account list only picks an account: it changes nothing in the vault.
        setup.menuVault.reset();
        setup.bulkTarget.reset();
        setup.createFolder = nullptr;
        setup.createSharedFolder = nullptr;
        setup.tileContent = autofillTileContent(context);
    } else {
        setup.tileContent = [internet = internetAccountTileContent(context, setup.clipboard),
                             context](const CredentialElementState& element, QWidget* parent) -> QWidget* {
            if (QWidget* content = internet(element, parent)) return content;
            return connectorAccountTileContent(context, element, parent);
        };
    }
    return setup;
}

QWidget* makeCredentialsTab(const ScreenContext& context, bool forAutofill)
{
    return new CredentialsView(context, credentialsTabSetupFor(context, forAutofill));
}

} // namespace lockwren::app
