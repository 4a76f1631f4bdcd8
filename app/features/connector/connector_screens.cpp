/*
 * Builds the creation and edition pages of partner accounts and runs their submissions. On both
 * pages submit checks the fields, refuses to start while busy_ is set, and launches a coroutine
 * that nobody awaits. Creation goes to the partner first and to the vault second, and asks the
 * partner to delete the account again when the vault refuses it. Edition tells the partner about
 * changed e-mail addresses before the vault is written. A page may disappear during a call, so
 * after a wait the coroutines ask the page scope before they touch members.
 */
#include "app/features/connector/connector_screens.h"

#include "app/components/lockwren_notifications.h"
#include "app/components/widgets/plain_text.h"
#include "app/features/connector/connector_link_flow.h"
#include "app/features/connector/connector_rules.h"
#include "app/features/credentials/credential_kind_calls.h"
#include "app/features/internet_account/internet_account_form.h"
#include "app/features/internet_account/internet_account_rules.h"
#include "app/features/vault/current_vault.h"
#include "app/features/vault/vault_widgets.h"
#include "app/features/vault_list/vault_list_providers.h"
#include "app/l10n/exception_messages.h"
#include "app/routing/app_router.h"
#include "app/theme/icons.h"
#include "app/theme/theme.h"
#include "app/utils/connector_emails.h"
#include "app/utils/regular_expressions.h"
#include "core/api/partner_connector/partner_connector_api.h"
#include "core/errors/error_reporter.h"
#include "core/features/vault_list/lockwren_core.h"
#include "platform/runtime/fire_and_forget.h"
#include "platform/ui/accessible_look.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace lockwren::app {

namespace {

// Shows `message` under a field, or hides it when there is none; true when there is none.
bool showFieldCheck(QLabel* error, const std::optional<QString>& message)
{
    if (message) error->setText(*message);
    // Without a message the old text stays in the label and is merely hidden; it is replaced
    // before the label is shown again.
    error->setVisible(message.has_value());
    return !message;
}

// The account the partner makes for the data, its password in guarded memory at once.
QCoro::Task<PartnerAccount> createAtPartner(std::string url, std::vector<SharedFieldStructure> data)
{
    auto creating = LockWrenCoreConnector::createConnectorAccount(std::move(url), std::move(data));
    CreatedConnectorAccount created = co_await std::move(creating);
    PartnerAccount account{std::move(created.userId), guardPassword(created.password)};
    co_return account;
}

QCoro::Task<DeletionStatus> deleteAtPartner(std::string url, PartnerAccount account)
{
    std::string password = passwordText(*account.password);
    // Guards the plain copy until the coroutine ends, which is after the partner has answered or
    // the call has thrown.
    const WipedAtScopeEnd wiped(password);
    auto deleting = PartnerConnectorApi::deleteAccountAndData(std::move(url), account.userId, password);
    const DeletionStatus status = co_await std::move(deleting);
    co_return status;
}

QCoro::Task<void> updateAtPartner(std::string url, std::string userId, std::string password,
                                  std::vector<SharedFieldStructure> data)
{
    // The guard covers the parameter itself. That is why `password` is passed on below without
    // std::move, unlike the other arguments: the text has to remain in the object that is guarded.
    const WipedAtScopeEnd wiped(password);
    auto updating =
        PartnerConnectorApi::updateData(std::move(url), std::move(userId), password, std::move(data));
    co_await std::move(updating);
}

// The changed values, written together; the first failure is raised once all have ended.
QCoro::Task<void> applyConnectorEdits(std::shared_ptr<ConnectorVault> vault, std::string id,
                                      ConnectorAccountEdits edits)
{
    // Holds between zero and three writes, one per value that is set. partnerData is not looked at
    // here, since it is meant for the partner and has been sent by the time this runs.
    std::vector<QCoro::Task<void>> calls;
    if (edits.name) calls.push_back(vault->editName(id, *edits.name));
    if (edits.accountData) calls.push_back(vault->editData(id, *edits.accountData));
    if (edits.note) calls.push_back(vault->editNote(id, *edits.note));
    auto all = awaitEachRaisingFirst(std::move(calls));
    co_await std::move(all);
}

QPushButton* pinnedButton(PageFrame& page, const QString& text, const QString& objectName, Icon icon)
{
    QPushButton* button = makeButton(text, objectName, &page);
    button->setIcon(makeIcon(icon, Qt::white, 20));
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    pressOnEnter(button);
    auto* bottom = new QHBoxLayout();
    bottom->setContentsMargins(32, 8, 32, 16);
    bottom->addWidget(button);
    keepClearOfToasts(button);
    // The button goes into the frame's layout and not into the page's column, so it stays apart
    // from the fields that the column holds.
    page.frameLayout()->addLayout(bottom);
    return button;
}

std::shared_ptr<ConnectorVault> openConnectorVault(const ScreenContext& context)
{
    const CurrentVault open = context.container->read(currentVaultProvider);
    // A negative index means that no vault is open. This case and a failure of the vault services
    // both give null, which the two pages accept: they then disable or leave out their action
    // button.
    if (open.vaultIndex < 0) return nullptr;
    try {
        return connectorVaultFor(context.container->read(vaultServicesProvider).facade(), open);
    } catch (...) {
        reportUnhandledFailure(std::current_exception());
        return nullptr;
    }
}

} // namespace

// --- Creation ----------------------------------------------------------------------------------------

CreateConnectorAccountScreen::CreateConnectorAccountScreen(const ScreenContext& context,
                                                           std::shared_ptr<ConnectorVault> vault, QString url,
                                                           QString buttonId,
                                                           std::vector<ButtonFieldDeclaration> fields)
    : PageFrame(QStringLiteral("CreateConnectorAccountScreen"), Look::vault), context_(context),
      vault_(std::move(vault)), url_(std::move(url)), buttonId_(std::move(buttonId)),
      fields_(std::move(fields))
{
    const AppLocalizations& l10n = *context.l10n;
    setBackControl(l10n.back(), QStringLiteral("backButton"));
    // The open vault's name and description; a vault list that cannot be read gives neither (its
    // failure went to the error observer).
    QString vaultName;
    std::optional<VaultPublicDescription> openVault;
    try {
        vaultName = context.container->read(currentVaultNameProvider);
        openVault = context.container->read(currentVaultDTOProvider);
    } catch (const std::exception&) {
    }
    setTitle(vaultName, QStringLiteral("pageTitle"));
    column()->setContentsMargins(32, 16, 32, 16);
    column()->setSpacing(8);
    // The handler outlives this constructor, whereas `context` is a reference to the caller's
    // object, so the lambda keeps its own copy.
    const ScreenContext copy = context;
    connect(this, &PageFrame::backRequested, this, [copy] { returnToVaultScreen(copy); });

    // The candidates are gathered once, when the page is built; refreshSuggestions later filters
    // this list. Without a vault or without its lists it stays empty and the fields offer no
    // login.
    if (vault_) {
        const std::unique_ptr<VaultContentSource> source = vault_->contentSource();
        if (const CredentialListsPtr lists = source->lists())
            loginCandidates_ =
                loginCandidates(lists->internetAccounts, extractEmails(lists->connectorAccounts));
    }

    auto* header = plainLabel(l10n.connector_account_create() + u'\n' + url_, content());
    header->setObjectName(QStringLiteral("connectorCreateHeader"));
    header->setAlignment(Qt::AlignCenter);
    header->setWordWrap(true);
    header->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: 600;"));
    column()->addWidget(header);

    QWidget* firstField = nullptr;
    // rows_ has one place per declaration, so an index means the same field in both lists. The
    // consent's place is left without an edit, which submit uses to recognise it. The size must
    // not change afterwards, because `row` below is a reference into the list.
    rows_.resize(fields_.size());
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        const ButtonFieldDeclaration& field = fields_[i];
        column()->addSpacing(8);
        if (field.type == RequestableField::newsletterConsent) {
            newsletter_ = new QCheckBox(l10n.connector_account_newsletter(), content());
            newsletter_->setObjectName(QStringLiteral("connectorNewsletter"));
            newsletter_->setChecked(false);
            column()->addWidget(newsletter_);
            if (!firstField) firstField = newsletter_;
            continue;
        }
        const QString key = QString::fromStdString(field.key);
        FieldRow& row = rows_[i];
        row.edit = makeField(QStringLiteral("connectorField_%1").arg(i), false, content());
        row.edit->setAccessibleName(key);
        row.edit->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
        row.edit->setText(initialConnectorFieldText(field, openVault));
        column()->addWidget(makeFieldLabel(key, row.edit, content()));
        column()->addWidget(row.edit);
        row.error = makeFieldError(QStringLiteral("connectorFieldError_%1").arg(i), content());
        column()->addWidget(row.error);
        row.suggestions =
            suggestionRow(QStringLiteral("loginSuggestions_%1").arg(i), row.suggestionButtons, content());
        column()->addWidget(row.suggestions);
        connect(row.edit, &QLineEdit::returnPressed, this, &CreateConnectorAccountScreen::submit);
        connect(row.edit, &QLineEdit::textEdited, row.error, &QWidget::hide);
        // textChanged also fires for setText, unlike textEdited above, which reports the user's
        // typing alone. The suggestions therefore follow a login that was filled in by a click.
        connect(row.edit, &QLineEdit::textChanged, this, [this, i] { refreshSuggestions(i); });
        // The starting text was set before textChanged was connected, so the first filling has to
        // be requested here.
        refreshSuggestions(i);
        if (!firstField) firstField = row.edit;
    }
    column()->addStretch(1);

    createButton_ = pinnedButton(*this, l10n.connector_account_create_and_send_data(),
                                 QStringLiteral("connectorCreateButton"), Icon::check);
    createButton_->setEnabled(vault_ != nullptr);
    connect(createButton_, &QPushButton::clicked, this, &CreateConnectorAccountScreen::submit);
    // A partner may declare no field, or the declarations may have been unreadable; the focus then
    // goes to the button.
    setFocusProxy(firstField ? firstField : createButton_);
}

void CreateConnectorAccountScreen::refreshSuggestions(std::size_t index)
{
    FieldRow& row = rows_[index];
    const QStringList shown = shownLoginSuggestions(loginCandidates_, row.edit->text());
    QPointer<QLineEdit> edit = row.edit;
    // The handler keeps the very list that the buttons were made from, so index `i` still names
    // the login the user sees, and a weak pointer to the edit in case the field is gone.
    fillRow(row.suggestions, row.suggestionButtons, shown, QStringLiteral("loginSuggestion"),
            [edit, shown](int i) {
                if (edit) edit->setText(shown[i]);
            });
}

void CreateConnectorAccountScreen::setBusy(bool busy)
{
    busy_ = busy;
    // The vault is tested here as well, so the end of a run cannot enable a button that has no
    // vault to write to.
    createButton_->setEnabled(!busy && vault_);
}

void CreateConnectorAccountScreen::submit()
{
    // Enter in a field calls this directly, past the disabled button, so the state has to be
    // tested here too.
    if (busy_ || !vault_) return;
    bool passed = true;
    QStringList texts;
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        const FieldRow& row = rows_[i];
        // A text is added before the consent is skipped, to keep positions equal to those of
        // fields_. For an e-mail, a consent and a text field the list is the address, an empty
        // string and the text; connectorCreationData relies on that.
        texts << (row.edit ? row.edit->text() : QString());
        if (!row.edit) continue;
        const bool missing = connectorFieldMissing(fields_[i], row.edit->text());
        // A failed field does not end the loop, so the user sees the messages of all incomplete
        // fields at once.
        if (!showFieldCheck(row.error,
                            missing ? std::optional(context_.l10n->required_field()) : std::nullopt))
            passed = false;
    }
    if (!passed) return;
    // newsletter_ is null when the partner declares no consent, and the choice then counts as
    // refused.
    fireAndForget(create(connectorCreationData(fields_, texts, newsletter_ && newsletter_->isChecked())));
}

// Creates the account at the partner, stores it in the vault and logs in. What is needed after a
// wait is first copied into locals, since the page and its members may be gone by then; setBusy is
// called after a wait only when the scope says that the page is alive.
QCoro::Task<void> CreateConnectorAccountScreen::create(std::vector<SharedFieldStructure> data)
{
    setBusy(true);
    const ScreenContext context = context_;
    const PageScope scope(this, context);
    const AppLocalizations* l10n = context.l10n;
    const std::shared_ptr<ConnectorVault> vault = vault_;
    const std::string url = url_.toStdString();
    const std::string buttonId = buttonId_.toStdString();
    const std::string name = connectorAccountName(url_).toStdString();
    // Must be made before `data` is moved into the partner call below. The vault's copy thus holds
    // exactly the entries that were sent.
    const JsonObjectList accountData = connectorAccountData(data);

    CallToasts partnerToasts(ToastPolicy::whilePageShown);
    partnerToasts.failure = [l10n](const LockWrenCoreException&, const QString& reason) {
        return std::optional<QString>(l10n->connector_account_create_error(reason));
    };
    auto creating = awaitCall(scope, createAtPartner(url, std::move(data)), std::move(partnerToasts));
    const auto created = co_await std::move(creating);
    if (created.isFailure()) {
        // The partner made no account as far as this call can tell, so nothing is undone; the form
        // is released with its texts for another attempt.
        if (scope.alive()) setBusy(false);
        co_return;
    }
    // From here the partner holds an account under the password drawn for it: whatever happens
    // to the page, the flow ends with the vault holding it or the partner no longer holding it.
    const PartnerAccount account = created.value();
    // Runs through runWithLoading with no page scope, unlike the call before it, as this step has
    // to be carried out even if the user has left.
    auto storing =
        runWithLoading(context.loading(), storePartnerAccount(vault, accountData, account, name, url));
    const auto stored = co_await std::move(storing);
    if (stored.isFailure()) {
        const QString reason = connectorFailureReason(stored.exception(), *l10n);
        auto deleting = runWithLoading(context.loading(), deleteAtPartner(url, account));
        const auto deleted = co_await std::move(deleting);
        // A deletion call that failed and an answer other than `done` are treated alike: the user
        // is told that the account is still at the partner. The reason shown is in both messages
        // that of the vault's refusal.
        const bool gone = !deleted.isFailure() && deleted.value() == DeletionStatus::done;
        context.notifications->error(gone ? l10n->connector_account_removed_at_partner(reason)
                                          : l10n->connector_account_left_at_partner(reason));
        if (scope.alive()) setBusy(false);
        co_return;
    }
    auto connecting = connectAtPartner(context, url, account.userId, account.password, buttonId);
    // The result is ignored because the account exists on both sides by now. After a refused
    // log-in the user sees connectAtPartner's error and still the success message for the
    // creation.
    co_await std::move(connecting);
    context.notifications->success(l10n->connector_account_create_success());
    if (!scope.alive()) co_return;
    setBusy(false);
    // The page can be alive without being the one shown; navigating then would pull the user away
    // from another page.
    if (scope.shown()) returnToVaultScreen(context);
}

QWidget* buildPage(const NewConnectorAccountRoute& route, const ScreenContext& context)
{
    std::vector<ButtonFieldDeclaration> fields;
    try {
        fields = connectorFieldsFromParameter(route.fields);
    } catch (...) {
        // A location that does not hold declarations (typed, or from an older version): no field.
        reportUnhandledFailure(std::current_exception());
    }
    return new CreateConnectorAccountScreen(context, openConnectorVault(context), route.url, route.buttonId,
                                            std::move(fields));
}

// --- Edition -----------------------------------------------------------------------------------------

EditConnectorAccountScreen::EditConnectorAccountScreen(const ScreenContext& context,
                                                       std::shared_ptr<ConnectorVault> vault, std::string id)
    : PageFrame(QStringLiteral("EditConnectorAccountScreen"), Look::vault), context_(context),
      vault_(std::move(vault)), id_(std::move(id))
{
    const AppLocalizations& l10n = *context.l10n;
    setBackControl(l10n.back(), QStringLiteral("backButton"));
    setTitle(l10n.account_edition(), QStringLiteral("pageTitle"));
    column()->setContentsMargins(32, 16, 32, 16);
    column()->setSpacing(8);
    const ScreenContext copy = context;
    connect(this, &PageFrame::backRequested, this, [copy] { returnToVaultScreen(copy); });

    std::optional<ConnectorAccountState> shown = account();
    std::vector<ConnectorEmailField> emails;
    if (shown) {
        try {
            // Throws when the account's data has an entry of an unknown type. The account is then
            // treated as missing, so that no form is offered that would show just a part of it.
            emails = connectorEmailFields(*shown);
        } catch (const std::exception&) {
            shown.reset();
        }
    }
    // Also reached without a vault or when the id is not found. The return leaves the form's
    // widgets uncreated, and submit recognises that state by a null name_.
    if (!shown) {
        auto* missing = new QLabel(l10n.unknown_error(), content());
        missing->setObjectName(QStringLiteral("connectorAccountMissing"));
        column()->addWidget(missing);
        column()->addStretch(1);
        return;
    }

    name_ = makeField(QStringLiteral("connectorNameField"), false, content());
    name_->setAccessibleName(l10n.account_title());
    name_->setInputMethodHints(Qt::ImhNoPredictiveText);
    name_->setText(QString::fromStdString(shown->name()));
    column()->addWidget(makeFieldLabel(l10n.account_title(), name_, content()));
    column()->addWidget(name_);
    nameError_ = makeFieldError(QStringLiteral("connectorNameError"), content());
    column()->addWidget(nameError_);
    connect(name_, &QLineEdit::returnPressed, this, &EditConnectorAccountScreen::submit);

    for (std::size_t i = 0; i < emails.size(); ++i) {
        column()->addSpacing(8);
        const QString key = QString::fromStdString(emails[i].entry.key);
        QLineEdit* edit = makeField(QStringLiteral("connectorEmailField_%1").arg(i), false, content());
        edit->setAccessibleName(key);
        edit->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoPredictiveText |
                                  Qt::ImhNoAutoUppercase);
        edit->setText(emails[i].address);
        column()->addWidget(makeFieldLabel(key, edit, content()));
        column()->addWidget(edit);
        QLabel* error = makeFieldError(QStringLiteral("connectorEmailError_%1").arg(i), content());
        column()->addWidget(error);
        connect(edit, &QLineEdit::returnPressed, this, &EditConnectorAccountScreen::submit);
        connect(edit, &QLineEdit::textEdited, error, &QWidget::hide);
        // The pairs are kept in the order of connectorEmailFields. save reads the typed addresses
        // in this order, and connectorAccountEdits matches them by position.
        emails_.emplace_back(edit, error);
    }

    column()->addSpacing(8);
    note_ = new QPlainTextEdit(content());
    note_->setObjectName(QStringLiteral("connectorNoteField"));
    note_->setAccessibleName(l10n.note());
    // A text box would otherwise insert a tab character, and keyboard users could not move on to
    // the save button.
    note_->setTabChangesFocus(true);
    note_->setMinimumHeight(96);
    // A missing note is shown as an empty box, which connectorAccountEdits counts as unchanged if
    // it stays empty.
    note_->setPlainText(QString::fromStdString(shown->note().value_or(std::string())));
    column()->addWidget(makeFieldLabel(l10n.note(), note_, content()));
    column()->addWidget(note_);
    column()->addStretch(1);

    save_ = pinnedButton(*this, l10n.save(), QStringLiteral("saveButton"), Icon::check);
    save_->setEnabled(vault_ != nullptr);
    connect(save_, &QPushButton::clicked, this, &EditConnectorAccountScreen::submit);
    connect(name_, &QLineEdit::textEdited, nameError_, &QWidget::hide);
    setFocusProxy(name_);
}

// Asks the vault again at each call and returns a copy, as the list is a temporary. The
// constructor uses it to fill the form and save to compare, so save works on the account as the
// vault holds it at that moment.
std::optional<ConnectorAccountState> EditConnectorAccountScreen::account() const
{
    if (!vault_) return std::nullopt;
    for (const auto& account : vault_->connectorAccounts())
        if (account.id() == id_) return account;
    return std::nullopt;
}

void EditConnectorAccountScreen::submit()
{
    if (busy_ || !vault_ || !name_) return;
    const AppLocalizations& l10n = *context_.l10n;
    // Emptiness is the sole rule for the name. The e-mail fields below are checked whatever comes
    // out here, so that all messages appear together.
    bool passed = showFieldCheck(nameError_, name_->text().isEmpty() ? std::optional(l10n.required_field())
                                                                     : std::nullopt);
    for (const auto& [edit, error] : emails_) {
        std::optional<QString> message;
        // Tested before the format, so that an empty field is reported as required and not as
        // badly written. An address that was already empty in the vault must be filled in as well.
        if (edit->text().isEmpty())
            message = l10n.required_field();
        else if (!regexps::emailRegExp().match(edit->text()).hasMatch())
            message = l10n.invalid_format();
        if (!showFieldCheck(error, message)) passed = false;
    }
    if (passed) fireAndForget(save());
}

QCoro::Task<void> EditConnectorAccountScreen::save()
{
    const ScreenContext context = context_;
    const AppLocalizations* l10n = context.l10n;
    const std::string id = id_;
    // The account may have been removed since the page was built. Nothing has been sent at this
    // point, so an error message is enough.
    const std::optional<ConnectorAccountState> stored = account();
    if (!stored) {
        context.notifications->error(l10n->unknown_error());
        co_return;
    }
    QStringList emails;
    for (const auto& [edit, error] : emails_)
        emails << edit->text();
    ConnectorAccountEdits edits;
    try {
        edits = connectorAccountEdits(*stored, name_->text(), note_->toPlainText(), emails);
    } catch (const std::exception&) {
        context.notifications->error(l10n->unknown_error());
        co_return;
    }
    // Nothing differs from the vault, so the page closes without a call to the partner, a write or
    // a success message.
    if (edits.none()) {
        returnToVaultScreen(context);
        co_return;
    }
    // Set after the early returns, which therefore need not reset it. No wait comes before this
    // line, so a second submit cannot slip in between.
    busy_ = true;
    save_->setEnabled(false);
    const PageScope scope(this, context);
    const std::shared_ptr<ConnectorVault> vault = vault_;
    // A changed name or note stays in the vault and needs no partner call. When accountData is
    // set, partnerData holds the matching e-mail entries.
    if (edits.accountData) {
        // The partner is told first: the vault keeps the old addresses when it refuses the new ones.
        CallToasts partnerToasts(ToastPolicy::whilePageShown);
        partnerToasts.failure = [l10n](const LockWrenCoreException&, const QString& reason) {
            return std::optional<QString>(l10n->connector_account_update_data_error(reason));
        };
        auto updating = awaitCall(
            scope, updateAtPartner(stored->url(), stored->login(), stored->password(), edits.partnerData),
            std::move(partnerToasts));
        const auto updated = co_await std::move(updating);
        if (updated.isFailure()) {
            if (scope.alive()) {
                busy_ = false;
                save_->setEnabled(true);
            }
            // A refusal by the partner stops the whole save: a name or note changed in the same
            // form is not written either. The typed values stay in the fields.
            co_return;
        }
    }
    CallToasts toasts(ToastPolicy::whilePageShown);
    toasts.success = l10n->account_edit_success();
    auto writing = awaitCall(scope, applyConnectorEdits(vault, id, std::move(edits)), std::move(toasts));
    const auto written = co_await std::move(writing);
    // The edits are queued: their synchronisation outlives the screen.
    if (!written.isFailure()) vault->launchFullSynchro();
    // The synchronisation above uses the local `vault` and needs no page; from here on members are
    // used, so the page must still exist.
    if (!scope.alive()) co_return;
    busy_ = false;
    save_->setEnabled(true);
    // After a failed write the page stays open with the typed values, and its button is enabled
    // again for a new attempt.
    if (!written.isFailure() && scope.shown()) returnToVaultScreen(context);
}

QWidget* buildPage(const ConnectorAccountEditionRoute& route, const ScreenContext& context)
{
    return new EditConnectorAccountScreen(context, openConnectorVault(context), route.id.toStdString());
}

} // namespace lockwren::app
