#include "app/features/vault_list/vault_list_screen.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/components/dialogs.h"
#include "app/components/widgets/accessible_texts.h"
#include "app/components/widgets/icon_view.h"
#include "app/features/jailbreak/jailbreak_warning.h"
#include "app/features/v5-migration/v5_vault_list_providers.h"
#include "app/features/vault/create_password_screen.h"
#include "app/features/vault/current_vault.h"
#include "app/features/vault/unlock_flows.h"
#include "app/features/vault/vault_widgets.h"
#include "app/features/vault_list/vault_list_listeners.h"
#include "app/features/vault_list/vault_list_providers.h"
#include "app/l10n/exception_messages.h"
#include "app/routing/app_router.h"
#include "app/startup/start_providers.h"
#include "app/theme/icons.h"
#include "app/theme/theme.h"
#include "app/utils/outcome.h"
#include "core/exceptions/core_exceptions.h"
#include "core/features/vault_list/lockwren_core.h"
#include "core/features/vault_list/pro_vault_list_operations.h"
#include "platform/runtime/fire_and_forget.h"
#include "platform/ui/accessible_look.h"

namespace lockwren::app {
namespace {

// The welcome text of an empty list: centred and wrapped, its size brought down (to 12 points at
// least) until its longest word fits the width.
class WelcomeText : public QLabel {
public:
    explicit WelcomeText(const QString& text) : QLabel(text)
    {
        setObjectName(QStringLiteral("welcomeText"));
        setWordWrap(true);
        setAlignment(Qt::AlignCenter);
        setContentsMargins(24, 24, 24, 24);
        QFont f = font();
        f.setPointSizeF(kLargest);
        setFont(f);
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        QFont f = font();
        for (qreal size = kLargest; size >= kSmallest; size -= 0.5) {
            f.setPointSizeF(size);
            if (longestWordWidth(f) <= contentsRect().width()) break;
        }
        if (f.pointSizeF() < kSmallest) f.setPointSizeF(kSmallest);
        if (f != font()) setFont(f);
    }

private:
    static constexpr qreal kLargest = 16;
    static constexpr qreal kSmallest = 12;
    qreal longestWordWidth(const QFont& f) const
    {
        const QFontMetricsF metrics(f);
        qreal widest = 0;
        for (const QString& word : text().split(QLatin1Char(' '), Qt::SkipEmptyParts))
            widest = std::max(widest, metrics.horizontalAdvance(word));
        return widest;
    }
};

int indexOfDescription(const VaultPublicDescription& description)
{
    return std::visit([](const auto& d) { return static_cast<int>(d.index()); }, description);
}

// Whether the list's first display has run in this shell.
const state::StateProvider<bool> firstDisplayDoneProvider{
    "vaultListFirstDisplayDoneProvider", [](state::Ref&) { return false; }, state::Lifetime::keepAlive};

// The value of a provider, or none when it failed (its failure went to the error observer).
template <typename T>
const T* valueOf(state::ProviderContainer& container, const state::TypedProvider<T>& provider)
{
    return container.element(provider).valueOrNull();
}

// A tile as a screen reader reads it: a list item named by what the tile shows, then whether the
// vault is locked or open, then the professional badge.
void setTileLook(VaultTile& tile, const VaultPublicDescription& description, const ScreenContext& context)
{
    const bool pro = std::holds_alternative<ProVaultPublicDescription>(description);
    const int index = indexOfDescription(description);
    ui::AccessibleLook look;
    look.role = QAccessible::ListItem;
    look.name = [shown = tile.button()->accessibleName(), pro, index, container = context.container,
                 l10n = context.l10n] {
        QString name = shown;
        try {
            LockWrenCore& core = container->read(vaultServicesProvider).facade();
            const bool open =
                pro ? core.proVault(index).isUnlocked() : !core.personalVault(index).value().isLocked();
            name += QStringLiteral(", ") +
                    (open ? accessible_texts::vaultOpen(*l10n) : accessible_texts::vaultLocked(*l10n));
        } catch (const std::exception&) {
            // A vault removed meanwhile: its name alone until the list is shown again.
        }
        if (pro) name += QStringLiteral(", ") + l10n->pro_tag();
        return name;
    };
    ui::setAccessibleLook(tile.button(), std::move(look));
}

} // namespace

// The version line, with the duplicated-vaults message above it: taps (a click, or Enter or Space
// once it has the keyboard focus) count down to the hidden settings while they are locked.
class VersionWithHiddenActions : public QWidget {
public:
    VersionWithHiddenActions(std::function<void()> onTap, QWidget* parent)
        : QWidget(parent), duplicated(new QLabel(this)), version(new QLabel(this)), onTap_(std::move(onTap))
    {
        setObjectName(QStringLiteral("versionWithHiddenActions"));
        setAttribute(Qt::WA_StyledBackground);
        setStyleSheet(QStringLiteral("QWidget#versionWithHiddenActions { border: 1px solid transparent;"
                                     " border-radius: 4px; }"
                                     "QWidget#versionWithHiddenActions:focus { border-color: %1; }")
                          .arg(theme::orange.name()));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(24, 2, 24, 2);
        column->setSpacing(4);
        duplicated->setObjectName(QStringLiteral("duplicatedVaultsMessage"));
        duplicated->setTextFormat(Qt::PlainText);
        duplicated->setWordWrap(true);
        duplicated->setAlignment(Qt::AlignCenter);
        duplicated->setStyleSheet(QStringLiteral("font-size: 12px; color: %1;").arg(theme::primary.name()));
        duplicated->hide();
        version->setObjectName(QStringLiteral("versionLine"));
        version->setAlignment(Qt::AlignCenter);
        version->setStyleSheet(QStringLiteral("font-size: 12px; color: #6B6B6B;"));
        column->addWidget(duplicated);
        column->addWidget(version);
        setTappable(true);
        // Read as the lines it shows.
        ui::AccessibleLook look;
        look.name = [this] {
            return duplicated->isHidden() ? version->text()
                                          : duplicated->text() + QLatin1Char('\n') + version->text();
        };
        ui::setAccessibleLook(this, std::move(look));
    }

    void setTappable(bool tappable)
    {
        tappable_ = tappable;
        setFocusPolicy(tappable ? Qt::TabFocus : Qt::NoFocus);
        if (!tappable && hasFocus()) focusNextChild();
    }

    QLabel* duplicated;
    QLabel* version;

protected:
    void mousePressEvent(QMouseEvent* event) override { event->setAccepted(tappable_); }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (tappable_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            onTap_();
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        const int key = event->key();
        if (tappable_ && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)) {
            onTap_();
            return;
        }
        QWidget::keyPressEvent(event);
    }

private:
    std::function<void()> onTap_;
    bool tappable_ = true;
};

VaultTile::VaultTile(const VaultPublicDescription& description, const AppLocalizations& l10n,
                     std::function<void()> onTap, std::function<void()> onDelete, QWidget* parent)
    : QWidget(parent), button_(new QPushButton(this))
{
    const bool isPro = std::holds_alternative<ProVaultPublicDescription>(description);
    setObjectName(QStringLiteral("vaultTile_%1").arg(indexOfDescription(description)));
    button_->setObjectName(isPro ? QStringLiteral("ProVaultButton") : QStringLiteral("PersoVaultButton"));
    button_->setCursor(Qt::PointingHandCursor);
    button_->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 22px;"
                       " min-height: 45px; font-size: 15px; font-weight: 600; }"
                       "QPushButton:pressed { background: %2; }")
            .arg(isPro ? theme::orange.name() : theme::primary.name(),
                 (isPro ? theme::orange : theme::primary).darker(125).name()));
    auto* inside = new QHBoxLayout(button_);
    inside->setContentsMargins(16, 2, 4, 2);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(0);
    if (isPro) {
        const auto& pro = std::get<ProVaultPublicDescription>(description);
        if (onDelete) {
            auto* badge = new QLabel(l10n.pro_tag(), button_);
            badge->setObjectName(QStringLiteral("proBadge"));
            badge->setStyleSheet(
                QStringLiteral("color: white; font-weight: bold; font-size: 12px; background: transparent;"));
            inside->addWidget(badge);
        }
        auto* bank = new QLabel(QString::fromStdString(pro.config().bankName()), button_);
        bank->setObjectName(QStringLiteral("vaultName"));
        bank->setAlignment(Qt::AlignCenter);
        bank->setStyleSheet(QStringLiteral("color: white; font-weight: 600; background: transparent;"));
        auto* email = new QLabel(QString::fromStdString(pro.email()), button_);
        email->setObjectName(QStringLiteral("vaultEmail"));
        email->setAlignment(Qt::AlignCenter);
        email->setStyleSheet(QStringLiteral("color: white; font-size: 11px; background: transparent;"));
        texts->addWidget(bank);
        texts->addWidget(email);
        button_->setAccessibleName(bank->text() + QStringLiteral(" - ") + email->text());
    } else {
        const auto& perso = std::get<PersoVaultPublicDescription>(description);
        if (onDelete) inside->addSpacing(28); // keeps the name centred against the menu button
        auto* name = new QLabel(QString::fromStdString(perso.name()), button_);
        name->setObjectName(QStringLiteral("vaultName"));
        name->setAlignment(Qt::AlignCenter);
        name->setStyleSheet(QStringLiteral("color: white; font-weight: 600; background: transparent;"));
        texts->addWidget(name);
        button_->setAccessibleName(name->text());
    }
    inside->addLayout(texts, 1);
    if (onDelete) {
        auto* menuButton = new QToolButton(button_);
        menuButton->setObjectName(QStringLiteral("vaultMenuButton"));
        menuButton->setAccessibleName(accessible_texts::vaultMenu(l10n));
        menuButton->setIcon(makeIcon(Icon::moreVert, Qt::white));
        menuButton->setAutoRaise(true);
        menuButton->setPopupMode(QToolButton::InstantPopup);
        menuButton->setStyleSheet(QStringLiteral("QToolButton { background: transparent; border: none; }"
                                                 "QToolButton::menu-indicator { image: none; }"));
        auto* menu = new QMenu(menuButton);
        // Its one entry: a red delete icon and red text, 48 high.
        menu->setStyleSheet(
            QStringLiteral("QMenu::item { color: %1; min-height: 48px; padding: 0 24px 0 8px; }"
                           "QMenu::item:selected { background: #14000000; }")
                .arg(theme::error.name()));
        auto* remove = menu->addAction(makeIcon(Icon::deleteForever, theme::error), l10n.delete_());
        remove->setObjectName(QStringLiteral("deleteVaultAction"));
        connect(remove, &QAction::triggered, this, [onDelete] { onDelete(); });
        menuButton->setMenu(menu);
        inside->addWidget(menuButton);
    }
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(60, 10, 60, 10);
    row->addWidget(button_);
    pressOnEnter(button_);
    connect(button_, &QPushButton::clicked, this, [onTap] { onTap(); });
}

VaultListScreen::VaultListScreen(const ScreenContext& context, std::optional<int> initialProVaultIndex)
    : context_(context), initialProVaultIndex_(initialProVaultIndex), tiles_(nullptr), version_(nullptr),
      migrate_(nullptr)
{
    const AppLocalizations& l10n = *context_.l10n;
    setObjectName(QStringLiteral("VaultListScreen"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(vaultPageStyle(objectName()));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 8);

    auto* top = new QHBoxLayout();
    top->addStretch(1);
    auto* settings = new QToolButton(this);
    settings->setObjectName(QStringLiteral("globalSettingsButton"));
    settings->setIcon(makeIcon(Icon::moreHoriz, theme::primary));
    settings->setToolTip(l10n.pick(QStringLiteral("Access global settings"),
                                   QStringLiteral("Accéder aux paramètres généraux")));
    settings->setAccessibleName(settings->toolTip());
    settings->setStyleSheet(QStringLiteral("QToolButton { border-radius: 18px; padding: 6px; }"));
    pressOnEnter(settings);
    connect(settings, &QToolButton::clicked, this, [this] { go(SettingsRoute{}, context_); });
    top->addWidget(settings);
    top->setContentsMargins(8, 8, 8, 0);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);
    auto* inner = new QWidget(scroll);
    inner->setObjectName(QStringLiteral("vaultListContent"));
    auto* column = new QVBoxLayout(inner);
    column->setSpacing(8);
    auto* logo = new IconView(Icon::logo, theme::primary, 96, inner);
    logo->setObjectName(QStringLiteral("logo"));
    column->addWidget(logo);
    auto* list = new QWidget(inner);
    list->setObjectName(QStringLiteral("VaultListView"));
    ui::setAccessibleRole(list, QAccessible::List);
    tiles_ = new QVBoxLayout(list);
    tiles_->setContentsMargins(0, 0, 0, 0);
    column->addWidget(list);
    migrate_ = new QPushButton(l10n.vaults_to_migrate(), inner);
    migrate_->setObjectName(QStringLiteral("migrateButton"));
    migrate_->setFlat(true);
    migrate_->setStyleSheet(
        QStringLiteral("QPushButton { text-decoration: underline; color: %1; }").arg(theme::primary.name()));
    migrate_->setVisible(false);
    pressOnEnter(migrate_);
    connect(migrate_, &QPushButton::clicked, this, [this] { go(MigrateFromV5Route{}, context_); });
    column->addWidget(migrate_, 0, Qt::AlignHCenter);
    auto* add = makeButton(l10n.vault_list_add(), QStringLiteral("addVaultButton"), inner);
    add->setIcon(makeIcon(Icon::add, Qt::white));
    connect(add, &QPushButton::clicked, this, [this] { fireAndForget(push(CreateVaultRoute{}, context_)); });
    column->addWidget(add, 0, Qt::AlignHCenter);
    column->addStretch(1);
    scroll->setWidget(inner);
    ui::setAccessibleLook(inner, {}); // the migration entry, hidden, stays out of the tree

    outer->addLayout(top);
    outer->addWidget(scroll, 1);
    version_ = new VersionWithHiddenActions([this] { onVersionTapped(); }, this);
    outer->addWidget(version_);

    state::ProviderContainer& container = *context_.container;
    container.watch(vaultListProvider, this, [this](const VaultDescriptionList& vaults) {
        showList(vaults);
        refreshVersionLine();
    });
    container.watch(v5VaultListProvider, this, [this](const std::vector<VaultDescriptionV5>&) {
        refreshMigrationEntry();
        refreshVersionLine();
    });
    container.watch(appVersionProvider, this, [this](const state::AsyncValue<QString>& version) {
        appVersion_ = version.hasData() ? std::optional<QString>(version.value()) : std::nullopt;
        refreshVersionLine();
    });
    container.watch(hiddenSettingsUnlockedProvider, this, [this](bool unlocked) {
        refreshMigrationEntry();
        version_->setTappable(!unlocked);
    });
    // Counter side effects, once per change of the count rather than on every rebuild.
    container.listen(hiddenSettingsCountProvider, this, [this](int count) {
        if (count >= 1 && count <= 3) {
            context_.notifications->info(context_.l10n->vault_hidden_settings_tap_more(count));
        } else if (count == 0) {
            hiddenSettingsUnlockedProvider.set(*context_.container, true);
            QPointer<VaultListScreen> self(this);
            context_.notifications->info(context_.l10n->vault_hidden_settings_unlocked(), [self] {
                if (self) hiddenSettingsCountProvider.notifier(*self->context_.container).reset();
            });
        }
    });

    // The first display: the device-integrity warning, or else the migration offer. Once per run of
    // the shell: the list page is built anew when its own location changes (an initial professional
    // vault to open), and neither is to come back over that vault's unlock.
    if (!container.read(firstDisplayDoneProvider)) {
        firstDisplayDoneProvider.set(container, true);
        const bool* warn = valueOf(container, showJailbreakWarningProvider);
        const auto* previous = valueOf(container, v5VaultListProvider);
        const bool offer =
            previous && shouldOfferMigration(*previous, container.read(runningPlatformProvider));
        if (const FirstDisplay action = firstDisplay(warn && *warn, offer); action != FirstDisplay::nothing)
            QTimer::singleShot(0, this, [this, action] { fireAndForget(showFirstDisplay(action)); });
    }

    // The links that reach the application, and the browser extensions' requests.
    container.watch(appLinksListenerProvider, this,
                    [this](links::AppLinksListener* const& listener) { followLinks(listener); });
    if (BrowserExtensionEventStream* const* stream = valueOf(container, extensionEventStreamProvider);
        stream && *stream) {
        extensionRequests_ = *stream;
        extensionRequestsHolderOf(*extensionRequests_).attach(this, context_);
    }

    if (initialProVaultIndex_) {
        const int index = *initialProVaultIndex_;
        QTimer::singleShot(0, this, [this, index] {
            const auto description =
                vaultDescriptionOf(context_.container->read(vaultListProvider), true, index);
            if (description) fireAndForget(onSelectVault(*description));
        });
    }
}

VaultListScreen::~VaultListScreen()
{
    if (extensionRequests_) extensionRequestsHolderOf(*extensionRequests_).release(this);
}

void VaultListScreen::refreshMigrationEntry()
{
    state::ProviderContainer& container = *context_.container;
    const auto* previous = valueOf(container, v5VaultListProvider);
    const bool* unlocked = valueOf(container, hiddenSettingsUnlockedProvider);
    migrate_->setVisible(showsMigrationEntry(previous ? *previous : std::vector<VaultDescriptionV5>{},
                                             container.read(runningPlatformProvider), unlocked && *unlocked));
}

void VaultListScreen::refreshVersionLine()
{
    state::ProviderContainer& container = *context_.container;
    // Nothing while the version is loading or failed.
    version_->version->setText(appVersion_ ? context_.l10n->app_version(*appVersion_) : QString());
    const auto* vaults = valueOf(container, vaultListProvider);
    const auto* previous = valueOf(container, v5VaultListProvider);
    const bool duplicated =
        appVersion_ && vaults && previous && showsDuplicatedVaultsMessage(*vaults, *previous);
    if (duplicated) version_->duplicated->setText(context_.l10n->from_v5_duplicated_vaults_message());
    version_->duplicated->setVisible(duplicated);
}

QCoro::Task<void> VaultListScreen::showFirstDisplay(FirstDisplay action)
{
    QPointer<VaultListScreen> self(this);
    const ScreenContext context = context_;
    const AppLocalizations& l10n = *context.l10n;
    if (action == FirstDisplay::jailbreakWarning) {
        LockWrenCore* core = &context.container->read(vaultServicesProvider).facade();
        StopShowingJailbreakWarning stopShowing = [core] {
            return core->persistence().jailbreakWarning.stopShowingJailbreakWarning();
        };
        auto sheet = showJailbreakWarningModal(context, std::move(stopShowing));
        co_await std::move(sheet);
        co_return;
    }
    DialogLabel cancel{l10n.cancel(), std::nullopt};
    DialogLabel migrate{l10n.migrate_now(), std::nullopt};
    ConfirmationOptions options;
    options.title = l10n.migration_dialog_title();
    auto asking =
        showConfirmationDialog(context.dialogs(), std::move(cancel), l10n.migration_dialog_message(),
                               std::move(migrate), std::move(options));
    const bool accepted = co_await std::move(asking);
    if (!accepted || !self) co_return;
    go(MigrateFromV5Route{}, context);
}

void VaultListScreen::followLinks(links::AppLinksListener* listener)
{
    if (links_ == listener) return;
    disconnect(linksConnection_);
    links_ = listener;
    if (!listener) return;
    linksConnection_ = connect(listener, &links::AppLinksListener::pendingLinkChanged, this,
                               [this] { schedulePendingLink(); });
    schedulePendingLink();
}

void VaultListScreen::schedulePendingLink()
{
    if (!links_ || !links_->pendingLink()) return;
    const QUrl link = *links_->pendingLink();
    QTimer::singleShot(0, this, [this, link] {
        // Another list page may have taken it meanwhile: each link is handled once.
        if (!links_ || links_->pendingLink() != link) return;
        fireAndForget(handleAppLink(context_, *links_, link, QPointer<QObject>(this)));
    });
}

void VaultListScreen::onVersionTapped()
{
    if (context_.container->read(hiddenSettingsUnlockedProvider)) return;
    auto& counter = hiddenSettingsCountProvider.notifier(*context_.container);
    if (counter.state() > 0) counter.decrement();
}

void VaultListScreen::showList(const VaultDescriptionList& list)
{
    // Keeps keyboard focus on the same vault's tile across a rebuild: when that vault is gone, on
    // the first tile, or on "Add a vault" when no tile is left.
    QString focusedTile;
    if (QWidget* focus = QApplication::focusWidget()) {
        for (int i = 0; i < tiles_->count(); ++i) {
            QWidget* widget = tiles_->itemAt(i)->widget();
            if (widget && (widget == focus || widget->isAncestorOf(focus)))
                focusedTile = widget->objectName();
        }
    }
    while (QLayoutItem* item = tiles_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    std::vector<VaultTile*> made;
    if (list.empty()) {
        auto* welcome = new WelcomeText(context_.l10n->vault_list_welcome());
        tiles_->addWidget(welcome);
    }
    for (const VaultPublicDescription& description : list) {
        auto* tile = new VaultTile(
            description, *context_.l10n, [this, description] { fireAndForget(onSelectVault(description)); },
            [this, description] { fireAndForget(onDeleteVaultPressed(description)); });
        tiles_->addWidget(tile);
        setTileLook(*tile, description, context_);
        tile->show(); // now, so that it can take the focus below
        made.push_back(tile);
    }
    // The first tile takes the keyboard as the page appears.
    const std::vector<QWidget*> order = tabOrder();
    setFocusProxy(order.empty() ? nullptr : order.front());
    if (focusedTile.isEmpty()) return;
    QWidget* target = nullptr;
    for (VaultTile* tile : made)
        if (tile->objectName() == focusedTile) target = tile->button();
    if (!target && !made.empty()) target = made.front()->button();
    if (!target) target = findChild<QPushButton*>(QStringLiteral("addVaultButton"));
    if (target) target->setFocus(Qt::OtherFocusReason);
}

std::vector<QWidget*> VaultListScreen::tabOrder() const
{
    // The tiles first, in list order (each with its menu), then what follows them on the page, then
    // the settings button of the corner.
    std::vector<QWidget*> order;
    for (int i = 0; i < tiles_->count(); ++i) {
        auto* tile = qobject_cast<VaultTile*>(tiles_->itemAt(i)->widget());
        if (!tile) continue;
        order.push_back(tile->button());
        if (auto* menu = tile->findChild<QToolButton*>(QStringLiteral("vaultMenuButton")))
            order.push_back(menu);
    }
    order.push_back(migrate_);
    order.push_back(findChild<QPushButton*>(QStringLiteral("addVaultButton")));
    order.push_back(version_);
    order.push_back(findChild<QToolButton*>(QStringLiteral("globalSettingsButton")));
    std::erase_if(order, [this](const QWidget* widget) {
        return !widget || !(widget->focusPolicy() & Qt::TabFocus) || !widget->isEnabled() ||
               !widget->isVisibleTo(this);
    });
    return order;
}

bool VaultListScreen::focusNextPrevChild(bool next)
{
    // Tiles are made again whenever the list changes, after the rest of the page: the page keeps
    // its own order instead of the order the controls were made in.
    const std::vector<QWidget*> order = tabOrder();
    const auto at = std::find(order.begin(), order.end(), QApplication::focusWidget());
    if (at == order.end()) return QWidget::focusNextPrevChild(next);
    const std::size_t index = static_cast<std::size_t>(at - order.begin());
    const std::size_t size = order.size();
    order[(index + (next ? 1 : size - 1)) % size]->setFocus(next ? Qt::TabFocusReason
                                                                 : Qt::BacktabFocusReason);
    return true;
}

QCoro::Task<void> VaultListScreen::onSelectVault(VaultPublicDescription description)
{
    const int index = indexOfDescription(description);
    if (std::holds_alternative<PersoVaultPublicDescription>(description)) {
        co_await openPersoVault(index);
    } else {
        co_await openProVault(index);
    }
}

void VaultListScreen::openVaultScreen(bool isPro, int index, bool isPairing)
{
    context_.container->read(currentVaultProvider); // made before it is written
    currentVaultProvider.set(*context_.container, CurrentVault{isPro, index});
    go(VaultRoute{false, isPairing}, context_);
}

namespace {
// A vault unlocked after the screen that asked for it went away: nothing would show it.
void lockAgain(LockWrenCore& core, bool isPro, int index)
{
    if (isPro)
        fireAndForget(core.proVault(index).lock());
    else
        fireAndForget(core.personalVault(index).lock());
}
} // namespace

QCoro::Task<void> VaultListScreen::openPersoVault(int index)
{
    QPointer<VaultListScreen> self(this);
    const ScreenContext context = context_;
    LockWrenCore& core = context.container->read(vaultServicesProvider).facade();
    auto unlocking = unlockPersoVault(context, index, UnlockOptions{.caller = QPointer<QWidget>(this)});
    const bool unlocked = co_await std::move(unlocking);
    if (!unlocked) co_return;
    if (!self) {
        lockAgain(core, false, index);
        co_return;
    }
    openVaultScreen(false, index, false);
}

QCoro::Task<void> VaultListScreen::openProVault(int index)
{
    QPointer<VaultListScreen> self(this);
    const ScreenContext context = context_;
    const AppLocalizations& l10n = *context.l10n;
    const bool isPairing = initialProVaultIndex_.has_value();
    LockWrenCore& core = context.container->read(vaultServicesProvider).facade();
    if (context.container->read(isJailbrokenProvider)) {
        context.notifications->error(l10n.pro_unlock_forbidden_when_rooted());
        co_return;
    }
    auto asking =
        runWithLoading(context.loading(), getProVaultChallenges(core.vaultListOrchestrator(), index));
    const auto challenges = co_await std::move(asking);
    if (!self) co_return;
    if (challenges.isFailure()) {
        const LockWrenCoreException& failure = challenges.exception();
        if (dynamic_cast<const TestExpiredException*>(&failure)) {
            context.notifications->error(exceptionMessage(failure, l10n).value_or(QString()));
            co_return;
        }
        if (dynamic_cast<const PendingAuthorizationException*>(&failure)) {
            go(EmailConfirmationRoute{index}, context);
            co_return;
        }
        context.notifications->error(exceptionMessage(failure, l10n).value_or(QString()));
        auto offline =
            unlockProVaultOffline(context, index, false, UnlockOptions{.caller = QPointer<QWidget>(this)});
        const bool unlocked = co_await std::move(offline);
        if (!unlocked) co_return;
        if (!self) {
            lockAgain(core, true, index);
            co_return;
        }
        openVaultScreen(true, index, isPairing);
        co_return;
    }
    const AuthenticationChallenges& challenge = challenges.value();
    bool unlocked = false;
    if (const auto* device = std::get_if<DeviceChallenge>(&challenge)) {
        co_await setPasswordAndCreateProVault(index, *device);
        co_return;
    }
    if (const auto* v5 = std::get_if<DeviceAndPasswordChallengeV5>(&challenge)) {
        auto warning = migrationWarning(context.dialogs());
        const bool accepted = co_await std::move(warning);
        if (!self) co_return;
        if (!accepted) {
            context.notifications->error(
                l10n.pick(QStringLiteral("Migration cancelled"), QStringLiteral("Migration annulée")));
            co_return;
        }
        const auto& migrate = context.container->read(vaultServicesProvider).migrateProVaultThenUnlock;
        if (!migrate) co_return;
        auto migrating = migrate(index, *v5);
        unlocked = co_await std::move(migrating);
    } else {
        auto unlocking = unlockProVault(context, index, std::get<DeviceAndPasswordChallenge>(challenge),
                                        UnlockOptions{.caller = QPointer<QWidget>(this)});
        unlocked = co_await std::move(unlocking);
    }
    if (!unlocked) co_return;
    if (!self) {
        lockAgain(core, true, index);
        co_return;
    }
    openVaultScreen(true, index, isPairing);
}

QCoro::Task<void> VaultListScreen::setPasswordAndCreateProVault(int index, DeviceChallenge challenge)
{
    QPointer<VaultListScreen> self(this);
    const ScreenContext context = context_;
    auto asking = pushCreatePasswordScreen(context, context.l10n->master_password_choose(), true);
    const std::optional<QString> password = co_await std::move(asking);
    if (!password || !self) co_return;
    LockWrenCore& core = context.container->read(vaultServicesProvider).facade();
    auto creating = runWithLoading(context.loading(), createProVaultData(core.vaultListOrchestrator(), index,
                                                                         password->toStdString(), challenge));
    const auto outcome = co_await std::move(creating);
    if (outcome.isFailure()) {
        if (!self) co_return;
        context.notifications->error(
            exceptionMessage(outcome.exception(), *context.l10n).value_or(QString()));
        co_return;
    }
    if (!self) {
        lockAgain(core, true, index);
        co_return;
    }
    openVaultScreen(true, index, false);
}

QCoro::Task<void> VaultListScreen::onDeleteVaultPressed(VaultPublicDescription description)
{
    QPointer<VaultListScreen> self(this);
    const ScreenContext context = context_;
    const AppLocalizations& l10n = *context.l10n;
    const int index = indexOfDescription(description);
    const bool isPro = std::holds_alternative<ProVaultPublicDescription>(description);
    auto asking = showDeletionConfirmationDialog(
        context.dialogs(), isPro ? l10n.vault_delete_pro_warning() : l10n.vault_deletion_warning_perso(),
        isPro ? l10n.vault_delete() : l10n.vault_delete_prompt());
    const bool confirmed = co_await std::move(asking);
    if (!confirmed || !self) co_return;
    VaultListOrchestrator& list =
        context.container->read(vaultServicesProvider).facade().vaultListOrchestrator();
    std::optional<Outcome<Unit>> outcome;
    if (isPro) {
        auto deleting = runWithLoading(context.loading(), revokeAndDeleteProVault(list, index, true));
        outcome = co_await std::move(deleting);
    } else {
        auto deleting = runWithLoading(context.loading(), list.deletePersoVault(index));
        outcome = co_await std::move(deleting);
    }
    if (!self) co_return;
    if (outcome->isSuccess())
        context.notifications->success(l10n.vault_delete_success());
    else
        context.notifications->error(l10n.vault_delete_error());
}

} // namespace lockwren::app
