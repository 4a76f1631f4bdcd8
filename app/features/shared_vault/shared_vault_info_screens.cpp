/*
 * Shows who has access to a shared vault and lets its owners change roles, exclude recipients or
 * add new ones, and its members leave. The base class holds the list, the row menu and the
 * confirmation; the personal and professional screens supply the recipients and the engine calls.
 * Data flows from a provider through refresh() into showRecipients(), which sets shown_ and the
 * owner flags. openMenu() relies on these, so it finds nothing before the first list. A chosen
 * entry goes through run() to engineCall(), then to afterSuccess() or back to the vault screen.
 */
#include "app/features/shared_vault/shared_vault_info_screens.h"

#include "app/components/dialogs.h"
#include "app/components/lists/detail_row_delegate.h"
#include "app/components/lists/keyed_list_model.h"
#include "app/components/retry_block.h"
#include "app/components/widgets/buttons.h"
#include "app/features/contacts/contact_list_providers.h"
#include "app/features/contacts/trusted_contact_picker.h"
#include "app/features/devices/perso_device_operations.h"
#include "app/features/shared_vault/recipient_addition_screen.h"
#include "app/features/shared_vault/recipient_providers.h"
#include "app/features/vault/current_vault.h"
#include "app/features/vault/vault_widgets.h"
#include "app/l10n/exception_messages.h"
#include "app/routing/app_router.h"
#include "app/routing/page_scope.h"
#include "app/theme/icons.h"
#include "app/theme/theme.h"
#include "core/features/perso_shared_vault/perso_shared_vault_list.h"
#include "core/features/pro_vault/pro_shared_vault_methods.h"
#include "core/features/pro_vault/pro_vault_orchestrator.h"
#include "core/features/vault_list/lockwren_core.h"
#include "core/features/vault_list/pro_vault_handle.h"
#include "core/model/element_id.h"
#include "platform/runtime/fire_and_forget.h"

#include <QHBoxLayout>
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

constexpr int kRecipientRowHeight = 52;
const QColor kExcludeRed{0xB0, 0x00, 0x20};

LockWrenCore& coreOfScreen(const ScreenContext& context)
{
    return context.container->read(vaultServicesProvider).facade();
}

// The index is read at each use, so it is that of the vault open at that moment, not when the page
// was built.
int openVaultIndex(const ScreenContext& context)
{
    return context.container->read(currentVaultProvider).vaultIndex;
}

} // namespace

// The provided value is itself a function: nothing is read or shown until add() calls it with a
// context and an element id.
const state::Provider<TrustedContactPicker> trustedContactPickerProvider{
    "trustedContactPickerProvider",
    [](state::Ref&) -> TrustedContactPicker {
        return [](ScreenContext context, std::string elementId) -> QCoro::Task<ContactPick> {
            std::vector<Contact> invitable;
            try {
                invitable = context.container->read(invitableContactListProvider(elementId));
            } catch (const std::exception&) {
                // No shared vault holds the element (any more): nobody can be invited into it.
            }
            // With nobody to choose from, no dialog opens. add() answers noneToInvite with an
            // error toast, whereas an empty contactId beside a false noneToInvite means that the
            // dialog closed without a choice, and add() ends silently.
            if (invitable.empty()) co_return ContactPick{.noneToInvite = true, .contactId = std::nullopt};
            auto picking = showTrustedContactPicker(context, std::move(invitable));
            std::optional<std::string> chosen = co_await std::move(picking);
            co_return ContactPick{.noneToInvite = false, .contactId = std::move(chosen)};
        };
    },
    state::Lifetime::keepAlive};

// Builds what both kinds of screen share. The recipients are not read here: the subclass does that
// once its own members exist. onAdd() is called from a lambda, after construction, and so reaches
// the subclass.
SharedVaultInfoScreen::SharedVaultInfoScreen(const ScreenContext& context, const char* objectName,
                                             QString elementId, std::optional<QString> nameOverride,
                                             bool personal)
    : PageFrame(QLatin1String(objectName), Look::plain), context_(context), elementId_(std::move(elementId)),
      nameOverride_(std::move(nameOverride)), personal_(personal)
{
    const AppLocalizations& l10n = *context.l10n;
    bar()->setContentsMargins(8, 8, 24, 0);
    setBackControl(l10n.back(), QStringLiteral("sharedVaultInfosBack"));
    routing::Router* router = context.router;
    connect(this, &PageFrame::backRequested, this, [router] { router->pop(); });
    title_ = setTitle(QString(), QStringLiteral("sharedVaultInfosTitle"));
    body_ = content();
    // The local variable hides the method of the same name, hence the explicit this.
    QVBoxLayout* column = this->column();
    column->setContentsMargins(16, 8, 16, 0);
    rows_ = new KeyedListModel(this);
    list_ = new QListView(body_);
    list_->setObjectName(QStringLiteral("recipientList"));
    list_->setModel(rows_);
    prepareListView(*list_);
    // The list is the delegate's parent and deletes it, as setting a delegate on a view does not
    // hand over ownership.
    delegate_ = new DetailRowDelegate(kRecipientRowHeight, l10n.list_row_menu(), list_);
    list_->setItemDelegate(delegate_);
    list_->setProperty("onPage", true);
    // The page scrolls, not the list.
    fitListViewToRows(*list_, kRecipientRowHeight);
    column->addWidget(list_);
    column->addStretch(1);
    connect(delegate_, &DetailRowDelegate::menuClicked, this, [this](const QModelIndex& index) {
        list_->setCurrentIndex(index);
        openMenu(index.data(KeyedListModel::IdRole).toString());
    });
    // Opens the same menu from the keyboard. Rows without a menu need no test here, as openMenu()
    // turns them down itself.
    connect(list_, &QListView::activated, this,
            [this](const QModelIndex& index) { openMenu(index.data(KeyedListModel::IdRole).toString()); });

    const QString tip = personal ? l10n.add_a_recipient().trimmed() : l10n.add_recipients().trimmed();
    add_ = makeFloatingButton(Icon::userPlus, tip, QStringLiteral("addRecipientButton"), this);
    add_->hide();
    connect(add_, &QToolButton::clicked, this, [this] { onAdd(); });
    setFocusProxy(list_);
}

// The add button is in no layout, so it is placed by hand, 24 pixels from the right and bottom
// edges. In a page of 400 by 600 a button of 56 by 56 goes to x 320 and y 520. Raising it keeps it
// above the scrolling content.
void SharedVaultInfoScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    add_->move(width() - add_->width() - 24, height() - add_->height() - 24);
    add_->raise();
}

// No value for `recipients` means that they are not known: the list and the add button are hidden.
// An empty vector means that they are known and there are none: the list stays visible without
// rows. In both cases the title is set.
void SharedVaultInfoScreen::showRecipients(const QString& vaultName,
                                           std::optional<std::vector<RecipientView>> recipients)
{
    const AppLocalizations& l10n = *context_.l10n;
    title_->setText(l10n.shared_vault_accesses(nameOverride_.value_or(vaultName)));
    shown_ = recipients.value_or(std::vector<RecipientView>{});
    list_->setVisible(recipients.has_value());
    int owners = 0;
    bool mineFound = false;
    // Reset at each call, because a new list may no longer contain my row and the flag of the
    // earlier list would remain.
    iAmOwner_ = false;
    // This pass has to end before the rows are built: the menu of each row depends on my own role
    // and on the number of owners, and my row may come last.
    for (const RecipientView& recipient : shown_) {
        owners += recipient.owner ? 1 : 0;
        if (recipient.mine) {
            mineFound = true;
            iAmOwner_ = recipient.owner;
        }
    }
    iAmOnlyOwner_ = isOnlyOwner(iAmOwner_, owners);
    std::vector<KeyedRow> rows;
    for (const RecipientView& recipient : shown_) {
        KeyedRow row;
        row.id = recipient.id;
        row.title = recipient.name;
        DetailRow detail;
        if (recipient.mine) {
            detail.titleSuffix =
                QStringLiteral(" (") + l10n.shared_vault_recipient_me() + QStringLiteral(")");
            detail.suffixColour = theme::primary;
        }
        if (recipient.owner) {
            detail.endLabel = l10n.owner();
            detail.endLabelColour = theme::secondary;
        }
        // Without my own row the list shows no menu at all.
        detail.hasMenu =
            mineFound && !recipientMenu({iAmOwner_, iAmOnlyOwner_, recipient.owner, recipient.mine}).empty();
        // The owner label is drawn by the delegate apart from the title, so the text for screen
        // readers joins them: name, suffix for my own row, then a comma and the owner label.
        row.accessibleText = row.title + detail.titleSuffix +
                             (recipient.owner ? QStringLiteral(", ") + detail.endLabel : QString());
        row.extra = detailRowValue(detail);
        rows.push_back(std::move(row));
    }
    rows_->setRows(std::move(rows));
    // Inviting is offered to owners alone, and only once the list is known.
    add_->setVisible(recipients.has_value() && iAmOwner_);
    add_->raise();
}

// Opens the menu of the row with this id and returns it, or null when the id is no longer listed
// or the row has no menu. It does not wait for a choice; the chosen action starts run() later.
QMenu* SharedVaultInfoScreen::openMenu(const QString& id)
{
    const auto found =
        std::find_if(shown_.begin(), shown_.end(), [&](const RecipientView& r) { return r.id == id; });
    if (found == shown_.end()) return nullptr;
    const QModelIndex index = rows_->index(rows_->rowOf(id));
    if (!detailRowOf(index.data(KeyedListModel::ExtraRole)).hasMenu) return nullptr;
    // Copied because shown_ is replaced whenever the list is refreshed, which can happen while the
    // menu is open. The action handlers keep this copy.
    const RecipientView row = *found;
    const AppLocalizations& l10n = *context_.l10n;
    // The earlier menu is deleted from the event loop rather than at once, so it is not destroyed
    // while it may still be handling an event.
    if (menu_) menu_->deleteLater();
    menu_ = new QMenu(this);
    menu_->setObjectName(QStringLiteral("recipientMenu"));
    // The flags are the ones showRecipients() used for hasMenu, so a row marked as having a menu
    // gets at least one entry here.
    for (const RecipientMenuEntry& entry : recipientMenu({iAmOwner_, iAmOnlyOwner_, row.owner, row.mine})) {
        if (entry.dividerBefore) menu_->addSeparator();
        QAction* action = nullptr;
        switch (entry.action) {
        case RecipientAction::makeNotOwner:
            action = menu_->addAction(makeIcon(Icon::visibility, theme::primary), l10n.remove_ownership());
            action->setObjectName(QStringLiteral("removeOwnershipAction"));
            break;
        case RecipientAction::makeOwner:
            action = menu_->addAction(makeIcon(Icon::edit, theme::primary), l10n.make_owner());
            action->setObjectName(QStringLiteral("makeOwnerAction"));
            break;
        case RecipientAction::exclude:
            action = menu_->addAction(makeIcon(Icon::userMinus, theme::primary),
                                      l10n.exclude_from_shared_vault().trimmed());
            action->setObjectName(QStringLiteral("excludeAction"));
            break;
        case RecipientAction::leave:
            action =
                menu_->addAction(makeIcon(Icon::close, theme::primary), l10n.leave_shared_vault().trimmed());
            action->setObjectName(QStringLiteral("leaveAction"));
            break;
        }
        // An entry that does not apply stays visible but greyed: the only owner sees that leaving
        // exists and is not possible now.
        action->setEnabled(entry.enabled);
        // The entry belongs to a temporary vector that is gone when the action triggers, so the
        // handler takes a copy of the kind.
        const RecipientAction kind = entry.action;
        connect(action, &QAction::triggered, this, [this, kind, row] { fireAndForget(run(kind, row)); });
    }
    // visualRect() is relative to the viewport, hence the mapping from there. popup() returns at
    // once, unlike exec().
    menu_->popup(list_->viewport()->mapToGlobal(list_->visualRect(index).bottomRight()));
    return menu_;
}

// Runs one menu action: the switch prepares the texts, then come the confirmation, the engine call
// and what follows from success. The row is taken by value because the coroutine outlives the call
// that started it.
QCoro::Task<void> SharedVaultInfoScreen::run(RecipientAction action, RecipientView row)
{
    const PageScope scope(this, context_);
    const ScreenContext context = context_;
    const AppLocalizations& l10n = *context.l10n;
    const QColor orange = theme::orange;
    const bool personal = personal_;
    const QString name = row.name;
    QString message;
    DialogLabel confirm;
    ConfirmationOptions options;
    CallToasts toasts(ToastPolicy::whilePageShown);
    toasts.success = l10n.done();
    // What the ownership failures say after the name: the personal screen gives the translated
    // message, the professional one the failure's own text.
    auto detail = [personal, &l10n](const LockWrenCoreException& failure, const QString& reason) {
        return personal ? reason : failureTextForm(failure, l10n);
    };
    switch (action) {
    case RecipientAction::makeNotOwner:
        message = l10n.remove_ownership_message(name);
        confirm = {l10n.remove_ownership().toUpper(), orange};
        toasts.failure = [&l10n, name, detail](const LockWrenCoreException& f, const QString& reason) {
            return std::optional<QString>(l10n.remove_ownership_error(name, detail(f, reason)));
        };
        break;
    case RecipientAction::makeOwner:
        options.title = l10n.make_owner_title(name);
        message = l10n.make_owner_message();
        confirm = {l10n.make_owner().toUpper(), orange};
        // nameOverride_ is set when the shared vault stands for a single shared credential, and
        // the warning concerns that case.
        if (nameOverride_) options.warningMessage = l10n.backward_compatibility_sharing_warning();
        toasts.failure = [&l10n, name, detail](const LockWrenCoreException& f, const QString& reason) {
            return std::optional<QString>(l10n.make_owner_error(name, detail(f, reason)));
        };
        break;
    case RecipientAction::exclude:
        // The title naming both the credential and the recipient is used by the personal screen
        // only; the professional one names the recipient alone.
        options.title = personal && nameOverride_
                            ? l10n.exclude_from_shared_credential_title(*nameOverride_, name)
                            : l10n.exclude_from_shared_vault_title(name);
        message = l10n.exclude_from_shared_vault_message();
        confirm = {l10n.exclude().toUpper(), kExcludeRed};
        toasts.success = l10n.contact_excluded();
        toasts.failure = [&l10n, name](const LockWrenCoreException&, const QString&) {
            return std::optional<QString>(l10n.exclude_from_shared_vault_error(name));
        };
        break;
    case RecipientAction::leave:
        options.title = l10n.leave_shared_vault_title();
        message = l10n.leave_shared_vault_message();
        confirm = {personal ? l10n.leave().toUpper() : l10n.leave(), kExcludeRed};
        toasts.success = l10n.shared_vault_left();
        toasts.failure = [&l10n](const LockWrenCoreException&, const QString&) {
            return std::optional<QString>(l10n.cannot_leave_shared_vault());
        };
        break;
    }
    auto asking = showConfirmationDialog(
        context.dialogs(), DialogLabel{l10n.cancel().toUpper(), std::nullopt}, message, confirm, options);
    const bool confirmed = co_await std::move(asking);
    // engineCall() is a method of the page and reads its members, so the page has to exist still
    // after the dialog.
    if (!confirmed || !scope.alive()) co_return;
    // A leave ends by going to the vault screen, so it is not begun once the page is no longer
    // shown.
    if (action == RecipientAction::leave && !scope.shown()) co_return;
    // The leave's toast shows over the vault screen it goes to.
    if (action == RecipientAction::leave) toasts.policy = ToastPolicy::always;
    // A failure of the engine call becomes an unsuccessful outcome and a toast with the text
    // prepared above. The toasts are moved away here, so their policy has to be settled before.
    auto calling = awaitCall(scope, engineCall(action, row), std::move(toasts));
    const auto outcome = co_await std::move(calling);
    if (!outcome.isSuccess()) co_return;
    if (action == RecipientAction::leave) {
        if (scope.alive()) returnToVaultScreen(context);
        co_return;
    }
    if (scope.alive()) afterSuccess(action);
}

// --- Personal --------------------------------------------------------------------------------------

PersoSharedVaultInfosScreen::PersoSharedVaultInfosScreen(const ScreenContext& context, QString elementId,
                                                         std::optional<QString> nameOverride)
    : SharedVaultInfoScreen(context, "PersoSharedVaultInfosScreen", std::move(elementId),
                            std::move(nameOverride), true)
{
    // The list comes from the vault's state in memory, so this screen has no loading or failure
    // display of its own.
    context.container->watch(persoVaultProvider, this, [this](const PersoVaultState&) { refresh(); });
}

// Distinguishes three cases: the shared vault is there and is listed; it is missing though
// recipients were shown before, so the page closes; or it is missing and nothing was shown, so the
// list is empty.
void PersoSharedVaultInfosScreen::refresh()
{
    // Once the return is scheduled, further changes of the state must neither schedule a second
    // one nor redraw the page.
    if (gone_) return;
    const PersoVaultState& state = context_.container->read(persoVaultProvider);
    const auto* unlocked = state.unlockedState();
    const std::string element = elementId_.toStdString();
    const SharedVaultDTO* shared =
        unlocked ? unlocked->sharedVaults().find(ElementIDX::parentSharedVaultID(element)) : nullptr;
    // A non-empty shown_ is the sign that the shared vault was listed here earlier.
    if (!shared && !shown_.empty()) {
        // The shared vault left the vault (left from elsewhere, or the vault locked): back to the
        // vault screen, once.
        gone_ = true;
        // The timer belongs to the screen, not to the router: a vault locked as the window goes
        // (its pages deleted after the router) reaches here with the router already gone.
        const ScreenContext context = context_;
        QTimer::singleShot(0, this, [this, context] {
            // run() may already have gone back after a leave, or another page may lie on top by
            // now; in these cases nothing is left to do.
            if (context.router->topPage() == this) returnToVaultScreen(context);
        });
        return;
    }
    if (!shared) {
        // Opened for a shared vault this vault does not hold: nobody to list.
        showRecipients(QString(), std::vector<RecipientView>{});
        return;
    }
    PersoVaultOrchestrator& vault = coreOfScreen(context_).personalVault(openVaultIndex(context_));
    const std::int64_t me = sharedVaultMyRecipientIndex(vault, element);
    std::vector<RecipientView> recipients;
    // The recipient's index becomes the row id as text, and engineCall() turns it back into a
    // number: 3 becomes "3" and then 3 again. Owner and own row are worked out here, so the base
    // class needs no access to the vault.
    for (const auto& recipient : shared->recipients())
        recipients.push_back({QString::number(recipient.index()), QString::fromStdString(recipient.name()),
                              isRecipientOwner(vault, element, recipient.index()), recipient.index() == me});
    showRecipients(QString::fromStdString(shared->name()), std::move(recipients));
}

// Carries out a confirmed action on the personal vault. It shows nothing itself: run() turns the
// result into toasts.
QCoro::Task<void> PersoSharedVaultInfosScreen::engineCall(RecipientAction action, RecipientView row)
{
    const auto operations = persoVaultOperations(coreOfScreen(context_), openVaultIndex(context_));
    const std::string element = elementId_.toStdString();
    const std::int64_t index = row.id.toLongLong();
    // Asks for failures to be raised to the awaiting code as well, since run() tells success from
    // failure by the outcome of this coroutine.
    constexpr GuardedFailure raised = GuardedFailure::alsoRaised;
    switch (action) {
    case RecipientAction::makeNotOwner: {
        auto call = operations->shares.removeRecipientOwnershipOnSharedVault(element, index, raised);
        co_await std::move(call);
        break;
    }
    case RecipientAction::makeOwner: {
        auto call = operations->shares.addRecipientOwnershipOnSharedVault(element, index, raised);
        co_await std::move(call);
        break;
    }
    // Leaving is removing oneself: the leave entry exists only on my own row, so the index is then
    // mine and one call serves both actions.
    case RecipientAction::exclude:
    case RecipientAction::leave: {
        auto call = operations->shares.removeRecipientFromSharedVault(element, index, raised);
        co_await std::move(call);
        break;
    }
    }
}

void PersoSharedVaultInfosScreen::onAdd()
{
    fireAndForget(add());
}

// Lets the user pick a contact, then invites it. Each wait may outlast the page, which is why the
// scope is asked before the pick is used.
QCoro::Task<void> PersoSharedVaultInfosScreen::add()
{
    const PageScope scope(this, context_);
    const ScreenContext context = context_;
    const AppLocalizations& l10n = *context.l10n;
    const TrustedContactPicker picker = context.container->read(trustedContactPickerProvider);
    auto picking = picker(context, elementId_.toStdString());
    const ContactPick pick = co_await std::move(picking);
    if (!scope.alive()) co_return;
    if (pick.noneToInvite) {
        context.notifications->error(l10n.no_trusted_contact_to_invite());
        co_return;
    }
    // Closing the picker without a choice is no error, so no toast is shown.
    if (!pick.contactId) co_return;
    const auto operations = persoVaultOperations(coreOfScreen(context), openVaultIndex(context));
    CallToasts toasts(ToastPolicy::whilePageShown);
    toasts.success = l10n.successfully_invited_contact();
    toasts.failure = [&l10n](const LockWrenCoreException&, const QString&) {
        return std::optional<QString>(l10n.cannot_invite_contact());
    };
    // The outcome is not looked at: the toasts report it, and the list follows the vault's state
    // through the watch set in the constructor.
    auto inviting = awaitCall(scope,
                              operations->shares.inviteConfirmedTrustedContactToShareVault(
                                  elementId_.toStdString(), *pick.contactId),
                              std::move(toasts));
    co_await std::move(inviting);
}

// --- Professional ----------------------------------------------------------------------------------

ProSharedVaultInfosScreen::ProSharedVaultInfosScreen(const ScreenContext& context, QString elementId,
                                                     std::optional<QString> nameOverride)
    : SharedVaultInfoScreen(context, "ProSharedVaultInfosScreen", std::move(elementId),
                            std::move(nameOverride), false)
{
    const AppLocalizations& l10n = *context.l10n;
    // The provider is keyed by the server's number, not by the element id; -1 takes its place when
    // the element id contains no such number.
    sharedVaultId_ = proSharedVaultIdOf(elementId_.toStdString()).value_or(-1);
    // The name serves the title and the addition page. Failing to read it does not keep the page
    // from opening, and a null orchestrator leaves it empty in the same way.
    try {
        if (const auto vault = coreOfScreen(context).proVault(openVaultIndex(context)).orchestrator())
            vaultName_ = QString::fromStdString(vault->getSharedVaultName(elementId_.toStdString()));
    } catch (const std::exception&) {
        vaultName_.clear(); // no open vault, or a shared vault not in its state: the title names none
    }
    // The base constructor has already put the list into this layout, so inserting at 0 and 1
    // places the loading and failure widgets above it. The cast relies on the content having a
    // vertical box layout.
    auto* column = static_cast<QVBoxLayout*>(body_->layout());
    loading_ = new QLabel(QStringLiteral("\u2026"), body_);
    loading_->setObjectName(QStringLiteral("recipientListLoading"));
    loading_->setAlignment(Qt::AlignCenter);
    column->insertWidget(0, loading_);
    const RetryBlock block =
        makeRetryBlock(l10n, QStringLiteral("recipientListFailure"), std::nullopt, body_);
    failure_ = block.widget;
    failureText_ = block.text;
    QPushButton* retry = block.retry;
    column->insertWidget(1, failure_);
    state::ProviderContainer* container = context.container;
    // The retry handler keeps this reference after the constructor ends, which relies on the
    // family holding on to the provider it returns.
    const auto& provider = listProSharedVaultRecipientProvider(sharedVaultId_);
    connect(retry, &QPushButton::clicked, this, [container, &provider] { container->invalidate(provider); });
    container->watch(provider, this, [this](const auto&) { refresh(); });
    connect(&container->element(provider), &state::ProviderElementBase::changed, this,
            &ProSharedVaultInfosScreen::refresh);
    // The first fill comes after loading_, failure_ and failureText_ are set, as refresh() uses
    // all three.
    refresh();
}

void ProSharedVaultInfosScreen::refresh()
{
    const auto& value = context_.container->read(listProSharedVaultRecipientProvider(sharedVaultId_));
    loading_->setVisible(value.isLoading());
    failure_->setVisible(value.hasError());
    if (value.hasError()) failureText_->setText(failureTextForm(value.failure(), *context_.l10n));
    // Without data the recipients are passed as unknown, which hides the list and the add button
    // while the title still shows the name.
    if (!value.hasData()) {
        showRecipients(vaultName_, std::nullopt);
        return;
    }
    const auto& handle = coreOfScreen(context_).proVault(openVaultIndex(context_));
    // My own row is found by comparing addresses exactly, case included. If none matches, the base
    // class treats me as no owner and offers neither menus nor the add button.
    const std::string& myEmail = handle.description().email();
    std::vector<RecipientView> recipients;
    // Rebuilt with each list, so that onAdd() hands over the addresses of the recipients shown
    // now.
    emails_.clear();
    for (const auto& recipient : value.value()) {
        recipients.push_back({QString::number(recipient.id), QString::fromStdString(recipient.email),
                              recipient.isManager, recipient.email == myEmail});
        emails_.push_back(recipient.email);
    }
    showRecipients(vaultName_, std::move(recipients));
}

// Carries out a confirmed action on the professional vault. A vault locked since the menu opened
// raises VaultLockedException, which run() reports like another failure of the call.
QCoro::Task<void> ProSharedVaultInfosScreen::engineCall(RecipientAction action, RecipientView row)
{
    const auto vault = coreOfScreen(context_).proVault(openVaultIndex(context_)).orchestrator();
    if (!vault) throw VaultLockedException();
    const std::int64_t recipientId = row.id.toLongLong();
    const std::int64_t sharedVaultId = sharedVaultId_;
    constexpr GuardedFailure raised = GuardedFailure::alsoRaised;
    switch (action) {
    case RecipientAction::makeNotOwner:
    // Both directions use one call, and its third argument is the wanted state: true for
    // makeOwner, false for makeNotOwner.
    case RecipientAction::makeOwner: {
        auto call = vault->sharing().updateRecipientRightsOnSharedVault(
            recipientId, sharedVaultId, action == RecipientAction::makeOwner, raised);
        co_await std::move(call);
        break;
    }
    case RecipientAction::exclude: {
        auto call = vault->removeRecipientFromSharedVault(recipientId, sharedVaultId);
        co_await std::move(call);
        break;
    }
    // The shared vault's id comes first here, while the two calls above take the recipient's id
    // first. Both are 64-bit integers, so the compiler does not notice an exchange.
    case RecipientAction::leave: {
        auto call = vault->sharing().leaveSharedVault(sharedVaultId, recipientId, raised);
        co_await std::move(call);
        break;
    }
    }
}

// The recipients come from the server, so the list is read again; the refresh that follows also
// recomputes the owner flags and the menus. The recipient amount watches the same list and follows
// as well.
void ProSharedVaultInfosScreen::afterSuccess(RecipientAction)
{
    context_.container->invalidate(listProSharedVaultRecipientProvider(sharedVaultId_));
}

void ProSharedVaultInfosScreen::onAdd()
{
    // The name the title shows: a shared credential's own name, else the shared vault's.
    RecipientAdditionParameters parameters{nameOverride_.value_or(vaultName_), sharedVaultId_, emails_,
                                           nameOverride_.has_value()};
    // The addition page receives copies: its list of existing recipients stays as it was when it
    // opened.
    pushRecipientAdditionScreen(context_, std::move(parameters));
}

QWidget* buildPage(const PersoSharedVaultInfosRoute& route, const ScreenContext& context)
{
    // The route's value is used as an element id, from which refresh() derives the shared vault.
    return new PersoSharedVaultInfosScreen(context, route.sharedVaultID, route.nameOverride);
}

QWidget* buildPage(const ProSharedVaultInfosRoute& route, const ScreenContext& context)
{
    // The constructor takes the server's number out of this id through proSharedVaultIdOf().
    return new ProSharedVaultInfosScreen(context, route.sharedVaultStateID, route.nameOverride);
}

} // namespace lockwren::app
