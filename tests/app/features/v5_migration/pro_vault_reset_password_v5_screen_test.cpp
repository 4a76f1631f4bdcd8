/*
 * Drives the password reset page through its widgets in English and French, with fakes standing in
 * for the server, the keychain and the clipboard. The fixture encrypts the password with a backup
 * public key and gives the result to the fake server, while the matching private key sits in a
 * keychain map; a verified code brings the two together and the page shows the password. Page
 * tests call openScreen first, after any change to the keychain, then act through the fixture's
 * helpers. They check both what the page says and what the fakes recorded. One plain test, without
 * a page, covers the wording of verification failures.
 */
#include "app/features/v5-migration/pro_vault_reset_password_v5_screen.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/exception_messages.h"
#include "core/exceptions/core_exceptions.h"
#include "core/migrations/from_v5_to_v6/pro_vault_v5_read_only.h"
#include "tests/app/qstring_print.h"
#include "tests/app/support/accessible_walk.h"
#include "tests/app/support/keyboard_walk.h"
#include "tests/app/support/shell_harness.h"
#include "tests/core/migrations/pro_v5_test_support.h"
#include "tests/plugin/core_platform_interface/platform_instance_guard.h"
#include "tests/support/event_loop.h"
#include "tests/support/fake_personal_server.h"
#include "tests/support/fake_pro_server_v5.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// The forgotten master password of a previous-version professional vault, retrieved from the
// keyboard against the previous version's fake server: request, code, then the password shown.
namespace lockwren::testing::pro_vault_reset_password_v5_screen_test {
namespace {

const std::string kBen = "ben@corp.test";
const std::string kBenPassword = "ben's previous password";
const std::string kBenDevice = "device-ben";
// The keychain names used in SetUp carry this number, as in "user4.devicePrivateKey", so the two
// must change together.
constexpr std::int64_t kVaultId = 4;

// Any language other than French gets the English text. The literals hold accented letters, hence
// the UTF-8 conversion.
QString inLanguage(Language language, const char* english, const char* french)
{
    return QString::fromUtf8(language == Language::fr ? french : english);
}

// Drops the listener it is given, so the core under test never hears of a connectivity change from
// this source.
class NoConnectivityReports : public ConnectivitySource {
public:
    void listen(Listener) override {}
};

// The previous version's cryptography in-process, and the platform's sensitive copy recorded.
class RecordingV5Platform : public ProV5CryptoPlatform {
public:
    // Finishes without suspending: the copy is in the list as soon as the task has run. Text and
    // lifetime are kept as a pair so that a test can check both.
    QCoro::Task<void> copySensitiveDataToClipboard(std::string textToCopy,
                                                   std::int32_t secondsToLive) override
    {
        copies.emplace_back(std::move(textToCopy), secondsToLive);
        co_return;
    }
    std::vector<std::pair<std::string, std::int32_t>> copies;
};

// The message is a translated prefix followed by a reason. The reason is normally the translated
// text for the exception, and one exact text carried by an UnhandledException is shown as it
// stands instead. The cases vary the text and the exception kind separately, to show that both
// must match.
TEST(V5ResetTokenFailureText, NamesTheMissingBackupKeyAndOtherwiseTheUsersMessage)
{
    // Stays French in the English expectation too, because this text is passed through and not
    // translated.
    const std::string missing = "La clé privée de backup n'a pas pu être récupérée.";
    struct Case {
        const char* name;
        // A factory and not a ready exception, so each language round builds its own failure.
        std::function<std::shared_ptr<const LockWrenCoreException>()> failure;
        const char* english;
        const char* french;
    };
    const Case cases[] = {
        {"missing backup key", [&] { return UnhandledException(missing).clone(); },
         "Cannot verify reset token : La clé privée de backup n'a pas pu être récupérée.",
         "Impossible de vérifier le jeton de réinitialisation : La clé privée de backup n'a pas pu être "
         "récupérée."},
        // Any other text of an unexpected failure may come from a library: never shown.
        {"other unexpected failure", [] { return UnhandledException("EVP_PKEY_decrypt failed").clone(); },
         "Cannot verify reset token : An unexpected error occurred.",
         "Impossible de vérifier le jeton de réinitialisation : Une erreur inattendue est survenue."},
        {"the same text in another kind", [&] { return OtherAPIException(missing).clone(); },
         "Cannot verify reset token : An unexpected network error occurred.",
         "Impossible de vérifier le jeton de réinitialisation : Une erreur réseau inattendue est survenue."},
        {"wrong code", [] { return PasswordResetRequestBadTokenException().clone(); },
         "Cannot verify reset token : Wrong code.",
         "Impossible de vérifier le jeton de réinitialisation : Code erroné."},
    };
    for (const Language language : {Language::en, Language::fr}) {
        const auto l10n = makeAppLocalizations(language);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (language == Language::fr ? " (fr)" : " (en)"));
            const auto failure = c.failure();
            // The reason is worked out through exceptionMessage and passed in beside the failure,
            // so the function under test has both to choose from. A failure without a message
            // gives an empty reason.
            const QString reason = exceptionMessage(*failure, *l10n).value_or(QString());
            EXPECT_EQ(app::v5ResetTokenFailureText(*failure, reason, *l10n),
                      inLanguage(language, c.english, c.french));
        }
    }
}

class ProVaultResetPasswordV5Screen : public ::testing::TestWithParam<Language> {
protected:
    // Shared by the whole suite because generating RSA keys is slow. Tests only read them.
    static inline RsaKeyPairV5 deviceKey;
    static inline RsaKeyPairV5 backupKey;

    static void SetUpTestSuite()
    {
        // The check keeps an existing pair if the suite is set up again in the same process, as in
        // a repeated run.
        if (deviceKey.publicKey.empty()) deviceKey = makeRsaKeyPairV5();
        if (backupKey.publicKey.empty()) backupKey = makeRsaKeyPairV5();
    }

    // The platform is installed before the core is initialized, and the user is added before a
    // backup is stored under that address. The device key pair is split in the same way as the
    // backup pair: public half to the server, private half to the keychain. If the vault list does
    // not start, the fatal failure keeps the test body from running.
    void SetUp() override
    {
        LockwrenCorePlatform::setInstance(platform);
        runTask(core.initialize(
            {.persistence = installation.persistence, .personalServerOrigin = personalServer.origin()}));
        server.addUser(kBen, kBenPassword, kBenDevice, deviceKey.publicKey, 9);
        sealBackup(kBenPassword);
        keychain["user4.devicePrivateKey"] = KeychainGetResult{std::nullopt, true, deviceKey.privateKey};
        keychain["user4.passwordBackupPrivateKey"] =
            KeychainGetResult{std::nullopt, true, backupKey.privateKey};
        container = shellContainer(app::VaultServices{.core = &core});
        ASSERT_TRUE(harness.startOnVaultList(*container, GetParam()));
    }
    void TearDown() override { harness.stopAndSettle(container, core); }

    // Replaces what the server holds for the user, so a test can change the password or the
    // approval rule midway. Only the private half of backupKey can open the result.
    void sealBackup(const std::string& password, bool needsApproval = false)
    {
        server.setV5PasswordBackup(kBen, v1::encryptToStringWithPublicKey(password, backupKey.publicKey),
                                   needsApproval);
    }

    // The page opened for a read-only opening of the vault, the code field holding the keyboard.
    void openScreen()
    {
        ProVaultV5Services services;
        // Looks in the map at the time of each call, so a test may alter an entry beforehand. A
        // name that is absent gives a failed read, unlike an entry that succeeds but holds no
        // value.
        services.keychain.getItem = [this](std::string key) -> QCoro::Task<KeychainGetResult> {
            const auto found = keychain.find(key);
            co_return found == keychain.end() ? KeychainGetResult{"missing", false, std::nullopt}
                                              : found->second;
        };
        services.challengeCostBounds = protest::cheapChallengeBounds();
        ProVaultPublicDescriptionV5 entry;
        entry.id = kVaultId;
        entry.deviceId = kBenDevice;
        entry.email = kBen;
        entry.serverUrl = server.serverUrl();
        auto vault = std::make_shared<ProVaultV5ReadOnly>(
            entry, LockWrenFiles(LockWrenFiles::fixedDirectory(v5Dir.path())), std::move(services));
        // The vault is initialized before the page receives it.
        runTask(vault->initVaultForReadOnly());
        app::openProVaultResetPasswordV5Page(harness.shell().context(), vault);
        ASSERT_TRUE(harness.waitForPage("ProVaultResetPasswordV5Screen"));
        // Tests press keys straight after this, and press sends them to whichever widget has the
        // focus.
        ASSERT_TRUE(waitForFocus("resetCodeField"));
    }

    bool french() const { return GetParam() == Language::fr; }
    QString text(const char* english, const char* inFrench) const
    {
        return inLanguage(GetParam(), english, inFrench);
    }
    QWidget* focused() const { return QApplication::focusWidget(); }
    // The focus may be nowhere for a moment while the page opens, so a null widget counts as not
    // yet.
    bool waitForFocus(const char* name)
    {
        return processEventsUntil(
            [&] { return focused() && focused()->objectName() == QLatin1String(name); });
    }
    template <typename T> T* find(const char* name) const { return harness.find<T>(name); }
    // With no focused widget the key goes to the shell window.
    void press(Qt::Key key) { QTest::keyClick(focused() ? focused() : &harness.shell(), key); }
    // Enter on a button, until it has clicked and the call it made has ended.
    void activate(const char* name)
    {
        ASSERT_TRUE(harness.pressEnter(*find<QAbstractButton>(name), *container));
    }
    // The code typed into the emptied field and sent with Enter.
    void sendCode(const QString& code)
    {
        auto* field = find<QLineEdit>("resetCodeField");
        // Typing adds to what is there, so a code left by an earlier attempt has to go first. The
        // focus is set as well, since the Enter below goes to the focused widget.
        field->setText(QString());
        field->setFocus();
        QTest::keyClicks(field, code);
        press(Qt::Key_Return);
        // Waits for the verification to end, so callers can read the toast at once.
        ASSERT_TRUE(harness.idle(*container));
    }
    // Empty when no code was mailed. Read it after the request it belongs to.
    QString mailedCode() const { return QString::fromStdString(server.mailedResetCode(kBen).value_or("")); }
    // Tells whether the recovered part is visible, not whether the password is readable: it is
    // already true while the label shows asterisks.
    bool passwordShown() const
    {
        auto* recovered = find<QWidget>("recoveredPassword");
        return recovered && recovered->isVisible();
    }
    QString shownPassword() const { return find<QLabel>("shownPassword")->text(); }
    QString lastToast() const
    {
        const auto toasts = harness.toasts();
        return toasts.empty() ? QString() : toasts.back();
    }
    // Counts calls, not user actions. A request that is first met with a challenge appears twice.
    int requestsTo(const std::string& operation) const
    {
        const auto all = server.operations();
        return static_cast<int>(std::count(all.begin(), all.end(), operation));
    }
    void shot(const QString& name) { saveShotWhenAsked(harness.shell(), GetParam(), name); }
    // Every actionable object of the page has a name a screen reader reads.
    void expectNoAccessibilityFault()
    {
        // Lets pending events run before the tree is walked.
        QTest::qWait(1);
        std::string faults;
        for (const auto& fault : accessibilityFaults(walkAccessibleTree(&harness.shell())))
            faults += fault + "\n";
        // Comparing the joined text prints every fault in one failure.
        EXPECT_EQ(faults, "");
    }

    QuietProcess quiet;
    AppliedTheme look;
    // Members are destroyed in reverse order, so this guard outlives the platform, the servers,
    // the core and the container declared below it. The same order matters elsewhere: installation
    // reads the origin of personalServer, and container is built on a pointer to core.
    PlatformInstanceGuard platformGuard;
    std::shared_ptr<RecordingV5Platform> platform = std::make_shared<RecordingV5Platform>();
    FakePersonalServer personalServer;
    FakeProServerV5 server;
    VaultListInstallation installation{personalServer.origin()};
    QTemporaryDir v5Dir;
    std::map<std::string, KeychainGetResult> keychain;
    LockWrenCore core{std::make_unique<NoConnectivityReports>()};
    std::unique_ptr<state::ProviderContainer> container;
    ShellHarness harness;
};

// Both answers of a request are told and each empties a typed code; the e-mailed code then shows the
// password hidden, the eye shows and hides it, and the copy button and a tap on the tile copy it
// through the platform's sensitive copy.
TEST_P(ProVaultResetPasswordV5Screen, ARequestThenTheCodeShowThePasswordHiddenAndCopyItAsSensitive)
{
    openScreen();
    shot(QStringLiteral("v5-password-reset"));
    EXPECT_EQ(find<QLabel>("pageTitle")->text(),
              text("LockWren PRO password reset", "Réinitialisation du mot de passe LockWren PRO"));
    EXPECT_FALSE(passwordShown());
    struct Case {
        bool needsApproval;
        QString toast;
    };
    // The order matters: the last round leaves a backup that needs no approval, and the code used
    // after the loop comes from that round's e-mail.
    for (const Case& c : {Case{true, text("Request sent to admin.", "Demande envoyée à l'administrateur.")},
                          Case{false, text("Email sent.", "Email envoyé.")}}) {
        SCOPED_TRACE(c.needsApproval);
        sealBackup(kBenPassword, c.needsApproval);
        // Filled beforehand, so that an empty field afterwards proves the request cleared it.
        find<QLineEdit>("resetCodeField")->setText(QStringLiteral("typed before"));
        activate("requestResetButton");
        EXPECT_EQ(lastToast(), c.toast);
        EXPECT_EQ(find<QLineEdit>("resetCodeField")->text(), QString());
    }
    // Each request answered the server's device challenge first.
    EXPECT_EQ(requestsTo("request-password-reset"), 4);

    sendCode(mailedCode());
    ASSERT_TRUE(processEventsUntil([&] { return passwordShown(); }));
    EXPECT_EQ(requestsTo("get-password-backup"), 2);
    EXPECT_EQ(find<QLabel>("recoveredHeading")->text(),
              text("3. Your password has been recovered:", "3. Votre mot de passe a été récupéré\u00a0:"));
    // One asterisk for each character, 23 for this password.
    EXPECT_EQ(shownPassword(), QString(static_cast<qsizetype>(kBenPassword.size()), u'*'));
    expectNoAccessibilityFault();
    shot(QStringLiteral("v5-password-recovered"));
    // Walked only now, with the password recovered, so that the eye and the copy button can be
    // among the controls reached.
    const KeyboardWalk walk = walkKeyboard(harness.shell().router().topPage());
    EXPECT_EQ(walk.faults(), "");
    for (const char* control : {"resetPasswordV5BackButton", "requestResetButton", "resetCodeField",
                                "verifyCodeButton", "passwordEye", "copyPasswordButton"})
        EXPECT_TRUE(walk.reached(QLatin1String(control))) << control;

    activate("passwordEye");
    EXPECT_EQ(shownPassword(), QString::fromStdString(kBenPassword));
    shot(QStringLiteral("v5-password-shown"));
    activate("passwordEye");
    EXPECT_EQ(shownPassword(), QString(static_cast<qsizetype>(kBenPassword.size()), u'*'));

    const QString copied = text("Password copied to clipboard", "Mot de passe copié dans le presse-papier");
    activate("copyPasswordButton");
    // Waiting for the first copy before the click ties the second one to the tile and not to the
    // button.
    ASSERT_TRUE(processEventsUntil([&] { return platform->copies.size() == 1; }));
    EXPECT_EQ(lastToast(), copied);
    auto* tile = find<QWidget>("recoveredPassword")->findChild<QWidget*>(QStringLiteral("tileCardArea"));
    ASSERT_NE(tile, nullptr);
    QTest::mouseClick(tile, Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return platform->copies.size() == 2; }));
    for (const auto& [value, secondsToLive] : platform->copies) {
        EXPECT_EQ(value, kBenPassword);
        EXPECT_EQ(secondsToLive, 45);
    }
    // Still hidden: a copy shows nothing.
    EXPECT_EQ(shownPassword(), QString(static_cast<qsizetype>(kBenPassword.size()), u'*'));
}

// A code the server refuses, or none at all, leaves the page as it was and says why.
TEST_P(ProVaultResetPasswordV5Screen, ARefusedCodeSaysWhyAndAnEmptyOneSendsNothing)
{
    openScreen();
    // No code has been typed, and openScreen left the focus in the code field, so this submits an
    // empty form.
    press(Qt::Key_Return);
    EXPECT_EQ(find<QLabel>("resetCodeError")->text(), text("This field is required", "Ce champ est requis"));
    EXPECT_TRUE(find<QLabel>("resetCodeError")->isVisible());
    // Also shows that opening the vault read-only and showing the page made no call to this
    // server.
    EXPECT_TRUE(server.operations().empty());

    const QString prefix =
        text("Cannot verify reset token : ", "Impossible de vérifier le jeton de réinitialisation : ");
    struct Case {
        const char* name;
        std::function<QString()> arrange; // the code to send
        QString toast;
    };
    // The cases run in order on one page and one server, and build on each other. "no request" has
    // to come first, since the later ones leave a request behind.
    const Case cases[] = {
        {"no request", [] { return QStringLiteral("000000"); },
         prefix + text("The password reset request was not found on the server.",
                       "La demande de réinitialisation du mot de passe est introuvable sur le serveur.")},
        {"wrong code",
         [this] {
             activate("requestResetButton");
             return QStringLiteral("000000");
         },
         prefix + text("Wrong code.", "Code erroné.")},
        {"not approved",
         [this] {
             // The approval rule is changed before a new request is made, so that request falls
             // under it.
             sealBackup(kBenPassword, true);
             activate("requestResetButton");
             return QStringLiteral("000000");
         },
         prefix +
             text("Your admin needs to authorize your password reset request.",
                  "Votre administrateur doit autoriser votre demande de réinitialisation du mot de passe.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString code = c.arrange();
        sendCode(code);
        EXPECT_EQ(lastToast(), c.toast);
        // A refused code stays in the field for correction, whereas a new request empties it.
        EXPECT_EQ(find<QLineEdit>("resetCodeField")->text(), code);
        // The message from the empty submission above must be gone once a code has been sent.
        EXPECT_FALSE(find<QLabel>("resetCodeError")->isVisible());
        EXPECT_FALSE(passwordShown());
        EXPECT_EQ(harness.page(), QStringLiteral("ProVaultResetPasswordV5Screen"));
    }
    shot(QStringLiteral("v5-password-refused"));
}

// Without the previous version's password-backup key nothing reaches the server, and each step says
// so in its own way.
TEST_P(ProVaultResetPasswordV5Screen, WithoutABackupKeyBothStepsFailBeforeTheServer)
{
    // A read that succeeds without a value. It is set before openScreen, so the key is missing
    // whenever the vault looks for it.
    keychain["user4.passwordBackupPrivateKey"] = KeychainGetResult{std::nullopt, true, std::nullopt};
    openScreen();
    activate("requestResetButton");
    // The request step gives only the general message; the verification step below names the
    // missing key.
    EXPECT_EQ(lastToast(), text("An unexpected error occurred.", "Une erreur inattendue est survenue."));
    sendCode(QStringLiteral("123456"));
    EXPECT_EQ(lastToast(),
              text("Cannot verify reset token : La clé privée de backup n'a pas pu être récupérée.",
                   "Impossible de vérifier le jeton de réinitialisation : La clé privée de backup "
                   "n'a pas pu être récupérée."));
    EXPECT_FALSE(passwordShown());
    // Not even the call that would fetch a challenge was made.
    EXPECT_TRUE(server.operations().empty());
}

// A later verification shows the password the server holds then, hidden again.
TEST_P(ProVaultResetPasswordV5Screen, ASecondVerificationReplacesThePassword)
{
    openScreen();
    activate("requestResetButton");
    sendCode(mailedCode());
    ASSERT_TRUE(processEventsUntil([&] { return passwordShown(); }));
    // Reveals the first password, so that asterisks after the second verification prove the page
    // hid it again.
    activate("passwordEye");
    EXPECT_EQ(shownPassword(), QString::fromStdString(kBenPassword));

    // 25 characters against 23, so the asterisks alone tell the new password from the old one.
    const std::string changed = "changed since, and longer";
    sealBackup(changed);
    activate("requestResetButton");
    sendCode(mailedCode());
    // passwordShown is already true from the first round and cannot signal the second result, so
    // the wait is for 25 asterisks.
    ASSERT_TRUE(processEventsUntil(
        [&] { return shownPassword() == QString(static_cast<qsizetype>(changed.size()), u'*'); }));
    activate("passwordEye");
    EXPECT_EQ(shownPassword(), QString::fromStdString(changed));
    activate("copyPasswordButton");
    ASSERT_TRUE(processEventsUntil([&] { return !platform->copies.empty(); }));
    EXPECT_EQ(platform->copies.back().first, changed);
}

// Runs each page test once per language. The returned word ends the test name, as in
// "ASecondVerificationReplacesThePassword/French", and may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Languages, ProVaultResetPasswordV5Screen,
                         ::testing::Values(Language::en, Language::fr),
                         [](const ::testing::TestParamInfo<Language>& param) {
                             return param.param == Language::fr ? "French" : "English";
                         });

} // namespace
} // namespace lockwren::testing::pro_vault_reset_password_v5_screen_test
