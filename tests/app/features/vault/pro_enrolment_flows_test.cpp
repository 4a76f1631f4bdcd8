#include "app/app_shell.h"
#include "app/features/vault/current_vault.h"
#include "app/features/vault/pro_password_reset_screen.h"
#include "app/features/vault_list/vault_list_providers.h"
#include "app/routing/app_router.h"
#include "core/features/vault_list/lockwren_core.h"
#include "core/features/vault_list/pro_vault_list_operations.h"
#include "tests/app/qstring_print.h"
#include "tests/app/support/accessible_walk.h"
#include "tests/app/support/shell_harness.h"
#include "tests/support/fake_personal_server.h"
#include "tests/support/fake_pro_server.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

// Enrolling this device in a professional vault (address, e-mail, e-mailed code) and resetting a
// forgotten professional master password, driven from the keyboard against the fake servers.
namespace lockwren::testing::pro_enrolment_flows_test {
namespace {

const std::string kAlice = "alice@example.org";
const std::string kProPassword = "Correct-horse-battery-9";
const QString kNewPassword = QStringLiteral("Another-horse-battery-7");

class NoNetworkReports : public ConnectivitySource {
public:
    void listen(Listener) override {}
};

class ProEnrolmentFlows : public ::testing::TestWithParam<Language> {
protected:
    void SetUp() override
    {
        runTask(core.initialize(cheapCoreEnvironment(installation, personalServer.origin())));
        server.addUser(kAlice, kProPassword);
        server.setBankName("Acme");
        personalServer.state().registerProServer(server.serverUrl());
        container = shellContainer(app::VaultServices{.core = &core, .biometry = biometry});
        ASSERT_TRUE(harness.startOnVaultList(*container, GetParam()));
    }
    void TearDown() override { harness.stopAndSettle(container, core); }

    bool french() const { return GetParam() == Language::fr; }
    QString text(const char* english, const char* inFrench) const
    {
        return QString::fromUtf8(french() ? inFrench : english);
    }
    const app::ScreenContext& context() const { return harness.shell().context(); }
    QWidget* focused() const { return QApplication::focusWidget(); }
    bool waitForPage(const char* name) { return harness.waitForPage(name); }
    bool waitForFocus(const char* name)
    {
        return processEventsUntil(
            [&] { return focused() && focused()->objectName() == QLatin1String(name); });
    }
    void press(Qt::Key key) { QTest::keyClick(focused() ? focused() : &harness.shell(), key); }
    // Enter on a button, until it has clicked and the call it made has ended.
    void activate(const char* name) { ASSERT_TRUE(harness.pressEnter(*find<QPushButton>(name), *container)); }
    void type(const QString& typed) { QTest::keyClicks(focused(), typed); }
    template <typename T> T* find(const char* name) const { return harness.find<T>(name); }
    QString errorLine(const char* name) const
    {
        auto* line = find<QLabel>(name);
        return line && line->isVisible() ? line->text() : QString();
    }
    void shot(const QString& name)
    {
        const QByteArray dir = qgetenv("LOCKWREN_SHOTS_DIR");
        if (dir.isEmpty()) return;
        QTest::qWait(250);
        QDir().mkpath(QString::fromLocal8Bit(dir));
        harness.shell().grab().save(QString::fromLocal8Bit(dir) +
                                    QStringLiteral("/%1-%2.png").arg(french() ? "fr" : "en", name));
    }
    // Every actionable object of the screen on show has a name a screen reader reads.
    void expectAccessible(const char* screen)
    {
        QTest::qWait(1);
        std::string faults;
        for (const auto& fault : accessibilityFaults(walkAccessibleTree(&harness.shell())))
            faults += fault + "\n";
        EXPECT_EQ(faults, "") << screen;
    }
    QString serverUrl() const { return QString::fromStdString(server.serverUrl()); }
    std::string deviceIdOf(int index) const
    {
        return core.vaultListOrchestrator().proVault(index).description().deviceId();
    }

    // The address screen, with `address` typed and sent with Enter.
    void sendAddress(const QString& address)
    {
        app::go(app::CreateProVaultRoute{}, context());
        ASSERT_TRUE(waitForPage("CreateProVaultScreen"));
        ASSERT_TRUE(waitForFocus("proSetupUrlField"));
        type(address);
        press(Qt::Key_Return);
        ASSERT_TRUE(harness.idle(*container));
    }
    // From the address to the e-mail sent; the page the enrolment leads to is left to the caller.
    void enrolFromTheAddress()
    {
        sendAddress(serverUrl());
        ASSERT_TRUE(waitForPage("ProVaultSetupScreen"));
        EXPECT_EQ(find<QLabel>("bankName")->text(), QStringLiteral("Acme"));
        expectAccessible("e-mail address");
        ASSERT_TRUE(waitForFocus("proEmailField"));
        type(QString::fromStdString(kAlice));
        press(Qt::Key_Return);
    }
    // The new master password typed twice on the create-password page.
    void chooseNewPassword(const QString& password)
    {
        ASSERT_TRUE(waitForPage("CreatePasswordScreen"));
        ASSERT_TRUE(waitForFocus("passwordField"));
        type(password);
        find<QLineEdit>("repeatField")->setFocus();
        type(password);
        press(Qt::Key_Return);
    }
    // A professional vault of alice with its first data and this device's password backup, locked.
    int enrolledVault()
    {
        const int index = enrolledProVault(core, server, kAlice, kProPassword);
        EXPECT_TRUE(server.passwordBackup(kAlice, deviceIdOf(index)).has_value());
        return index;
    }
    // A half-enrolled vault whose code was e-mailed, on its confirmation screen.
    int vaultAwaitingItsCode()
    {
        server.setEnrolment(FakeProServer::Enrolment::mailSent);
        const auto enrolment = runTask(initNonValidatedProVault(core.vaultListOrchestrator(), kAlice,
                                                                server.serverUrl(), ProVaultConfig("Acme")));
        const int index = static_cast<int>(enrolment.vaultIndex);
        app::go(app::EmailConfirmationRoute{index}, context());
        EXPECT_TRUE(waitForPage("EmailConfirmationScreen"));
        EXPECT_TRUE(waitForFocus("verificationCodeField"));
        return index;
    }
    bool vaultOpenUnlocked(int index) const
    {
        return harness.page() == QStringLiteral("VaultScreen") &&
               container->read(app::currentVaultProvider) == app::CurrentVault{true, index} &&
               core.proVault(index).isUnlocked() && harness.shell().dialogCount() == 0;
    }

    QuietProcess quiet;
    AppliedTheme look;
    FakePersonalServer personalServer;
    FakeProServer server;
    VaultListInstallation installation{personalServer.origin()};
    LockWrenCore core{std::make_unique<NoNetworkReports>()};
    std::shared_ptr<ScriptedBiometry> biometry = std::make_shared<ScriptedBiometry>();
    std::unique_ptr<state::ProviderContainer> container;
    ShellHarness harness;
};

TEST_P(ProEnrolmentFlows, EnrolmentWithTheEmailedCodeEndsInTheOpenVault)
{
    server.setEnrolment(FakeProServer::Enrolment::mailSent);
    enrolFromTheAddress();
    ASSERT_TRUE(waitForPage("EmailConfirmationScreen"));
    shot(QStringLiteral("pro-email-confirmation"));
    expectAccessible("e-mail confirmation");
    const int index = harness.shell().router().location().section(QLatin1Char('/'), -1).toInt();
    EXPECT_EQ(find<QLabel>("bankName")->text(), QStringLiteral("Acme"));
    EXPECT_EQ(find<QLabel>("emailedCodeText")->text(),
              text("Type here the code you received by email at alice@example.org",
                   "Saisissez ici le code que vous avez reçu par email sur alice@example.org"));
    // Only the configuration, then the access request: the personal server checked the address.
    EXPECT_EQ(server.operations(), (std::vector<std::string>{"bank-config", "request-device-access"}));
    ASSERT_TRUE(waitForFocus("verificationCodeField"));
    const auto code = server.mailedCode(kAlice, deviceIdOf(index));
    ASSERT_TRUE(code.has_value());
    type(QString::fromStdString(*code));
    press(Qt::Key_Return);
    chooseNewPassword(QString::fromStdString(kProPassword));
    ASSERT_TRUE(processEventsUntil([&] { return vaultOpenUnlocked(index); }));
    EXPECT_EQ(server.deviceStatus(kAlice, deviceIdOf(index)), FakeProServer::DeviceStatus::authorized);
}

TEST_P(ProEnrolmentFlows, ADeviceAuthorisedAtOnceSkipsTheCode)
{
    server.setEnrolment(FakeProServer::Enrolment::authorized);
    enrolFromTheAddress();
    chooseNewPassword(QString::fromStdString(kProPassword));
    const auto vaults = core.vaultListOrchestrator().value();
    ASSERT_EQ(vaults.size(), 1u);
    const int index = static_cast<int>(std::get<ProVaultPublicDescription>(vaults.front()).index());
    ASSERT_TRUE(processEventsUntil([&] { return vaultOpenUnlocked(index); }));
    for (const auto& operation : server.operations())
        EXPECT_NE(operation, "check-device");
}

// A set-up link only fills the field: no server hears of the address before the user's Continue.
TEST_P(ProEnrolmentFlows, ALinksAddressWaitsForContinue)
{
    const QString link = QStringLiteral("lockwren://pro-setup?url=") + QUrl::toPercentEncoding(serverUrl());
    for (const QString& url : {serverUrl(), link}) {
        SCOPED_TRACE(url.toStdString());
        server.clearRequests();
        app::go(app::CreateProVaultRoute{.url = url}, context());
        ASSERT_TRUE(waitForPage("CreateProVaultScreen"));
        ASSERT_TRUE(waitForFocus("primaryButton"));
        QTest::qWait(300);
        EXPECT_EQ(find<QLineEdit>("proSetupUrlField")->text(), url);
        EXPECT_TRUE(server.operations().empty());
        EXPECT_EQ(harness.page(), QStringLiteral("CreateProVaultScreen"));
        press(Qt::Key_Return);
        ASSERT_TRUE(waitForPage("ProVaultSetupScreen"));
        EXPECT_EQ(server.operations(), std::vector<std::string>{"bank-config"});
    }
}

TEST_P(ProEnrolmentFlows, TheAddressScreenShowsWhyItStays)
{
    struct Case {
        const char* name;
        QString address;
        std::function<void()> arrange;
        QString error;
        std::vector<std::string> operations;
    };
    const QString invalid = text("Invalid url", "Url invalide");
    const Case cases[] = {
        {"ftp", QStringLiteral("ftp://127.0.0.1/"), [] {}, invalid, {}},
        {"https without host", QStringLiteral("https://"), [] {}, invalid, {}},
        {"plain http", QStringLiteral("http://127.0.0.1:1/"), [] {}, invalid, {}},
        {"configuration not found",
         serverUrl(),
         [this] {
             server.failNext("bank-config", FakeProServer::refusal(404, {{"error", "not_found"}}));
         },
         text("LockWren PRO route not found.", "Une route LockWren PRO n'a pas été trouvée."),
         {"bank-config"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        c.arrange();
        sendAddress(c.address);
        EXPECT_EQ(harness.page(), QStringLiteral("CreateProVaultScreen"));
        EXPECT_EQ(errorLine("urlError"), c.error);
        EXPECT_EQ(find<QLineEdit>("proSetupUrlField")->text(), c.address);
        EXPECT_EQ(server.operations(), c.operations);
        EXPECT_TRUE(harness.toasts().empty());
    }
    shot(QStringLiteral("pro-address-refused"));
    expectAccessible("server address");

    // A server whose configuration is found but that the personal server does not list under
    // this address.
    server.clearRequests();
    sendAddress(serverUrl() + QStringLiteral("/"));
    EXPECT_EQ(harness.page(), QStringLiteral("CreateProVaultScreen"));
    EXPECT_EQ(errorLine("urlError"),
              text("This URL is not registered with LockWren and is therefore not authorized.",
                   "Cette URL n'est pas enregistrée auprès de LockWren et n'est donc pas autorisée."));
    EXPECT_EQ(server.operations(), std::vector<std::string>{"bank-config"});
}

TEST_P(ProEnrolmentFlows, TheCodeScreenResendsAndKeepsAWrongCode)
{
    const int index = vaultAwaitingItsCode();
    const auto first = server.mailedCode(kAlice, deviceIdOf(index));
    type(QStringLiteral("000000"));
    press(Qt::Key_Return);
    ASSERT_TRUE(harness.idle(*container));
    EXPECT_EQ(harness.page(), QStringLiteral("EmailConfirmationScreen"));
    EXPECT_EQ(errorLine("codeError"), text("Wrong validation code.", "Code de validation erroné"));
    EXPECT_EQ(find<QLineEdit>("verificationCodeField")->text(), QStringLiteral("000000"));

    activate("resendButton");
    EXPECT_EQ(find<QLineEdit>("verificationCodeField")->text(), QString());
    EXPECT_EQ(focused(), find<QLineEdit>("verificationCodeField"));
    EXPECT_EQ(errorLine("codeError"), QString());
    EXPECT_EQ(harness.toasts(), std::vector<QString>{text("Email sent", "Email envoyé")});
    const auto second = server.mailedCode(kAlice, deviceIdOf(index));
    ASSERT_TRUE(second.has_value());
    EXPECT_NE(second, first);
}

TEST_P(ProEnrolmentFlows, ARevokedDeviceLeavesNoHalfEnrolledVault)
{
    const int index = vaultAwaitingItsCode();
    server.setDeviceStatus(kAlice, deviceIdOf(index), FakeProServer::DeviceStatus::revoked);
    type(QStringLiteral("123456"));
    press(Qt::Key_Return);
    ASSERT_TRUE(waitForPage("VaultListScreen"));
    ASSERT_TRUE(processEventsUntil([&] { return core.vaultListOrchestrator().value().empty(); }));
    EXPECT_EQ(harness.toasts(),
              std::vector<QString>{text("Your device was revoked.", "Votre appareil a été révoqué.")});
}

// The confirmation of a vault the list does not hold (any more) has nothing to show: the list.
TEST_P(ProEnrolmentFlows, TheConfirmationOfAVaultNotListedGoesToTheList)
{
    app::go(app::EmailConfirmationRoute{7}, context());
    ASSERT_TRUE(waitForPage("VaultListScreen"));
    EXPECT_TRUE(server.operations().empty());
}

// From the unlock dialog's forgotten-password link: request, code, new password, and the vault
// opens without its password being asked again; both answers of the request are told.
TEST_P(ProEnrolmentFlows, AResetFromTheUnlockDialogOpensTheVault)
{
    const int index = enrolledVault();
    for (const bool adminCheck : {false, true}) {
        SCOPED_TRACE(adminCheck ? "after the admin's approval" : "mailed at once");
        server.setResetNeedsAdminCheck(adminCheck);
        app::go(app::VaultListRoute{}, context());
        ASSERT_TRUE(waitForPage("VaultListScreen"));
        ASSERT_TRUE(processEventsUntil([&] { return find<QPushButton>("ProVaultButton") != nullptr; }));
        find<QPushButton>("ProVaultButton")->setFocus();
        press(Qt::Key_Return);
        ASSERT_TRUE(harness.waitForDialog("passwordDialog"));
        harness.inDialog<QPushButton>("forgottenPasswordButton")->setFocus();
        press(Qt::Key_Return);
        ASSERT_TRUE(waitForPage("ProVaultResetPasswordScreen"));
        shot(QStringLiteral("pro-password-reset"));
        expectAccessible("password reset");
        ASSERT_TRUE(waitForFocus("requestResetButton"));
        activate("requestResetButton");
        EXPECT_EQ(harness.toasts(),
                  std::vector<QString>{
                      adminCheck ? text("Request sent to admin.", "Demande envoyée à l'administrateur.")
                                 : text("Email sent.", "Email envoyé.")});
        if (adminCheck) server.approvePasswordReset(kAlice);
        const auto token = server.resetToken(kAlice);
        ASSERT_TRUE(token.has_value());
        find<QLineEdit>("resetCodeField")->setFocus();
        type(QString::fromStdString(*token));
        press(Qt::Key_Return);
        chooseNewPassword(kNewPassword);
        ASSERT_TRUE(processEventsUntil([&] { return vaultOpenUnlocked(index); }));
        EXPECT_EQ(harness.toasts(), std::vector<QString>{text("Password saved", "Mot de passe enregistré")});
        // The vault is under the new password: the server is told it, as its own users' tools would.
        runTask(core.vaultListOrchestrator().lockAll());
        server.setPassword(kAlice, kNewPassword.toStdString());
        EXPECT_TRUE(runTask(unlockProVaultWithPassword(core.vaultListOrchestrator(), index,
                                                       kNewPassword.toStdString()))
                        .empty());
        runTask(core.vaultListOrchestrator().lockAll());
    }
}

// The reset screen straight from its opener, its request made and the code typed in.
class ProPasswordResetScreen : public ProEnrolmentFlows {
protected:
    int openResetWithCode(bool request = true)
    {
        const int index = enrolledVault();
        app::openProPasswordResetPage(context(), index);
        EXPECT_TRUE(waitForPage("ProVaultResetPasswordScreen"));
        EXPECT_TRUE(waitForFocus("requestResetButton"));
        if (request) activate("requestResetButton");
        find<QLineEdit>("resetCodeField")->setFocus();
        return index;
    }
    int requestsTo(const std::string& operation) const
    {
        const auto all = server.operations();
        return static_cast<int>(std::count(all.begin(), all.end(), operation));
    }
};

// The new password is saved and the vault opens, but its backup for this device failed: the user
// learns that the forgotten-password procedure is off here, after the success.
TEST_P(ProPasswordResetScreen, AFailedBackupRegistrationIsToldAfterThePasswordIsSaved)
{
    const int index = openResetWithCode();
    type(QString::fromStdString(*server.resetToken(kAlice)));
    press(Qt::Key_Return);
    ASSERT_TRUE(waitForPage("CreatePasswordScreen"));
    server.failNext("backup-password", FakeProServer::refusal(500, {{"error", "unavailable"}}));
    chooseNewPassword(kNewPassword);
    ASSERT_TRUE(processEventsUntil([&] { return vaultOpenUnlocked(index); }));
    // A batch removes no toast: the last two are the success, then the note.
    auto toasts = harness.toasts();
    ASSERT_GE(toasts.size(), 2u);
    toasts.erase(toasts.begin(), toasts.end() - 2);
    EXPECT_EQ(toasts, (std::vector<QString>{
                          text("Password saved", "Mot de passe enregistré"),
                          text("The forgotten password procedure is not active on this device.",
                               "La procédure de mot de passe oublié n'est pas active sur cet appareil.")}));
}

// The reset loads the vault before its upload: when the upload fails, or the page has gone when the
// reset ends, no page shows the vault, so it is locked again; another attempt verifies a code again.
TEST_P(ProPasswordResetScreen, AResetThatEndsWithoutItsPageLeavesTheVaultLocked)
{
    const int index = openResetWithCode();
    type(QString::fromStdString(*server.resetToken(kAlice)));
    press(Qt::Key_Return);
    ASSERT_TRUE(waitForPage("CreatePasswordScreen"));
    server.failNext("update-vault-data", FakeProServer::refusal(503, FakeProServer::Json::object()));
    chooseNewPassword(kNewPassword);
    const QString refused =
        text("The password could not be set: ", "Le mot de passe n'a pas pu être défini: ");
    EXPECT_TRUE(processEventsUntil([&] {
        const auto told = harness.toasts();
        return !told.empty() && told.back().startsWith(refused);
    }));
    ASSERT_TRUE(waitForPage("ProVaultResetPasswordScreen"));
    EXPECT_TRUE(processEventsUntil([&] { return !core.proVault(index).isUnlocked(); }, 3000));

    // Again (the code served once, a new request), and the page goes while the upload is on its way.
    activate("requestResetButton");
    ASSERT_TRUE(processEventsUntil([&] { return server.resetToken(kAlice).has_value(); }));
    ASSERT_TRUE(harness.idle(*container));
    find<QLineEdit>("resetCodeField")->setFocus();
    type(QString::fromStdString(*server.resetToken(kAlice)));
    press(Qt::Key_Return);
    ASSERT_TRUE(waitForPage("CreatePasswordScreen"));
    const auto hold = server.holdNext("update-vault-data");
    chooseNewPassword(kNewPassword);
    ASSERT_TRUE(processEventsUntil([&] { return hold->arrived(); }));
    app::go(app::VaultListRoute{}, context());
    ASSERT_TRUE(waitForPage("VaultListScreen"));
    QTest::qWait(1); // a page the router dropped is deleted on the next turn
    hold->release();
    ASSERT_TRUE(harness.idle(*container));
    EXPECT_TRUE(processEventsUntil([&] { return !core.proVault(index).isUnlocked(); }, 3000));
    EXPECT_EQ(harness.page(), QStringLiteral("VaultListScreen"));
}

TEST_P(ProPasswordResetScreen, ARefusedCodeKeepsTheScreenAndSaysWhy)
{
    struct Case {
        const char* name;
        std::function<std::string()> arrange; // the code to type
        QString toast;
    };
    const QString prefix =
        text("Cannot verify reset token : ", "Impossible de vérifier le jeton de réinitialisation : ");
    const int index = openResetWithCode(false);
    const Case cases[] = {
        {"no request", [] { return std::string("reset-1"); },
         prefix + text("The password reset request was not found on the server.",
                       "La demande de réinitialisation du mot de passe est introuvable sur le serveur.")},
        {"wrong code",
         [this, index] {
             runTask(core.proVault(index).orchestrator()->requestPasswordReset());
             return std::string("reset-wrong");
         },
         prefix + text("Wrong code.", "Code erroné.")},
        {"not approved",
         [this, index] {
             server.setResetNeedsAdminCheck(true);
             runTask(core.proVault(index).orchestrator()->requestPasswordReset());
             return *server.resetToken(kAlice);
         },
         prefix +
             text("Your admin needs to authorize your password reset request.",
                  "Votre administrateur doit autoriser votre demande de réinitialisation du mot de passe.")},
        {"expired",
         [this, index] {
             server.setResetNeedsAdminCheck(false);
             runTask(core.proVault(index).orchestrator()->requestPasswordReset());
             server.expireResetTokens();
             return *server.resetToken(kAlice);
         },
         prefix + text("Code expired.", "Code expiré.")},
    };
    // An empty code is refused under the field, before any request.
    press(Qt::Key_Return);
    EXPECT_EQ(errorLine("resetCodeError"), text("This field is required", "Ce champ est requis"));
    EXPECT_EQ(requestsTo("get-password-backup"), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString code = QString::fromStdString(c.arrange());
        auto* field = find<QLineEdit>("resetCodeField");
        field->setText(QString());
        field->setFocus();
        type(code);
        press(Qt::Key_Return);
        ASSERT_TRUE(harness.idle(*container));
        EXPECT_EQ(harness.page(), QStringLiteral("ProVaultResetPasswordScreen"));
        EXPECT_EQ(harness.toasts(), std::vector<QString>{c.toast});
        EXPECT_EQ(field->text(), code);
    }
}

// A new request empties the code; leaving the new-password page changes nothing, and the next
// Verify asks the server again.
TEST_P(ProPasswordResetScreen, TheStepsCanBeRepeated)
{
    const int index = openResetWithCode();
    type(QStringLiteral("typed before"));
    activate("requestResetButton");
    EXPECT_EQ(find<QLineEdit>("resetCodeField")->text(), QString());

    find<QLineEdit>("resetCodeField")->setFocus();
    type(QString::fromStdString(*server.resetToken(kAlice)));
    press(Qt::Key_Return);
    ASSERT_TRUE(waitForPage("CreatePasswordScreen"));
    const auto before = server.operations().size();
    const int firstVerify = requestsTo("get-password-backup");
    QTest::keyClick(&harness.shell(), Qt::Key_Escape);
    ASSERT_TRUE(waitForPage("ProVaultResetPasswordScreen"));
    EXPECT_EQ(server.operations().size(), before);
    EXPECT_FALSE(core.proVault(index).isUnlocked());
    activate("verifyCodeButton");
    EXPECT_GT(requestsTo("get-password-backup"), firstVerify);
    EXPECT_EQ(harness.page(), QStringLiteral("ProVaultResetPasswordScreen"));
}

// One call at a time: while a request is on its way, neither a second request nor a verification
// starts, and the code typed meanwhile stays; once the request is answered, the steps run again.
TEST_P(ProPasswordResetScreen, WhileARequestIsOnItsWayNoOtherCallStarts)
{
    openResetWithCode(false);
    const auto hold = server.holdNext("request-password-reset");
    find<QPushButton>("requestResetButton")->click();
    ASSERT_TRUE(processEventsUntil([&] { return hold->arrived(); }));
    auto* field = find<QLineEdit>("resetCodeField");
    field->setText(QStringLiteral("reset-typed"));
    // A request that started would have emptied the field at once.
    find<QPushButton>("requestResetButton")->click();
    EXPECT_EQ(field->text(), QStringLiteral("reset-typed"));
    find<QPushButton>("verifyCodeButton")->click();
    hold->release();
    ASSERT_TRUE(harness.idle(*container));
    // One request's exchanges (the device's challenge, then its answer): had the second press
    // started one, the next request below would not double them.
    const int oneRequest = requestsTo("request-password-reset");
    EXPECT_GT(oneRequest, 0);
    EXPECT_EQ(requestsTo("get-password-backup"), 0);
    EXPECT_EQ(harness.page(), QStringLiteral("ProVaultResetPasswordScreen"));

    find<QPushButton>("requestResetButton")->click();
    ASSERT_TRUE(processEventsUntil([&] { return requestsTo("request-password-reset") == 2 * oneRequest; }));
    ASSERT_TRUE(harness.idle(*container));
    EXPECT_EQ(field->text(), QString());
}

INSTANTIATE_TEST_SUITE_P(Languages, ProEnrolmentFlows, ::testing::Values(Language::en, Language::fr),
                         [](const ::testing::TestParamInfo<Language>& param) {
                             return param.param == Language::fr ? "French" : "English";
                         });
INSTANTIATE_TEST_SUITE_P(Languages, ProPasswordResetScreen, ::testing::Values(Language::en, Language::fr),
                         [](const ::testing::TestParamInfo<Language>& param) {
                             return param.param == Language::fr ? "French" : "English";
                         });

} // namespace
} // namespace lockwren::testing::pro_enrolment_flows_test
