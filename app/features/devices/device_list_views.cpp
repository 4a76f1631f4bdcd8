/*
 * Builds the two device tabs on one skeleton: a base class lays out the text, notice, list and add
 * button, and each subclass feeds it from providers. Data flows from a provider change into
 * refresh(), which rebuilds the rows from devices_. Row actions run from openMenu to a coroutine
 * that asks in a dialog, calls the core and reports in a toast. Those coroutines can outlive the
 * widget, so they work on copies and ask their PageScope before going on after a dialog. In a
 * professional vault, ended_ stops refresh() from leaving a revoked vault twice.
 */
#include "app/features/devices/device_list_views.h"

#include "app/components/dialogs.h"
#include "app/components/lists/detail_row_delegate.h"
#include "app/components/lists/keyed_list_model.h"
#include "app/components/retry_block.h"
#include "app/components/widgets/plain_text.h"
#include "app/components/widgets/tiles.h"
#include "app/features/devices/connect_new_device_screen.h"
#include "app/features/devices/device_rows.h"
#include "app/features/devices/device_status_providers.h"
#include "app/features/devices/perso_device_operations.h"
#include "app/features/links/lockwren_uri.h"
#include "app/features/vault/current_vault.h"
#include "app/features/vault/vault_widgets.h"
#include "app/l10n/exception_messages.h"
#include "app/routing/app_router.h"
#include "app/routing/page_scope.h"
#include "app/theme/icons.h"
#include "app/theme/theme.h"
#include "core/features/pro_vault/pro_vault_orchestrator.h"
#include "core/features/vault_list/lockwren_core.h"
#include "core/features/vault_list/pro_vault_handle.h"
#include "platform/runtime/fire_and_forget.h"

#include <QFrame>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QResizeEvent>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace lockwren::app {
namespace {

// Personal rows hold at most three detail lines and professional ones four, hence 16 pixels more
// for the latter.
constexpr int kPersoRowHeight = 96;
constexpr int kProRowHeight = 112;

QFrame* deviceListDivider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("color: #E0E0E0;"));
    return line;
}

LockWrenCore& deviceListCore(const ScreenContext& context)
{
    return context.container->read(vaultServicesProvider).facade();
}

const QColor kDangerRed{0xB0, 0x00, 0x20};

} // namespace

// The column's order matters to ProDeviceListView, which inserts widgets by position: description
// 0, notice 1, divider 2, list 3. The add button stays out of the layout and is placed by
// resizeEvent. Clicks reach openMenu through lambdas that run after construction, so the virtual
// call finds the subclass's override.
DeviceListBase::DeviceListBase(const ScreenContext& context, const QString& objectName,
                               const QString& description, const QString& danger, int rowHeight)
    : context_(context)
{
    setObjectName(objectName);
    const AppLocalizations& l10n = *context.l10n;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 8, 16, 0);
    auto* text = plainLabel(description, this);
    text->setObjectName(QStringLiteral("devicesDescription"));
    text->setWordWrap(true);
    text->setStyleSheet(QStringLiteral("font-size: 12px;"));
    column->addWidget(text);
    // The tile keeps its own name (its look hangs on it): the notice is its holder.
    danger_ = new QWidget(this);
    danger_->setObjectName(QStringLiteral("needsMoreDeviceNotice"));
    auto* holder = new QVBoxLayout(danger_);
    holder->setContentsMargins(0, 4, 0, 4);
    holder->addWidget(
        new AdviceTile(theme::orange, Icon::warning, Qt::white, danger, Qt::white, 12, danger_));
    // Stays hidden until a subclass's watch on needsMoreDeviceProvider shows it.
    danger_->hide();
    column->addWidget(danger_);
    column->addWidget(deviceListDivider(this));
    rows_ = new KeyedListModel(this);
    list_ = new QListView(this);
    list_->setObjectName(QStringLiteral("deviceList"));
    list_->setAccessibleName(l10n.vault_devices_new_device());
    list_->setModel(rows_);
    prepareListView(*list_);
    delegate_ = new DetailRowDelegate(rowHeight, l10n.list_row_menu(), list_);
    list_->setItemDelegate(delegate_);
    list_->setProperty("onPage", true);
    column->addWidget(list_, 1);
    connect(delegate_, &DetailRowDelegate::menuClicked, this, [this](const QModelIndex& index) {
        // Makes the clicked row current, so the highlighted row and the menu belong to the same
        // device.
        list_->setCurrentIndex(index);
        openMenu(index.data(KeyedListModel::IdRole).toString());
    });
    // Enter on a row opens its menu.
    connect(list_, &QListView::activated, this, [this](const QModelIndex& index) {
        // The keyboard path has to test hasMenu itself, because activation also arrives for a row
        // without a menu, such as this device's in a personal vault.
        if (detailRowOf(index.data(KeyedListModel::ExtraRole)).hasMenu)
            openMenu(index.data(KeyedListModel::IdRole).toString());
    });

    add_ = makeFloatingButton(Icon::add, l10n.vault_devices_new_device(), QStringLiteral("addDeviceButton"),
                              this);
    add_->raise();
}

void DeviceListBase::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Keeps 24 pixels to the right and bottom edges: in a view 400 wide, a button 56 wide gets x =
    // 400 - 56 - 24 = 320.
    add_->move(width() - add_->width() - 24, height() - add_->height() - 24);
    add_->raise();
}

// Replaces the view's previous menu, so menu_ points at the latest one. The old menu goes by
// deleteLater(), because it may still be inside the signal of its own action. The id is stored as
// a property, which ties the menu to its row.
QMenu* DeviceListBase::newMenu(const QString& id)
{
    if (menu_) menu_->deleteLater();
    menu_ = new QMenu(this);
    menu_->setObjectName(QStringLiteral("deviceMenu"));
    menu_->setProperty("deviceId", id);
    return menu_;
}

// --- Personal --------------------------------------------------------------------------------------

PersoDeviceListView::PersoDeviceListView(const ScreenContext& context, QWidget* parent)
    : DeviceListBase(context, QStringLiteral("PersoDeviceListView"), context.l10n->vault_devices_perso_desc(),
                     context.l10n->device_list_needs_more_device_perso(), kPersoRowHeight)
{
    // The base constructor takes no parent, so it is set here.
    setParent(parent);
    state::ProviderContainer& container = *context.container;
    // The list is kept in a member because refresh() also runs on timer ticks, status changes and
    // show events, which bring no devices along.
    container.watch(persoDeviceListProvider, this, [this](const std::vector<Device>& devices) {
        devices_ = devices;
        refresh();
    });
    container.watch(needsMoreDeviceProvider, this,
                    [this](bool needsMore) { danger_->setVisible(needsMore); });
    auto* minute = new QTimer(this);
    minute->setObjectName(QStringLiteral("lastActiveRefresh"));
    // One minute: the last activity is told relative to now, so its text ages even when no data
    // changes.
    minute->setInterval(60'000);
    connect(minute, &QTimer::timeout, this, &PersoDeviceListView::refresh);
    minute->start();
    // The constructor's reference may be gone by the time of a click, so the handler holds its own
    // copy.
    const ScreenContext copy = context;
    connect(add_, &QToolButton::clicked, this, [copy] { pushConnectNewDeviceScreen(copy); });
    refresh();
}

// Joins each device to its status by device index and to the current-device flag, then gives the
// model the full set of rows. The providers are read here, not watched, so the callers decide when
// the rows are rebuilt.
void PersoDeviceListView::refresh()
{
    state::ProviderContainer& container = *context_.container;
    // The time comes from the vault services' clock, cut to whole seconds, and one value serves
    // all rows of this pass.
    const QDateTime now =
        QDateTime::fromSecsSinceEpoch(std::chrono::duration_cast<std::chrono::seconds>(
                                          container.read(vaultServicesProvider).now().time_since_epoch())
                                          .count());
    // Hidden, the tab keeps no status list alive (none is asked for).
    const std::vector<DeviceStatus>* list =
        statuses_ ? container.read(deviceStatusListProvider).valueOrNull() : nullptr;
    std::vector<KeyedRow> rows;
    rows.reserve(devices_.size());
    for (const Device& device : devices_) {
        // Stays null when there is no status list or it has no entry for this index;
        // persoDeviceRow then shows the missing status line. If an index were listed twice the
        // later entry would win, as the scan does not stop at a match.
        const DeviceStatus* status = nullptr;
        if (list)
            for (const DeviceStatus& candidate : *list)
                if (candidate.deviceIndex == device.index) status = &candidate;
        const bool current = container.read(isCurrentDeviceProvider(device.index));
        rows.push_back(persoDeviceRow(device, status, current, now, *context_.l10n));
    }
    rows_->setRows(std::move(rows));
}

// A widget can be shown many times, so the null test keeps it to one subscription. The refresh
// afterwards is needed because rows built while hidden carry no status.
void PersoDeviceListView::showEvent(QShowEvent* event)
{
    DeviceListBase::showEvent(event);
    if (!statuses_)
        statuses_ =
            context_.container->listen(deviceStatusListProvider, this, [this](const auto&) { refresh(); });
    refresh();
}

// Clearing the pointer does two jobs: the next showEvent subscribes again, and a refresh in
// between, such as the minute timer's, leaves the status provider unread. cancel() comes before
// deleteLater(), since the deletion waits for the event loop and the callback should not run until
// then.
void PersoDeviceListView::hideEvent(QHideEvent* event)
{
    DeviceListBase::hideEvent(event);
    if (!statuses_) return;
    statuses_->cancel();
    statuses_->deleteLater();
    statuses_ = nullptr;
}

// Rows are named by the device index in decimal, so index 7 answers to the id "7". Returns nullptr
// for an id no longer listed and for this device, which cannot be revoked from its own personal
// list.
QMenu* PersoDeviceListView::openMenu(const QString& id)
{
    const auto found = std::find_if(devices_.begin(), devices_.end(), [&](const Device& device) {
        return QString::number(device.index) == id;
    });
    if (found == devices_.end() || context_.container->read(isCurrentDeviceProvider(found->index)))
        return nullptr;
    // Copied because a refresh while the menu is open can replace devices_, which would leave the
    // iterator dangling.
    const Device device = *found;
    QMenu* menu = newMenu(id);
    QAction* revoke =
        menu->addAction(makeIcon(Icon::userMinus, kDangerRed), context_.l10n->device_list_revoke_device());
    revoke->setObjectName(QStringLiteral("revokeDeviceAction"));
    connect(revoke, &QAction::triggered, this, [this, device] { fireAndForget(this->revoke(device)); });
    const QModelIndex index = rows_->index(rows_->rowOf(id));
    // popup() returns at once, unlike exec(), so the caller receives the menu while it is open.
    menu->popup(list_->viewport()->mapToGlobal(list_->visualRect(index).bottomRight()));
    return menu;
}

// Asks for confirmation, then revokes through the personal vault's operations. No invalidation
// follows: persoDeviceListProvider watches the vault state, so the rows change when that state
// does. The device is taken by value because the coroutine lives on after the menu action that
// started it.
QCoro::Task<void> PersoDeviceListView::revoke(Device device)
{
    const PageScope scope(this, context_);
    // context_ belongs to the widget, which may be destroyed while the dialog is open; the steps
    // after the wait read this copy instead.
    const ScreenContext context = context_;
    const AppLocalizations& l10n = *context.l10n;
    ConfirmationOptions options;
    options.title = l10n.device_list_revoke_device_title(QString::fromStdString(device.name));
    auto asking =
        showConfirmationDialog(context.dialogs(), DialogLabel{l10n.cancel().toUpper(), std::nullopt},
                               l10n.device_list_revoke_perso_device_message(),
                               DialogLabel{l10n.revoke().toUpper(), kDangerRed}, options);
    const bool confirmed = co_await std::move(asking);
    // A refusal and a page that has gone both end here, before the core is touched.
    if (!confirmed || !scope.alive()) co_return;
    LockWrenCore& core = deviceListCore(context);
    const auto operations =
        persoDeviceOperations(core, context.container->read(currentVaultProvider).vaultIndex);
    CallToasts toasts(ToastPolicy::whilePageShown);
    toasts.success = l10n.done();
    const QString name = QString::fromStdString(device.name);
    toasts.failure = [&l10n, name](const LockWrenCoreException& failure, const QString& reason) {
        // The failure's own detail; a failure without one reads as its translated message.
        return std::optional<QString>(
            l10n.device_list_revoke_device_error(name, revocationDetail(failure, reason)));
    };
    auto revoking = awaitCall(scope, operations->pairing.revokeDevice(device.index), std::move(toasts));
    co_await std::move(revoking);
}

// --- Professional ----------------------------------------------------------------------------------

ProDeviceListView::ProDeviceListView(const ScreenContext& context, QWidget* parent)
    : DeviceListBase(context, QStringLiteral("ProDeviceListView"), context.l10n->vault_devices_pro_desc(),
                     context.l10n->device_list_needs_more_device_pro(), kProRowHeight)
{
    setParent(parent);
    const AppLocalizations& l10n = *context.l10n;
    auto* column = static_cast<QVBoxLayout*>(layout());
    loading_ = new QLabel(QStringLiteral("\u2026"), this);
    loading_->setObjectName(QStringLiteral("deviceListLoading"));
    static_cast<QLabel*>(loading_)->setAlignment(Qt::AlignCenter);
    // Position 3 held the list, which now moves down. The failure block goes in at 3 as well, so
    // the final order is divider 2, failure 3, loading 4, list 5.
    column->insertWidget(3, loading_);
    const RetryBlock block =
        makeRetryBlock(l10n, QStringLiteral("deviceListFailure"), l10n.unknown_error(), this);
    failure_ = block.widget;
    failureText_ = block.text;
    QPushButton* retry = block.retry;
    column->insertWidget(3, failure_);
    state::ProviderContainer* container = context.container;
    // Retrying means invalidating the provider, which makes it fetch again; the watches below then
    // bring the result to refresh().
    connect(retry, &QPushButton::clicked, this,
            [container] { container->invalidate(proDeviceListProvider); });
    container->watch(proDeviceListProvider, this, [this](const auto&) { refresh(); });
    // A failed list is not handed to listeners: follow its changes to show the failure too.
    connect(&container->element(proDeviceListProvider), &state::ProviderElementBase::changed, this,
            &ProDeviceListView::refresh);
    container->watch(needsMoreDeviceProvider, this,
                     [this](bool needsMore) { danger_->setVisible(needsMore); });
    const ScreenContext copy = context;
    connect(add_, &QToolButton::clicked, this, [copy] {
        // The vault is looked up at click time. A professional vault gains a device through the
        // setup link made from its server's address, not through the pairing page that the
        // personal tab opens.
        const CurrentVault current = copy.container->read(currentVaultProvider);
        const auto& description = deviceListCore(copy).proVault(current.vaultIndex).description();
        fireAndForget(showUrlDialog(copy.dialogs(),
                                    links::proSetupUrl(QString::fromStdString(description.serverUrl()))));
    });
    refresh();
}

// Redraws from whatever the provider holds now. The watch and the change signal may both call it
// for one change, and the second run builds the same rows again.
void ProDeviceListView::refresh()
{
    const auto& value = context_.container->read(proDeviceListProvider);
    loading_->setVisible(value.isLoading());
    failure_->setVisible(value.hasError());
    list_->setVisible(value.hasData());
    add_->setVisible(true);
    // Emptied when there is no data, so openMenu finds no device behind rows from an earlier
    // fetch.
    devices_ = value.hasData() ? value.value() : std::vector<ProAuthorizedDevice>{};
    if (value.hasError()) {
        const auto failure = handleException(value.failure());
        // Other failures only show their text with the retry button. This one means that the
        // server no longer accepts this device, so the vault itself has to be left.
        if (dynamic_cast<const ProDeviceRevokedException*>(failure.get())) {
            // Hidden (another tab is shown), the synchronisation that met it ends the vault.
            if (!ended_ && isVisible()) {
                // Set before the work is queued: refresh() runs on each provider change, and a
                // second run would otherwise queue another departure.
                ended_ = true;
                const QString message = exceptionMessage(*failure, *context_.l10n).value_or(QString());
                // Index and message are fixed now, because another vault may be current, or none,
                // when the timer fires.
                const int vaultIndex = context_.container->read(currentVaultProvider).vaultIndex;
                // The timer hangs on the router instead of this view, so the departure still
                // happens if the view is destroyed first; the lambda therefore captures no member.
                const ScreenContext context = context_;
                // After this frame: the list is not torn down while it reports.
                QTimer::singleShot(0, context.router, [context, vaultIndex, message] {
                    // Navigation is requested before the deletion, so the vault's pages are not
                    // left open on an entry that is being removed.
                    go(VaultListRoute{}, context);
                    fireAndForget(deviceListCore(context).deleteProVaultWithoutRevocation(vaultIndex));
                    context.notifications->error(message);
                });
            }
            return;
        }
        failureText_->setText(failureTextForm(value.failure(), *context_.l10n));
    }
    // Also covers loading and failure, as devices_ was emptied above. Returning here skips the
    // vault lookup, which only serves to mark this device's row.
    if (devices_.empty()) {
        rows_->setRows({});
        return;
    }
    const std::string mine = deviceListCore(context_)
                                 .proVault(context_.container->read(currentVaultProvider).vaultIndex)
                                 .description()
                                 .deviceId();
    std::vector<KeyedRow> rows;
    rows.reserve(devices_.size());
    for (const ProAuthorizedDevice& device : devices_)
        rows.push_back(proDeviceRow(device, device.deviceId == mine, *context_.l10n));
    rows_->setRows(std::move(rows));
}

// Matters for a revocation in particular: refresh() does not act on one while the view is hidden,
// and this call takes it up if the error still stands.
void ProDeviceListView::showEvent(QShowEvent* event)
{
    DeviceListBase::showEvent(event);
    refresh();
}

// Builds the menu for any listed device, this one included, unlike the personal tab. Returns
// nullptr when the id is not in devices_, for instance after a reload dropped it.
QMenu* ProDeviceListView::openMenu(const QString& id)
{
    const auto found = std::find_if(devices_.begin(), devices_.end(), [&](const ProAuthorizedDevice& device) {
        return QString::fromStdString(device.deviceId) == id;
    });
    if (found == devices_.end()) return nullptr;
    const ProAuthorizedDevice device = *found;
    const CurrentVault current = context_.container->read(currentVaultProvider);
    ProVaultHandle& handle = deviceListCore(context_).proVault(current.vaultIndex);
    const auto orchestrator = handle.orchestrator();
    // Without an orchestrator this is false and the rename entry is still offered; rename() then
    // ends quietly when it finds none.
    const bool compatible = orchestrator && orchestrator->v5CompatMode();
    const bool isCurrent = handle.description().deviceId() == device.deviceId;
    // Like isCurrent, fixed when the menu opens and handed to revoke(). With one listed device it
    // is true, and the dialog gains the last-device warning.
    const bool only = devices_.size() == 1;
    QMenu* menu = newMenu(id);
    const AppLocalizations& l10n = *context_.l10n;
    if (!compatible) {
        QAction* edit =
            menu->addAction(makeIcon(Icon::edit, theme::primary), l10n.device_list_edit_device_name());
        edit->setObjectName(QStringLiteral("editDeviceNameAction"));
        connect(edit, &QAction::triggered, this, [this, device] { fireAndForget(rename(device)); });
    }
    QAction* revoke =
        menu->addAction(makeIcon(Icon::userMinus, kDangerRed), l10n.device_list_revoke_device());
    revoke->setObjectName(QStringLiteral("revokeDeviceAction"));
    connect(revoke, &QAction::triggered, this,
            [this, device, isCurrent, only] { fireAndForget(this->revoke(device, isCurrent, only)); });
    const QModelIndex index = rows_->index(rows_->rowOf(id));
    menu->popup(list_->viewport()->mapToGlobal(list_->visualRect(index).bottomRight()));
    return menu;
}

// Asks for the new name, sends it, and has the list fetched again, so the row shows the name the
// server returns and not a local edit.
QCoro::Task<void> ProDeviceListView::rename(ProAuthorizedDevice device)
{
    const PageScope scope(this, context_);
    const ScreenContext context = context_;
    const AppLocalizations& l10n = *context.l10n;
    auto asking = showTextEditionDialog(context.dialogs(), l10n.device_list_edit_device_name_label(),
                                        QString::fromStdString(device.deviceName));
    const std::optional<QString> name = co_await std::move(asking);
    if (!name || !scope.alive()) co_return;
    // Looked up after the dialog, because the vault may have been locked while it was open. The
    // shared pointer keeps the orchestrator alive through the call.
    const std::shared_ptr<ProVaultOrchestrator> vault =
        deviceListCore(context)
            .proVault(context.container->read(currentVaultProvider).vaultIndex)
            .orchestrator();
    if (!vault) co_return;
    CallToasts toasts(ToastPolicy::whilePageShown);
    toasts.success = l10n.done();
    toasts.failure = [&l10n](const LockWrenCoreException&, const QString& reason) {
        return std::optional<QString>(l10n.device_list_edit_device_error(reason));
    };
    auto renaming =
        awaitCall(scope, vault->renameDevice(device.deviceId, name->toStdString()), std::move(toasts));
    const auto outcome = co_await std::move(renaming);
    // Goes through the copied context, since the page may have closed during the call. A failure
    // changes nothing in the list, so it needs no new fetch.
    if (outcome.isSuccess()) context.container->invalidate(proDeviceListProvider);
}

// Confirms and revokes on the server. Revoking another device ends in a new fetch of the list;
// revoking this one also leaves the vault and deletes its local entry.
QCoro::Task<void> ProDeviceListView::revoke(ProAuthorizedDevice device, bool current, bool onlyDevice)
{
    const PageScope scope(this, context_);
    const ScreenContext context = context_;
    const AppLocalizations& l10n = *context.l10n;
    ConfirmationOptions options;
    options.title = l10n.device_list_revoke_device_title(QString::fromStdString(device.deviceName));
    // The two additions are independent: a sole device that is also this one gets both the warning
    // and the extra line.
    if (onlyDevice) options.warningMessage = l10n.device_list_revoke_device_last_device_warning();
    QString message = l10n.device_list_revoke_device_message();
    if (current) message += QStringLiteral("\n") + l10n.device_list_revoke_device_message_current_device();
    auto asking =
        showConfirmationDialog(context.dialogs(), DialogLabel{l10n.cancel().toUpper(), std::nullopt}, message,
                               DialogLabel{l10n.revoke(), kDangerRed}, options);
    const bool confirmed = co_await std::move(asking);
    if (!confirmed || !scope.alive()) co_return;
    // Read before the call and kept, because the deletion afterwards must hit the vault the device
    // was revoked from, whichever is current by then.
    const int vaultIndex = context.container->read(currentVaultProvider).vaultIndex;
    const std::shared_ptr<ProVaultOrchestrator> vault =
        deviceListCore(context).proVault(vaultIndex).orchestrator();
    if (!vault) co_return;
    // The toast belongs to the window: revoking this device leaves the vault.
    CallToasts toasts(ToastPolicy::always);
    toasts.success = l10n.done();
    const QString name = QString::fromStdString(device.deviceName);
    toasts.failure = [&l10n, name](const LockWrenCoreException&, const QString& reason) {
        return std::optional<QString>(l10n.device_list_revoke_device_error(name, reason));
    };
    auto revoking = awaitCall(scope, vault->revokeDeviceAuthenticated(device.deviceId), std::move(toasts));
    const auto outcome = co_await std::move(revoking);
    // After a failed call this device may still be authorised, so the vault is neither left nor
    // deleted.
    if (!outcome.isSuccess()) co_return;
    // ended_ is set only on a living view. It keeps refresh() from leaving the vault a second
    // time, should the fetch that follows the invalidation below report the revocation.
    if (current) {
        // This device is out: the vault is left even when the list went while the call ran.
        if (scope.alive()) ended_ = true;
        go(VaultListRoute{}, context);
        fireAndForget(deviceListCore(context).deleteProVaultWithoutRevocation(vaultIndex));
    }
    context.container->invalidate(proDeviceListProvider);
}

// Reads the vault's kind once, so a later change of vault needs a new call. The view comes without
// a parent, and the caller has to give it one or own it.
QWidget* deviceListView(const ScreenContext& context)
{
    if (context.container->read(currentVaultProvider).isPro) return new ProDeviceListView(context);
    return new PersoDeviceListView(context);
}

} // namespace lockwren::app
