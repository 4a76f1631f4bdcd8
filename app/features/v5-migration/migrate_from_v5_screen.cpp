/*
 * Draws the page that brings vaults of the previous version into the current one, and runs the
 * migration of a personal vault. The page stays blank until an asynchronous check for missing
 * keychain items answers; then it shows either instructions or tabs of vaults, rebuilt when a
 * watched provider changes. A migration is a chain of coroutines that open the old vault, offer to
 * export its documents and then move its data. They share the vault object and the loading
 * overlay, and a step that fails or is given up ends the chain.
 */
#include "app/features/v5-migration/migrate_from_v5_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <memory>
#include <optional>
#include <utility>

#include "app/components/file_chooser.h"
#include "app/components/page_frame.h"
#include "app/components/secret_field.h"
#include "app/components/widgets/buttons.h"
#include "app/components/widgets/plain_text.h"
#include "app/features/app_build_settings.h"
#include "app/features/links/external_links.h"
#include "app/features/settings/help_mail.h"
#include "app/features/v5-migration/migration_help_card.h"
#include "app/features/v5-migration/pro_vault_migration_view.h"
#include "app/features/v5-migration/v5_migration_flows.h"
#include "app/features/vault/current_vault.h"
#include "app/features/vault/password_dialog.h"
#include "app/features/vault/vault_widgets.h"
#include "app/features/vault_list/vault_list_providers.h"
#include "app/l10n/exception_messages.h"
#include "app/routing/page_scope.h"
#include "app/routing/route_pages.h"
#include "app/theme/theme.h"
#include "app/utils/outcome.h"
#include "core/cryptography/secret_bytes.h"
#include "core/features/vault_list/lockwren_core.h"
#include "core/features/vault_list/vault_list_orchestrator.h"
#include "core/migrations/from_v5_to_v6/perso_vault_v5.h"
#include "core/migrations/from_v5_to_v6/vault_list_v5.h"
#include "platform/runtime/fire_and_forget.h"

namespace lockwren::app {
namespace {

using Failure = std::shared_ptr<const LockWrenCoreException>;

// The dialog's check of a typed password: the vault opens with it, or the core's refusal comes back
// to the dialog, which shows it and stays open.
QCoro::Task<Failure> checkPasswordV5(std::shared_ptr<PersoVaultV5> vault, SecretBytes password)
{
    // The plain copy lives in the coroutine's frame, so it stays valid while the vault works on it
    // and is wiped when the coroutine ends, whatever the outcome.
    std::string typed = secretText(password);
    const WipedAtScopeEnd wipeTyped(typed);
    auto opening = detail::awaitOutcome(vault->authenticateWithPasswordV5(typed));
    const auto outcome = co_await std::move(opening);
    // A null failure means that the password was accepted.
    Failure failure;
    if (outcome.isFailure()) failure = outcome.failurePointer();
    co_return failure;
}

QCoro::Task<void> showPasswordBackupState(ScreenContext context, std::shared_ptr<PersoVaultV5> vault)
{
    auto asking = detail::awaitOutcome(vault->hasPasswordBackup());
    const auto outcome = co_await std::move(asking);
    // A query that fails counts as no backup, so the user gets one of the two messages in any
    // case.
    const bool hasBackup = outcome.isSuccess() && outcome.value();
    context.notifications->info(hasBackup ? context.l10n->migration_password_backup_activated()
                                          : context.l10n->migration_password_backup_deactivated());
}

// Opens the previous-version vault: without a password when it had none, else through biometry,
// else with the password the user types. False when the user gave up or the vault cannot open (the
// failure is shown).
QCoro::Task<bool> authenticateV5(ScreenContext context, std::shared_ptr<PersoVaultV5> vault,
                                 std::shared_ptr<FlowOverlay> overlay)
{
    const AppLocalizations& l10n = *context.l10n;
    auto withoutPassword = detail::awaitOutcome(vault->authenticateWithoutPasswordV5());
    const auto opened = co_await std::move(withoutPassword);
    if (opened.isSuccess()) co_return true;
    // Only a wrong master password means that the vault has one to ask for. Any other exception is
    // final, so neither biometry nor the dialog is tried after it.
    if (!dynamic_cast<const WrongMasterPasswordException*>(&opened.exception())) {
        overlay->hide();
        context.notifications->error(migrationFailureText(opened.exception(), l10n));
        co_return false;
    }
    auto withBiometry = detail::awaitOutcome(vault->authenticateWithBiometryV5(
        l10n.vault_unlock_title().toStdString(), l10n.cancel().toStdString()));
    const auto biometric = co_await std::move(withBiometry);
    if (biometric.isSuccess()) {
        context.container->read(vaultServicesProvider).biometrySource().repairTextInput();
        co_return true;
    }
    // Reached after any biometric failure, a cancelled prompt included. The overlay goes before
    // the dialog opens, since the user now has to type; `migrate` shows it again for the next long
    // step.
    overlay->hide();
    PasswordDialogOptions dialog;
    dialog.title = l10n.master_password_input();
    dialog.vaultNameDescriptors = {QString::fromStdString(vault->descriptionV5().name)};
    // The dialog may call this several times, once for each password tried. The calls work on the
    // same shared vault, so the attempt that succeeds leaves open the very object that is migrated
    // later.
    dialog.onCheckPassword = [vault](SecretBytes password) {
        return checkPasswordV5(vault, std::move(password));
    };
    dialog.onForgotPasswordPressed = [context, vault] {
        fireAndForget(showPasswordBackupState(context, vault));
    };
    auto asking = showPasswordDialog(context, std::move(dialog));
    const std::optional<SecretBytes> typed = co_await std::move(asking);
    // The typed password itself is not used here, as the dialog's check has already opened the
    // vault with it. The result is true only if the dialog returned a password and the vault now
    // holds its master password.
    co_return typed.has_value() && vault->hasMasterPassword();
}

// Offers to export the vault's documents before they are lost, and exports them where the user
// says. False when the migration must stop: no folder chosen, or the export failed (shown).
QCoro::Task<bool> offerDocumentExport(ScreenContext context, std::shared_ptr<PersoVaultV5> vault,
                                      std::shared_ptr<FlowOverlay> overlay)
{
    const AppLocalizations& l10n = *context.l10n;
    DialogLabel drop{l10n.document_migration_drop(), theme::error};
    DialogLabel download{l10n.document_migration_download(), std::nullopt};
    ConfirmationOptions options{l10n.document_migration_title(), std::nullopt};
    auto asking =
        showConfirmationDialog(context.dialogs(), std::move(drop), l10n.document_migration_message(),
                               std::move(download), std::move(options));
    const bool wanted = co_await std::move(asking);
    // Declining the export does not stop the migration: it goes on without the documents.
    if (!wanted) co_return true;
    overlay->show(l10n.document_migration_loading());
    std::shared_ptr<FileChooser> chooser = context.container->read(fileChooserProvider);
    auto choosing = chooser->chooseFolder(l10n.document_migration_dialog_message());
    const std::optional<QString> folder = co_await std::move(choosing);
    // The overlay is still up on this return and on the successful one below; `migrate` hides it
    // as soon as this coroutine answers.
    if (!folder) co_return false;
    auto writing = detail::awaitOutcome(vault->getDocuments(*folder));
    const auto written = co_await std::move(writing);
    if (written.isSuccess()) co_return true;
    overlay->hide();
    context.notifications->error(migrationFailureText(written.exception(), l10n));
    co_return false;
}

QLabel* wrappedLabel(const QString& text, const QString& objectName, QWidget* parent)
{
    auto* label = plainLabel(text, parent);
    label->setObjectName(objectName);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    return label;
}

} // namespace

MigrateFromV5Screen::MigrateFromV5Screen(const ScreenContext& context, QWidget* parent)
    : PageFrame(QStringLiteral("MigrateFromV5Screen"), Look::vault, parent), context_(context)
{
    const AppLocalizations& l10n = *context.l10n;
    setBackControl(l10n.back(), QStringLiteral("migrationBackButton"));
    connect(this, &PageFrame::backRequested, this, [router = context.router] { router->pop(); });
    // The title, on at most two lines.
    QLabel* title = setTitle(l10n.migration_dialog_title(), QStringLiteral("migrationTitle"));
    // With a line spacing of 20 pixels the limit is 56: twice 20 for the lines and 16 more.
    title->setMaximumHeight(title->fontMetrics().lineSpacing() * 2 + 16);
    column()->setContentsMargins(16, 8, 16, 16);
    column()->setSpacing(12);

    auto* help = new MigrationHelpCard(l10n, this);
    connect(help, &MigrationHelpCard::activated, this,
            [this] { fireAndForget(writeHelpMail(this, context_)); });
    help->hide(); // the screen is blank until the keychain check answers
    frameLayout()->addWidget(help);
    // `refresh` uses this pointer without a null test, so it must be set before the watches and
    // the keychain check below, which call `refresh`.
    helpCard_ = help;

    state::ProviderContainer& container = *context.container;
    // The three watches ignore the value they are given: `refresh` reads the providers again,
    // because which list counts depends on whether the hidden settings are unlocked.
    container.watch(v5VaultListProvider, this, [this](const std::vector<VaultDescriptionV5>&) { refresh(); });
    container.watch(migratableVaultListProvider, this,
                    [this](const std::vector<VaultDescriptionV5>&) { refresh(); });
    container.watch(hiddenSettingsUnlockedProvider, this, [this](bool) { refresh(); });
    fireAndForget(checkKeychain());
}

QCoro::Task<void> MigrateFromV5Screen::checkKeychain()
{
    const PageScope scope(this, context_);
    LockWrenCore& core = context_.container->read(vaultServicesProvider).facade();
    auto checking = detail::awaitOutcome(core.vaultListV5().hasAnyMissingKeychainItemOnWindows());
    const auto outcome = co_await std::move(checking);
    // The screen may have been closed during the wait; past this point its members are written, so
    // a dead page must stop here.
    if (!scope.alive()) co_return;
    // A check that could not be made hides nothing: the list shows, and a migration that then
    // lacks an item reports it itself.
    missingKeychainItem_ = outcome.isSuccess() && outcome.value();
    // Must be set before `refresh`, which otherwise draws the blank page again.
    checkDone_ = true;
    refresh();
}

// Rebuilds the whole body from the current state. The order of the tests matters: an unanswered
// check gives a blank page, a missing keychain item then hides the lists, and only after both are
// the vaults read.
void MigrateFromV5Screen::refresh()
{
    helpCard_->setVisible(checkDone_);
    if (!checkDone_) {
        replaceBody(new QWidget(content()));
        return;
    }
    if (missingKeychainItem_) {
        replaceBody(instructionsBody());
        return;
    }
    state::ProviderContainer& container = *context_.container;
    const bool unlocked = container.read(hiddenSettingsUnlockedProvider);
    // Unlocked hidden settings show the full list of previous-version vaults, so that one can be
    // migrated again; otherwise only those in the migratable list appear.
    const std::vector<VaultDescriptionV5>& entries =
        unlocked ? container.read(v5VaultListProvider) : container.read(migratableVaultListProvider);
    replaceBody(listBody(migrationScreenEntries(entries, unlocked)));
}

// Takes over `body` as the one widget that fills the column. The argument is built before this
// runs, so the old and the new body exist together for a moment.
void MigrateFromV5Screen::replaceBody(QWidget* body)
{
    if (body_) {
        column()->removeWidget(body_);
        // Deletion is deferred because the rebuild may have been set off by a button inside the
        // old body, whose click handler is then still running.
        body_->deleteLater();
    }
    body_ = body;
    column()->addWidget(body_, 1);
}

QWidget* MigrateFromV5Screen::instructionsBody()
{
    const AppLocalizations& l10n = *context_.l10n;
    auto* body = new QWidget(content());
    body->setObjectName(QStringLiteral("migrationInstructions"));
    auto* lines = new QVBoxLayout(body);
    lines->setContentsMargins(0, 0, 0, 0);
    // Each text is paired with the object name its label gets, so both lines go through the same
    // styling.
    for (const auto& [text, name] : {std::pair{l10n.migration_missing_6_0_4_text_1(), "missingItemsText"},
                                     std::pair{l10n.migration_missing_6_0_4_text_2(), "instructionsText"}}) {
        QLabel* line = wrappedLabel(text, QString::fromLatin1(name), body);
        line->setProperty("tone", QStringLiteral("error"));
        lines->addWidget(line);
    }
    QPushButton* view = makeButton(l10n.migration_missing_6_0_4_text_button(),
                                   QStringLiteral("viewInstructionsButton"), body);
    connect(view, &QPushButton::clicked, body, [] {
        fireAndForget(openUrl(QString::fromLatin1(build::kWebOrigin) + QStringLiteral("/migration_6_0_4/")));
    });
    lines->addWidget(view, 0, Qt::AlignLeft);
    lines->addStretch(1);
    setFocusProxy(view);
    return body;
}

// Builds the body for the vaults left to show, and moves the screen's focus proxy to a control of
// that body, since the proxy set earlier belongs to the body about to be replaced.
QWidget* MigrateFromV5Screen::listBody(const MigrationScreenEntries& entries)
{
    const AppLocalizations& l10n = *context_.l10n;
    if (entries.personal.empty() && entries.professional.empty()) {
        QLabel* none =
            wrappedLabel(l10n.no_more_vaults_to_migrate(), QStringLiteral("noMoreVaultsText"), content());
        none->setAlignment(Qt::AlignCenter);
        // This body has no control to focus, so the proxy is cleared.
        setFocusProxy(nullptr);
        return none;
    }
    auto* tabs = new QTabWidget(content());
    tabs->setObjectName(QStringLiteral("migrationTabs"));
    tabs->setDocumentMode(true);
    // A kind of vault without entries gets no tab, and the personal tab comes first when there are
    // both.
    if (!entries.personal.empty())
        tabs->addTab(personalList(entries.personal), l10n.personal_vault_migration_tab());
    if (!entries.professional.empty()) {
        auto* professional = new ProVaultMigrationView(context_, entries.professional);
        tabs->addTab(professional, l10n.pro_vault_migration_tab());
        // With both kinds present, `personalList` has already pointed the focus at its first
        // button, so the professional view takes it only when it stands alone.
        if (entries.personal.empty()) setFocusProxy(professional->firstControl());
    }
    return tabs;
}

// Builds one row per vault, each with a migrate and a delete button. `listBody` calls this only
// for a list that is not empty, so there is a first button to focus. The returned widget has no
// parent until the tab widget takes it.
QWidget* MigrateFromV5Screen::personalList(const std::vector<PersoVaultPublicDescriptionV5>& entries)
{
    const AppLocalizations& l10n = *context_.l10n;
    // No scrolling of its own: the page's column scrolls.
    auto* content = new QWidget();
    content->setObjectName(QStringLiteral("persoVaultMigrationView"));
    auto* rows = new QVBoxLayout(content);
    rows->setContentsMargins(0, 12, 6, 0);
    rows->setSpacing(12);

    QLabel* warning = wrappedLabel(l10n.perso_vault_warning(), QStringLiteral("persoVaultWarning"), content);
    warning->setProperty("warningTile", true);
    rows->addWidget(warning);
    const bool unlocked = context_.container->read(hiddenSettingsUnlockedProvider);
    rows->addWidget(wrappedLabel(unlocked ? l10n.following_vaults_can_be_remigrated()
                                          : l10n.following_vaults_need_to_be_migrated(),
                                 QStringLiteral("followingVaultsText"), content));

    QPushButton* first = nullptr;
    for (const PersoVaultPublicDescriptionV5& entry : entries) {
        auto* row = new QWidget(content);
        // The id makes the name differ from row to row: id 3 gives "migrationRow_3". The buttons
        // inside have the same object names in each row and are told apart by their row.
        row->setObjectName(QStringLiteral("migrationRow_%1").arg(entry.id));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        const QString name = QString::fromStdString(entry.name);
        line->addWidget(wrappedLabel(name, QStringLiteral("migrationVaultName"), row), 1);
        auto* buttons = new QVBoxLayout();
        QPushButton* migrate =
            makeButton(l10n.remigrate_button().toUpper(), QStringLiteral("migrateButton"), row);
        // The visible text is the same in each row, so the vault's name is added for screen
        // readers; without it the buttons would sound alike.
        migrate->setAccessibleName(l10n.remigrate_button() + QStringLiteral(" ") + name);
        pressOnEnter(migrate);
        // The entry is captured by value because the list behind the reference can be gone by the
        // time of the click. `this->` is needed as the local button hides the method of the same
        // name; the same holds for `remove` below.
        connect(migrate, &QPushButton::clicked, this, [this, entry] { fireAndForget(this->migrate(entry)); });
        auto* remove = new QPushButton(l10n.delete_(), row);
        remove->setObjectName(QStringLiteral("deleteButton"));
        remove->setFlat(true);
        remove->setCursor(Qt::PointingHandCursor);
        remove->setProperty("tone", QStringLiteral("error"));
        remove->setAccessibleName(l10n.delete_() + QStringLiteral(" ") + name);
        pressOnEnter(remove);
        connect(remove, &QPushButton::clicked, this, [this, entry] { fireAndForget(this->remove(entry)); });
        buttons->addWidget(migrate);
        buttons->addWidget(remove, 0, Qt::AlignHCenter);
        line->addLayout(buttons);
        rows->addWidget(row);
        if (!first) first = migrate;
    }
    rows->addStretch(1);
    // Focus given to the screen lands on the first vault's migrate button, not on its delete
    // button.
    setFocusProxy(first);
    return content;
}

// Leaves the question and the deletion to the shared flow, which gets the page scope. Nothing is
// redrawn here: the page changes when a watched list does.
QCoro::Task<void> MigrateFromV5Screen::remove(PersoVaultPublicDescriptionV5 entry)
{
    auto deleting = deleteVaultV5AfterConfirmation(
        PageScope(this, context_), context_.l10n->migrating_perso_vault_delete_confirm(), entry.id);
    co_await std::move(deleting);
}

// Runs one migration from start to end. The entry is taken by value, so it lives in the
// coroutine's frame even if the row that started it is replaced meanwhile.
QCoro::Task<void> MigrateFromV5Screen::migrate(PersoVaultPublicDescriptionV5 entry)
{
    const PageScope scope(this, context_);
    // A copy, so that the texts, the overlay and the notifications can still be reached through it
    // after a wait during which the screen went away.
    const ScreenContext context = context_;
    const AppLocalizations& l10n = *context.l10n;
    LockWrenCore& core = context.container->read(vaultServicesProvider).facade();
    const QString v5Name = QString::fromStdString(entry.name);
    auto overlay = std::make_shared<FlowOverlay>(context.loading());
    overlay->show(l10n.migrating_vault(v5Name));
    auto vault = std::make_shared<PersoVaultV5>(entry, core.persistence().files);

    auto authenticating = authenticateV5(context, vault, overlay);
    const bool authenticated = co_await std::move(authenticating);
    // A vault opened without a password or through biometry comes back with the overlay still up,
    // so it is hidden here before the export question appears.
    overlay->hide();
    if (!authenticated || !scope.alive()) co_return;
    // Asked only once the vault is open, and before its data is moved, as the export is the user's
    // chance to keep the documents.
    if (vault->hasDocuments()) {
        auto exporting = offerDocumentExport(context, vault, overlay);
        const bool goOn = co_await std::move(exporting);
        overlay->hide();
        if (!goOn || !scope.alive()) co_return;
    }

    overlay->show(l10n.migrating_vault(v5Name));
    VaultListOrchestrator& vaultList = core.vaultListOrchestrator();
    // If a vault "Home" already exists, the migrated one is named by the "recovered" text built
    // from "Home"; otherwise it keeps its name. The messages use the old name in both cases.
    const std::string name =
        vaultList.isVaultNameTaken(entry.name) ? l10n.vault_recovered(v5Name).toStdString() : entry.name;
    PersoMigrationTarget target{.vaultList = vaultList, .vaultListV5 = core.vaultListV5()};
    auto migrating = detail::awaitOutcome(vault->migrateData(name, std::move(target)));
    const auto outcome = co_await std::move(migrating);
    // Hidden before the test below, so that the overlay does not stay up when the page closed
    // during the migration.
    overlay->hide();
    if (!scope.alive()) co_return;
    if (outcome.isSuccess())
        context.notifications->success(l10n.vault_successfully_migrated(v5Name));
    else
        context.notifications->error(migrationFailureText(outcome.exception(), l10n));
}

// The route's value is not read; the screen takes all it needs from the context.
QWidget* buildPage(const MigrateFromV5Route&, const ScreenContext& context)
{
    return new MigrateFromV5Screen(context);
}

} // namespace lockwren::app
