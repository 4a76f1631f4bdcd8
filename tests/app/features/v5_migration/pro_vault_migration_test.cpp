/*
 * Takes professional vaults of the previous version through migration, read-only opening and
 * removal, in a shell over a core and fake servers, once per language. The base fixture writes the
 * entries and keys to disk, gives the server the matching account and data, initialises the core
 * and shows the shell, in that order. A derived fixture starts from the vault list and joins the
 * old server to a current one, so what a migration writes can be read back by the unlock that
 * follows. Tests press a row's button, answer the dialogs, wait for a toast or page, and compare
 * the core's lists with what the servers received.
 */
#include "app/app_shell.h"
#include "app/features/v5-migration/pro_vault_migration_view.h"
#include "app/features/vault/current_vault.h"
#include "app/features/vault_list/vault_list_providers.h"
#include "app/l10n/exception_messages.h"
#include "app/routing/app_router.h"
#include "core/cryptography/v1/format_v1.h"
#include "core/features/pro_vault/pro_vault_events_methods.h"
#include "core/features/pro_vault/pro_vault_orchestrator.h"
#include "core/features/vault_list/lockwren_core.h"
#include "core/features/vault_list/pro_vault_v5_read_only_opening.h"
#include "core/migrations/from_v5_to_v6/vault_list_v5.h"
#include "core/sync/guarded_failure.h"
#include "tests/app/support/shell_harness.h"
#include "tests/app/support/toasts.h"
#include "tests/core/features/vault_list/vault_list_support.h"
#include "tests/core/migrations/pro_v5_test_support.h"
#include "tests/plugin/core_platform_interface/platform_instance_guard.h"
#include "tests/support/event_loop.h"
#include "tests/support/fake_personal_server.h"
#include "tests/support/fake_pro_server.h"
#include "tests/support/fake_pro_server_v5.h"
#include "tests/support/stall_probe.h"
#include "tests/support/v5_files.h"

#include <QAbstractItemModel>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace lockwren::testing::pro_vault_migration_test {
namespace {

// Shared by the entries on disk, the server's account and the typed answers, which must agree for
// an action to succeed. Tests of a refusal change just one of them.
const std::string kAnn = "ann@corp.test";
const std::string kPassword = "ann's previous password";
const std::string kDevice = "device-ann";

// Ignores its listener, so connectivity changes reach the core only when a test reports them
// itself.
class NoConnectivityEvents : public ConnectivitySource {
public:
    void listen(Listener) override {}
};

// The previous version's files and keychain items on this device, and its password and public-key
// operations computed in-process, as the platform plugin answers them.
class ProV5FilesPlatform : public V5FilesPlatform {
public:
    using V5FilesPlatform::V5FilesPlatform;
    // This operation and the four below hand their arguments on to crypto_, while what concerns
    // files and keychain items stays with the base class. The arguments are moved because nothing
    // here uses them again.
    QCoro::Task<std::string> computePasswordChallengeResponse(std::string password, std::string challenge,
                                                              std::string salt) override
    {
        return crypto_.computePasswordChallengeResponse(std::move(password), std::move(challenge),
                                                        std::move(salt));
    }
    QCoro::Task<DecryptionResult> decryptStringWithPassword(std::string encrypted,
                                                            std::string password) override
    {
        return crypto_.decryptStringWithPassword(std::move(encrypted), std::move(password));
    }
    QCoro::Task<std::string> encryptToStringWithPublicKey(std::string message, std::string publicKey) override
    {
        return crypto_.encryptToStringWithPublicKey(std::move(message), std::move(publicKey));
    }
    QCoro::Task<std::string> decryptStringWithPrivateKey(std::string ciphertext,
                                                         std::string privateKey) override
    {
        return crypto_.decryptStringWithPrivateKey(std::move(ciphertext), std::move(privateKey));
    }
    QCoro::Task<std::string> signChallenge(std::string challenge, std::string privateKey) override
    {
        return crypto_.signChallenge(std::move(challenge), std::move(privateKey));
    }

private:
    // A member, so that it lives as long as the platform whose tasks it computes.
    ProV5CryptoPlatform crypto_;
};

// The migration screen's professional tab in a shell over a real core, with the previous version's
// professional vaults on the device (organisation "Corp") and that version's server.
class ProVaultMigrationScreens : public ::testing::TestWithParam<Language> {
protected:
    // One key pair serves as the device's key for all tests of both fixtures, since generating RSA
    // keys is slow. The private half goes to the device's files and the public half to the server.
    static inline RsaKeyPairV5 deviceKey;

    static void SetUpTestSuite()
    {
        // The derived fixture inherits this function, so it runs once for each suite. The check
        // keeps the second run from replacing the pair.
        if (deviceKey.publicKey.empty()) deviceKey = makeRsaKeyPairV5();
    }
    // The platform has to be in place before initialiseCore(), which start() calls later.
    void SetUp() override { LockwrenCorePlatform::setInstance(platform); }
    void TearDown() override { harness.stopAndSettle(container, core); }

    // The previous-version vaults `ids` of `email` on this device, Ann known to the server with
    // her data under `dataPassword` (her password unless said), then the shell, with the container
    // overrides `more`, on `route`.
    template <typename Route>
    void start(const Route& route, const std::vector<std::int64_t>& ids = {3},
               const std::string& email = kAnn, const std::string& dataPassword = kPassword,
               std::vector<state::Override> more = {})
    {
        // One entry for each id, all with the same device, address and server, so that several
        // rows can be tried within one test.
        Json users = Json::array();
        for (const std::int64_t id : ids) {
            users.push_back(proEntryV5(id, kDevice, email, server.serverUrl()));
            // Both items hold the same private key, in files named after the vault and the item,
            // such as "keychain_user3.devicePrivateKey" for vault 3.
            for (const char* item : {"devicePrivateKey", "passwordBackupPrivateKey"}) {
                QFile key(
                    QDir(installation.dir.path())
                        .filePath(QStringLiteral("keychain_user%1.%2").arg(id).arg(QLatin1String(item))));
                ASSERT_TRUE(key.open(QIODevice::WriteOnly));
                key.write(QByteArray::fromStdString(deviceKey.privateKey));
            }
        }
        writeV5Users(installation.dir.path(), users);
        // The server learns about Ann whatever `email` says. Passing another address therefore
        // gives vaults on the device that the server does not know, which is how the removal of an
        // unknown account is tested.
        server.addUser(kAnn, kPassword, kDevice, deviceKey.publicKey, 7);
        // The account keeps kPassword even when the data are sealed under `dataPassword`. With
        // different values the sign-in succeeds and the decryption that follows fails.
        server.setV5Data(kAnn, v1::encryptToStringWithPassword(v5Document().dump(), dataPassword),
                         "2024-05-01");
        // Comes after the files are written, because the core reads the previous version's list
        // while it is initialised.
        initialiseCore();
        showShell(route, std::move(more));
    }
    // Kept apart from start() for devices without old files, where the vault is enrolled after the
    // core is ready and before the shell appears.
    void initialiseCore()
    {
        runTask(core.initialize(cheapCoreEnvironment(installation, personalServer.origin())));
    }
    // Needs an initialised core, as the container is given a pointer to it. The language is the
    // test's parameter, so l10n() returns the texts of the language being tested.
    template <typename Route> void showShell(const Route& route, std::vector<state::Override> more = {})
    {
        container = shellContainer(app::VaultServices{.core = &core, .biometry = biometry}, std::move(more));
        ASSERT_TRUE(harness.start(*container, GetParam()));
        app::go(route, harness.shell().context());
    }
    void startOnTheTab(const std::vector<std::int64_t>& ids = {3}, const std::string& email = kAnn,
                       const std::string& dataPassword = kPassword)
    {
        start(app::MigrateFromV5Route{}, ids, email, dataPassword);
        ASSERT_TRUE(harness.waitForPage("MigrateFromV5Screen"));
        // Waits for the row of the first id, so `ids` must not be empty. The page alone is not
        // enough, as its rows can come later.
        ASSERT_TRUE(processEventsUntil([&] { return row(ids.front()) != nullptr; }));
    }
    // One folder "Perso" holding the account "Mail".
    static Json v5Document()
    {
        // The account points to the folder through its categoryId "c1", which is the folder's id.
        // Tests look for both names after a migration or a read-only opening.
        return {{"categories", Json::array({{{"id", "c1"}, {"value", "Perso"}}})},
                {"accounts", Json::array({{{"id", "a1"},
                                           {"value",
                                            {{"displayedName", "Mail"},
                                             {"url", "mail.corp.test"},
                                             {"login", "ann"},
                                             {"password", "pw1"},
                                             {"categoryId", "c1"}}}}})}};
    }

    const AppLocalizations& l10n() const { return *harness.shell().context().l10n; }
    // Null when no such row is on the page, which is how tests tell that a vault has left. The
    // temporary byte array lives until the end of the full expression, so the pointer stays valid
    // during the search.
    app::ProVaultToMigrate* row(std::int64_t id) const
    {
        return harness.find<app::ProVaultToMigrate>(
            QStringLiteral("proVaultToMigrate_%1").arg(id).toUtf8().constData());
    }
    // The row must be present, so callers wait for it first. The assertion names the button when
    // the row does not have it.
    void press(std::int64_t id, const char* button)
    {
        auto* pressed = row(id)->findChild<QPushButton*>(QLatin1String(button));
        ASSERT_NE(pressed, nullptr) << button;
        QTest::mouseClick(pressed, Qt::LeftButton);
    }
    // Answers whichever dialog is on top. A caller that expects a particular one waits for it by
    // name beforehand.
    void answerDialog(const char* button)
    {
        ASSERT_TRUE(processEventsUntil([&] { return harness.shell().topDialog() != nullptr; }));
        auto* answer = harness.shell().topDialog()->findChild<QPushButton*>(QLatin1String(button));
        ASSERT_NE(answer, nullptr) << button;
        QTest::mouseClick(answer, Qt::LeftButton);
    }
    void typePassword(const std::string& password)
    {
        ASSERT_TRUE(harness.waitForDialog("passwordDialog"));
        harness.inDialog<QLineEdit>("passwordField")->setText(QString::fromStdString(password));
        QTest::mouseClick(harness.inDialog<QPushButton>("continueButton"), Qt::LeftButton);
    }
    // Suits a message expected once in a test, as an older toast with the same text would satisfy
    // it too.
    bool toastShown(const QString& text) const
    {
        return processEventsUntil([&] {
            const auto shown = harness.toasts();
            return std::find(shown.begin(), shown.end(), text) != shown.end();
        });
    }
    // A toast with `text` that was not among `before`.
    using Toasts = ToastsShown;
    // To be taken before the action whose message is awaited; a toast that appeared earlier than
    // this is not counted as new.
    Toasts toastsNow() const { return toastsShown(harness.shell().notifications()); }
    // Needed where a loop expects the same text in each round: toastShown() would accept the toast
    // of the round before and let a silent failure pass.
    bool newToast(const Toasts& before, const QString& text) const
    {
        return processEventsUntil([&] {
            const auto texts = toastsSince(harness.shell().notifications(), before);
            return std::find(texts.begin(), texts.end(), text) != texts.end();
        });
    }
    bool loading() const { return container->read(app::loadingNotifierProvider).loading; }
    // An action on vault `id` that ends in the question whether it leaves this device, and the answer.
    struct RemovalCase {
        std::int64_t id;
        const char* action;
        bool confirm;
        std::string name() const { return std::string(action) + (confirm ? " confirmed" : " kept"); }
    };
    // Answers whether vault `id` leaves this device, a question that must be the only dialog, with no
    // overlay over it; then `told` shows and the vault's entry and row go or stay as answered.
    void answerRemoval(std::int64_t id, bool confirm, const Toasts& before, const QString& told)
    {
        ASSERT_TRUE(harness.waitForDialog("confirmationDialog"));
        // A count of one proves that the password dialog, if there was one, closed before this
        // question opened.
        EXPECT_EQ(harness.shell().dialogCount(), 1);
        EXPECT_FALSE(loading());
        answerDialog(confirm ? "confirmButton" : "cancelButton");
        ASSERT_TRUE(newToast(before, told));
        ASSERT_TRUE(harness.idle(*container));
        EXPECT_EQ(harness.shell().dialogCount(), 0);
        // The entry must survive a refusal and go after a confirmation, hence the negation.
        EXPECT_EQ(listedInV5(id), !confirm);
        // Written as an equality to serve both answers: a kept vault satisfies it as long as its
        // row is there, and a removed one when its row is gone, which can take some turns of the
        // event loop.
        ASSERT_TRUE(processEventsUntil([&] { return (row(id) == nullptr) == confirm; }));
    }
    // Looks at the core's own list and not at the page. Entries of the other kind are skipped, as
    // get_if returns null for them.
    bool listedInV5(std::int64_t id)
    {
        for (const auto& entry : core.vaultListV5().value())
            if (const auto* pro = std::get_if<ProVaultPublicDescriptionV5>(&entry); pro && pro->id == id)
                return true;
        return false;
    }
    // Empty when the exception has no text for the user. Some tests assert that it is not empty
    // first, so that they do not wait for a toast without words.
    QString failureText(const LockWrenCoreException& failure) const
    {
        return exceptionMessage(failure, l10n()).value_or(QString());
    }

    // The order of declaration matters: the installation takes the personal server's origin, and
    // the platform takes the installation's folder, so each must already exist. Destruction runs
    // the other way round.
    QuietProcess quiet;
    AppliedTheme look;
    FakePersonalServer personalServer;
    FakeProServerV5 server;
    VaultListInstallation installation{personalServer.origin()};
    PlatformInstanceGuard guard;
    std::shared_ptr<ProV5FilesPlatform> platform =
        std::make_shared<ProV5FilesPlatform>(installation.dir.path());
    LockWrenCore core{std::make_unique<NoConnectivityEvents>()};
    // Shared with the shell through showShell(), so a test can read how many times biometry was
    // asked for.
    std::shared_ptr<ScriptedBiometry> biometry = std::make_shared<ScriptedBiometry>();
    std::unique_ptr<state::ProviderContainer> container;
    ShellHarness harness;
};

// The roads from the vault list to the migrated vault, opened. One server answers both versions'
// routes with one state, so the unlock after a migration reads what the migration wrote.
class ProVaultMigrationFromTheList : public ProVaultMigrationScreens {
protected:
    // Joins the two servers before anything starts. Ann gets the same password on both, so the
    // password typed for the migration also unlocks the migrated vault.
    void SetUp() override
    {
        ProVaultMigrationScreens::SetUp();
        server.serveCurrentVersionWith(current);
        current.addUser(kAnn, kPassword);
    }
    // The previous version's professional vault on a device where that version ran: the list
    // offers its migration (on Linux it would not).
    void startWithThePreviousVersionsVault()
    {
        // The platform is fixed to Windows so that the offer does not depend on the system running
        // the tests.
        start(app::VaultListRoute{}, {3}, kAnn, kPassword,
              {app::runningPlatformProvider.overrideWithValue(app::PlatformName::windows)});
        // The core's own source reports nothing, so the connection is announced by hand.
        core.connectivity().onConnectivityReport(ConnectivityKind::wifi);
    }
    // A device enrolled in the current version whose server still holds only the previous
    // version's data; its vault's index.
    int startEnrolledOnTheCurrentVersion()
    {
        initialiseCore();
        // Set before the vault is enrolled, so that the server counts the new device as authorized
        // when the core later asks.
        current.setEnrolment(FakeProServer::Enrolment::authorized);
        VaultListOrchestrator& list = core.vaultListOrchestrator();
        // Creates the vault in the current version's list without any file of the previous
        // version. The migration is then started from the vault's tile and not from the migration
        // screen.
        const auto index =
            runTask(initNonValidatedProVault(list, kAnn, server.serverUrl(), ProVaultConfig("Corp")))
                .vaultIndex;
        // The device's id is not chosen by the test, so it is read back from the list. The server
        // must be told of this very id for the device to be recognised.
        for (const auto& vault : list.rawVaultList().proVaultList())
            if (vault.index() == index) enrolledDevice = vault.deviceId();
        // It signs with its current key, which the server knows from the enrolment.
        server.addUser(kAnn, kPassword, enrolledDevice, deviceKey.publicKey, 7);
        // Gives the server only old data. The tests rely on the current server having no vault
        // data for Ann until the migration writes some.
        server.setV5Data(kAnn, v1::encryptToStringWithPassword(v5Document().dump(), kPassword), "2024-05-01");
        core.connectivity().onConnectivityReport(ConnectivityKind::wifi);
        showShell(app::VaultListRoute{});
        return static_cast<int>(index);
    }
    // Waits for the right page as well as for a visible tile, since the click may follow a change
    // of page and a hidden tile would not react to it.
    void openTheTile()
    {
        ASSERT_TRUE(processEventsUntil([&] {
            auto* tile = harness.find<QPushButton>("ProVaultButton");
            return harness.page() == QStringLiteral("VaultListScreen") && tile && tile->isVisible();
        }));
        QTest::mouseClick(harness.find<QPushButton>("ProVaultButton"), Qt::LeftButton);
    }
    // Whether the open vault's credential list shows a row of that title.
    bool shows(const QString& title) const
    {
        return processEventsUntil([&] {
            auto* list = harness.find<QListView>("credentialList");
            if (!list || !list->isVisible()) return false;
            for (int i = 0; i < list->model()->rowCount(); ++i)
                if (list->model()->index(i, 0).data(Qt::DisplayRole).toString() == title) return true;
            return false;
        });
    }

    // The current version's side of the shared state, where tests look for what a migration wrote.
    FakeProServer current;
    // Empty until startEnrolledOnTheCurrentVersion() fills it.
    std::string enrolledDevice;
};

// The two parts are joined by " - ". The messages awaited after a successful migration contain
// this same text.
TEST(ProVaultV5Name, IsTheOrganisationThenTheAddress)
{
    ProVaultPublicDescriptionV5 vault;
    vault.displayName = "Corp";
    vault.email = "ann@corp.test";
    EXPECT_EQ(app::proVaultV5Name(vault), QStringLiteral("Corp - ann@corp.test"));
}

TEST_P(ProVaultMigrationScreens, RowsShowTheBadgeTheOrganisationTheAddressAndTheThreeActions)
{
    startOnTheTab({3, 5});
    EXPECT_EQ(harness.find<QLabel>("followingProVaultsText")->text(),
              l10n().following_vaults_need_to_be_migrated());
    // Two vaults of the same organisation and address give two rows, which only the id in the
    // object name tells apart.
    for (const std::int64_t id : {3, 5}) {
        app::ProVaultToMigrate* shown = row(id);
        ASSERT_NE(shown, nullptr) << id;
        EXPECT_NE(shown->findChild<QLabel*>(QStringLiteral("proVaultLabel")), nullptr);
        EXPECT_EQ(shown->findChild<QLabel*>(QStringLiteral("proVaultTitle"))->text(), QStringLiteral("Corp"));
        EXPECT_EQ(shown->findChild<QLabel*>(QStringLiteral("proVaultSubtitle"))->text(),
                  QString::fromStdString(kAnn));
        // Each button is checked for use without a mouse as well: it needs a name for screen
        // readers and must be reachable with the Tab key.
        for (const auto& [name, text] : {std::pair{"proDeleteButton", l10n().delete_()},
                                         std::pair{"proReadOnlyButton", l10n().open_in_read_only_mode()},
                                         std::pair{"proMigrateButton", l10n().migrate_button()}}) {
            auto* button = shown->findChild<QPushButton*>(QLatin1String(name));
            ASSERT_NE(button, nullptr) << name;
            EXPECT_EQ(button->text(), text);
            EXPECT_TRUE(button->isEnabled());
            EXPECT_FALSE(button->accessibleName().isEmpty());
            EXPECT_TRUE(button->focusPolicy() & Qt::TabFocus);
        }
    }
    saveShotWhenAsked(harness.shell(), GetParam(), QStringLiteral("pro-vault-migration-tab"));
}

TEST_P(ProVaultMigrationScreens, AVaultTheServerNoLongerKnowsLeavesOnceConfirmedWithoutAPasswordAsked)
{
    // The vaults are Bob's, whom the server does not know.
    startOnTheTab({3, 4}, "bob@corp.test");
    const QString unauthorized = failureText(UnauthorizedEmailAddressException());
    // Vault 3 is first kept and then removed, which shows that a refusal leaves the row usable;
    // vault 4 reaches the same question through the read-only action.
    for (const RemovalCase& c :
         {RemovalCase{3, "proMigrateButton", false}, RemovalCase{3, "proMigrateButton", true},
          RemovalCase{4, "proReadOnlyButton", true}}) {
        SCOPED_TRACE(c.name());
        const Toasts before = toastsNow();
        press(c.id, c.action);
        ASSERT_NO_FATAL_FAILURE(answerRemoval(c.id, c.confirm, before, unauthorized));
    }
    const auto operations = server.operations();
    // The server turned the address down before any sign-in, so no password was asked for or sent.
    EXPECT_EQ(std::count(operations.begin(), operations.end(), "authenticate"), 0);
    ASSERT_TRUE(processEventsUntil([&] { return harness.find<QLabel>("noMoreVaultsText") != nullptr; }));
}

TEST_P(ProVaultMigrationScreens, ADeviceRevokedDuringThePasswordCheckIsOfferedForRemovalOnceTheDialogCloses)
{
    startOnTheTab({3, 4});
    const QString revoked = failureText(ProDeviceRevokedException());
    ASSERT_FALSE(revoked.isEmpty());
    for (const RemovalCase& c :
         {RemovalCase{3, "proMigrateButton", false}, RemovalCase{3, "proReadOnlyButton", true},
          RemovalCase{4, "proMigrateButton", true}}) {
        SCOPED_TRACE(c.name());
        // The round before left the device revoked, so it is authorized again; otherwise the
        // action would fail before the password dialog opens and the moment under test would be
        // missed.
        server.setDeviceState(kAnn, FakeProServerV5::DeviceState::authorized);
        const Toasts before = toastsNow();
        press(c.id, c.action);
        ASSERT_TRUE(harness.waitForDialog("passwordDialog"));
        // The device is revoked while the password is typed: the dialog's check meets it.
        server.setDeviceState(kAnn, FakeProServerV5::DeviceState::revoked);
        typePassword(kPassword);
        ASSERT_NO_FATAL_FAILURE(answerRemoval(c.id, c.confirm, before, revoked));
    }
    const auto operations = server.operations();
    // The check noticed the revocation before signing in, so even a correct password was never
    // used.
    EXPECT_EQ(std::count(operations.begin(), operations.end(), "authenticate"), 0);
}

TEST_P(ProVaultMigrationScreens, GivingUpThePasswordEndsTheActionWithoutAWord)
{
    startOnTheTab();
    for (const char* action : {"proMigrateButton", "proReadOnlyButton"}) {
        SCOPED_TRACE(action);
        press(3, action);
        ASSERT_TRUE(harness.waitForDialog("passwordDialog"));
        // The loading overlay must not cover a dialog that is waiting for the user.
        EXPECT_FALSE(loading());
        QTest::mouseClick(harness.inDialog<QPushButton>("cancelButton"), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([&] { return harness.shell().dialogCount() == 0; }));
        ASSERT_TRUE(harness.idle(*container));
        // One more turn of the event loop, so that a late toast or change of page would show up
        // before the checks that there is none.
        QTest::qWait(1);
        EXPECT_TRUE(harness.toasts().empty());
        EXPECT_EQ(harness.page(), QStringLiteral("MigrateFromV5Screen"));
        EXPECT_NE(row(3), nullptr);
    }
    // Neither action left a vault, not even a partial one, in the current version's list.
    EXPECT_TRUE(core.vaultListOrchestrator().rawVaultList().proVaultList().empty());
}

TEST_P(ProVaultMigrationScreens, AFailureAfterThePasswordIsToldInTheUsersLanguageAndLeavesNoOverlay)
{
    // The server takes the password, but the data were sealed under another one.
    startOnTheTab({3}, kAnn, "an older password");
    const QString wrongPassword = failureText(WrongMasterPasswordException());
    ASSERT_FALSE(wrongPassword.isEmpty());
    for (const char* action : {"proMigrateButton", "proReadOnlyButton"}) {
        SCOPED_TRACE(action);
        // Both rounds end with the same message, so the second must be told apart from the first.
        const Toasts before = toastsNow();
        press(3, action);
        typePassword(kPassword);
        ASSERT_TRUE(newToast(before, wrongPassword));
        ASSERT_TRUE(harness.idle(*container));
        EXPECT_EQ(harness.page(), QStringLiteral("MigrateFromV5Screen"));
        EXPECT_TRUE(listedInV5(3));
        EXPECT_NE(row(3), nullptr); // left to try again
    }
    // The failed decryption must stop the migration before a vault is added to the list.
    EXPECT_TRUE(core.vaultListOrchestrator().rawVaultList().proVaultList().empty());
}

TEST_P(ProVaultMigrationScreens, MigratesWithThePasswordTypedAndTheRowLeaves)
{
    startOnTheTab();
    // Started before the click so that it covers the whole migration, and reported only when the
    // shell is idle.
    test::StallProbe probe;
    probe.start();
    press(3, "proMigrateButton");
    typePassword(kPassword);
    ASSERT_TRUE(toastShown(l10n().vault_successfully_migrated(QStringLiteral("Corp - ann@corp.test"))));
    ASSERT_TRUE(harness.idle(*container));
    reportLongestStall(probe);
    // The row leaves with the entry marked migrated; the vault is listed, locked.
    ASSERT_TRUE(processEventsUntil([&] { return harness.find<QLabel>("noMoreVaultsText") != nullptr; }));
    // The entry stays in the previous version's list with its flag set, unlike a deleted one,
    // which is taken out. Only one vault was set up, so it is at position 0.
    const auto& entry = std::get<ProVaultPublicDescriptionV5>(core.vaultListV5().value().at(0));
    EXPECT_TRUE(entry.hasBeenMigrated);
    const auto listed = core.vaultListOrchestrator().rawVaultList().proVaultList();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].email(), kAnn);
    // The migration has to leave the server ready for the current version too: a signing key for
    // the device and exactly one backup of the password.
    EXPECT_TRUE(server.deviceSigningKey(kAnn).has_value());
    EXPECT_EQ(server.passwordBackups(kAnn).size(), 1u);
}

TEST_P(ProVaultMigrationScreens, OpensVaultThreeReadOnlyOnTheVaultScreen)
{
    startOnTheTab();
    test::StallProbe probe;
    probe.start();
    press(3, "proReadOnlyButton");
    typePassword(kPassword);
    ASSERT_TRUE(harness.waitForPage("VaultScreen"));
    ASSERT_TRUE(harness.idle(*container));
    reportLongestStall(probe);
    const int index = readOnlyProVaultIndex(3);
    // A vault opened read-only gets a negative index derived from its old id, -4 for vault 3. The
    // loop at the end checks that no listed vault has it.
    EXPECT_EQ(index, -4);
    EXPECT_EQ(container->read(app::currentVaultProvider), (app::CurrentVault{true, index}));
    EXPECT_TRUE(harness.find<QLabel>("compatModeBanner")->isVisible());
    // Its tree: the previous version's folder and account.
    const auto engine = core.proVault(index).orchestrator();
    ASSERT_NE(engine, nullptr);
    const std::string document = engine->document()->toJsonText();
    EXPECT_NE(document.find("Perso"), std::string::npos);
    EXPECT_NE(document.find("Mail"), std::string::npos);
    // Nothing of it changes, and it is never one of the listed vaults.
    try {
        // The call is expected to throw. If it returns, the next line fails the test; an exception
        // of another type is not caught here and fails it as well.
        runTask(engine->events().createFolder("New", "0_0", GuardedFailure::alsoRaised));
        ADD_FAILURE() << "the folder was created";
    } catch (const V5CompatModeUnimplementedException& refused) {
        EXPECT_FALSE(failureText(refused).isEmpty());
    }
    // A read-only opening must not enrol the vault, so its index may not appear among the listed
    // ones.
    for (const auto& listed : core.vaultListOrchestrator().rawVaultList().proVaultList())
        EXPECT_NE(listed.index(), index);
}

TEST_P(ProVaultMigrationFromTheList, TheOfferLeadsThroughTheMigrationToTheUnlockedVault)
{
    startWithThePreviousVersionsVault();
    test::StallProbe probe;
    probe.start();
    // The offer opens by itself; declined, its entry stays on the list.
    ASSERT_TRUE(harness.waitForDialog("confirmationDialog"));
    // Declining shows that the offer can be taken up later: the button on the list must still lead
    // to the migration screen.
    answerDialog("cancelButton");
    ASSERT_TRUE(harness.waitForPage("VaultListScreen"));
    auto* entry = harness.find<QPushButton>("migrateButton");
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(processEventsUntil([&] { return entry->isVisible(); }));
    QTest::mouseClick(entry, Qt::LeftButton);
    ASSERT_TRUE(harness.waitForPage("MigrateFromV5Screen"));
    ASSERT_TRUE(processEventsUntil([&] { return row(3) != nullptr; }));

    press(3, "proMigrateButton");
    typePassword(kPassword);
    ASSERT_TRUE(toastShown(l10n().vault_successfully_migrated(QStringLiteral("Corp - ann@corp.test"))));
    ASSERT_TRUE(harness.idle(*container));
    ASSERT_TRUE(processEventsUntil([&] { return harness.find<QLabel>("noMoreVaultsText") != nullptr; }));

    // Back on the list, the migrated vault's tile opens it with the same password.
    app::go(app::VaultListRoute{}, harness.shell().context());
    openTheTile();
    typePassword(kPassword);
    ASSERT_TRUE(harness.waitForPage("VaultScreen"));
    const auto listed = core.vaultListOrchestrator().rawVaultList().proVaultList();
    ASSERT_EQ(listed.size(), 1u);
    // The index is read from the list, as the core assigns it during the migration.
    EXPECT_EQ(container->read(app::currentVaultProvider),
              (app::CurrentVault{true, static_cast<int>(listed[0].index())}));
    EXPECT_TRUE(shows(QStringLiteral("Mail"))); // in its folder, open
    ASSERT_TRUE(harness.idle(*container));
    reportLongestStall(probe);

    // One state: the device key, the backup and the document the migration wrote are the current
    // server's.
    EXPECT_TRUE(current.vaultData(kAnn).has_value());
    // The device keeps the id it had in the previous version, so the current server knows it as
    // authorized without a new enrolment.
    EXPECT_EQ(current.deviceStatus(kAnn, kDevice), FakeProServer::DeviceStatus::authorized);
    EXPECT_TRUE(current.passwordBackup(kAnn, kDevice).has_value());
}

TEST_P(ProVaultMigrationFromTheList, TheTileOfAVaultWhoseServerHoldsThePreviousDataMigratesItThenOpensIt)
{
    const int index = startEnrolledOnTheCurrentVersion();
    test::StallProbe probe;
    probe.start();
    openTheTile();
    // Old data on the server turn a click on the tile into a question first, before any password
    // or biometry.
    ASSERT_TRUE(harness.waitForDialog("migrationWarningDialog"));
    saveShotWhenAsked(harness.shell(), GetParam(), QStringLiteral("pro-migration-warning"));
    answerDialog("continueButton");

    // Biometry is asked first and gives nothing: the password dialog. A wrong password stays there
    // with its message, and nothing is written on the server.
    typePassword("not ann's password");
    auto* error = harness.inDialog<QLabel>("passwordError");
    ASSERT_NE(error, nullptr);
    ASSERT_TRUE(processEventsUntil([&] { return error->isVisible(); }));
    EXPECT_EQ(error->text(), l10n().master_password_bad_password());
    // Counted here and again after the unlock: still 1 there, so biometry is not asked a second
    // time between the migration and the opening.
    EXPECT_EQ(biometry->prompts, 1);
    EXPECT_EQ(harness.shell().topDialog()->objectName(), QStringLiteral("passwordDialog"));
    // A refused password must leave the server as it was, still without data of the current
    // version.
    EXPECT_FALSE(current.vaultData(kAnn).has_value());

    // The right one (the wrong one spent the challenge): migrated, then unlocked, showing what the
    // previous version held.
    typePassword(kPassword);
    ASSERT_TRUE(harness.waitForPage("VaultScreen"));
    EXPECT_EQ(container->read(app::currentVaultProvider), (app::CurrentVault{true, index}));
    EXPECT_TRUE(shows(QStringLiteral("Mail"))); // in its folder, open
    ASSERT_TRUE(harness.idle(*container));
    reportLongestStall(probe);
    saveShotWhenAsked(harness.shell(), GetParam(), QStringLiteral("pro-migration-unlocked"));

    EXPECT_EQ(biometry->prompts, 1);
    EXPECT_TRUE(current.vaultData(kAnn).has_value());
    // Stored under the id from the enrolment, not under kDevice, which this road never uses.
    EXPECT_TRUE(current.passwordBackup(kAnn, enrolledDevice).has_value());
    EXPECT_TRUE(current.sharingPublicKey(kAnn).has_value());
    const auto engine = core.proVault(index).orchestrator();
    ASSERT_NE(engine, nullptr);
    // The quotes make the search match the complete title and not a piece of a longer text.
    EXPECT_NE(engine->document()->toJsonText().find("\"Mail\""), std::string::npos);
}

TEST_P(ProVaultMigrationFromTheList, DecliningTheWarningMigratesNothing)
{
    startEnrolledOnTheCurrentVersion();
    openTheTile();
    ASSERT_TRUE(harness.waitForDialog("migrationWarningDialog"));
    answerDialog("cancelButton");
    ASSERT_TRUE(toastShown(l10n().migration_cancelled()));
    EXPECT_EQ(harness.page(), QStringLiteral("VaultListScreen"));
    // The refusal comes before any credential is asked for: no biometry prompt here, and no
    // sign-in on the server below.
    EXPECT_EQ(biometry->prompts, 0);
    EXPECT_FALSE(current.vaultData(kAnn).has_value());
    const auto operations = server.operations();
    EXPECT_EQ(std::count(operations.begin(), operations.end(), "authenticate"), 0);
}

// Runs each test of this fixture once per language. A fixture with parameters runs nothing until
// it is instantiated, so the derived one needs this as well as the base.
INSTANTIATE_TEST_SUITE_P(Languages, ProVaultMigrationFromTheList,
                         ::testing::Values(Language::en, Language::fr),
                         [](const ::testing::TestParamInfo<Language>& param) {
                             // Becomes the end of the test's name. Names must be unique and made
                             // of letters, digits or underscores, so a third language would need a
                             // branch of its own here.
                             return param.param == Language::fr ? "French" : "English";
                         });

// The base fixture's own tests, with the same two languages; the derived fixture does not run them
// again.
INSTANTIATE_TEST_SUITE_P(Languages, ProVaultMigrationScreens, ::testing::Values(Language::en, Language::fr),
                         [](const ::testing::TestParamInfo<Language>& param) {
                             // Uses the same names as the other suite, so one filter on "French"
                             // selects the tests of both.
                             return param.param == Language::fr ? "French" : "English";
                         });

} // namespace
} // namespace lockwren::testing::pro_vault_migration_test
