#include "app/features/vault/vault_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/components/dialogs.h"
#include "app/components/widgets/tiles.h"
#include "app/features/vault/auto_lock.h"
#include "app/features/vault/create_password_screen.h"
#include "app/features/vault/current_vault.h"
#include "app/features/vault/password_dialog.h"
#include "app/features/vault/sync_button.h"
#include "app/features/vault/vault_widgets.h"
#include "app/features/vault_list/vault_list_providers.h"
#include "app/routing/app_router.h"
#include "app/theme/icons.h"
#include "app/theme/theme.h"
#include "core/features/perso_vault/perso_vault_sync.h"
#include "core/features/pro_vault/pro_vault_orchestrator.h"
#include "core/features/vault_list/lockwren_core.h"
#include "core/sync/sync_state.h"
#include "platform/runtime/fire_and_forget.h"

namespace lockwren::app {
namespace {

Icon tabIcon(VaultTab tab)
{
    switch (tab) {
    case VaultTab::credentials:
        return Icon::keys;
    case VaultTab::payment:
        return Icon::creditCard;
    case VaultTab::devices:
        return Icon::devices;
    case VaultTab::contacts:
        return Icon::users;
    }
    return Icon::keys;
}

const char* tabName(VaultTab tab)
{
    switch (tab) {
    case VaultTab::credentials:
        return "credentials";
    case VaultTab::payment:
        return "payment";
    case VaultTab::devices:
        return "devices";
    case VaultTab::contacts:
        return "contacts";
    }
    return "credentials";
}

// The view of a tab whose screens come with their own work.
QWidget* tabPlaceholder(VaultTab tab, const AppLocalizations& l10n)
{
    auto* view = new QWidget();
    view->setObjectName(QStringLiteral("%1View").arg(QLatin1String(tabName(tab))));
    auto* column = new QVBoxLayout(view);
    auto* title = new QLabel(vaultTabTitle(tab, l10n), view);
    title->setObjectName(QStringLiteral("tabTitle"));
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: 600;"));
    auto* note = new QLabel(l10n.pick(QStringLiteral("This screen is not available yet."),
                                      QStringLiteral("Cet écran n'est pas encore disponible.")),
                            view);
    note->setObjectName(QStringLiteral("placeholderNote"));
    note->setAlignment(Qt::AlignCenter);
    column->addStretch(1);
    column->addWidget(title);
    column->addWidget(note);
    column->addStretch(2);
    return view;
}

QToolButton* headerButton(Icon icon, const QString& tip, const QString& name, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setIcon(makeIcon(icon, theme::primary));
    button->setIconSize(QSize(24, 24));
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 6px; border-radius: 18px; }"
                                         "QToolButton:focus { border: 2px solid %1; }"
                                         "QToolButton:disabled { background: transparent; }")
                              .arg(theme::orange.name()));
    pressOnEnter(button);
    return button;
}

} // namespace

QString vaultTabTitle(VaultTab tab, const AppLocalizations& l10n)
{
    switch (tab) {
    case VaultTab::credentials:
        return l10n.pick(QStringLiteral("Credentials"), QStringLiteral("Identifiants"));
    case VaultTab::payment:
        return l10n.pick(QStringLiteral("Payment"), QStringLiteral("Paiement"));
    case VaultTab::devices:
        return l10n.pick(QStringLiteral("Synchronized devices"), QStringLiteral("Appareils synchronisés"));
    case VaultTab::contacts:
        return l10n.pick(QStringLiteral("Trusted contacts"), QStringLiteral("Contacts de confiance"));
    }
    return QString();
}

VaultScreen::VaultScreen(const ScreenContext& context, bool shouldPromptPasswordSetup, bool)
    : context_(context), isPro_(false), vaultIndex_(-1),
      shouldPromptPasswordSetup_(shouldPromptPasswordSetup), lock_(nullptr), sync_(nullptr),
      offline_(nullptr), views_(nullptr), autoLock_(nullptr)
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
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(vaultPageStyle(objectName()));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("vaultHeader"));
    header->setAttribute(Qt::WA_StyledBackground);
    header->setStyleSheet(
        QStringLiteral("QWidget#vaultHeader { background: %1; }").arg(theme::surface.name()));
    auto* bar = new QHBoxLayout(header);
    bar->setContentsMargins(16, 8, 8, 8);
    const auto description =
        known_ ? container.read(currentVaultDTOProvider) : std::optional<VaultPublicDescription>();
    if (isPro_) {
        bar->addWidget(new ProVaultLabel(header));
        auto* lines = new QVBoxLayout();
        lines->setSpacing(0);
        const auto* pro = description ? std::get_if<ProVaultPublicDescription>(&*description) : nullptr;
        auto* bank = new QLabel(pro ? QString::fromStdString(pro->config().bankName()) : QString(), header);
        bank->setObjectName(QStringLiteral("vaultTitle"));
        bank->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 600;"));
        auto* email = new QLabel(pro ? QString::fromStdString(pro->email()) : QString(), header);
        email->setObjectName(QStringLiteral("vaultEmail"));
        email->setStyleSheet(QStringLiteral("font-size: 12px;"));
        lines->addWidget(bank);
        lines->addWidget(email);
        bar->addLayout(lines);
    } else {
        auto* title = new QLabel(vaultDisplayName(description), header);
        title->setObjectName(QStringLiteral("vaultTitle"));
        title->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: 600;"));
        bar->addWidget(title);
    }
    bar->addStretch(1);
    if (known_ && !compatMode_) {
        sync_ = new SyncButton(context_, header);
        bar->addWidget(sync_);
    }
    auto* settings = headerButton(Icon::moreHoriz, l10n.vault_settings_button(),
                                  QStringLiteral("vaultSettingsButton"), header);
    connect(settings, &QToolButton::clicked, this, [this] { go(VaultSettingsRoute{}, context_); });
    bar->addWidget(settings);
    lock_ = headerButton(Icon::lock, l10n.vault_lock(), QStringLiteral("lockButton"), header);
    connect(lock_, &QToolButton::clicked, this, &VaultScreen::lockFromButton);
    bar->addWidget(lock_);
    column->addWidget(header);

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

    auto* selector = new QHBoxLayout();
    selector->setContentsMargins(16, 12, 16, 12);
    selector->addStretch(1);
    std::vector<VaultTab> tabs{VaultTab::credentials, VaultTab::payment, VaultTab::devices};
    if (!isPro_) tabs.push_back(VaultTab::contacts);
    views_ = new QStackedWidget(this);
    for (VaultTab tab : tabs) {
        auto* segment = new QToolButton(this);
        segment->setObjectName(QStringLiteral("tab_%1").arg(QLatin1String(tabName(tab))));
        segment->setToolTip(vaultTabTitle(tab, l10n));
        segment->setAccessibleName(vaultTabTitle(tab, l10n));
        segment->setIconSize(QSize(24, 24));
        segment->setMinimumSize(QSize(72, 40));
        segment->setCursor(Qt::PointingHandCursor);
        pressOnEnter(segment);
        connect(segment, &QToolButton::clicked, this, [this, tab, segment] {
            const bool focused = segment->hasFocus();
            selectTab(tab);
            // The selected segment takes no focus: the keyboard moves on to the next element.
            if (focused) focusNextChild();
        });
        segments_.emplace_back(tab, segment);
        selector->addWidget(segment);
        views_->addWidget(tabPlaceholder(tab, l10n));
    }
    selector->addStretch(1);
    // Without the selector (compatibility mode) the credentials stay.
    if (compatMode_)
        for (auto& [tab, segment] : segments_)
            segment->hide();
    column->addLayout(selector);
    column->addWidget(views_, 1);
    selectTab(VaultTab::credentials);

    if (!known_) return;
    QPointer<VaultScreen> self(this);
    syncObserver_ = synchronizationState().addObserver([self](const SyncState&) {
        if (self) self->refreshHeader();
    });
    onlineObserver_ = core.connectivity().addObserver([self](bool) {
        if (self) self->refreshHeader();
    });
    // A lock from anywhere (the tray, a browser extension, the engine) leaves this screen.
    if (isPro_) {
        if (const auto vault = core.proVault(vaultIndex_).orchestrator()) {
            vaultObserver_ = vault->addObserver([self](const ProVaultState& state) {
                if (self && state.isLocked()) self->onVaultLocked();
            });
        }
    } else {
        vaultObserver_ = core.personalVault(vaultIndex_).addObserver([self](const PersoVaultState& state) {
            if (self && state.isLocked()) self->onVaultLocked();
        });
    }

    autoLock_ = new AutoLock(
        services.clock,
        [self]() -> std::int64_t {
            if (!self) return 0;
            return autoLockDelayProvider.notifier(*self->context_.container).state();
        },
        [self] {
            if (self) self->autoLockFired();
        },
        this);
    container.read(autoLockDelayProvider);
    container.listen(appVisibleProvider, this, [this](bool visible) { autoLock_->setAppVisible(visible); });
    refreshHeader();

    if (compatMode_) {
        // Nothing to synchronise or clean up in a read-only vault.
    } else if (isPro_) {
        synchronizationState().setValue(SyncState::success());
    } else {
        LockWrenApi& api = core.vaultListOrchestrator().dependencies().creationSources().api;
        auto sync = std::make_shared<PersoVaultSync>(core.personalVault(vaultIndex_), api);
        fireAndForget([sync]() -> QCoro::Task<void> { co_await sync->launchFullSynchro(); });
    }
}

VaultScreen::~VaultScreen()
{
    if (!known_) return;
    synchronizationState().removeObserver(syncObserver_);
    LockWrenCore& core = context_.container->read(vaultServicesProvider).facade();
    core.connectivity().removeObserver(onlineObserver_);
    if (isPro_) {
        if (const auto vault = core.proVault(vaultIndex_).orchestrator())
            vault->removeObserver(vaultObserver_);
    } else {
        core.personalVault(vaultIndex_).removeObserver(vaultObserver_);
    }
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
    if (firstShown_ || !known_) return;
    firstShown_ = true;
    // The visibility as it stands when the screen first shows.
    autoLock_->setAppVisible(context_.container->read(appVisibleProvider));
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
}

void VaultScreen::selectTab(VaultTab tab)
{
    selected_ = tab;
    for (std::size_t i = 0; i < segments_.size(); ++i) {
        auto [value, segment] = segments_[i];
        const bool selected = value == tab;
        segment->setIcon(makeIcon(tabIcon(value), selected ? QColor(Qt::white) : theme::primary));
        // The selected segment takes no focus: Tab goes from one unselected segment to the next.
        segment->setFocusPolicy(selected ? Qt::NoFocus : Qt::StrongFocus);
        segment->setStyleSheet(
            QStringLiteral("QToolButton { border: none; border-radius: 8px; background: %1; }"
                           "QToolButton:focus { background: rgba(44, 83, 132, 77); }")
                .arg(selected ? theme::primary.name() : theme::surface.name()));
        if (selected) views_->setCurrentIndex(static_cast<int>(i));
    }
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
