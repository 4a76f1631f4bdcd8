/*
 * Lets a personal vault hand a backup of its master password to trusted contacts and take it back.
 * One function sorts the contacts into holders and others and picks a state; refresh stores that
 * result in shown_ and draws it, and the two actions choose their contacts from the same copy.
 * Both actions are coroutines that wait on dialogs, during which shown_ can be replaced or the
 * widget destroyed, so they copy what they need first. Nothing in the class edits the rows after
 * an action: they follow the contact provider.
 */
#include "app/features/vault_settings/forgotten_password_block.h"

#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "app/components/dialogs.h"
#include "app/components/lists/keyed_list_model.h"
#include "app/components/lists/list_row_delegate.h"
#include "app/features/contacts/contact_operations.h"
#include "app/features/contacts/trusted_contact_picker.h"
#include "app/features/settings/setting_rows.h"
#include "app/routing/page_scope.h"
#include "app/theme/theme.h"
#include "platform/runtime/fire_and_forget.h"

namespace lockwren::app {
namespace {

// Given both to the delegate that draws the rows and to the fitting of the list's height, which
// have to agree.
constexpr int kHolderRowHeight = 48;

} // namespace

// A pending invitation counts nowhere. Two holders and one other contact give activated with
// addAnother; no holder and one other give notActivated; pending contacts alone give noContact.
// addAnother stays false outside activated, where the activate button serves instead.
ForgottenPasswordContacts forgottenPasswordContacts(const std::vector<Contact>& contacts)
{
    ForgottenPasswordContacts result;
    for (const Contact& contact : contacts) {
        if (contact.invitationPending) continue;
        (contact.hasMyMasterPasswordBackup ? result.holders : result.others).push_back(contact);
    }
    using Shown = ForgottenPasswordContacts::Shown;
    if (!result.holders.empty()) {
        result.shown = Shown::activated;
        result.addAnother = !result.others.empty();
    } else {
        result.shown = result.others.empty() ? Shown::noContact : Shown::notActivated;
    }
    return result;
}

PersonalForgottenPassword::PersonalForgottenPassword(const ScreenContext& context, QWidget* parent)
    : QWidget(parent), context_(context)
{
    setObjectName(QStringLiteral("PersonalForgottenPassword"));
    const AppLocalizations& l10n = *context.l10n;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* title = new QLabel(l10n.forgotten_password_setup_title(), this);
    title->setObjectName(QStringLiteral("forgottenPasswordTitle"));
    title->setWordWrap(true);
    title->setStyleSheet(QStringLiteral("font-size: 17px; font-weight: 600; color: #202124;"));
    column->addWidget(title);
    text_ = new QLabel(this);
    text_->setObjectName(QStringLiteral("forgottenPasswordText"));
    text_->setWordWrap(true);
    text_->setStyleSheet(QStringLiteral("font-size: 15px; color: #202124;"));
    column->addWidget(text_);

    rows_ = new KeyedListModel(this);
    holders_ = new QListView(this);
    holders_->setObjectName(QStringLiteral("passwordBackupHolders"));
    holders_->setAccessibleName(l10n.forgotten_password_procedure_activated_with_contact());
    holders_->setModel(rows_);
    rowLook_ = new ListRowDelegate(kHolderRowHeight, holders_);
    rowLook_->setTrailingButton(QStringLiteral("\u2212"), theme::orange,
                                l10n.deactivate_forgotten_password_procedure());
    holders_->setItemDelegate(rowLook_);
    prepareListView(*holders_);
    fitListViewToRows(*holders_, kHolderRowHeight);
    column->addWidget(holders_);
    // The trailing sign, or Enter on a row: the row's contact gives the backup up.
    const auto withdraw = [this](const QModelIndex& index) {
        // The id is read from the model at once and passed by value, because the rows can be
        // replaced while deactivate waits, and the index could then point at another contact.
        fireAndForget(deactivate(rows_->idAt(index.row())));
    };
    connect(rowLook_, &ListRowDelegate::trailingClicked, this, withdraw);
    connect(holders_, &QListView::activated, this, withdraw);

    activate_ =
        setting_rows::wideButton(QStringLiteral("activateForgottenPasswordButton"),
                                 l10n.activate_forgotten_password_procedure(), theme::secondary, this);
    addAnother_ = setting_rows::wideButton(QStringLiteral("addAnotherContactButton"),
                                           l10n.add_another_contact(), theme::secondary, this);
    for (QPushButton* button : {activate_, addAnother_}) {
        // Both buttons start the same flow; refresh never shows them together.
        connect(button, &QPushButton::clicked, this, [this] { fireAndForget(activate()); });
        column->addWidget(button);
    }

    // The list passed in is ignored: refresh reads the provider itself, where it can also handle a
    // read that throws.
    context.container->watch(contactListProvider, this, [this](const std::vector<Contact>&) { refresh(); });
    refresh();
}

void PersonalForgottenPassword::refresh()
{
    const AppLocalizations& l10n = *context_.l10n;
    std::vector<Contact> contacts;
    try {
        contacts = context_.container->read(contactListProvider);
    } catch (const std::exception&) {
        // No open vault any more: nobody to list.
    }
    // After a failed read the contacts are empty, which ends as noContact. The result is kept
    // because activate and deactivate take their contacts from it.
    shown_ = forgottenPasswordContacts(contacts);
    using Shown = ForgottenPasswordContacts::Shown;
    switch (shown_.shown) {
    case Shown::noContact:
        text_->setText(l10n.cannot_activate_forgotten_password_no_contact());
        break;
    case Shown::notActivated:
        text_->setText(l10n.cannot_activate_forgotten_password_no_device());
        break;
    case Shown::activated:
        text_->setText(l10n.forgotten_password_procedure_activated_with_contact());
        break;
    }
    std::vector<KeyedRow> rows;
    for (const Contact& holder : shown_.holders) {
        const QString name = QString::fromStdString(holder.name);
        // Enter on the row withdraws the backup: the row says so.
        rows.push_back(KeyedRow{.id = QString::fromStdString(holder.id),
                                .title = name,
                                .subtitle = QString(),
                                .accessibleText = name + QStringLiteral(", ") +
                                                  l10n.deactivate_forgotten_password_procedure(),
                                .extra = QVariant()});
    }
    // The row ids are contact ids that deactivate looks up in shown_.holders, so the rows and
    // shown_ have to change together.
    rows_->setRows(std::move(rows));
    holders_->setVisible(shown_.shown == Shown::activated);
    activate_->setVisible(shown_.shown == Shown::notActivated);
    addAnother_->setVisible(shown_.addAnother);
}

QCoro::Task<void> PersonalForgottenPassword::activate()
{
    // The scope and a copy of the context are made before the first wait, since the widget may be
    // gone when the picker closes. Afterwards the scope is asked before anything goes on.
    const PageScope scope(this, context_);
    const ScreenContext context = context_;
    auto picking = showTrustedContactPicker(context, shown_.others);
    const std::optional<std::string> chosen = co_await std::move(picking);
    if (!chosen || !scope.alive()) co_return;
    auto entrusting = entrustMasterPasswordBackup(scope, *chosen);
    co_await std::move(entrusting);
}

QCoro::Task<void> PersonalForgottenPassword::deactivate(QString contactId)
{
    const auto found = std::find_if(shown_.holders.begin(), shown_.holders.end(),
                                    [&](const Contact& c) { return c.id == contactId.toStdString(); });
    // A contact that a refresh has meanwhile taken out of the holders ends the action without a
    // dialog.
    if (found == shown_.holders.end()) co_return;
    // Copied, because found points into shown_.holders and a refresh during the dialog replaces
    // that vector.
    const std::string id = found->id;
    const QString name = QString::fromStdString(found->name);
    const PageScope scope(this, context_);
    const ScreenContext context = context_;
    const AppLocalizations* l10n = context.l10n;
    auto asking = showConfirmationDialog(
        context.dialogs(), DialogLabel{l10n->cancel().toUpper(), std::nullopt},
        l10n->forgotten_password_procedure_deactivation_message(name),
        DialogLabel{l10n->proceed().toUpper(), theme::orange},
        ConfirmationOptions{.title = l10n->forgotten_password_procedure_deactivation()});
    const bool confirmed = co_await std::move(asking);
    // Only after this is the backup touched: a refusal, or a page closed during the question,
    // leaves it as it was.
    if (!confirmed || !scope.alive()) co_return;
    // The lambdas hold the id and the l10n pointer by value, not this, so they do not depend on
    // the widget.
    auto call = reportedContactCall(
        scope,
        [id](PersoVaultOperations& ops) {
            return ops.backups.cancelMasterPasswordBackupWithTrustedContact(id, GuardedFailure::alsoRaised);
        },
        l10n->forgotten_password_procedure_deactivated(),
        [l10n](const LockWrenCoreException&, const QString& reason) {
            return std::optional<QString>(l10n->cannot_deactivate_forgotten_password_procedure(reason));
        });
    co_await std::move(call);
}

} // namespace lockwren::app
