// A personal vault brought to this device from another one: pairing with a code made on device A,
// and recovery through a trusted contact's code, driven by keyboard on device B's screens, both
// devices on one fake personal server.
#include "app/app_shell.h"
#include "app/components/lockwren_notifications.h"
#include "app/features/vault/current_vault.h"
#include "app/features/vault/vault_screen.h"
#include "app/features/vault_list/join_vault_screens.h"
#include "app/features/vault_list/transfer_code_form.h"
#include "app/l10n/exception_messages.h"
#include "app/routing/app_router.h"
#include "app/startup/start_providers.h"
#include "app/theme/theme.h"
#include "core/errors/initialize_error_reporter.h"
#include "core/exceptions/core_exceptions.h"
#include "core/features/perso_vault/perso_vault_auth.h"
#include "core/features/physical_data_transfer/pairing_methods.h"
#include "core/features/trusted_contacts/contact_backup_methods.h"
#include "core/features/vault_list/lockwren_core.h"
#include "core/sync/sync_state.h"
#include "core/utils/http/proxied_request.h"
#include "platform/runtime/service_locator.h"
#include "tests/app/qstring_print.h"
#include "tests/app/support/shell_harness.h"
#include "tests/core/features/trusted_contacts/contact_support.h"
#include "tests/core/features/vault_list/vault_list_support.h"
#include "tests/support/event_loop.h"
#include "tests/support/fake_personal_server.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace lockwren::testing::vault_joining_test {
namespace {

using namespace std::chrono_literals;
using app::AppShell;
using app::CurrentVault;
using app::NotificationType;
using app::VaultServices;

// Tests count requests on this route to tell whether a transfer code has been read: 0 means it is
// still unspent by the app, 1 means it was read once.
const char* const kCheckRoute = "/api/getEncryptedDataForOneTimeSync";

// Drops the listener it is given, so no change of connectivity reaches the core and a test cannot
// be disturbed by the network state of the machine it runs on.
class StillConnectivity : public ConnectivitySource {
public:
    void listen(Listener) override {}
};

// Null when no widget holds the keyboard, so callers test it before reading the object name.
QWidget* focused()
{
    return QApplication::focusWidget();
}

// Device B, the application under test, with device A and a trusted contact on the same server.
class JoiningScreens : public ::testing::TestWithParam<Language> {
protected:
    // The core is initialised before the container wraps a pointer to it, and the shell starts
    // last on that container. A fatal failure here keeps the test body from running, so tests may
    // use `shell` without checking it.
    void SetUp() override
    {
        runTask(core.initialize(
            {.persistence = installation.persistence, .personalServerOrigin = server.origin()}));
        // No biometry on this desktop: the source refuses, so the flows fall back to the dialogs.
        container =
            shellContainer(VaultServices{.core = &core, .biometry = std::make_shared<ScriptedBiometry>()});
        ASSERT_TRUE(harness.start(*container, GetParam()));
        shell = &harness.shell();
        ASSERT_TRUE(waitForPage("VaultListScreen"));
    }
    // Takes things down in the reverse of the order SetUp built them: the shell first, since it
    // runs on the container, then the container, which holds a raw pointer to the core, and the
    // core is settled last.
    void TearDown() override
    {
        harness.stop();
        container.reset();
        settleAfterShell(core);
    }

    bool french() const { return GetParam() == Language::fr; }
    QString page() const { return harness.page(); }
    bool waitForPage(const char* name) { return harness.waitForPage(name); }
    bool waitForDialog(const char* name) { return harness.waitForDialog(name); }
    bool idle() { return harness.idle(*container); }
    template <typename T> T* find(const char* name) const { return harness.find<T>(name); }
    template <typename T> T* inDialog(const char* name) const { return harness.inDialog<T>(name); }
    // Looks at the focus before each Tab, so a widget that already has the keyboard gets no key at
    // all. The limit of 60 ends the walk when the name is not in the tab chain, and the failure
    // then names the widget that was sought.
    bool tabTo(const QString& name)
    {
        for (int i = 0; i < 60; ++i) {
            if (focused() && focused()->objectName() == name) return true;
            press(Qt::Key_Tab);
        }
        ADD_FAILURE() << "no focus on " << name.toStdString();
        return false;
    }
    // Keys go to the focused widget as a person's would; with no focus they go to the shell, so a
    // key such as the first Tab still has a receiver.
    void press(Qt::Key key) { QTest::keyClick(focused() ? focused() : shell, key); }
    // One key per turn of the event loop.
    void type(const QString& text)
    {
        // The focus is read again for every character because handling the previous one may have
        // moved it. Some widget must hold the keyboard here, which is why callers use tabTo or
        // wait for the focus first.
        for (const QChar c : text) {
            QTest::keyClicks(focused(), QString(c));
            QCoreApplication::processEvents();
        }
    }
    // The one toast shown, of that kind.
    std::optional<QString> toast(NotificationType type) const
    {
        // Gives nothing when no toast is shown, when two or more are, or when the single one is of
        // another kind; a test that expects one message therefore also notices an extra one.
        const auto shown = shell->notifications().shownToasts();
        if (shown.size() != 1 || shown[0]->type() != type) return std::nullopt;
        return shown[0]->message();
    }
    // Waits for the error toast with that text.
    bool showsError(const QString& text)
    {
        // An empty optional equals no text, so the wait goes on while there is no error toast or
        // while it carries other words. On a timeout the failure reports the text found instead,
        // or "none".
        if (processEventsUntil([&] { return toast(NotificationType::error) == text; }, 20000)) return true;
        ADD_FAILURE() << "toast: "
                      << toast(NotificationType::error).value_or(QStringLiteral("none")).toStdString();
        return false;
    }
    void shot(const QString& name)
    {
        // Screenshots are opt-in: without the variable the method returns before the wait below,
        // so ordinary runs lose no time.
        const QByteArray dir = qgetenv("LOCKWREN_SHOTS_DIR");
        if (dir.isEmpty()) return;
        QTest::qWait(300); // the toast has faded in
        QDir().mkpath(QString::fromLocal8Bit(dir));
        // The language leads the file name, so the two runs of a test do not overwrite each other:
        // "20-pairing-code" gives en-20-pairing-code.png and fr-20-pairing-code.png.
        shell->grab().save(
            QString::fromLocal8Bit(dir) +
            QStringLiteral("/%1-%2.png").arg(french() ? QStringLiteral("fr") : QStringLiteral("en"), name));
    }
    // Builds the expected text with the application's own translation of the exception, in the
    // language the shell runs in, so the tests need no copy of each sentence. An exception without
    // a message gives an empty string.
    QString message(const LockWrenCoreException& failure) const
    {
        return exceptionMessage(failure, *shell->context().l10n).value_or(QString());
    }
    // Types a name in the name dialog and saves it.
    void nameTheVault(const QString& name)
    {
        // A fatal assertion leaves this helper but not the test that called it; the test then goes
        // on and fails at its next wait for a page or dialog.
        ASSERT_TRUE(waitForDialog("textEditionDialog"));
        ASSERT_TRUE(tabTo(QStringLiteral("textField")));
        type(name);
        press(Qt::Key_Return);
    }
    // Expects the dialog to be open or about to open. After a wrong password the dialog comes
    // back, so a test calls this again for the next attempt.
    void typePassword(const QString& password)
    {
        ASSERT_TRUE(waitForDialog("passwordDialog"));
        ASSERT_TRUE(tabTo(QStringLiteral("passwordField")));
        type(password);
        press(Qt::Key_Return);
    }
    // Reads the current vault's index at the time of the call, so it is meant for use once
    // VaultScreen is shown; earlier, the provider does not yet stand for the vault that was
    // joined.
    PersoVaultOrchestrator& openVault()
    {
        return core.personalVault(container->read(app::currentVaultProvider).vaultIndex);
    }

    // Members are built in this order and destroyed in reverse. The server has to come before the
    // installation, whose initialiser asks for its origin, and both outlive the core that talks to
    // them.
    QuietProcess quiet;
    AppliedTheme look;
    FakePersonalServer server;
    VaultListInstallation installation{server.origin()};
    LockWrenCore core{std::make_unique<StillConnectivity>()};
    std::unique_ptr<state::ProviderContainer> container;
    ShellHarness harness;
    // Not owned: it points into the harness, is set by SetUp and must not be used once the harness
    // has stopped.
    AppShell* shell = nullptr;
};

// Puts one recognisable entry in a vault on the sending side. The tests look for "Door" on device
// B to prove that the data itself came across, not just an empty vault.
void addDoorCode(PersoVaultOrchestrator& vault)
{
    vault.addEvent(SecureCodeCreationEvent(
        {.elId = "1_0", .name = "Door", .code = "1234", .parentID = "0_0", .note = std::nullopt}));
}

// Follows the whole path with keys alone: pages, code, name, a wrong password, the right one, then
// the opened vault and the state of the transfer on the server.
TEST_P(JoiningScreens, ACodeMadeOnAnotherDeviceOpensItsVaultHereByKeyboardOnly)
{
    // Device A holds a vault with a password of its own and makes a code.
    ContactVault a(server);
    addDoorCode(a.vault());
    // The sync comes after the entry is added and before the code is made, so that what device B
    // fetches already contains "Door".
    a.fullSync();
    PairingMethods pairing(*a.sync);
    const std::string code = runTask(pairing.generateDevicePairingCode()).physicalTransferCodes;

    // Device B: add a vault, personal, synchronise from another device.
    ASSERT_TRUE(tabTo(QStringLiteral("addVaultButton")));
    // Return activates the focused button, while Space is used further down for the radio button,
    // which it selects.
    press(Qt::Key_Return);
    ASSERT_TRUE(waitForPage("CreateVaultScreen"));
    ASSERT_TRUE(tabTo(QStringLiteral("primaryButton")));
    press(Qt::Key_Return);
    ASSERT_TRUE(waitForPage("CreatePersoVaultScreen"));
    ASSERT_TRUE(tabTo(QStringLiteral("syncChoiceRadio")));
    press(Qt::Key_Space);
    ASSERT_TRUE(tabTo(QStringLiteral("primaryButton")));
    press(Qt::Key_Return);
    ASSERT_TRUE(waitForPage("VaultPairingScreen"));
    EXPECT_FALSE(find<QPushButton>("scanButton")->isEnabled()); // no camera scanner here
    ASSERT_TRUE(tabTo(QStringLiteral("codeField")));
    // Typing the code bare and comparing the field with the dashed original checks that the mask
    // rebuilds the same three groups.
    type(QString::fromStdString(code).remove(QLatin1Char('-'))); // the mask puts the dashes back
    EXPECT_EQ(find<QLineEdit>("codeField")->text(), QString::fromStdString(code));
    shot(QStringLiteral("20-pairing-code"));
    press(Qt::Key_Return);

    nameTheVault(QStringLiteral("Home"));
    // The vault has a password: asked until it opens the data.
    typePassword(QStringLiteral("not the password"));
    // The wrong password is reported by a toast and the dialog opens again, without going back to
    // the name or the code.
    EXPECT_TRUE(showsError(message(DecryptionException())));
    ASSERT_TRUE(waitForDialog("passwordDialog"));
    shot(QStringLiteral("21-pairing-wrong-password"));
    typePassword(QString::fromStdString(kSyncVaultPassword));

    ASSERT_TRUE(waitForPage("VaultScreen"));
    EXPECT_EQ(*toast(NotificationType::success),
              french() ? QStringLiteral("Coffre-fort Home créé") : QStringLiteral("Vault Home created"));
    // The query parameter marks a vault reached by pairing; the recovery test below expects the
    // plain "/vault".
    EXPECT_EQ(shell->router().location(), QStringLiteral("/vault?is-pairing=true"));
    PersoVaultOrchestrator& joined = openVault();
    EXPECT_EQ(joined.description().name(), "Home");
    // The size is asserted, not just expected, because the next line indexes the first element.
    ASSERT_EQ(joined.value().unlockedState()->secureCodes().size(), 1u);
    EXPECT_EQ(joined.value().unlockedState()->secureCodes()[0].name(), "Door");
    // Asked through device A's own connection: the side that made the code must see the transfer
    // as complete once device B has opened the vault.
    EXPECT_EQ(runTask(getPhysicalDataTransferStatus(a.device.api(), code)),
              PhysicalDataTransferStatus::complete);
    ASSERT_TRUE(idle());
}

// Checks when the code is read, by counting requests at each step: none on arrival from a link,
// none for a refused name, one for the first accepted name, and still one after a cancelled
// password.
TEST_P(JoiningScreens, APairingCodeIsSpentOnlyAfterATapAndAFreeName)
{
    // Made on device B beforehand so that "Home" is already taken when the pairing asks for a
    // name.
    runTask(core.vaultListOrchestrator().createPersoVault("Home"));
    ContactVault a(server);
    a.fullSync();
    PairingMethods pairing(*a.sync);
    const std::string code = runTask(pairing.generateDevicePairingCode()).physicalTransferCodes;
    // Asks the server for the status of the transfer. This does not add to the count on
    // kCheckRoute, so it can be called between the counts without upsetting them.
    const auto pending = [&] {
        return runTask(getPhysicalDataTransferStatus(a.device.api(), code)) ==
               PhysicalDataTransferStatus::pending;
    };

    // From a link: the code is filled in, and nothing is read until Continue is pressed.
    app::go(app::VaultPairingRoute{QString::fromStdString(code)}, shell->context());
    ASSERT_TRUE(waitForPage("VaultPairingScreen"));
    EXPECT_EQ(find<QLineEdit>("codeField")->text(), QString::fromStdString(code));
    // With the code already filled in, the keyboard starts on the Continue button, so the Return
    // below needs no tabTo.
    ASSERT_TRUE(processEventsUntil([&] { return focused() && focused()->objectName() == "primaryButton"; }));
    // Leaves time for a read or a dialog to start by itself; without this wait the two zeros below
    // could pass merely because they were checked too early.
    QTest::qWait(200);
    EXPECT_EQ(shell->dialogCount(), 0);
    EXPECT_EQ(server.requestCount(kCheckRoute), 0);

    // A name already taken is refused before the code is read.
    press(Qt::Key_Return);
    nameTheVault(QStringLiteral("Home"));
    EXPECT_TRUE(showsError(message(VaultNameAlreadyInUseException("Home"))));
    shot(QStringLiteral("22-pairing-name-taken"));
    EXPECT_EQ(server.requestCount(kCheckRoute), 0);
    // The server's view agrees with the count: the refused name has left the code usable, which
    // the second attempt relies on.
    EXPECT_TRUE(pending());

    // Read once, then the password dialog is dismissed: the next Continue does not read it again.
    ASSERT_TRUE(tabTo(QStringLiteral("primaryButton")));
    // The field still holds the code after the refusal, so Continue is enough to start again with
    // another name.
    press(Qt::Key_Return);
    nameTheVault(QStringLiteral("Work"));
    ASSERT_TRUE(waitForDialog("passwordDialog"));
    // The free name lets the read go ahead, and the password is asked after it. This is the one
    // request the rest of the test allows.
    EXPECT_EQ(server.requestCount(kCheckRoute), 1);
    ASSERT_TRUE(tabTo(QStringLiteral("cancelButton")));
    // Dismissing the dialog returns to the pairing page and creates no vault, so "Work" is still
    // free for the next attempt.
    press(Qt::Key_Space);
    ASSERT_TRUE(waitForPage("VaultPairingScreen"));
    ASSERT_TRUE(tabTo(QStringLiteral("primaryButton")));
    press(Qt::Key_Return);
    nameTheVault(QStringLiteral("Work"));
    typePassword(QString::fromStdString(kSyncVaultPassword));
    ASSERT_TRUE(waitForPage("VaultScreen"));
    EXPECT_EQ(openVault().description().name(), "Work");
    // Continue was pressed again after the cancellation, yet the count has not moved: the data
    // from the first read was used for the second attempt.
    EXPECT_EQ(server.requestCount(kCheckRoute), 1);
    ASSERT_TRUE(idle());
}

// Covers two levels of refusal: a malformed code stops at the field, with no dialog, while a
// well-formed but unknown one gets past the name dialog and is refused by the server.
TEST_P(JoiningScreens, BadCodesAreRefusedWithTheirMessages)
{
    app::go(app::VaultPairingRoute{}, shell->context());
    ASSERT_TRUE(waitForPage("VaultPairingScreen"));
    // Both pointers are kept for the whole test, which works because none of these refusals leaves
    // the page.
    auto* field = find<QLineEdit>("codeField");
    auto* error = find<QLabel>("codeError");
    const QString wrongFormat =
        french() ? QStringLiteral("Format incorrect") : QStringLiteral("Wrong format");
    const QString required =
        french() ? QStringLiteral("Ce champ est requis") : QStringLiteral("This field is required");
    struct Case {
        QString typed;
        QString error;
    };
    // An empty field, 23 characters where 24 are needed, and a single group of 8. The first has
    // its own message; the other two share the format one.
    for (const Case& c :
         {Case{QString(), required}, Case{QStringLiteral("ABCDEFGH12345678ZYXWVUT"), wrongFormat},
          Case{QStringLiteral("ABCDEFGH"), wrongFormat}}) {
        // The page keeps what was typed after a refusal, so each case starts by emptying the
        // field.
        field->clear();
        ASSERT_TRUE(tabTo(QStringLiteral("codeField")));
        type(c.typed);
        press(Qt::Key_Return);
        EXPECT_TRUE(error->isVisible()) << c.typed.toStdString();
        EXPECT_EQ(error->text(), c.error) << c.typed.toStdString();
        // No dialog means the form stopped the code before asking for a name.
        EXPECT_EQ(shell->dialogCount(), 0);
    }
    shot(QStringLiteral("23-pairing-wrong-format"));

    // A code of the right form that the server does not know.
    field->clear();
    type(QStringLiteral("ABCDEFGH12345678ZYXWVUTS"));
    press(Qt::Key_Return);
    // The error from the last malformed case must disappear once the form accepts the code.
    EXPECT_FALSE(error->isVisible());
    nameTheVault(QStringLiteral("Home"));
    ASSERT_TRUE(processEventsUntil([&] { return toast(NotificationType::error).has_value(); }));
    // Counted before the direct call below, which asks the server about the same code itself.
    EXPECT_EQ(server.requestCount(kCheckRoute), 1);
    // Sends the same code straight to the server to obtain the refusal the application met, then
    // compares its translated text with the toast. If the call does not throw, the test fails,
    // since the code would then be known.
    try {
        runTask(checkPhysicalDataTransferCode(*installation.api, "ABCDEFGH-12345678-ZYXWVUTS",
                                              PhysicalDataTransferType::devicePairing));
        ADD_FAILURE() << "the server knows the code";
    } catch (const LockWrenCoreException& refused) {
        EXPECT_EQ(*toast(NotificationType::error), message(refused));
    }
    shot(QStringLiteral("24-pairing-unknown-code"));
    EXPECT_EQ(page(), QStringLiteral("VaultPairingScreen"));
    EXPECT_EQ(field->text(), QStringLiteral("ABCDEFGH-12345678-ZYXWVUTS"));
    // The name was accepted before the code was refused, so this checks that no vault called
    // "Home" was left behind.
    EXPECT_TRUE(core.vaultListOrchestrator().persoVaultOrchestrators.empty());
}

// A sync failure is kept in the shared synchronisation state, where a caller could miss it.
// Throwing it again right after a step makes the test stop there with the real cause, not later on
// a missing backup.
void rethrowSyncFailure()
{
    const auto& state = synchronizationState().value();
    if (state.isFailure()) std::rethrow_exception(state.error());
}

// The preparation has a strict order: contact established, Ann's password registered, her backup
// made, then Bob's sync and his code. Device B then meets empty fields, a short code, a taken name
// and a wrong password before it succeeds.
TEST_P(JoiningScreens, ATrustedContactsCodeRestoresTheVaultAfterAWrongPassword)
{
    // Ann entrusted a backup to Bob; Bob makes the recovery code for Ann's new device.
    ContactVault ann(server);
    ContactVault bob(server);
    addDoorCode(ann.vault());
    // Bob's acceptance returns the identifier of the relationship, which both sides use below: Ann
    // to make the backup, Bob to send it back.
    const std::string relationship = bob.accept(ann.invite("Ann", "Bob"), "Ann");
    ann.fullSync();
    // This password protects what is recovered: it is the one typed at the end of the test, and
    // "not it" fails against it.
    runTask(registerPassword(ann.vault(), "Ann-Pwd-1"));
    rethrowSyncFailure();
    ann.fullSync();
    ContactBackupMethods annBackups(*ann.sync);
    ContactBackupMethods bobBackups(*bob.sync);
    runTask(annBackups.initDataBackupWithTrustedContact(relationship));
    rethrowSyncFailure();
    // Bob has to sync after Ann's backup was made, so that his side knows of it before he asks for
    // a recovery code.
    bob.fullSync();
    const QString code = QString::fromStdString(
        runTask(bobBackups.sendContactDataBackupToRestore(relationship)).physicalTransferCodes);
    runTask(core.vaultListOrchestrator().createPersoVault("Home"));

    app::go(app::RecoverVaultRoute{}, shell->context());
    ASSERT_TRUE(waitForPage("RecoverVaultScreen"));
    // The page gives the keyboard to the name field by itself; the Return and the name typed below
    // depend on that.
    ASSERT_TRUE(processEventsUntil([&] { return focused() && focused()->objectName() == "vaultNameField"; }));
    // Nothing typed: both fields say so; a code one character short is refused without a request.
    press(Qt::Key_Return);
    EXPECT_TRUE(find<QLabel>("nameError")->isVisible());
    EXPECT_TRUE(find<QLabel>("codeError")->isVisible());
    type(QStringLiteral("Home"));
    ASSERT_TRUE(tabTo(QStringLiteral("codeField")));
    // Everything but the last character, typed with its dashes, so a single missing character is
    // the only fault.
    type(code.left(code.size() - 1));
    press(Qt::Key_Return);
    EXPECT_EQ(find<QLabel>("codeError")->text(),
              french() ? QStringLiteral("Format incorrect") : QStringLiteral("Wrong format"));
    EXPECT_FALSE(find<QLabel>("nameError")->isVisible());
    // The keyboard is still in the code field after the refusal, so the one missing character
    // completes the code where it was left.
    type(code.right(1));
    shot(QStringLiteral("25-recover"));
    // A name already taken: refused before the code is read.
    press(Qt::Key_Return);
    EXPECT_TRUE(showsError(message(VaultNameAlreadyInUseException("Home"))));
    // Neither the short code nor the taken name has caused a read, so the code is still unspent.
    EXPECT_EQ(server.requestCount(kCheckRoute), 0);

    ASSERT_TRUE(tabTo(QStringLiteral("vaultNameField")));
    // Four Backspaces, one for each letter of "Home": the field ends up empty whether Tab selected
    // its text or left the cursor at the end.
    press(Qt::Key_Backspace);
    press(Qt::Key_Backspace);
    press(Qt::Key_Backspace);
    press(Qt::Key_Backspace);
    type(QStringLiteral("Recovered"));
    ASSERT_TRUE(tabTo(QStringLiteral("primaryButton")));
    press(Qt::Key_Return);
    typePassword(QStringLiteral("not it"));
    // Recovery reports a wrong password with its own exception, not the DecryptionException seen
    // when pairing.
    EXPECT_TRUE(showsError(message(CannotDecryptBackupData())));
    ASSERT_TRUE(waitForDialog("passwordDialog"));
    shot(QStringLiteral("26-recover-wrong-password"));
    typePassword(QStringLiteral("Ann-Pwd-1"));

    ASSERT_TRUE(waitForPage("VaultScreen"));
    EXPECT_EQ(shell->router().location(), QStringLiteral("/vault"));
    PersoVaultOrchestrator& restored = openVault();
    EXPECT_EQ(restored.description().name(), "Recovered");
    ASSERT_EQ(restored.value().unlockedState()->secureCodes().size(), 1u);
    EXPECT_EQ(restored.value().unlockedState()->secureCodes()[0].name(), "Door");
    // One read served both password attempts; the wrong password did not make the application
    // fetch the backup again.
    EXPECT_EQ(server.requestCount(kCheckRoute), 1);
    ASSERT_TRUE(idle());
}

// Runs each JoiningScreens test once per language, with the suffix "en" or "fr" in its name;
// GetParam() carries the language to SetUp and to french().
INSTANTIATE_TEST_SUITE_P(Languages, JoiningScreens, ::testing::Values(Language::en, Language::fr),
                         [](const ::testing::TestParamInfo<Language>& language) {
                             return language.param == Language::fr ? "fr" : "en";
                         });

// Calls the form checks directly, without a shell or a server, so one language is enough and the
// expected texts can be written out.
TEST(JoiningForms, CodeFieldsAndScansTakeOnlyTheirOwnForm)
{
    const AppLocalizationsEn english;
    const AppLocalizations* l10n = &english;
    const struct {
        QString code;
        std::optional<QString> error;
    } codes[] = {
        {QString(), QStringLiteral("This field is required")},
        {QStringLiteral("ABCDEFGH-12345678-ZYXWVUTS"), std::nullopt},
        {QStringLiteral("ABCDEFGH-12345678-ZYXWVUT"), QStringLiteral("Wrong format")},
        {QStringLiteral("ABCDEFGH-12345678"), QStringLiteral("Wrong format")},
        {QStringLiteral("ABCDEFGH-12345678-ZYXWVUTS-ABCDEFGH"), QStringLiteral("Wrong format")},
        {QStringLiteral("ABCDEFGHI-1234567-ZYXWVUTS"), QStringLiteral("Wrong format")},
    };
    // The accepted form is exactly three groups of eight. The last row has 24 characters as well,
    // but split 9, 7 and 8, so counting characters alone would let it through.
    for (const auto& c : codes)
        EXPECT_EQ(app::transferCodeError(c.code, *l10n), c.error) << c.code.toStdString();
    EXPECT_EQ(app::requiredFieldError(QStringLiteral("  "), *l10n), std::nullopt); // blanks are a name

    const struct {
        const char* scanned;
        const char* host;
        std::optional<QString> code;
    } scans[] = {
        {"lockwren://backup-protocol?code=AAAAAAAA-BBBBBBBB-CCCCCCCC", app::kBackupProtocolHost,
         QStringLiteral("AAAAAAAA-BBBBBBBB-CCCCCCCC")},
        {"lockwren://device-protocol?code=AAAAAAAA-BBBBBBBB-CCCCCCCC", app::kDeviceProtocolHost,
         QStringLiteral("AAAAAAAA-BBBBBBBB-CCCCCCCC")},
        {"lockwren://password-backup-protocol?code=AAAAAAAA-BBBBBBBB-CCCCCCCC", app::kBackupProtocolHost,
         std::nullopt},
        {"https://backup-protocol?code=AAAAAAAA-BBBBBBBB-CCCCCCCC", app::kBackupProtocolHost, std::nullopt},
        {"lockwren://backup-protocol?other=1", app::kBackupProtocolHost, std::nullopt},
        {"AAAAAAAA-BBBBBBBB-CCCCCCCC", app::kBackupProtocolHost, std::nullopt},
    };
    // A scan yields a code only when scheme, host and the "code" parameter all fit. The host is
    // compared whole: "password-backup-protocol" ends with the expected name and is still refused,
    // as is a bare code without a link.
    for (const auto& s : scans)
        EXPECT_EQ(app::codeFromScan(QString::fromLatin1(s.scanned), s.host), s.code) << s.scanned;
}

// Checks the arithmetic alone. The toast's lower edge is at 730, so clearing an action whose top
// is at 700 takes 730 - 700 + 8 = 38, the 8 being the gap left between them.
TEST(ToastPlacement, AStackOfToastsRisesAboveTheActionsItWouldCover)
{
    // A toast 240 x 60 at the bottom centre of a 520 x 760 window: x 140..379, y 670..729.
    const QRect toast(140, 670, 240, 60);
    // With two actions, the first lift of 38 moves the toast to y 632..691, where it meets the
    // action at y 600..639 that it did not touch before; hence the final 138. In the last row
    // clearing would take 738, but the lift stops at 662, which leaves the toast's top at 8.
    const struct {
        const char* what;
        std::vector<QRect> actions;
        int lift;
    } cases[] = {
        {"nothing to clear", {}, 0},
        {"an action beside it", {QRect(400, 700, 100, 40)}, 0},
        {"a hidden or empty action", {QRect(200, 700, 0, 0)}, 0},
        {"a bottom bar's button under it", {QRect(300, 700, 200, 40)}, 730 - 700 + 8},
        {"a centred button above the bottom bar", {QRect(180, 640, 160, 40)}, 730 - 640 + 8},
        {"two actions, the higher reached after the first",
         {QRect(300, 700, 200, 40), QRect(150, 600, 80, 40)},
         730 - 600 + 8},
        {"an action taller than the window allows", {QRect(0, 0, 520, 760)}, 670 - 8},
    };
    for (const auto& c : cases)
        EXPECT_EQ(app::toastLift(toast, c.actions, 8, 8), c.lift) << c.what;
}

// The same rule on real widgets: the toast is placed clear at once, then follows the action as it
// is hidden and shown, and a batch moves together.
TEST(ToastPlacement, AToastFollowsThePageSoItNeverHidesItsMainAction)
{
    QWidget window;
    window.resize(520, 760);
    // The button and the layer below are children of the window, which deletes them when it goes
    // out of scope.
    auto* action = new QPushButton(QStringLiteral("Continue"), &window);
    action->setGeometry(160, 650, 200, 48); // centred, above a bottom margin
    app::keepClearOfToasts(action);
    auto* layer = new app::LockWrenNotifications(&window, 5s);
    layer->setGeometry(window.rect());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // QRect::bottom() is the last row inside the rectangle, hence the extra 1: in a layer 760
    // high, a toast whose bottom() is 729 leaves a gap of 30.
    const auto bottomGap = [&](const QWidget* toast) {
        return layer->height() - toast->geometry().bottom() - 1;
    };

    auto toast = layer->error(QStringLiteral("Connexion refusée par le serveur distant ").repeated(3));
    EXPECT_FALSE(toast->geometry().intersects(action->geometry()));
    // The action's top is at 650, so the toast's bottom() must be 641: one row to reach its outer
    // edge, then the gap of 8.
    EXPECT_EQ(toast->geometry().bottom() + 1 + 8, action->geometry().top());

    // The page beneath changes while the toast is shown: it goes back down, then up again.
    action->hide();
    // 30 is the resting gap when nothing has to be cleared. The move is awaited because it follows
    // the page's change through the event loop.
    ASSERT_TRUE(processEventsUntil([&] { return bottomGap(toast) == 30; }, 1000));
    action->show();
    ASSERT_TRUE(processEventsUntil([&] { return !toast->geometry().intersects(action->geometry()); }, 1000));

    // A batch rises as one stack, keeping its steps.
    const auto batch = layer->notifyMultiple({{QStringLiteral("Imported"), NotificationType::success},
                                              {QStringLiteral("Skipped"), NotificationType::info}});
    for (const auto& shown : batch)
        EXPECT_FALSE(shown->geometry().intersects(action->geometry()));
    // The first toast of the batch is the lower one, with the second 64 above it; lifting them
    // separately could have changed that distance.
    EXPECT_EQ(batch[0]->geometry().bottom() - batch[1]->geometry().bottom(), 64);
}

} // namespace
} // namespace lockwren::testing::vault_joining_test
