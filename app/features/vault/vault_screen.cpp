#include "app/features/vault/vault_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "app/components/dialogs.h"
#include "app/components/page_frame.h"
#include "app/components/widgets/tiles.h"
#include "app/features/credentials/selection_providers.h"
#include "app/features/vault/auto_lock.h"
#include "app/features/vault/create_password_screen.h"
#include "app/features/vault/current_vault.h"
#include "app/features/vault/password_dialog.h"
#include "app/features/vault/perso_vault_operations.h"
#include "app/features/vault/pro_remigration_flow.h"
#include "app/features/vault/sync_button.h"
#include "app/features/vault/vault_screen_views.h"
#include "app/features/vault/vault_widgets.h"
#include "app/features/vault_list/vault_list_providers.h"
#include "app/routing/app_router.h"
#include "app/theme/icons.h"
#include "app/theme/theme.h"
#include "core/features/pro_vault/pro_migration_cleanup.h"
#include "core/features/pro_vault/pro_vault_orchestrator.h"
#include "core/features/vault_list/lockwren_core.h"
#include "core/sync/sync_state.h"
#include "platform/runtime/fire_and_forget.h"

namespace lockwren::app {
VaultScreen::VaultScreen(const ScreenContext& context, bool shouldPromptPasswordSetup, bool isPairing)
    : context_(context), isPro_(false), vaultIndex_(-1),
      shouldPromptPasswordSetup_(shouldPromptPasswordSetup), isPairing_(isPairing), lock_(nullptr),
      sync_(nullptr), offline_(nullptr), headers_(nullptr), views_(nullptr), selector_(nullptr),
      autoLock_(nullptr)
{
    const AppLocalizations& l10n = *context_.l10n;
    state::ProviderContainer& container = *context_.container;
    const VaultServices& services = container.read(vaultServicesProvider);
    // Before the first paint: nothing of the vault is ever drawn unprotected.
    if (services.activateScreenProtection) services.activateScreenProtection();
    const CurrentVault current = container.read(currentVaultProvider);
    isPro_ = current.isPro;
    vaultIndex_ = current.vaultIndex;
    LockWrenCore& core = services.facade();
    // Only an open vault is shown here; without one (no vault recorded) the screen stays inert.
    try {
        if (isPro_)
            core.proVault(vaultIndex_);
        else
            core.personalVault(vaultIndex_);
        known_ = true;
        // A professional vault opened from previous-version data: read only.
        if (isPro_)
            if (const auto vault = core.proVault(vaultIndex_).orchestrator())
                compatMode_ = vault->v5CompatMode();
    } catch (const std::exception&) {
        known_ = false;
    }

    setObjectName(QStringLiteral("VaultScreen"));
    setPageLook(this, PageFrame::Look::vault);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The vault's header, or the selection's while credentials are selected.
    headers_ = new QStackedWidget(this);
    headers_->setObjectName(QStringLiteral("vaultHeaders"));
    auto* header = new QWidget(headers_);
    header->setObjectName(QStringLiteral("vaultHeader"));
    setAppBarLook(header, true);
    auto* bar = new QHBoxLayout(header);
    bar->setContentsMargins(16, 8, 8, 8);
    ProVaultLabel* badge = addVaultTitle(*bar, *header, container, isPro_, known_);
    if (badge && known_ && !compatMode_) {
        badge->acceptTaps();
        connect(badge, &ProVaultLabel::recoveryRequested, this, &VaultScreen::recoverChangesAfterMigration);
    }
    bar->addStretch(1);
    if (known_ && !compatMode_) {
        sync_ = new SyncButton(context_, header);
        bar->addWidget(sync_);
    }
    auto* settings = vaultHeaderButton(Icon::moreHoriz, l10n.vault_settings_button(),
                                       QStringLiteral("vaultSettingsButton"), header);
    connect(settings, &QToolButton::clicked, this, [this] { go(VaultSettingsRoute{}, context_); });
    bar->addWidget(settings);
    lock_ = vaultHeaderButton(Icon::lock, l10n.vault_lock(), QStringLiteral("lockButton"), header);
    connect(lock_, &QToolButton::clicked, this, &VaultScreen::lockFromButton);
    bar->addWidget(lock_);
    headers_->addWidget(header);
    const VaultScreenViews& views = container.read(vaultScreenViewsProvider);
    QWidget* selectionBar = views.selectionAppBar(context_);
    headers_->addWidget(selectionBar);
    headers_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    column->addWidget(headers_);
    container.watch(selectionModeEnabledProvider, this, [this, header, selectionBar](bool selecting) {
        if (headers_) headers_->setCurrentWidget(selecting ? selectionBar : header);
    });

    offline_ = new QLabel(l10n.pro_offline_mode(), this);
    offline_->setObjectName(QStringLiteral("offlineBanner"));
    offline_->setAlignment(Qt::AlignCenter);
    offline_->setWordWrap(true);
    offline_->setStyleSheet(
        QStringLiteral("background: %1; color: white; padding: 6px;").arg(theme::error.name()));
    column->addWidget(offline_);
    if (compatMode_) {
        auto* readOnly = new QLabel(l10n.v5_compat_mode_warning(), this);
        readOnly->setObjectName(QStringLiteral("compatModeBanner"));
        readOnly->setAlignment(Qt::AlignCenter);
        readOnly->setWordWrap(true);
        readOnly->setStyleSheet(
            QStringLiteral("background: %1; color: white; padding: 6px;").arg(theme::error.name()));
        column->insertWidget(column->indexOf(offline_), readOnly);
    }

    auto* selectorRow = new QHBoxLayout();
    selectorRow->setContentsMargins(16, 12, 16, 12);
    selector_ = new VaultTabSelector(context_, isPro_, false, this);
    selectorRow->addStretch(1);
    selectorRow->addWidget(selector_, 18);
    selectorRow->addStretch(1);
    // The selected tab's view is built with the screen, the others one per turn of the event loop
    // after it (a tab chosen before its turn is built then): every view at once held the window
    // for tens of milliseconds when a vault opened.
    views_ = new QStackedWidget(this);
    for (std::size_t i = 0; i < selector_->segments().size(); ++i)
        views_->addWidget(new QWidget(views_));
    tabBuilt_.assign(selector_->segments().size(), false);
    connect(selector_, &VaultTabSelector::tabChosen, this, &VaultScreen::selectTab);
    // Without the selector (compatibility mode) the credentials stay.
    if (compatMode_) selector_->hide();
    column->addLayout(selectorRow);
    column->addWidget(views_, 1);
    selectTab(VaultTab::credentials);
    QTimer::singleShot(0, this, &VaultScreen::buildNextTab);

    if (!known_) return;
    QPointer<VaultScreen> self(this);
    observers_.push_back(synchronizationState().observe([self](const SyncState&) {
        if (self) self->refreshHeader();
    }));
    observers_.push_back(core.connectivity().observe([self](bool) {
        if (self) self->refreshHeader();
    }));
    // A lock from anywhere (the tray, a browser extension, the engine) leaves this screen.
    if (isPro_) {
        if (const auto vault = core.proVault(vaultIndex_).orchestrator()) {
            observers_.push_back(vault->observe([self](const ProVaultState& state) {
                if (self && state.isLocked()) self->onVaultLocked();
            }));
        }
    } else {
        observers_.push_back(core.personalVault(vaultIndex_).observe([self](const PersoVaultState& state) {
            if (self && state.isLocked()) self->onVaultLocked();
        }));
    }

    autoLock_ = new AutoLock(
        services.clock, SteadyClock(),
        [self]() -> std::int64_t {
            if (!self) return 0;
            return autoLockDelayProvider.notifier(*self->context_.container).state();
        },
        [self] {
            if (self) self->autoLockFired();
        },
        this);
    container.read(autoLockDelayProvider);
    container.listen(autoLockDelayProvider, this, [this](std::int64_t) { autoLock_->delayChanged(); });
    // The visibility as it stands now: a screen built in a window hidden to the tray gets no show
    // event until the window comes back, and then the window's own show cancels what it started.
    autoLock_->setAppVisible(container.read(appVisibleProvider));
    container.listen(appVisibleProvider, this, [this](bool visible) { autoLock_->setAppVisible(visible); });
    refreshHeader();

    if (compatMode_) {
        // Nothing to synchronise or clean up in a read-only vault.
    } else if (isPro_) {
        QTimer::singleShot(0, this, [self] {
            if (self) fireAndForget(self->offerMigrationCleanUp());
        });
        synchronizationState().setValue(SyncState::success());
    } else {
        launchPersoFullSynchro(core, vaultIndex_);
    }
}

VaultScreen::~VaultScreen()
{
    // Before the lock below, which publishes to them while this screen is half gone: the engine's
    // observers, and the tabs and headers that watch the vault's providers (the window's texts may
    // already be gone when the window itself is closing).
    observers_.clear();
    delete views_;
    views_ = nullptr;
    delete headers_;
    headers_ = nullptr;
    if (!known_) return;
    LockWrenCore& core = context_.container->read(vaultServicesProvider).facade();
    // Left another way than by its own buttons (the system back): the vault locks.
    if (!leaving_) {
        if (isPro_)
            fireAndForget(core.proVault(vaultIndex_).lock());
        else
            fireAndForget(core.personalVault(vaultIndex_).lock());
    }
}

void VaultScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!known_) return;
    // The vault's password may have changed meanwhile (the vault settings).
    selector_->refreshContactsBadge();
    if (firstShown_) return;
    firstShown_ = true;
    if (isPairing_)
        context_.container->watch(
            biometryAvailableProvider, this,
            [this](const state::AsyncValue<bool>& available) { offerBiometry(available); });
    if (shouldPromptPasswordSetup_ && !passwordPromptOffered_) {
        passwordPromptOffered_ = true;
        QPointer<VaultScreen> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self) fireAndForget(self->offerPasswordSetup());
        });
    }
}

QCoro::Task<void> VaultScreen::offerPasswordSetup()
{
    QPointer<VaultScreen> self(this);
    const ScreenContext context = context_;
    const AppLocalizations& l10n = *context.l10n;
    DialogLabel later{l10n.master_password_define_later(), std::nullopt};
    DialogLabel define{l10n.master_password_define(), std::nullopt};
    ConfirmationOptions options{l10n.master_password_page_title(), std::nullopt};
    auto asking =
        showConfirmationDialog(context.dialogs(), std::move(later), l10n.master_password_page_details(),
                               std::move(define), std::move(options));
    const bool confirmed = co_await std::move(asking);
    if (!confirmed || !self) co_return;
    co_await definePasswordFlow(context);
    // A password now asks a contact to hold a backup of it.
    if (self) self->selector_->refreshContactsBadge();
}

void VaultScreen::offerBiometry(const state::AsyncValue<bool>& available)
{
    // Still loading: looked at again when the answer comes.
    if (biometryOffered_ || !available.hasData() || !available.value()) return;
    biometryOffered_ = true;
    QPointer<VaultScreen> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self) return;
        const VaultScreenViews& views = self->context_.container->read(vaultScreenViewsProvider);
        fireAndForget(views.biometryOnboarding(self->context_));
    });
}

QCoro::Task<void> VaultScreen::offerMigrationCleanUp()
{
    QPointer<VaultScreen> self(this);
    const ScreenContext context = context_;
    const AppLocalizations& l10n = *context.l10n;
    const std::shared_ptr<ProVaultOrchestrator> vault =
        context.container->read(vaultServicesProvider).facade().proVault(vaultIndex_).orchestrator();
    if (!vault || vault->value().isLocked()) co_return;
    const DuplicateSharedItems duplicates = listDuplicateSharedItemsFollowingMigrationBadLogic(*vault);
    const DialogLabel cancel{l10n.cancel(), std::nullopt};
    if (!duplicates.internetAccountIds.empty() || !duplicates.secureCodeIds.empty()) {
        ConfirmationOptions options{l10n.duplicate_shared_items_detected_title(), std::nullopt};
        auto asking = showConfirmationDialog(
            context.dialogs(), cancel, l10n.duplicate_shared_items_detected(),
            DialogLabel{l10n.duplicate_shared_items_detected_action(), std::nullopt}, std::move(options));
        const bool confirmed = co_await std::move(asking);
        if (!confirmed || !self) co_return;
        auto cleaning = cleanDuplicatesFollowingMigrationBadLogic(vault, duplicates.internetAccountIds,
                                                                  duplicates.secureCodeIds);
        co_await std::move(cleaning);
        co_return;
    }
    if (!hasSharedCredentialsPrefixedWithRemigratedDueToMigrationBadLogic(*vault)) co_return;
    ConfirmationOptions options{l10n.shared_items_remigration_prefix_title(), std::nullopt};
    auto asking = showConfirmationDialog(context.dialogs(), cancel, l10n.shared_items_remigration_prefix(),
                                         DialogLabel{l10n.ok(), std::nullopt}, std::move(options));
    const bool confirmed = co_await std::move(asking);
    if (!confirmed || !self) co_return;
    auto renaming = renameSharedCredentialsPrefixedWithRemigratedDueToMigrationBadLogic(vault);
    co_await std::move(renaming);
}

void VaultScreen::recoverChangesAfterMigration()
{
    // Taps while the question or the recovery is under way ask nothing more.
    if (remigrating_ || leaving_) return;
    remigrating_ = true;
    QPointer<VaultScreen> self(this);
    const PageScope scope(this, context_);
    const int index = context_.container->read(currentVaultProvider).vaultIndex;
    fireAndForget([self, scope, index]() -> QCoro::Task<void> {
        auto offering = offerRemigration(scope, index);
        co_await std::move(offering);
        if (self) self->remigrating_ = false;
    });
}

void VaultScreen::selectTab(VaultTab tab)
{
    context_.container->read(selectedCredentialsProvider)->reset();
    selected_ = tab;
    selector_->setSelected(tab);
    const auto& segments = selector_->segments();
    for (std::size_t i = 0; i < segments.size(); ++i)
        if (segments[i]->tab() == tab && views_) {
            buildTab(i);
            views_->setCurrentIndex(static_cast<int>(i));
        }
}

void VaultScreen::buildTab(std::size_t index)
{
    if (!views_ || index >= tabBuilt_.size() || tabBuilt_[index]) return;
    tabBuilt_[index] = true;
    const VaultScreenViews& views = context_.container->read(vaultScreenViewsProvider);
    QWidget* placeholder = views_->widget(static_cast<int>(index));
    QWidget* view = views.tab(selector_->segments()[index]->tab(), context_);
    views_->insertWidget(static_cast<int>(index), view);
    // A widget that joins a window goes to the end of its focus chain: the view's controls take
    // their stand-in's place there, in their order, so that Tab goes from the selector into the
    // view. Qt moves one widget that takes focus at a time.
    std::vector<QWidget*> controls;
    for (QWidget* next = view->nextInFocusChain(); next != view && view->isAncestorOf(next);
         next = next->nextInFocusChain())
        if (next->focusPolicy() != Qt::NoFocus) controls.push_back(next);
    placeholder->setFocusPolicy(Qt::TabFocus);
    QWidget* previous = placeholder;
    for (QWidget* control : controls) {
        QWidget::setTabOrder(previous, control);
        previous = control;
    }
    views_->removeWidget(placeholder);
    delete placeholder;
}

void VaultScreen::buildNextTab()
{
    const auto next = std::find(tabBuilt_.begin(), tabBuilt_.end(), false);
    if (next == tabBuilt_.end()) return;
    buildTab(static_cast<std::size_t>(next - tabBuilt_.begin()));
    QTimer::singleShot(0, this, &VaultScreen::buildNextTab);
}

void VaultScreen::refreshHeader()
{
    if (!known_) return;
    LockWrenCore& core = context_.container->read(vaultServicesProvider).facade();
    lock_->setEnabled(compatMode_ || !synchronizationState().value().isSyncing());
    offline_->setVisible(isPro_ && !core.connectivity().value());
}

namespace {
void lockVault(LockWrenCore& core, bool isPro, int index)
{
    if (isPro)
        fireAndForget(core.proVault(index).lock());
    else
        fireAndForget(core.personalVault(index).lock());
}
} // namespace

void VaultScreen::lockFromButton()
{
    if (leaving_) return;
    leaving_ = true;
    LockWrenCore& core = context_.container->read(vaultServicesProvider).facade();
    const bool isPro = isPro_;
    const int index = vaultIndex_;
    const ScreenContext context = context_;
    go(VaultListRoute{}, context);
    lockVault(core, isPro, index);
}

void VaultScreen::onBackRequested()
{
    if (!known_) {
        context_.router->pop();
        return;
    }
    if (leaving_) return;
    leaving_ = true;
    fireAndForget(lockThenClose());
}

QCoro::Task<void> VaultScreen::lockThenClose()
{
    QPointer<VaultScreen> self(this);
    const ScreenContext context = context_;
    LockWrenCore& core = context.container->read(vaultServicesProvider).facade();
    if (isPro_) {
        // Locking never reports an error to the user.
        try {
            auto locking = core.proVault(vaultIndex_).lock();
            co_await std::move(locking);
        } catch (...) {
        }
    } else {
        lockVault(core, false, vaultIndex_);
    }
    if (!self) co_return;
    // The screen stayed usable while the server answered: a dialog or page opened meanwhile goes
    // too, or the user would stay on a locked vault whose screen no longer leaves.
    closeAllDialogs(*context.host);
    if (context.router->topPage() == self)
        context.router->pop();
    else
        go(VaultListRoute{}, context);
}

void VaultScreen::autoLockFired()
{
    if (leaving_) return;
    leaving_ = true;
    LockWrenCore& core = context_.container->read(vaultServicesProvider).facade();
    const ScreenContext context = context_;
    lockVault(core, isPro_, vaultIndex_);
    closeAllDialogs(*context.host);
    go(VaultListRoute{}, context);
}

void VaultScreen::onVaultLocked()
{
    if (leaving_) return;
    leaving_ = true;
    // Dialogs and pushed pages of this vault answer as dismissed.
    const ScreenContext context = context_;
    QTimer::singleShot(0, context.router, [context] {
        closeAllDialogs(*context.host);
        go(VaultListRoute{}, context);
    });
}

} // namespace lockwren::app
