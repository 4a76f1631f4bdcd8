/*
 * Runs the two flows that create a personal vault here from data kept elsewhere, one by device
 * pairing and one from a backup. Each form collects a transfer code, and submit() then checks the
 * vault name, obtains the payload through fetchTransfer, opens it with a password, creates the
 * vault and navigates to it. The flows are coroutines that wait on dialogs and core calls, so they
 * hold the screen through a QPointer and test it after each wait before touching members. A
 * payload kept in fetched_ lets a retry with the same code skip the server.
 */
#include "app/features/vault_list/join_vault_screens.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

#include "app/components/secret_field.h"
#include "app/components/widgets/plain_text.h"
#include "app/features/qr/qr_scanner.h"
#include "app/features/vault/current_vault.h"
#include "app/features/vault/password_dialog.h"
#include "app/features/vault/vault_widgets.h"
#include "app/features/vault_list/transfer_code_form.h"
#include "app/l10n/exception_messages.h"
#include "app/routing/app_router.h"
#include "app/theme/icons.h"
#include "app/theme/theme.h"
#include "app/utils/input_formatters.h"
#include "app/utils/outcome.h"
#include "core/features/physical_data_transfer/pairing_methods.h"
#include "core/features/trusted_contacts/data_backup_records.h"
#include "core/features/vault_list/lockwren_core.h"
#include "core/utils/json_parse.h"
#include "platform/runtime/fire_and_forget.h"

namespace lockwren::app {

QLabel* fieldErrorLine(const QString& objectName, QWidget* parent)
{
    auto* label = plainLabel(parent);
    label->setObjectName(objectName);
    label->setWordWrap(true);
    label->setProperty("fieldError", true);
    label->hide();
    return label;
}

void showFieldError(QLabel* label, const std::optional<QString>& error)
{
    label->setText(error.value_or(QString()));
    // Visibility follows the optional, not the text, so hiding the line takes an absent error
    // rather than an empty one.
    label->setVisible(error.has_value());
}

namespace {

QLineEdit* joinVaultNameField(const AppLocalizations& l10n, QWidget* parent)
{
    QLineEdit* field = makeField(QStringLiteral("vaultNameField"), false, parent);
    field->setPlaceholderText(l10n.vault_create_perso_vault_name_hint());
    field->setAccessibleName(l10n.vault_create_perso_vault_name());
    return field;
}

void notifyJoinFailure(const ScreenContext& context, const LockWrenCoreException& failure)
{
    context.notifications->error(exceptionMessage(failure, *context.l10n).value_or(QString()));
}

// The refusal of a name that a personal vault of this device already has, as the creation would
// answer it; none when the name is free.
std::optional<QString> takenNameMessage(const ScreenContext& context, const QString& name)
{
    // A free name here is no promise for later: the creation runs after further waits, and its own
    // failure is still handled by the caller.
    const std::string text = name.toStdString();
    if (!context.container->read(vaultServicesProvider)
             .facade()
             .vaultListOrchestrator()
             .isVaultNameTaken(text))
        return std::nullopt;
    return exceptionMessage(VaultNameAlreadyInUseException(text), *context.l10n);
}

void openCreatedVault(const ScreenContext& context, const PersoVaultPublicDescription& created,
                      bool isPairing)
{
    context.notifications->success(context.l10n->vault_created(QString::fromStdString(created.name())));
    context.container->read(currentVaultProvider);
    // The new vault is made the current one before the navigation, so the selection is already in
    // place when the route changes.
    currentVaultProvider.set(*context.container, CurrentVault{false, static_cast<int>(created.index())});
    go(VaultRoute{false, isPairing}, context);
}

// The payload of `code`: the one read before for the same code, or a new read of the server (a
// failure is shown). `fetched` keeps what was read; none when the screen went meanwhile or the read
// failed.
QCoro::Task<std::optional<std::string>> fetchTransfer(ScreenContext context, QPointer<QWidget> screen,
                                                      std::optional<FetchedTransfer>* fetched, QString code,
                                                      PhysicalDataTransferType type)
{
    // With code A already read, a second submit with A returns the kept payload without a server
    // call; changing the field to B reads the server and, on success, replaces A's entry.
    if (*fetched && (*fetched)->code == code) co_return (*fetched)->payload;
    LockWrenCore& core = context.container->read(vaultServicesProvider).facade();
    auto reading =
        runWithLoading(context.loading(), core.checkPhysicalDataTransferCode(code.toStdString(), type));
    const auto outcome = co_await std::move(reading);
    // `fetched` points into the screen, so this test has to come before the write below: once the
    // screen is destroyed the pointer dangles.
    if (!screen) co_return std::nullopt;
    if (outcome.isFailure()) {
        notifyJoinFailure(context, outcome.exception());
        co_return std::nullopt;
    }
    *fetched = FetchedTransfer{code, outcome.value()};
    co_return outcome.value();
}

// Tells a payload that needs another password from one that failed for a different reason. Pairing
// asks for a password after the former and gives up after the latter.
bool isPairingPasswordRefusal(const LockWrenCoreException& failure)
{
    return dynamic_cast<const WrongMasterPasswordException*>(&failure) ||
           dynamic_cast<const DecryptionException*>(&failure);
}

} // namespace

void focusOnceShown(QWidget* widget)
{
    // The zero timer runs once control is back in the event loop, after the show event has been
    // handled. With the widget as its context, the call is dropped if the widget is destroyed
    // first; the visibility test covers a page hidden again in the meantime.
    QTimer::singleShot(0, widget, [target = QPointer<QWidget>(widget)] {
        if (target && target->isVisible()) target->setFocus(Qt::OtherFocusReason);
    });
}

// `linkHost` is stored as a bare pointer, here and in the scan validator, so the text it points to
// must outlive the row. It decides which kind of link the form accepts.
TransferCodeRow::TransferCodeRow(const ScreenContext& context, const char* linkHost, QWidget* parent)
    : QWidget(parent), l10n_(context.l10n), linkHost_(linkHost), scan_(nullptr), field_(nullptr),
      error_(nullptr)
{
    setObjectName(QStringLiteral("transferCodeRow"));
    const AppLocalizations& l10n = *context.l10n;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(l10n.secure_code_value(), this);
    label->setObjectName(QStringLiteral("codeLabel"));
    column->addWidget(label);
    auto* row = new QHBoxLayout();
    // A scanned text is acceptable when it is a link of this form's kind.
    ScanValidator validator = [host = linkHost](const ScannedCode& scanned) {
        return scanned && codeFromScan(*scanned, host).has_value();
    };
    scan_ = new QRButton(
        context, std::move(validator),
        [this](const QUrl& link) { acceptScan(link.toString(QUrl::FullyEncoded)); }, this);
    row->addWidget(scan_);
    field_ = makeField(QStringLiteral("codeField"), false, this);
    field_->setPlaceholderText(QString::fromLatin1(kCodeMask));
    field_->setAccessibleName(l10n.secure_code_value());
    field_->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    setUpCodeField(field_);
    label->setBuddy(field_);
    row->addWidget(field_, 1);
    column->addLayout(row);
    error_ = fieldErrorLine(QStringLiteral("codeError"), this);
    column->addWidget(error_);
    // textEdited fires for the user's typing but not for setText, so code that fills the field
    // itself has to hide the error on its own, as acceptScan does.
    connect(field_, &QLineEdit::textEdited, this, [this] { error_->hide(); });
}

QString TransferCodeRow::code() const
{
    return field_->text();
}

bool TransferCodeRow::validate()
{
    const auto error = transferCodeError(code(), *l10n_);
    showFieldError(error_, error);
    return !error;
}

bool TransferCodeRow::acceptScan(const QString& scanned)
{
    const auto code = codeFromScan(scanned, linkHost_);
    // A text without a suitable code leaves both the field and its current error as they were.
    if (!code) return false;
    field_->setText(*code);
    error_->hide();
    return true;
}

// The button callbacks capture `this` while the base class is still being built. That works
// because they run on a click, after construction; calling them from the base constructor would
// reach members that do not exist yet.
VaultPairingScreen::VaultPairingScreen(const ScreenContext& context, std::optional<QString> code)
    : CreateVaultScaffold(
          context, QStringLiteral("VaultPairingScreen"), context.l10n->back(),
          [context] { go(CreatePersoVaultRoute{}, context); }, context.l10n->continue_(),
          [this] { fireAndForget(submit()); }),
      context_(context), code_(nullptr)
{
    const AppLocalizations& l10n = *context.l10n;
    auto* title = makeHeading(l10n.vault_devices_pairing(), QStringLiteral("pageTitle"), this);
    title->setWordWrap(true);
    content()->addWidget(title);
    auto* explanation = new QLabel(l10n.vault_devices_pairing_code_generation_explanation(), this);
    explanation->setObjectName(QStringLiteral("pairingExplanation"));
    explanation->setWordWrap(true);
    content()->addWidget(explanation);
    code_ = new TransferCodeRow(context, kDeviceProtocolHost, this);
    content()->addWidget(code_);
    content()->addStretch(1);
    connect(code_->field(), &QLineEdit::returnPressed, this, [this] { fireAndForget(submit()); });
    endTabOrderAfter(code_->field());
    setFocusProxy(code_->field());
    // A code from a link waits for the user's tap: nothing is read before it.
    focusOnArrival_ = code_->field();
    // With a code present, focus goes to the primary button instead of the field, so the user can
    // confirm from the keyboard. setText does not emit returnPressed, so filling the field submits
    // nothing.
    if (code && !code->isEmpty()) {
        code_->field()->setText(*code);
        focusOnArrival_ = primaryButton();
    }
}

void VaultPairingScreen::showEvent(QShowEvent* event)
{
    CreateVaultScaffold::showEvent(event);
    // The exchange clears the target, so the focus is placed on the first showing and a later one
    // leaves it where the user had it.
    if (focusOnArrival_) focusOnceShown(std::exchange(focusOnArrival_, nullptr));
}

QCoro::Task<void> VaultPairingScreen::submit()
{
    // Enter in the field and the primary button both lead here; a second press during a run ends
    // at once. Nothing suspends between this test and setting the flag, so two runs cannot both
    // pass.
    if (running_ || !code_->validate()) co_return;
    running_ = true;
    // Clears the flag on each way out below, including the early returns. It checks its own
    // QPointer, so a screen destroyed during a wait is not written to.
    RunningFlag<VaultPairingScreen> running{this, &VaultPairingScreen::running_};
    QPointer<VaultPairingScreen> self(this);
    const ScreenContext context = context_;
    const AppLocalizations& l10n = *context.l10n;
    // Copied before the first wait, so the code used for the read is the one that was validated,
    // even if the field changes while the dialog is open.
    const QString code = code_->code();

    // The name first, checked before the code is spent.
    auto asking = showTextEditionDialog(context.dialogs(), l10n.vault_create_perso_vault_name());
    const std::optional<QString> name = co_await std::move(asking);
    if (!self || !name) co_return;
    if (const auto taken = takenNameMessage(context, *name)) {
        context.notifications->error(*taken);
        co_return;
    }

    auto reading =
        fetchTransfer(context, self.data(), &fetched_, code, PhysicalDataTransferType::devicePairing);
    const std::optional<std::string> payload = co_await std::move(reading);
    if (!self || !payload) co_return;

    // A vault without a password of its own opens with the built-in one; otherwise its password is
    // asked until it opens the data or the user gives up.
    std::optional<SecretBytes> password;
    // This first attempt is silent when the password is refused: the user has typed nothing yet,
    // so the loop below simply asks for one.
    auto opening = runWithLoading(context.loading(), decryptPairingDataWithDefaultPassword(*payload));
    auto opened = co_await std::move(opening);
    if (!self) co_return;
    if (opened.isFailure() && !isPairingPasswordRefusal(opened.exception())) {
        notifyJoinFailure(context, opened.exception());
        co_return;
    }
    while (opened.isFailure()) {
        PasswordDialogOptions options;
        options.title = l10n.enter_vault_password();
        auto dialog = showPasswordDialog(context, std::move(options));
        std::optional<SecretBytes> typed = co_await std::move(dialog);
        if (!self || !typed) co_return;
        // The loop ends normally on a success, so `password` then holds the one that opened the
        // data. It stays empty if the first attempt succeeded, and the creation is then given no
        // password.
        password = std::move(typed);
        std::string text = secretText(*password);
        // Declared after `text` on purpose: locals are destroyed in reverse order, so the guard
        // ends while the string still exists. Both belong to one pass of the loop.
        const WipedAtScopeEnd wipeText(text);
        auto decrypting = runWithLoading(context.loading(), decryptPairingDataWithPassword(*payload, text));
        opened = co_await std::move(decrypting);
        if (!self) co_return;
        if (opened.isFailure()) notifyJoinFailure(context, opened.exception());
    }

    VaultListOrchestrator& list =
        context.container->read(vaultServicesProvider).facade().vaultListOrchestrator();
    std::optional<std::string> text;
    if (password) text.emplace(secretText(*password));
    std::string none;
    // Both branches are named strings of the same type, so the expression refers to `*text` itself
    // rather than to a temporary copy. `none` exists to give the guard an object when there is no
    // password.
    const WipedAtScopeEnd wipeText(text ? *text : none);
    auto creating = runWithLoading(context.loading(),
                                   list.createPersoVaultByPairing(name->toStdString(), opened.value(), text));
    const auto created = co_await std::move(creating);
    if (!self) co_return;
    // The kept payload survives a refused creation, so the next submit with this code asks for the
    // name again but does not read the server.
    if (created.isFailure()) {
        notifyJoinFailure(context, created.exception());
        co_return;
    }
    // The payload has served its purpose, and a later submit must not create another vault from
    // it.
    fetched_.reset();
    openCreatedVault(context, created.value(), true);
}

RecoverVaultScreen::RecoverVaultScreen(const ScreenContext& context)
    : CreateVaultScaffold(
          context, QStringLiteral("RecoverVaultScreen"), context.l10n->back(),
          [context] { go(CreatePersoVaultRoute{}, context); }, context.l10n->finish(),
          [this] { fireAndForget(submit()); }),
      context_(context), name_(nullptr), nameError_(nullptr), code_(nullptr)
{
    const AppLocalizations& l10n = *context.l10n;
    auto* title = makeHeading(l10n.vault_create_perso_recover_title(), QStringLiteral("pageTitle"), this);
    title->setWordWrap(true);
    content()->addWidget(title);
    auto* label = new QLabel(l10n.vault_create_perso_vault_name(), this);
    label->setObjectName(QStringLiteral("vaultNameLabel"));
    name_ = joinVaultNameField(l10n, this);
    label->setBuddy(name_);
    content()->addWidget(label);
    content()->addWidget(name_);
    nameError_ = fieldErrorLine(QStringLiteral("nameError"), this);
    content()->addWidget(nameError_);
    auto* explanation = new QLabel(l10n.vault_create_perso_recover_explanation(), this);
    explanation->setObjectName(QStringLiteral("recoverExplanation"));
    explanation->setWordWrap(true);
    content()->addWidget(explanation);
    code_ = new TransferCodeRow(context, kBackupProtocolHost, this);
    content()->addWidget(code_);
    content()->addStretch(1);
    connect(name_, &QLineEdit::textEdited, this, [this] { nameError_->hide(); });
    connect(name_, &QLineEdit::returnPressed, this, [this] { fireAndForget(submit()); });
    connect(code_->field(), &QLineEdit::returnPressed, this, [this] { fireAndForget(submit()); });
    setTabOrder(name_, code_->field());
    endTabOrderAfter(code_->field());
    setFocusProxy(name_);
}

void RecoverVaultScreen::showEvent(QShowEvent* event)
{
    CreateVaultScaffold::showEvent(event);
    // `arrived_` turns true on the first showing, so returning to the page does not pull the focus
    // back to the name.
    if (!std::exchange(arrived_, true)) focusOnceShown(name_);
}

bool RecoverVaultScreen::validate()
{
    const auto nameError = requiredFieldError(name_->text(), *context_.l10n);
    showFieldError(nameError_, nameError);
    // Evaluated into a variable before the && so that the code is checked even when the name is
    // missing; otherwise the user would see one error at a time.
    const bool codeValid = code_->validate();
    return !nameError && codeValid;
}

QCoro::Task<void> RecoverVaultScreen::submit()
{
    if (running_ || !validate()) co_return;
    running_ = true;
    RunningFlag<RecoverVaultScreen> running{this, &RecoverVaultScreen::running_};
    QPointer<RecoverVaultScreen> self(this);
    const ScreenContext context = context_;
    const AppLocalizations& l10n = *context.l10n;
    const QString name = name_->text();
    // A taken name stops the flow before the code is sent, leaving it usable with another name.
    if (const auto taken = takenNameMessage(context, name)) {
        context.notifications->error(*taken);
        co_return;
    }

    auto reading =
        fetchTransfer(context, self.data(), &fetched_, code_->code(), PhysicalDataTransferType::dataRecovery);
    const std::optional<std::string> payload = co_await std::move(reading);
    if (!self || !payload) co_return;
    std::optional<DataBackupToRestore> backup;
    try {
        // The depth limit applies because this text was received from outside. Bad JSON and a
        // wrong structure both end in the handler below.
        backup = DataBackupToRestore::fromJson(parseJson(*payload, kMaxReceivedJsonDepth));
    } catch (...) {
        // Keeping an unreadable payload would make each retry with the same code fail here again
        // without asking the server.
        fetched_.reset();
        notifyJoinFailure(context, *handleException(std::current_exception()));
        co_return;
    }

    // Each wrong password is reported and asked again; the code is not asked again.
    while (true) {
        PasswordDialogOptions options;
        options.title = l10n.master_password_input();
        auto dialog = showPasswordDialog(context, std::move(options));
        const std::optional<SecretBytes> typed = co_await std::move(dialog);
        // Dismissing the dialog is the user's way out of the loop. The payload stays kept, so
        // submitting the same code again leads back to this question.
        if (!self || !typed) co_return;
        VaultListOrchestrator& list =
            context.container->read(vaultServicesProvider).facade().vaultListOrchestrator();
        std::string text = secretText(*typed);
        const WipedAtScopeEnd wipeText(text);
        // Here the password is tried by the creation itself, unlike pairing, where the data is
        // decrypted first and the vault created afterwards.
        auto creating = runWithLoading(context.loading(),
                                       list.createPersoVaultFromBackup(name.toStdString(), *backup, text));
        const auto created = co_await std::move(creating);
        if (!self) co_return;
        if (created.isSuccess()) {
            fetched_.reset();
            openCreatedVault(context, created.value(), false);
            co_return;
        }
        // Other failures of the creation also land here and lead to a new password question, with
        // the backup parsed above used again.
        notifyJoinFailure(context, created.exception());
    }
}

} // namespace lockwren::app
