// Renders the shell's own screens to PNG files, in English and in French: the container screen with
// the emergency banner (open and collapsed) and the socket-failure strip, both update dialogs, the
// settings page (Linux, and Windows with the hidden settings), the document viewer, and the
// device-integrity warning, the migration of the previous version's vaults (its list, its
// instructions when keychain items are missing, and the warning before a professional vault's data
// migration), the keyboard focus on each kind of control, the
// professional set-up and password-reset pages, the credentials tab with its filter sheet, the
// credential menus, the folder picker and the selection bar, the CSV import screen with a source's
// instructions, the QR scanner page, the trusted-contact screens, the forgotten-password block and
// screen, the payments tab with both tiles and the card and IBAN forms, the secure code screens and
// tile, the internet account form, generator, tile and password history, the autofill account
// list with an open account, and the connector account screens and tile. Run offscreen:
// shell_gallery <output folder>.
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPdfWriter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <cstdio>

#include "app/app_shell.h"
#include "app/components/page_frame.h"
#include "app/components/widgets/misc_views.h"
#include "app/components/widgets/qr_code_view.h"
#include "app/desktop/shell_services.h"
#include "app/features/connector/connector_screens.h"
#include "app/features/connector/connector_tile.h"
#include "app/features/contacts/contact_list_view.h"
#include "app/features/contacts/trusted_contact_picker.h"
#include "app/features/credentials/credential_filter_state.h"
#include "app/features/credentials/credential_lists_state.h"
#include "app/features/credentials/credential_menus.h"
#include "app/features/credentials/credentials_view.h"
#include "app/features/credentials/selection_app_bar.h"
#include "app/features/import/import_credentials_screen.h"
#include "app/features/internet_account/autofill_account_tile.h"
#include "app/features/internet_account/internet_account_form.h"
#include "app/features/internet_account/internet_account_tile.h"
#include "app/features/internet_account/password_generator_sheet.h"
#include "app/features/jailbreak/jailbreak_warning.h"
#include "app/features/links/link_pages.h"
#include "app/features/payments/payment_elements.h"
#include "app/features/payments/payments_view.h"
#include "app/features/pdf/pdf_view.h"
#include "app/features/qr/qr_scanner.h"
#include "app/features/screen_capture/screen_capture_protector.h"
#include "app/features/secure_code/secure_code_screens.h"
#include "app/features/settings/settings_screen.h"
#include "app/features/vault/current_vault.h"
#include "app/features/vault/pro_password_reset_screen.h"
#include "app/features/vault_list/vault_list_providers.h"
#include "app/features/vault_settings/forgotten_password_block.h"
#include "app/routing/app_router.h"
#include "app/routing/route_pages.h"
#include "app/startup/start_providers.h"
#include "app/theme/theme.h"
#include "app/visibility/app_visibility.h"
#include "core/cryptography/lockwren_cryptography.h"
#include "core/features/vault_list/lockwren_core.h"
#include "core/migrations/from_v5_to_v6/vault_list_v5.h"
#include "core/model/password_history_entry.h"
#include "platform/runtime/fire_and_forget.h"
#include "tests/app/features/credentials/bulk_action_doubles.h"
#include "tests/app/support/file_and_camera_doubles.h"
#include "tests/app/support/listed_connector_vault.h"
#include "tests/support/credential_fixture.h"
#include <QMenu>

using namespace lockwren;
using namespace lockwren::app;

namespace {

// Every picture of this program goes through here. The 400 ms wait keeps the event loop running,
// so animations, queued layouts and the fire-and-forget tasks started just before can advance; the
// grab then takes the widget and its children, and the .png ending chooses the format. A failed
// write is printed and returned, never thrown, so that callers can go on with the next picture.
bool save(QWidget& window, const QDir& folder, const QString& name)
{
    QTest::qWait(400);
    const QString path = folder.filePath(name + QStringLiteral(".png"));
    const bool ok = window.grab().save(path);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    return ok;
}

// Builds a one-page document in memory, so that the viewer has something real to show without a
// download. Positions are in the writer's own fine units, not in screen pixels: text rows are 350
// apart from 2000 on, so the first row starts at 2000 and the thirtieth at 2000 + 29 * 350 =
// 12150.
QByteArray samplePdf()
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    QPainter painter(&writer);
    QFont font = painter.font();
    font.setPointSize(18);
    painter.setFont(font);
    painter.drawText(QRect(600, 600, 8000, 1000), QStringLiteral("Privacy policy"));
    font.setPointSize(10);
    painter.setFont(font);
    for (int line = 0; line < 30; ++line)
        painter.drawText(
            QRect(600, 2000 + line * 350, 8000, 300),
            QStringLiteral("%1. This document says how LockWren handles your data.").arg(line + 1));
    // The writer completes the document when painting ends. Reading the buffer before this call
    // would return a file cut short.
    painter.end();
    return buffer.data();
}

// Tells the real time but drops every callback handed to startTimer(), returning a bare timer
// instead. Checks that repeat on this clock therefore never come round again, and a picture cannot
// be disturbed by a second one.
class ManualClock final : public ShellClock {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    std::unique_ptr<ShellTimer> startTimer(std::chrono::milliseconds, std::function<void()>) override
    {
        return std::make_unique<ShellTimer>();
    }
};

void tab(QWidget& window, int times = 1)
{
    for (int i = 0; i < times; ++i)
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &window, Qt::Key_Tab);
}

// The keyboard focus on each kind of control (radio button, check box, text buttons, the back
// control, dialog buttons) and the dialogs at 800 x 600.
bool renderKeyboardFocus(Language language, const QString& suffix, const QDir& folder)
{
    bool ok = true;
    // Fixes the answer to the device-integrity question, so that the pages drawn do not depend on
    // the machine running the gallery.
    state::ProviderContainer container({isJailbrokenProvider.overrideWithValue(false)});
    AppShell shell(container, language);
    shell.resize(800, 600);
    shell.show();
    shell.activateWindow();
    // Qt gives the keyboard focus only to a widget of the active window. If the window does not
    // become active in time, this group stops at once and reports a failure, since its pictures
    // would show no focus at all.
    if (!QTest::qWaitForWindowActive(&shell)) return false;
    shell.router().go(QStringLiteral("/create"));
    ok &= save(shell, folder, QStringLiteral("k1_radio_focus_on_arrival") + suffix);
    shell.router().go(QStringLiteral("/create/perso/virgin"));
    QTest::qWait(1);
    // One Tab must land on the check box, which Space then ticks. A control added before it in the
    // page's tab order would take both keys and change picture k2.
    tab(shell);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    ok &= save(shell, folder, QStringLiteral("k2_checkbox_ticked_focus") + suffix);
    auto* back = shell.router().topPage()->findChild<QWidget*>(QStringLiteral("backButton"));
    // The Tab reason travels with the focus event, so the control is told that the focus came from
    // the keyboard, as it would be for a real key press. A plain setFocus() would give another
    // reason.
    back->setFocus(Qt::TabFocusReason);
    ok &= save(shell, folder, QStringLiteral("k3_back_text_button_focus") + suffix);
    go(SettingsRoute{}, shell.context());
    QTest::qWait(1);
    shell.router()
        .topPage()
        ->findChild<QWidget*>(QStringLiteral("settingsBackButton"))
        ->setFocus(Qt::TabFocusReason);
    ok &= save(shell, folder, QStringLiteral("k4_settings_back_focus") + suffix);
    shell.router().go(QStringLiteral("/import"));
    ok &= save(shell, folder, QStringLiteral("k5_placeholder_page") + suffix);
    const AppLocalizations& l10n = shell.l10n();
    // Started without waiting, as the dialog's task ends with its answer. Picture k6 is taken
    // before any key is sent, so it shows where the focus starts; one Tab later, k7 shows the next
    // button.
    fireAndForget(showConfirmationDialog(
        shell.context().dialogs(), {l10n.master_password_define_later(), std::nullopt},
        l10n.master_password_page_details(), {l10n.master_password_define(), std::nullopt},
        {l10n.master_password_page_title(), std::nullopt}));
    ok &= save(shell, folder, QStringLiteral("k6_dialog_default_focus_800x600") + suffix);
    tab(shell);
    ok &= save(shell, folder, QStringLiteral("k7_dialog_cancel_focus_800x600") + suffix);
    // Closes the dialog with no answer. The short wait that follows turns the event loop once, so
    // that the end of this dialog is handled before the next one opens.
    shell.closeDialog(shell.topDialog(), std::nullopt);
    QTest::qWait(1);
    fireAndForget(showDeletionConfirmationDialog(shell.context().dialogs(), l10n.delete_(), l10n.delete_()));
    ok &= save(shell, folder, QStringLiteral("k8_deletion_dialog_800x600") + suffix);
    shell.closeDialog(shell.topDialog(), std::nullopt);
    QTest::qWait(1);
    return ok;
}

// The professional set-up pages that need no server: the address (empty, then refused), the
// e-mail address, and the password reset.
bool renderProSetup(Language language, const QString& suffix, const QDir& folder)
{
    bool ok = true;
    // One shell serves the whole group: each go() replaces the page, and the pictures are always
    // of the shell's window.
    state::ProviderContainer container({isJailbrokenProvider.overrideWithValue(false)});
    AppShell shell(container, language);
    shell.resize(900, 640);
    shell.show();
    go(CreateProVaultRoute{}, shell.context());
    ok &= save(shell, folder, QStringLiteral("p1_pro_address") + suffix);
    auto* field = shell.router().topPage()->findChild<QLineEdit*>(QStringLiteral("proSetupUrlField"));
    field->setText(QStringLiteral("ftp://vault.example.org"));
    // Return in the field submits the address as a user would. The ftp scheme is what the page
    // turns down, which gives the refused state without any request to a server.
    QTest::keyClick(field, Qt::Key_Return);
    ok &= save(shell, folder, QStringLiteral("p2_pro_address_refused") + suffix);
    // The e-mail page is opened directly with the address and the bank's configuration as JSON
    // text, the data it would otherwise need from the address step.
    go(ProVaultSetupRoute{QStringLiteral("https://vault.example.org"),
                          QStringLiteral(R"({"bankName":"Acme"})")},
       shell.context());
    ok &= save(shell, folder, QStringLiteral("p3_pro_email") + suffix);
    openProPasswordResetPage(shell.context(), 0);
    ok &= save(shell, folder, QStringLiteral("p4_pro_password_reset") + suffix);
    return ok;
}

// The credentials tab over `source`, filling the shell's window, its accounts rated as they say.
CredentialsView* showCredentialsTab(AppShell& shell, VaultContentSource& source)
{
    // Callers own the returned view and must delete it before `source` goes out of scope. The view
    // is also a child of the shell, and the callers declare their source after the shell, so
    // leaving the deletion to the shell would keep the view alive longer than the content it
    // points to.
    CredentialsTabSetup setup;
    setup.source = &source;
    // Takes the strength stored with each account instead of computing one, and "unknown" for an
    // account that has none.
    setup.rating = [](const InternetAccountState& account, int) {
        return account.strength().value_or(Strength::unknown);
    };
    auto* view = new CredentialsView(shell.context(), std::move(setup), &shell);
    // The view is not a page of the router: it is laid over the shell's whole area and raised
    // above its pages. The filled background keeps those pages from showing through.
    view->setGeometry(shell.rect());
    view->setAutoFillBackground(true);
    view->show();
    view->raise();
    return view;
}

// The credentials tab over a vault of sixty accounts in folders: a folded folder, an open tile, the
// current row; then the filter sheet with a strength ticked.
bool renderCredentialsTab(Language language, const QString& suffix, const QDir& folder)
{
    bool ok = true;
    state::ProviderContainer container;
    AppShell shell(container, language);
    shell.resize(900, 700);
    shell.show();
    lockwren::testing::FixtureVaultContent source(lockwren::testing::withStrengths(
        lockwren::testing::makeCredentialFixture({.accounts = 60, .codes = 6, .folders = 6, .maxDepth = 3})));
    auto* view = showCredentialsTab(shell, source);
    // The list's own signal is emitted in place of a mouse click, so no row position has to be
    // known. "f2" is a folder, which folds, and "a1" an account, whose tile opens.
    Q_EMIT view->list()->rowTapped(QStringLiteral("f2"));
    Q_EMIT view->list()->rowTapped(QStringLiteral("a1"));
    view->list()->setFocus();
    // Row 2 is the third row of the list as it stands after the fold. The current-row mark shows
    // only with the focus on the list, set just above.
    view->list()->setCurrentIndex(view->list()->model()->index(2, 0));
    ok &= save(shell, folder, QStringLiteral("t1_credentials_tab") + suffix);
    fireAndForget(view->openFilterSheet());
    QTest::qWait(1);
    // The sheet is looked up as the topmost dialog, after one turn of the event loop has let the
    // task open it. The click on the box sets the filter that picture t3 then shows on the list
    // itself.
    if (QWidget* sheet = shell.topDialog())
        if (auto* medium = sheet->findChild<QAbstractButton*>(QStringLiteral("mediumPasswordsBox")))
            medium->click();
    ok &= save(shell, folder, QStringLiteral("t2_credential_filters") + suffix);
    // Closes whatever is open, however many dialogs are stacked. The loop relies on closeDialog()
    // lowering the count each time.
    while (shell.dialogCount() > 0)
        shell.closeDialog(shell.topDialog(), std::nullopt);
    QTest::qWait(1);
    ok &= save(shell, folder, QStringLiteral("t3_credentials_filtered") + suffix);
    // Must come before the second view is built over the same shell, and while `source` still
    // exists.
    delete view;
    QTest::qWait(1);

    // Shared rows: a shared folder the user owns with three recipients, a credential the user shares
    // with nobody yet, and one shared alone by somebody else.
    auto shared = std::make_shared<CredentialLists>(
        *lockwren::testing::makeCredentialFixture({.accounts = 3, .codes = 0, .folders = 1, .maxDepth = 1}));
    // The part of an id before the slash tells the shared rows apart: sv5, sv6 and sv8 each stand
    // for another sharing case, and the two callbacks below decide by that prefix alone.
    shared->folders.emplace_back("sv5/0_0", "Family", "0_0", false, true);
    // Builds one strong account from an id, a name and a parent folder. "sv5/0_0" as a parent puts
    // the account inside the shared folder added above, "0_0" beside the fixture's own top rows.
    const auto account = [](std::string id, std::string name, std::string parent) {
        return InternetAccountState(std::move(id), std::move(name), std::move(parent), false,
                                    {"https://example.org"}, "ann@example.org", "Pass-word-42", std::nullopt,
                                    std::nullopt, Strength::strong);
    };
    shared->internetAccounts.push_back(account("sv5/a1", "Streaming", "sv5/0_0"));
    shared->internetAccounts.push_back(
        account("sv6/a1", "Home wifi", "0_0").copyWith({.isOneElementSharedVault = true}));
    shared->internetAccounts.push_back(
        account("sv8/a1", "Club forum", "0_0").copyWith({.isOneElementSharedVault = true}));
    lockwren::testing::FixtureVaultContent sharedSource(shared);
    CredentialsTabSetup setup;
    setup.source = &sharedSource;
    setup.rating = [](const InternetAccountState& item, int) {
        return item.strength().value_or(Strength::unknown);
    };
    // With these rules the folder sv5/0_0 is owned and counts 3, sv6/a1 is owned and counts 1, and
    // sv8/a1 is not owned. The fixture's ids have no such prefix and so count as owned too.
    setup.amIOwner = [](const std::string& id) { return !id.starts_with("sv8/"); };
    setup.seams.sharedVaultRecipientAmount = [](const std::string& id) {
        return id.starts_with("sv5/") ? 3 : 1;
    };
    // Built by hand rather than with showCredentialsTab(), which makes its own set-up and would
    // leave out the ownership and recipient answers.
    view = new CredentialsView(shell.context(), std::move(setup), &shell);
    view->setGeometry(shell.rect());
    view->setAutoFillBackground(true);
    view->show();
    view->raise();
    ok &= save(shell, folder, QStringLiteral("t4_credentials_shared") + suffix);
    delete view;
    QTest::qWait(1);
    return ok;
}

// The migration screen over a previous-version list read from a "USERS" file: the list of the vaults
// to migrate (the personal tab, then the professional one), then the instructions shown when a
// keychain item they need is missing.
bool renderMigration(Language language, const QString& suffix, const QDir& folder)
{
    bool ok = true;
    // The folder and the file in it last as long as this object, so it has to outlive both passes
    // of the loop, which read the same file.
    QTemporaryDir files;
    QFile users(QDir(files.path()).filePath(QStringLiteral("USERS")));
    users.open(QIODevice::WriteOnly);
    // Five vaults: 1 and 2 are personal and still to migrate, 3 carries all three migration flags,
    // 4 and 5 are professional. The long address and name of vault 5 test how a tile copes with
    // width.
    users.write(
        R"([{"id": 1, "name": "Home"}, {"id": 2, "name": "Family and friends"},)"
        R"( {"id": 3, "name": "Old", "hasBeenMigrated": true, "hasBeenReMigrated": true,)"
        R"( "hasBeenReReMigrated": true},)"
        R"( {"id": 4, "type": "PRO", "email": "ann@corp.test", "deviceId": "d4",)"
        R"( "serverUrl": "https://pro.corp.test", "config": {"displayName": "Corp"},)"
        R"( "deviceMetadata": {"deviceName": "PC", "osVersion": "Win", "appVersion": "5.2"}},)"
        R"( {"id": 5, "type": "PRO", "email": "ann.martin@research-laboratories.test", "deviceId": "d5",)"
        R"( "serverUrl": "https://pro.lab.test", "config": {"displayName": "Research Laboratories"},)"
        R"( "deviceMetadata": {"deviceName": "PC", "osVersion": "Win", "appVersion": "5.2"}}])");
    // Flushes the text to the disk. The previous-version list opens the file by itself, and could
    // find it incomplete if this one were still holding data back.
    users.close();
    // The same file is read twice. In the first pass the keychain is not checked, which gives the
    // list; in the second it is, and as the lookup below always answers false, every item counts
    // as missing and the instructions appear.
    for (const bool missingItems : {false, true}) {
        auto previous = std::make_shared<VaultListV5>();
        // All sources are replaced: files come from the temporary folder, and the keychain calls
        // neither delete nor look up anything, so a run leaves the user's own keychain alone.
        previous->useSources({.files = LockWrenFiles(LockWrenFiles::fixedDirectory(files.path())),
                              .deleteKeychainItem = [](std::string) -> QCoro::Task<void> { co_return; },
                              .hasKeychainItem = [](std::string) -> QCoro::Task<bool> { co_return false; },
                              .checksKeychainItems = missingItems});
        fireAndForget(previous->fetchVaultList());
        // Gives the list time to be read before the core and the shell are built over it; nothing
        // awaits the fetch itself.
        QTest::qWait(50);
        // The container is given the plain address of this object, so the core is declared before
        // the container and the shell and is destroyed after them.
        LockWrenCore core(nullptr, previous);
        state::ProviderContainer container(
            {vaultServicesProvider.overrideWithValue(VaultServices{.core = &core})});
        AppShell shell(container, language);
        shell.resize(900, 700);
        shell.show();
        go(MigrateFromV5Route{}, shell.context());
        ok &= save(shell, folder,
                   (missingItems ? QStringLiteral("10_migration_instructions")
                                 : QStringLiteral("10_migration_list")) +
                       suffix);
        // The instructions take the place of the list, so the tab and warning pictures below
        // belong to the first pass only.
        if (missingItems) continue;
        // The file holds both kinds of vault, so two tabs are expected. Fewer, or no tab widget,
        // counts as a failed run rather than a picture left out.
        if (auto* tabs = shell.findChild<QTabWidget*>(QStringLiteral("migrationTabs"));
            tabs && tabs->count() > 1) {
            tabs->setCurrentIndex(1);
            ok &= save(shell, folder, QStringLiteral("10_migration_pro_tab") + suffix);
        } else {
            ok = false;
        }
        // What a professional vault's tile asks before migrating the data its server still holds.
        fireAndForget(migrationWarning(shell.context().dialogs()));
        ok &= save(shell, folder, QStringLiteral("10_migration_pro_warning") + suffix);
        shell.closeDialog(shell.topDialog(), std::nullopt);
        QTest::qWait(1);
    }
    return ok;
}
// Declared ahead because renderLanguage() calls these two and their definitions come after it.
bool renderContactScreens(Language language, const QString& suffix, const QDir& folder);
bool renderForgottenPassword(Language language, const QString& suffix, const QDir& folder);

// Makes pictures 1 to 9 itself, then calls the helpers for the groups that need a state of their
// own. Each block builds a new container and shell, so overrides and open dialogs cannot pass from
// one block to the next. A failure is remembered in ok while the remaining pictures are still
// made.
bool renderLanguage(Language language, const QDir& folder)
{
    const QString suffix = language == Language::fr ? QStringLiteral("_fr") : QStringLiteral("_en");
    bool ok = true;
    // The sources hold its address, so it is declared outside the block and outlives the services
    // that use it.
    ManualClock clock;
    {
        state::ProviderContainer container;
        AppShell shell(container, language);
        shell.resize(900, 640);
        shell.show();
        AppVisibility visibility(shell);
        const bool blocking = true;
        ShellServices::Sources sources;
        sources.fetchAppVersions = [blocking]() -> QCoro::Task<AppVersionInformationsDto> {
            // The running version is set to 6.2.1 below. A minimum of 6.2.5 is above it, so the
            // update is compulsory; with 6.0.0 it would not be, and 6.3.0 would merely be a newer
            // version on offer.
            co_return AppVersionInformationsDto{.minimumAllowedAppVersion = blocking ? "6.2.5" : "6.0.0",
                                                .mostRecentVersionByPlatform = {{"linux", "6.3.0"}},
                                                .appVersionCheckIntervalInMinutes = 60};
        };
        sources.fetchEmergencyMessage = []() -> QCoro::Task<EmergencyMessageResponseDto> {
            co_return EmergencyMessageResponseDto{
                .emergencyMessageDto =
                    EmergencyMessageDto{.link = "https://status.lockwren.com",
                                        .fr = "La synchronisation est ralentie ce soir entre 22 h "
                                              "et minuit. Vos données restent disponibles sur cet "
                                              "appareil.",
                                        .en = "Synchronisation is slow tonight between 10 pm and "
                                              "midnight. Your data stay available on this device."},
                .emergencyMessageCheckFrequencyInMinutes = 60};
        };
        // The answers above ask for a new check every 60 minutes, but this clock never calls back,
        // so each check happens at most at the start.
        sources.clock = &clock;
        sources.appVersion = "6.2.1";
        sources.platform = PlatformName::linux;
        ShellServices services(shell, visibility, std::move(sources));
        // Lets the start-up checks answer. The dialog and the banner both come from them, so
        // picture 1 depends on this wait.
        QTest::qWait(50);
        ok &= save(shell, folder, QStringLiteral("1_update_blocking") + suffix);
        while (shell.dialogCount() > 0)
            shell.closeDialog(shell.topDialog(), std::nullopt);
        QTest::qWait(1);
        ok &= save(shell, folder, QStringLiteral("2_banner_open") + suffix);
        // The banner was open in picture 2, so one toggle collapses it. The strip for the failed
        // socket is switched on directly, as no server runs here.
        services.emergencyMessages().toggleEmergencyMessageBanner();
        shell.containerScreen().setSocketServerFailed(true);
        ok &= save(shell, folder, QStringLiteral("3_banner_collapsed_socket_strip") + suffix);
        // The service's own verdict was the compulsory one, so this verdict is written by hand:
        // same running version, 6.3.0 available, and false for compulsory, which gives the dialog
        // that can be put off.
        fireAndForget(
            showAppUpdateDialog(shell.context().dialogs(), AppUpdateVerdict{"6.2.1", "6.3.0", false}, {}));
        ok &= save(shell, folder, QStringLiteral("4_update_later") + suffix);
        while (shell.dialogCount() > 0)
            shell.closeDialog(shell.topDialog(), std::nullopt);
        // Changing the provider is enough to bring up the notice: the shell is not told directly.
        // Dialogs were closed just before, so the notice is alone on the picture.
        preventDataLeakFromScreenshotStateProvider.set(container, false);
        ok &= save(shell, folder, QStringLiteral("5_protection_notice") + suffix);
        QTest::qWait(1);
    }
    // Two passes, Linux then Windows. The hidden settings are unlocked in the Windows pass only,
    // so the first picture shows the page as it normally opens.
    for (bool windows : {false, true}) {
        SettingsSources sources;
        sources.platform = windows ? PlatformName::windows : PlatformName::linux;
        sources.httpsProxyConfig = std::make_shared<Observable<std::string>>("PROXY proxy.example:3128");
        sources.appVersion = "6.2.1";
        const QByteArray pdf = samplePdf();
        // Any address gets the same bytes. They are captured by value, so the download does not
        // depend on the local variable, and no request leaves the machine.
        auto fetch = [pdf](QUrl) -> QCoro::Task<QByteArray> { co_return pdf; };
        state::ProviderContainer container(
            {settingsSourcesProvider.overrideWithValue(sources),
             hiddenSettingsUnlockedProvider.overrideWithValue(windows),
             deviceUuidProvider.overrideWithValue("3f1c9a52-7d0e-4b8e-9c41-2a6f0d5e8b17"),
             showJailbreakWarningProvider.overrideWithValue(true),
             pdfDownloadsProvider.overrideWithValue(std::make_shared<PdfDownloads>(fetch))});
        AppShell shell(container, language);
        shell.resize(900, 700);
        shell.show();
        go(SettingsRoute{}, shell.context());
        ok &= save(
            shell, folder,
            (windows ? QStringLiteral("6_settings_windows_hidden") : QStringLiteral("6_settings_linux")) +
                suffix);
        // The viewer and the integrity warning do not differ between the two passes, so they are
        // drawn once, in the Linux one.
        if (!windows) {
            // Follows the page's own link, found by its object name, so the picture also exercises
            // the way from the settings to the viewer. The pop() below goes back to the settings,
            // which then lie behind the warning.
            shell.findChild<QPushButton*>(QStringLiteral("privacyPolicyLink"))->click();
            ok &= save(shell, folder, QStringLiteral("7_pdf_view") + suffix);
            shell.router().pop();
            QTest::qWait(1);
            // The action given to the warning does nothing. Its inner coroutine captures nothing,
            // so it does not matter that the lambda object it was called on ends with the call.
            fireAndForget(showJailbreakWarningModal(
                shell.context(), [] { return []() -> QCoro::Task<void> { co_return; }(); }));
            ok &= save(shell, folder, QStringLiteral("8_jailbreak_warning") + suffix);
            while (shell.dialogCount() > 0)
                shell.closeDialog(shell.topDialog(), std::nullopt);
            QTest::qWait(1);
        }
    }
    {
        // The download succeeds but brings an HTML page instead of a PDF, which is how the viewer
        // is led to its failure state without a network error.
        state::ProviderContainer container(
            {pdfDownloadsProvider.overrideWithValue(std::make_shared<PdfDownloads>(
                [](QUrl) -> QCoro::Task<QByteArray> { co_return QByteArray("<html>502</html>"); }))});
        AppShell shell(container, language);
        shell.resize(900, 640);
        shell.show();
        go(PDFRoute{QStringLiteral("https://www.lockwren.com/terms-of-service/en/20210621.pdf"),
                    shell.l10n().tos_title()},
           shell.context());
        ok &= save(shell, folder, QStringLiteral("9_pdf_failure") + suffix);
    }
    ok &= renderMigration(language, suffix, folder);
    ok &= renderKeyboardFocus(language, suffix, folder);
    ok &= renderProSetup(language, suffix, folder);
    ok &= renderCredentialsTab(language, suffix, folder);
    ok &= renderContactScreens(language, suffix, folder);
    ok &= renderForgottenPassword(language, suffix, folder);
    return ok;
}

// --- Credential menus, folder picker and selection bar ----------------------------------------------

bool saveMenu(QMenu* menu, const QDir& folder, const QString& name)
{
    // A menu that was not created counts as a failed picture.
    if (!menu) return false;
    QTest::qWait(50);
    const bool ok = save(*menu, folder, name);
    // Closes the menu and turns the event loop so that its end is handled before the next one
    // opens. The pointer is not used after this.
    menu->close();
    QTest::qWait(1);
    return ok;
}

// Both credential menus, a folder menu, the picker over the fixture's folders (one refused), the
// folder creation dialog and the selection bar.
bool renderCredentialMenus(Language language, const QString& suffix, const QDir& folder)
{
    bool ok = true;
    state::ProviderContainer container({isJailbrokenProvider.overrideWithValue(false)});
    AppShell shell(container, language);
    shell.resize(800, 600);
    shell.show();
    // Gives the shell a page before the menus are built: ScreenMenuUi below takes the router's top
    // page, so the navigation has to come first.
    shell.router().go(QStringLiteral("/import"));
    QTest::qWait(1);
    const AppLocalizations& l10n = shell.l10n();
    testing::FixtureVaultContent source(
        testing::makeCredentialFixture({.accounts = 14, .codes = 3, .folders = 7, .maxDepth = 3}));
    // The tree reads the lists, the filter and the search through references, and the picker gets
    // the tree's address. Their order of declaration is therefore also their order of dependence,
    // and the tree goes first at the end.
    CredentialListsState lists(source);
    CredentialFilterState filter;
    CredentialSearchQuery search;
    CredentialTreeState tree(lists, filter, search, l10n.rootFolderName());
    // An id with a slash belongs to a shared vault and is treated as not owned: "sv1/1" and
    // "sv2/0_0" below are refused, a fixture id such as "a1" is accepted.
    const OwnerCheck owner = [](const std::string& id) { return id.find('/') == std::string::npos; };
    CredentialMenuDeps deps;
    // A vault that answers the menus' questions of ownership and nothing else (the gallery runs none).
    auto vault = std::make_shared<bulk_doubles::SilentMenuVault>();
    // The same rule serves the vault and the folder picker, so a menu and the picker it opens
    // agree on who owns what.
    vault->owner = owner;
    deps.vault = vault;
    deps.ui = std::make_shared<ScreenMenuUi>(shell.router().topPage(), shell.context(), false,
                                             FolderPickerSource{&tree, owner});
    deps.selection = std::make_shared<SelectedCredentials>();
    deps.l10n = &l10n;
    // Menus open at screen positions, hence the conversion from a point inside the window.
    const QPoint at = shell.mapToGlobal(QPoint(200, 80));

    // The snapshot is kept in a variable because the element references below point inside it;
    // each is made from the snapshot together with the address of one of its accounts. at() throws
    // on a fixture that is too small instead of reading past its end.
    const auto all = lists.lists();
    ok &= saveMenu(showCredentialActionMenu(&shell, ElementRef(all, &all->internetAccounts.at(0)), at, deps),
                   folder, QStringLiteral("c1_credential_menu") + suffix);
    // Its id has a slash, so the ownership rule says no and the menu is the one of a recipient.
    const auto received =
        std::make_shared<const SecureCodeState>("sv1/1", "Door", "0_0", true, "1234", std::nullopt);
    ok &= saveMenu(showCredentialActionMenu(&shell, received, at, deps), folder,
                   QStringLiteral("c2_shared_credential_menu") + suffix);
    const auto shown = tree.filteredTree();
    const auto& first = all->folders.at(0);
    // The folder menus take the display form of a folder, so one is made here from the fixture's
    // first folder. The `guest` folder below is written from nothing, with an id that the
    // ownership rule refuses.
    const FolderForDisplay own(first.id(), first.name(), first.parentID(), false, 3, {});
    ok &= saveMenu(showFolderMenu(&shell, own, at, deps, *shown), folder,
                   QStringLiteral("c3_folder_menu") + suffix);
    const FolderForDisplay guest("sv2/0_0", "Team", "0_0", true, 0, {});
    ok &= saveMenu(showFolderMenu(&shell, guest, at, deps, *shown), folder,
                   QStringLiteral("c4_shared_folder_menu") + suffix);

    // The last argument lists the folders the picker must refuse, here the first one of the
    // fixture, so the picture shows an entry that cannot be chosen.
    fireAndForget(showFolderPicker(shell.context().dialogs(), {&tree, owner}, true, {first.id()}));
    QTest::qWait(1);
    ok &= save(shell, folder, QStringLiteral("c5_folder_picker") + suffix);
    shell.closeDialog(shell.topDialog(), std::nullopt);
    QTest::qWait(1);
    fireAndForget(showFolderCreationDialog(shell.context().dialogs(), {&tree, owner}, true));
    QTest::qWait(1);
    ok &= save(shell, folder, QStringLiteral("c6_folder_creation") + suffix);
    shell.closeDialog(shell.topDialog(), std::nullopt);
    QTest::qWait(1);

    // The bar shares the selection object with the menus. Both accounts are selected before the
    // bar is built, so it opens on a count of two.
    deps.selection->select(ElementRef(all, &all->internetAccounts.at(0)));
    deps.selection->select(ElementRef(all, &all->internetAccounts.at(1)));
    SelectionAppBar bar({deps.selection, [&tree] { return tree.filteredTree(); }, nullptr, nullptr, &l10n});
    // Shown as a window of its own, at the width of the shell and the height of a bar, and saved
    // alone.
    bar.resize(800, 56);
    bar.show();
    QTest::qWait(1);
    ok &= save(bar, folder, QStringLiteral("c7_selection_bar") + suffix);
    return ok;
}

// The trusted-contact screens: the tab without contacts (both dangers), with contacts (no danger)
// and a row's menu, the contact picker, the invitation and naming screens and the recovery codes.
bool renderContactScreens(Language language, const QString& suffix, const QDir& folder)
{
    bool ok = true;
    // Three contacts for three kinds of row: one whose invitation is still pending, one with all
    // four backups, and one of whom the user holds the data while nothing has been given in
    // return.
    Contact pending{.id = "r1", .name = "Michel", .invitationPending = true};
    Contact all{.id = "r2",
                .name = "Éloïse Dupont-Aignan",
                .hasMyDataBackup = true,
                .iHaveHisDataBackup = true,
                .hasMyMasterPasswordBackup = true,
                .iHaveHisMasterPasswordBackup = true};
    Contact theirs{.id = "r3", .name = "Bob", .iHaveHisDataBackup = true};
    const DateTime expiry = DateTime::fromCivil(2026, 12, 17, 9, 5, 0, 0, true);
    const QString code = QStringLiteral("Xa81kQ2z-7HbT3mWp-c9LdR4vE");
    // The contact list is fixed when a container is made, so each case has its own container and
    // shell. The empty case stops after its first picture.
    for (const bool withContacts : {false, true}) {
        state::ProviderContainer container(
            {contactListProvider.overrideWithValue(withContacts ? std::vector<Contact>{pending, all, theirs}
                                                                : std::vector<Contact>{}),
             passwordEnabledProvider.overrideWithValue(true),
             currentVaultNameProvider.overrideWithValue(QStringLiteral("Home"))});
        AppShell shell(container, language);
        shell.resize(900, 640);
        shell.show();
        // The view has no parent and is saved as its own window; the shell lends it only the
        // context. The contact picker below is a dialog of the shell, so that picture is taken of
        // the shell instead.
        ContactListView view(shell.context());
        view.resize(900, 640);
        view.show();
        ok &= save(view, folder,
                   (withContacts ? QStringLiteral("n2_contacts_list") : QStringLiteral("n1_contacts_empty")) +
                       suffix);
        if (!withContacts) continue;
        if (QMenu* menu = view.openMenu(QStringLiteral("r2"))) {
            ok &= save(*menu, folder, QStringLiteral("n3_contact_menu") + suffix);
            menu->close();
        }
        fireAndForget(showTrustedContactPicker(shell.context(), {pending, all, theirs}));
        ok &= save(shell, folder, QStringLiteral("n4_contact_picker") + suffix);
        while (shell.dialogCount() > 0)
            shell.closeDialog(shell.topDialog(), std::nullopt);
        QTest::qWait(1);
        // The naming page is opened for the relationship "r9", and the invitation kept here
        // carries the same id. It has to be in place before that page is built.
        container.read(pendingContactInvitationProvider)
            ->keep(TrustedContactData{.secretKey = "k", .name = "Michel", .contactRelationshipID = "r9"});
        // Holds functions rather than pages: each page is built when its turn comes in the loop
        // below, and the previous one is gone by then. They capture by reference, so the table
        // must not outlive this pass and its shell.
        const std::pair<QString, std::function<QWidget*()>> pages[] = {
            {QStringLiteral("n5_new_contact"),
             [&] { return buildPage(ContactCreationRoute{}, shell.context()); }},
            {QStringLiteral("n6_invitation"),
             [&] {
                 return buildPage(ContactInvitationRoute{code, QStringLiteral("Michel"),
                                                         QStringLiteral("Home & Co"), expiry},
                                  shell.context());
             }},
            {QStringLiteral("n7_scan"), [&] { return buildPage(NewContactScanRoute{}, shell.context()); }},
            {QStringLiteral("n8_set_name"),
             [&] { return buildPage(NewContactSetNameRoute{QStringLiteral("r9")}, shell.context()); }},
            {QStringLiteral("n9_data_code"),
             [&] {
                 return buildPage(ContactBackupToRestoreRoute{code, QStringLiteral("Bob"), expiry},
                                  shell.context());
             }},
            {QStringLiteral("n10_password_code"),
             [&] {
                 return buildPage(ContactMasterPasswordToRestoreRoute{code, QStringLiteral("Bob"), expiry},
                                  shell.context());
             }},
        };
        for (const auto& [name, build] : pages) {
            // Built without a parent, so this pointer owns the page and deletes it at the end of
            // the turn, while the shell whose context it uses is still there.
            std::unique_ptr<QWidget> page(build());
            page->resize(900, 760);
            page->show();
            ok &= save(*page, folder, name + suffix);
        }
    }
    return ok;
}

// The CSV import screen, the instructions of a source with an address to copy, and the scanner page
// over a camera picture holding two codes.
bool renderImportAndScanner(Language language, const QString& suffix, const QDir& folder)
{
    bool ok = true;
    // A camera under the test's control, used both by the container and by the scanner's
    // controller below, so no device is opened.
    auto camera = std::make_shared<lockwren::testing::FakeCameraFrames>();
    state::ProviderContainer container(
        {cameraFramesProvider.overrideWithValue(std::static_pointer_cast<CameraFrames>(camera))});
    AppShell shell(container, language);
    shell.resize(900, 760);
    shell.show();
    // The page is pushed over the current one. push() gives back a task tied to that page, which
    // nothing here waits for.
    fireAndForget(push(ImportCredentialsRoute{}, shell.context()));
    QTest::qWait(1);
    ok &= save(shell, folder, QStringLiteral("i1_import") + suffix);
    if (auto* screen = qobject_cast<ImportCredentialsScreen*>(shell.router().topPage())) {
        // The list of sources is taller than the window, so the area is scrolled to its end for
        // the second picture.
        screen->scrollArea()->verticalScrollBar()->setValue(
            screen->scrollArea()->verticalScrollBar()->maximum());
        ok &= save(shell, folder, QStringLiteral("i2_import_sources") + suffix);
        fireAndForget(screen->showInstructions(PasswordManager::firefox));
        QTest::qWait(1);
        ok &= save(shell, folder, QStringLiteral("i3_import_instructions") + suffix);
        while (shell.dialogCount() > 0)
            shell.closeDialog(shell.topDialog(), std::nullopt);
        QTest::qWait(1);
    }

    // A camera picture: two codes side by side on a grey desk.
    QImage picture(1280, 960, QImage::Format_RGB32);
    // A new QImage holds undefined pixels, so it is filled before anything is drawn on it.
    picture.fill(QColor(0x70, 0x70, 0x70));
    {
        // The inner block ends the painter before the picture is passed on; an image should not be
        // read while it is still being painted.
        QPainter painter(&picture);
        const QString texts[] = {QStringLiteral("lockwren://device-protocol?code=ABCDEFGH-12345678-ABCDEFGH"),
                                 QStringLiteral("https://example.org")};
        // Places both codes evenly: the first covers 260 to 580 and the second, 440 further on,
        // 700 to 1020, which leaves 260 on each side of the 1280 pixels. In height they cover 320
        // to 640 out of 960, centred as well.
        int x = 260;
        for (const QString& text : texts) {
            // The code widget is never shown: grab() draws it off screen at the size just given,
            // and the result is copied into the picture.
            QrCodeView code(text, 320);
            code.resize(320, 320);
            painter.drawImage(x, 320, code.grab().toImage());
            x += 440;
        }
    }
    // The scanner keeps its address, so the controller is declared first and destroyed last.
    QrScanController controller(camera);
    QRCodeScanner scanner(shell.context(), &controller, [](const ScannedCode&) { return false; });
    scanner.resize(900, 760);
    scanner.show();
    // The picture as the camera hands it to the page, without a reading of it.
    Q_EMIT controller.frameShown(picture);
    QTest::qWait(1);
    ok &= save(scanner, folder, QStringLiteral("q1_scanner") + suffix);
    // Hands the page two readings at once, by a direct call, to reach the state in which it cannot
    // pick one code by itself. The drawn picture is not decoded for this, so the texts need not
    // match it.
    scanner.onCodes({QStringLiteral("a"), QStringLiteral("b")});
    QTest::qWait(1);
    ok &= save(scanner, folder, QStringLiteral("q2_scanner_several_codes") + suffix);
    return ok;
}

// The forgotten-password block of the master-password screen (no confirmed contact, nobody holding
// the backup, one holder and a contact without it), and the recovery screen with a code refused by
// the form.
bool renderForgottenPassword(Language language, const QString& suffix, const QDir& folder)
{
    bool ok = true;
    const Contact pending{.id = "r1", .name = "Michel", .invitationPending = true};
    const Contact holder{.id = "r2", .name = "Éloïse Dupont-Aignan", .hasMyMasterPasswordBackup = true};
    const Contact other{.id = "r3", .name = "Bob"};
    // Each case adds one contact to the one before. With `pending` alone no contact is confirmed;
    // `other` is confirmed but holds no backup; `holder` has the backup of the master password,
    // which makes the recovery available.
    const std::pair<QString, std::vector<Contact>> blocks[] = {
        {QStringLiteral("f1_forgotten_password_no_contact"), {pending}},
        {QStringLiteral("f2_forgotten_password_not_activated"), {pending, other}},
        {QStringLiteral("f3_forgotten_password_activated"), {pending, holder, other}},
    };
    for (const auto& [name, contacts] : blocks) {
        state::ProviderContainer container({contactListProvider.overrideWithValue(contacts)});
        // This shell is never shown. It is there for the context that the block needs, while the
        // block itself sits in a plain widget.
        AppShell shell(container, language);
        QWidget page;
        setPageLook(&page, PageFrame::Look::vault);
        // Lets the plain widget paint the background that the style sheet gives to the vault look.
        page.setAttribute(Qt::WA_StyledBackground);
        auto* column = new QVBoxLayout(&page);
        column->setContentsMargins(16, 16, 16, 16);
        column->addWidget(new PersonalForgottenPassword(shell.context(), &page));
        // The stretch takes up the spare height, so the block stays at the top at its natural
        // size.
        column->addStretch(1);
        page.resize(520, 360);
        page.show();
        ok &= save(page, folder, name + suffix);
    }
    state::ProviderContainer container({isJailbrokenProvider.overrideWithValue(false)});
    AppShell shell(container, language);
    shell.resize(900, 640);
    shell.show();
    go(ForgottenPasswordRoute{0}, shell.context());
    ok &= save(shell, folder, QStringLiteral("f4_forgotten_password_screen") + suffix);
    auto* field = shell.router().topPage()->findChild<QLineEdit*>(QStringLiteral("codeField"));
    // A code in a format the form refuses. Return submits it, and the error comes from the form's
    // own check, so no contact or server is needed.
    field->setText(QStringLiteral("ABCDEFGH-12345678"));
    QTest::keyClick(field, Qt::Key_Return);
    ok &= save(shell, folder, QStringLiteral("f5_forgotten_password_wrong_format") + suffix);
    return ok;
}

// The payments tab of a personal vault with two cards and two IBANs, a card's tile open and then an
// IBAN's, and the card and IBAN forms.
bool renderPayments(Language language, const QString& suffix, const QDir& folder)
{
    bool ok = true;
    // The first card and the first IBAN have every field used here filled in, the second ones only
    // what identifies them, so the lists are drawn with both full and sparse entries.
    const std::vector<CreditCard> cards = {CreditCard{.id = "c1",
                                                      .cardTitle = "Visa",
                                                      .cardNumber = "4111111111111111",
                                                      .nameOnCard = "M DOE JOHN",
                                                      .expiryDate = QDate(2026, 12, 1),
                                                      .cvv = "123",
                                                      .postalCode = "75001"},
                                           CreditCard{.id = "c2",
                                                      .cardTitle = "Amex",
                                                      .cardNumber = "378282246310005",
                                                      .expiryDate = QDate(2027, 3, 1)}};
    const std::vector<Iban> ibans = {
        Iban{.id = "i1",
             .ibanTitle = "Compte courant",
             .ibanNumber = "FR7630006000011234567890189",
             .bic = "BNPAFRPP",
             .holderName = "M DOE JOHN"},
        Iban{.id = "i2", .ibanTitle = "Savings", .ibanNumber = "DE89370400440532013000"}};
    state::ProviderContainer container(
        {creditCardListProvider.overrideWithValue(cards), ibanListProvider.overrideWithValue(ibans)});
    AppShell shell(container, language);
    shell.resize(520, 760);
    shell.show();
    // The factory returns a general widget pointer. The cast is not checked at run time, so it has
    // to be changed along with the type that makePaymentsTab() creates.
    auto* view = static_cast<PaymentsView*>(makePaymentsTab(shell.context()));
    // setParent() hides a widget, so the show() below is needed even for one that was visible
    // before.
    view->setParent(&shell);
    view->setGeometry(shell.rect());
    view->setAutoFillBackground(true);
    view->show();
    view->raise();
    // Opens the tile through the list's signal, with the card's id instead of a click. Tapping
    // "i1" further down moves on to the IBAN's tile.
    Q_EMIT view->list()->headerTapped(QStringLiteral("c1"));
    view->list()->setFocus();
    view->list()->setCurrentIndex(view->list()->model()->index(0, 0));
    QTest::qWait(1);
    ok &= save(shell, folder, QStringLiteral("y1_payments_card_tile") + suffix);
    Q_EMIT view->list()->headerTapped(QStringLiteral("i1"));
    QTest::qWait(1);
    ok &= save(shell, folder, QStringLiteral("y2_payments_iban_tile") + suffix);
    // Removes the tab before the forms are built; they are separate windows and use only the
    // shell's context.
    delete view;
    const std::pair<QString, std::function<QWidget*()>> pages[] = {
        {QStringLiteral("y3_card_form"),
         [&] { return buildPage(CreditCardCreationRoute{}, shell.context()); }},
        {QStringLiteral("y4_iban_edition"),
         [&] { return buildPage(IbanEditionRoute{QStringLiteral("i1")}, shell.context()); }},
    };
    // As with the contact pages, each form is built in its turn and owned by the loop. The edition
    // form finds its IBAN by the id "i1" in the list given to the container above.
    for (const auto& [name, build] : pages) {
        std::unique_ptr<QWidget> page(build());
        page->resize(520, 760);
        page->show();
        ok &= save(*page, folder, name + suffix);
    }
    QTest::qWait(1);
    return ok;
}

// The secure code screens over a vault that answers nothing (the gallery saves nothing): the new
// code with its folder field, the edition of a code with a note, the note added from "Add a field"
// with the name's error shown; then an open secure code in the credentials tab.
class GallerySecureCodeVault final : public SecureCodeVault {
public:
    // Shares the lists with the caller instead of copying them, so an entry added by the caller is
    // seen by every content source made afterwards.
    explicit GallerySecureCodeVault(CredentialListsPtr lists) : lists_(std::move(lists)) {}
    QCoro::Task<void> create(std::string, std::string, std::string, std::string,
                             KeptCreation::Recorder) override
    {
        co_return;
    }
    QCoro::Task<void> sendQueuedCreation(std::string) override { co_return; }
    QCoro::Task<void> remove(std::string) override { co_return; }
    QCoro::Task<void> editName(std::string, std::string) override { co_return; }
    QCoro::Task<void> editCode(std::string, std::string) override { co_return; }
    QCoro::Task<void> editNote(std::string, std::optional<std::string>) override { co_return; }
    void launchFullSynchro() override {}
    // Every code counts as the user's own, so the screens open with their editing controls rather
    // than as a recipient would see them.
    bool amIOwner(const std::string&) const override { return true; }
    // Returns a new source on each call; all of them read the same lists, and the caller owns the
    // one it gets.
    std::unique_ptr<VaultContentSource> contentSource() const override
    {
        return std::make_unique<testing::FixtureVaultContent>(lists_);
    }

private:
    CredentialListsPtr lists_;
};

bool renderSecureCode(Language language, const QString& suffix, const QDir& folder)
{
    bool ok = true;
    state::ProviderContainer container({isJailbrokenProvider.overrideWithValue(false)});
    AppShell shell(container, language);
    shell.resize(800, 600);
    shell.show();
    // The fixture is copied so that an entry can be added to it. "code-1" is the one the edition
    // screen and the open tile below look up, so the three places must use the same id.
    auto lists = std::make_shared<CredentialLists>(
        *testing::makeCredentialFixture({.accounts = 3, .codes = 1, .folders = 2, .maxDepth = 1}));
    lists->secureCodes.emplace_back("code-1", "Garage", "0_0", false, "4821",
                                    std::string("The side door opens with the same code."));
    auto vault = std::make_shared<GallerySecureCodeVault>(lists);
    // Takes over the page: it is deleted when the call returns, so the caller must not use the
    // pointer again. A page can be prepared before it is passed in, as the third one is.
    const auto show = [&](QWidget* page, const QString& name) {
        std::unique_ptr<QWidget> owned(page);
        page->resize(800, 600);
        page->show();
        QTest::qWait(1);
        ok &= save(*page, folder, name + suffix);
    };
    show(new SecureCodeCreationScreen(shell.context(), vault), QStringLiteral("s1_secure_code_new"));
    show(new SecureCodeEditionScreen(shell.context(), vault, "code-1"),
         QStringLiteral("s2_secure_code_edition"));
    {
        auto* page = new SecureCodeCreationScreen(shell.context(), vault);
        // Triggers the first entry of the menu, which is the note. If another entry were put
        // before it, the picture would show a different field.
        page->form()->addFieldButton()->menu()->actions().at(0)->trigger();
        page->form()->codeField()->setText(QStringLiteral("1234"));
        // The name is left empty while the code is filled in, so submitting stops at the name's
        // error and nothing is sent to the vault.
        page->form()->submit();
        show(page, QStringLiteral("s3_secure_code_note_and_error"));
    }

    // A second source over the same lists as the vault, so the tab contains the same "code-1" that
    // was edited above.
    testing::FixtureVaultContent source(lists);
    auto* view = showCredentialsTab(shell, source);
    Q_EMIT view->list()->rowTapped(QStringLiteral("code-1"));
    QTest::qWait(1);
    ok &= save(shell, folder, QStringLiteral("s4_secure_code_tile") + suffix);
    delete view;
    QTest::qWait(1);
    return ok;
}

// The internet account editors: the form (a new account with suggestions, a weak password under
// the keyboard, two addresses and a note), the generator sheet, an unfolded account's content and
// its password history.
bool renderAccountEditors(Language language, const QString& suffix, const QDir& folder)
{
    bool ok = true;
    // The generator draws from the cryptography's random source.
    fireAndForget(LockWrenCryptographyV2::init());
    // The initialisation runs as a task, so its end is waited for here with the event loop
    // turning. If it does not come in time, the run is marked as failed but the pictures go on.
    ok &= QTest::qWaitFor([] { return LockWrenCryptographyV2::isInitialized(); });
    state::ProviderContainer container;
    AppShell shell(container, language);
    shell.resize(520, 760);
    shell.show();
    // The reference is to the texts that the context points to, not to the temporary context, so
    // it stays valid after this statement for as long as those texts exist.
    const AppLocalizations& l10n = *shell.context().l10n;
    {
        // The form receives everything it offers through these inputs and asks no vault, which is
        // why it can be drawn in a bare page frame.
        InternetAccountFormInputs inputs;
        inputs.websiteSuggestions = true;
        inputs.folderField = true;
        inputs.rootFolderName = l10n.rootFolderName();
        inputs.loginCandidates = {QStringLiteral("ann@mail.example"), QStringLiteral("ann@work.example")};
        PageFrame page(QStringLiteral("InternetAccountCreationScreen"), PageFrame::Look::vault);
        page.setBackControl(l10n.back(), QStringLiteral("accountBackButton"));
        page.setTitle(l10n.account_new(), QStringLiteral("accountTitle"));
        auto* form = new InternetAccountForm(l10n, inputs, page.content());
        page.column()->addWidget(form);
        // The button belongs to the form but is placed in the frame's own layout, outside the
        // column that holds the fields.
        page.frameLayout()->addWidget(form->saveButton());
        // The sites are given before the name is typed, so there is something to suggest from.
        // "Web" occurs in "Webmail" and "Web shop" but not in "Bank"; in the same way "ann" begins
        // both login candidates.
        form->setWebsites(std::vector<WebsiteConfig>{{"Webmail", "https://webmail.example"},
                                                     {"Web shop", "https://shop.example"},
                                                     {"Bank", "https://bank.example"}});
        form->nameField()->setText(QStringLiteral("Web"));
        form->loginField()->setText(QStringLiteral("ann"));
        form->addAddressField(QStringLiteral("https://webmail.example/login"));
        form->revealNote();
        page.resize(520, 1000);
        page.show();
        page.activateWindow();
        // The password field must really have the focus for this picture, and Qt grants it only in
        // an active window. Unlike in renderKeyboardFocus(), a failure here is recorded and the
        // picture is still taken.
        ok &= QTest::qWaitForWindowActive(&page);
        form->passwordField()->setFocus();
        form->passwordField()->setText(QStringLiteral("password1"));
        ok &= save(page, folder, QStringLiteral("i1_account_form") + suffix);
    }
    {
        // Both callbacks do nothing, as no form is there to receive the password. The card has no
        // parent, so the pointer owns it.
        std::unique_ptr<QWidget> card(makePasswordGeneratorCard(
            l10n, [](QString) {}, [] {}));
        // The width is fixed and the height follows from the content, so the picture has no empty
        // band below the card.
        card->resize(420, card->sizeHint().height());
        card->show();
        ok &= save(*card, folder, QStringLiteral("i2_password_generator") + suffix);
    }
    {
        // The password, its weak rating and the note on two lines are chosen to show the tile's
        // advice and its handling of line breaks. The id "1_1" is repeated in the history entries
        // below.
        const InternetAccountState account(
            "1_1", "Webmail", "0_0", false, {"https://webmail.example/login", "https://mail.example"},
            "ann@mail.example", "password1", std::string("Recovery questions\nin the safe"), std::nullopt,
            Strength::weak);
        InternetAccountTileContent tile(shell.context(), account, nullptr);
        tile.resize(520, tile.sizeHint().height());
        tile.setAutoFillBackground(true);
        tile.show();
        ok &= save(tile, folder, QStringLiteral("i3_account_tile") + suffix);
        // The later entry has the password the account uses now, the earlier one a different
        // password, so the page shows both a current and a replaced one. The dates are fixed, so
        // they do not change from run to run.
        const std::vector<PasswordHistoryEntry> entries{
            PasswordHistoryEntry("1_1", "first-Pass", DateTime::fromCivil(2026, 3, 14, 9, 5)),
            PasswordHistoryEntry("1_1", "password1", DateTime::fromCivil(2026, 11, 2, 18, 40))};
        std::unique_ptr<QWidget> history(makePasswordHistoryPage(
            shell.context(), entries, [](QString) {}, [](const QString&, const QString&, bool) {}));
        history->resize(520, 400);
        history->show();
        ok &= save(*history, folder, QStringLiteral("i4_password_history") + suffix);
        // A shared account seen by a recipient who may not change it: no restore.
        std::unique_ptr<QWidget> readOnly(makePasswordHistoryPage(
            shell.context(), entries, nullptr, [](const QString&, const QString&, bool) {}));
        readOnly->resize(520, 400);
        readOnly->show();
        ok &= save(*readOnly, folder, QStringLiteral("i4_password_history_recipient") + suffix);
    }
    return ok;
}

// The autofill account list's tab: an open account shows its login, the advice on its password and
// the fill button (the answer goes nowhere here).
bool renderAutofillList(Language language, const QString& suffix, const QDir& folder)
{
    state::ProviderContainer container;
    AppShell shell(container, language);
    shell.resize(520, 760);
    shell.show();
    // A copy of the fixture with one known account added: its id "shop" is the one tapped below,
    // and its weak password gives the tile something to advise on.
    auto lists = std::make_shared<CredentialLists>(
        *lockwren::testing::makeCredentialFixture({.accounts = 8, .codes = 1, .folders = 2, .maxDepth = 1}));
    lists->internetAccounts.push_back(
        InternetAccountState("shop", "Web shop", "0_0", false, {"https://shop.example"}, "ann@shop.example",
                             "password1", std::nullopt, std::nullopt, Strength::weak));
    lockwren::testing::FixtureVaultContent source(lockwren::testing::withStrengths(lists));
    CredentialsTabSetup setup;
    setup.source = &source;
    setup.rating = [](const InternetAccountState& account, int) {
        return account.strength().value_or(Strength::unknown);
    };
    setup.forAutofill = true;
    // Replaces the usual tile content. The context is captured by value, because the function is
    // kept by the view and called later, whenever a tile opens.
    setup.tileContent = [context = shell.context()](const CredentialElementState& element, QWidget* parent) {
        // Only internet accounts get the autofill content; for another element, such as the
        // fixture's secure code, the answer is null. Both returns are cast to the same pointer
        // type because a lambda without a declared return type needs them to agree.
        const auto* account = dynamic_cast<const InternetAccountState*>(&element);
        if (!account) return static_cast<QWidget*>(nullptr);
        // An answer that takes the three texts and reports false, so the fill button has something
        // to call and nothing is filled in.
        AutofillAnswer nowhere = [](std::string, std::string, std::string) -> QCoro::Task<bool> {
            co_return false;
        };
        return static_cast<QWidget*>(new AutofillAccountTileContent(context, *account, nowhere, parent));
    };
    auto* view = new CredentialsView(shell.context(), std::move(setup), &shell);
    view->setGeometry(shell.rect());
    view->setAutoFillBackground(true);
    view->show();
    view->raise();
    // The tile content is made in response to this tap, so the function above has to be in the
    // set-up before the view is built.
    Q_EMIT view->list()->rowTapped(QStringLiteral("shop"));
    QTest::qWait(1);
    const bool ok = save(shell, folder, QStringLiteral("i5_autofill_account_list") + suffix);
    delete view;
    QTest::qWait(1);
    return ok;
}
// The connector account screens over a vault that answers nothing: the creation form a partner's
// link opens in a professional vault (its address filled in), the same form with the required
// field emptied and sent, the edition of an account with two e-mail fields and a note, the form in a
// narrow window (its suggestion rows scroll), and an open connector account in the credentials tab.
bool renderConnector(Language language, const QString& suffix, const QDir& folder)
{
    bool ok = true;
    // The e-mail address of this vault is what the creation form proposes, which is why a complete
    // professional description is put in the container and not only a name.
    const VaultPublicDescription pro =
        ProVaultPublicDescription(1, "d", "ann.doe@corp.example", ProVaultConfig("Corp"),
                                  "https://pro.corp.example", {"PC", "Linux", "6"});
    state::ProviderContainer container({isJailbrokenProvider.overrideWithValue(false),
                                        currentVaultNameProvider.overrideWithValue(QStringLiteral("Corp")),
                                        currentVaultDTOProvider.overrideWithValue(pro)});
    AppShell shell(container, language);
    shell.resize(520, 760);
    shell.show();
    auto lists = std::make_shared<CredentialLists>(
        *testing::makeCredentialFixture({.accounts = 2, .codes = 0, .folders = 1, .maxDepth = 1}));
    // Two fields share the type "email" and differ by their key, so the edition shows how they are
    // told apart. An e-mail value is an object with an address, while the first name is a plain
    // text.
    lists->connectorAccounts.emplace_back(
        "conn-1", "shop.partner.example", "0_0", false, "https://shop.partner.example/connector", "user-42",
        "generated", std::string("Opened from the partner's page."),
        std::vector<Json>{
            Json{{"type", "email"}, {"key", "E-mail"}, {"value", {{"address", "ann@home.example"}}}},
            Json{{"type", "firstname"}, {"key", "First name"}, {"value", "Ann"}},
            Json{{"type", "email"},
                 {"key", "Billing e-mail"},
                 {"value", {{"address", "billing@home.example"}}}}});
    auto vault = std::make_shared<testing::ListedConnectorVault>(lists);
    // What the partner's link asks for, in the order of the form: the e-mail address comes first
    // and so becomes connectorField_0, the field emptied below.
    const std::vector<ButtonFieldDeclaration> fields{
        {RequestableField::email, "E-mail", true},
        {RequestableField::firstname, "First name", false},
        {RequestableField::dateOfBirth, "Date of birth", std::nullopt},
        {RequestableField::newsletterConsent, "newsletter", std::nullopt}};
    // The same arrangement as for the secure codes: the page is owned here and deleted once its
    // picture is saved.
    const auto show = [&](QWidget* page, const QString& name) {
        std::unique_ptr<QWidget> owned(page);
        page->resize(520, 760);
        page->show();
        QTest::qWait(1);
        ok &= save(*page, folder, name + suffix);
    };
    const QString url = QStringLiteral("https://shop.partner.example/connector");
    show(new CreateConnectorAccountScreen(shell.context(), vault, url, QStringLiteral("b1"), fields),
         QStringLiteral("x1_connector_create"));
    {
        auto* page =
            new CreateConnectorAccountScreen(shell.context(), vault, url, QStringLiteral("b1"), fields);
        // The address was filled in by the form itself, so it is cleared before submitting. The
        // error is already set when show() displays the page.
        page->findChild<QLineEdit*>(QStringLiteral("connectorField_0"))->clear();
        page->submit();
        show(page, QStringLiteral("x2_connector_create_required"));
    }
    show(new EditConnectorAccountScreen(shell.context(), vault, "conn-1"),
         QStringLiteral("x3_connector_edition"));
    {
        // Narrow: the login suggestions overflow their row, whose scroll bar goes below the buttons.
        std::unique_ptr<QWidget> page(
            new CreateConnectorAccountScreen(shell.context(), vault, url, QStringLiteral("b1"), fields));
        // The common helper always uses a width of 520, so this page is sized and saved by hand at
        // 360.
        page->resize(360, 760);
        page->show();
        QTest::qWait(1);
        ok &= save(*page, folder, QStringLiteral("x5_connector_suggestions_narrow") + suffix);
    }

    testing::FixtureVaultContent source(lists);
    CredentialsTabSetup setup;
    setup.source = &source;
    const ScreenContext context = shell.context();
    // The connector's own function decides what an element's tile contains. The context is copied
    // into the lambda, which the view keeps after this statement.
    setup.tileContent = [context](const CredentialElementState& element, QWidget* parent) {
        return connectorAccountTileContent(context, element, parent);
    };
    auto* view = new CredentialsView(shell.context(), std::move(setup), &shell);
    view->setGeometry(shell.rect());
    view->setAutoFillBackground(true);
    view->show();
    view->raise();
    Q_EMIT view->list()->rowTapped(QStringLiteral("conn-1"));
    QTest::qWait(1);
    ok &= save(shell, folder, QStringLiteral("x4_connector_tile") + suffix);
    // Deleted here for the reason given by the order of declaration: `source` goes before the
    // shell, and the view must not outlast it.
    delete view;
    QTest::qWait(1);
    return ok;
}
} // namespace

// Runs the groups one after the other in a single process. The exit code is 2 without a folder
// argument, 1 if any picture or check failed, and 0 otherwise.
int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    // Applied once, before any window is made, so that all the groups share the same look.
    theme::applyTheme(app);
    if (argc < 2) {
        std::fprintf(stderr, "usage: shell_gallery <output folder>\n");
        return 2;
    }
    QDir folder(QString::fromLocal8Bit(argv[1]));
    // The path "." is relative to the folder itself, so this creates the folder with its missing
    // parents. If that fails, the pictures cannot be written and the exit code becomes 1.
    folder.mkpath(QStringLiteral("."));
    bool ok = renderLanguage(Language::en, folder);
    // &= always evaluates its right side, so one failed picture does not keep the later groups or
    // the other language from being drawn.
    ok &= renderLanguage(Language::fr, folder);
    // These groups take the suffix from the caller, so each language must be paired here with its
    // own; a wrong pair would overwrite the other language's pictures.
    ok &= renderCredentialMenus(Language::en, QStringLiteral("_en"), folder);
    ok &= renderCredentialMenus(Language::fr, QStringLiteral("_fr"), folder);
    ok &= renderImportAndScanner(Language::en, QStringLiteral("_en"), folder);
    ok &= renderImportAndScanner(Language::fr, QStringLiteral("_fr"), folder);
    ok &= renderPayments(Language::en, QStringLiteral("_en"), folder);
    ok &= renderPayments(Language::fr, QStringLiteral("_fr"), folder);
    ok &= renderSecureCode(Language::en, QStringLiteral("_en"), folder);
    ok &= renderSecureCode(Language::fr, QStringLiteral("_fr"), folder);
    ok &= renderAccountEditors(Language::en, QStringLiteral("_en"), folder);
    ok &= renderAccountEditors(Language::fr, QStringLiteral("_fr"), folder);
    ok &= renderAutofillList(Language::en, QStringLiteral("_en"), folder);
    ok &= renderAutofillList(Language::fr, QStringLiteral("_fr"), folder);
    ok &= renderConnector(Language::en, QStringLiteral("_en"), folder);
    ok &= renderConnector(Language::fr, QStringLiteral("_fr"), folder);
    return ok ? 0 : 1;
}
