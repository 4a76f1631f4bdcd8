// A partner's link through the vault chooser, and the connector account screens, over the fake
// personal server and a fake partner service: the log-in with a held account, an unknown partner,
// an import by token, the creation form, and the partner account taken back when the vault cannot
// write the element. English and French.
#include "app/app_shell.h"
#include "app/components/lockwren_notifications.h"
#include "app/features/connector/connector_link_flow.h"
#include "app/features/connector/connector_screens.h"
#include "app/features/connector/connector_tile.h"
#include "app/features/credentials/credential_filter_state.h"
#include "app/features/credentials/credentials_view.h"
#include "app/features/links/external_links.h"
#include "app/features/links/link_pages.h"
#include "app/features/vault/current_vault.h"
#include "app/features/vault/perso_vault_operations.h"
#include "app/routing/app_router.h"
#include "core/api/local_persistors/atomic_file.h"
#include "core/api/partner_connector/partner_connector_api.h"
#include "core/features/perso_vault/perso_vault_auth.h"
#include "core/features/vault_list/lockwren_core.h"
#include "core/sync/sync_state.h"
#include "platform/runtime/fire_and_forget.h"
#include "tests/app/qstring_print.h"
#include "tests/app/support/shell_harness.h"
#include "tests/core/features/vault_list/vault_list_support.h"
#include "tests/support/event_loop.h"
#include "tests/support/fake_partner_server.h"
#include "tests/support/fake_personal_server.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace lockwren::testing::connector_flows_test {
namespace {

using app::CurrentVault;
using app::VaultServices;

// SetUp registers the vault with this password, follow() types it into the unlock dialog, and one
// test authenticates with it a second time, so all three have to take it from here.
const std::string kMasterPassword = "Tr0ub4dor&3-horse";

// Drops the listener it is given, so this source reports no change of connectivity to the core
// during a test.
class QuietConnectivity : public ConnectivitySource {
public:
    void listen(Listener) override {}
};

// Each test gets its own core, shell, temporary directory and pair of fake servers, with one vault
// named Home whose index is kept in `home`. A test drives the shell by keys, clicks or direct
// calls, then compares three sides: what the shell shows, what the partner received and stores,
// and what the unlocked vault holds.
class ConnectorFlows : public ::testing::TestWithParam<Language> {
protected:
    void SetUp() override
    {
        // The synchronisation state is no member of the fixture, so a finished state could be left
        // from an earlier test. Starting from syncing keeps synchronised() from returning true
        // before this test has synchronised anything.
        synchronizationState().setValue(SyncState::syncing());
        runTask(LockWrenCryptographyV2::init());
        // The persistence handed over here is the one whose writer can be made to fail, and the
        // origin is that of the fake personal server.
        runTask(core.initialize({.persistence = persistence, .personalServerOrigin = server.origin()}));
        container =
            shellContainer(VaultServices{.core = &core, .biometry = std::make_shared<ScriptedBiometry>()});
        ASSERT_TRUE(harness.start(*container, GetParam()));
        shell = &harness.shell();
        ASSERT_TRUE(harness.waitForPage("VaultListScreen"));
        // The index identifies the vault from here on: core.personalVault(), CurrentVault and the
        // chooser's row name, chooseVaultRow_ followed by the index, are all built from it.
        home = static_cast<int>(runTask(core.vaultListOrchestrator().createPersoVault("Home")).index());
        runTask(registerPassword(core.personalVault(home), kMasterPassword));
        // Button b1 asks for no field by default; openCreationForm() replaces this configuration.
        // The id has to match the buttonId that connectorLink() writes.
        partner.setButtonConfig("b1", {{"fields", nlohmann::json::array()}, {"generalConfigVersion", "1"}});
        // Records the address in `opened` and reports success instead of starting a browser. The
        // lambda holds `this`, so TearDown has to put the previous launcher back before the
        // fixture is destroyed.
        previousLauncher = app::setUrlLauncher([this](const QUrl& url) {
            opened.push_back(url);
            return true;
        });
    }
    void TearDown() override
    {
        app::setUrlLauncher(std::move(previousLauncher));
        // Writes are let through again before the shell stops and the core settles, so that a
        // write made while closing does not run into the simulated full disk.
        failWrites = false;
        harness.stop();
        // Released after the harness that runs on it has stopped, and while the core its services
        // point to is still alive.
        container.reset();
        settleAfterShell(core);
    }

    const AppLocalizations& l10n() const { return *shell->context().l10n; }
    template <typename T> T* find(const QString& name) const
    {
        // The temporary byte array lives until the end of the full expression, so the pointer
        // stays valid for the whole search.
        return harness.find<T>(name.toUtf8().constData());
    }
    QWidget* focused() const { return QApplication::focusWidget(); }
    // Without a focused widget the key goes to the shell itself, so a shortcut can be pressed at
    // any time; type() on the other hand needs something to have the focus.
    void press(Qt::Key key) { QTest::keyClick(focused() ? focused() : shell, key); }
    void type(const QString& text)
    {
        // The focus is looked up again for each character and events are processed in between, so
        // the form can react to every letter as it does to a person typing.
        for (const QChar c : text) {
            QTest::keyClicks(focused(), QString(c));
            QCoreApplication::processEvents();
        }
    }
    bool tabTo(const QString& name)
    {
        // The name is compared before each Tab, so a widget that already has the focus costs no
        // key press. After 40 presses the last position is compared once more and the search gives
        // up, which keeps a missing widget from looping for ever.
        for (int i = 0; i < 40; ++i) {
            if (focused() && focused()->objectName() == name) return true;
            press(Qt::Key_Tab);
            QApplication::processEvents();
        }
        return focused() && focused()->objectName() == name;
    }
    bool showsToast(const QString& text)
    {
        // A toast that is already showing counts at once. On a timeout the helper adds a failure
        // with the expected text, since the caller's ASSERT_TRUE would print only a false value.
        if (processEventsUntil(
                [&] {
                    const auto shown = harness.toasts();
                    return std::find(shown.begin(), shown.end(), text) != shown.end();
                },
                20000))
            return true;
        ADD_FAILURE() << "no toast " << text.toStdString();
        return false;
    }
    // Whether a toast shows `message` made with some failure's text in place of its {error}.
    bool showsToastAroundError(const std::function<QString(const QString&)>& message)
    {
        // The marker stands in for an error text the test does not know. For a message "Not saved:
        // <error>!" the part before is "Not saved: " and the part after is "!", so a toast "Not
        // saved: disk full!" matches while one with another ending does not.
        const QString marker = QStringLiteral("<error>");
        const QString marked = message(marker);
        const QString before = marked.left(marked.indexOf(marker));
        const QString after = marked.mid(marked.indexOf(marker) + marker.size());
        return processEventsUntil(
            [&] {
                for (const QString& shown : harness.toasts())
                    if (shown.startsWith(before) && shown.endsWith(after)) return true;
                return false;
            },
            20000);
    }
    // Looks once, without waiting. It serves to show that a toast is absent, so it should be
    // called after an event that proves the flow has got past the point where the toast would
    // appear.
    bool toastShown(const QString& text) const
    {
        const auto shown = harness.toasts();
        return std::find(shown.begin(), shown.end(), text) != shown.end();
    }
    // Counts requests by exact path whatever status they were answered with, so 0 means that the
    // partner was not even asked.
    int partnerRequests(const std::string& path)
    {
        int count = 0;
        for (const auto& request : partner.http().requests())
            count += request.path == path ? 1 : 0;
        return count;
    }

    QUrl connectorLink(const std::optional<QString>& token = std::nullopt) const
    {
        QUrl link(QStringLiteral("lockwren://protocol"));
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("url"), QString::fromStdString(partner.baseUrl()));
        query.addQueryItem(QStringLiteral("buttonId"), QStringLiteral("b1"));
        if (token) query.addQueryItem(QStringLiteral("connectionToken"), *token);
        link.setQuery(query);
        return link;
    }
    // The link as the vault list hands it over, the vault "Home" chosen and its password typed.
    void follow(const QUrl& link)
    {
        // With all vaults locked the link has to pass through the password dialog that the steps
        // below wait for.
        runTask(core.vaultListOrchestrator().lockAll());
        // Started without waiting for its end: the flow needs the row chosen and the password
        // typed below, so running it to completion here would never get that input.
        fireAndForget(app::handleAppLink(shell->context(), listener, link, shell));
        ASSERT_TRUE(harness.waitForPage("ChooseVaultToUnlock"));
        ASSERT_TRUE(tabTo(QStringLiteral("chooseVaultRow_%1").arg(home)));
        press(Qt::Key_Return);
        ASSERT_TRUE(harness.waitForDialog("passwordDialog"));
        type(QString::fromStdString(kMasterPassword));
        press(Qt::Key_Return);
    }
    std::vector<ConnectorAccountState> heldAccounts()
    {
        // The state is copied into a local first because unlockedState() returns a pointer, which
        // has to stay valid while the accounts are read. A locked vault gives an empty list just
        // like an unlocked one without accounts, so an emptiness check means something only when
        // the vault is known to be open.
        const PersoVaultState state = core.personalVault(home).value();
        const PersoVaultStateUnlocked* unlocked = state.unlockedState();
        return unlocked ? unlocked->connectorAccounts() : std::vector<ConnectorAccountState>{};
    }
    bool synchronised()
    {
        // Waits for the state to leave syncing and says nothing about how the synchronisation
        // ended; the value set in SetUp is what makes this wait a real one.
        return processEventsUntil([] { return !synchronizationState().value().isSyncing(); }, 20000);
    }
    // The partner's page opened for `userId` with a session: https, with nothing but the two values.
    void expectPartnerPageFor(const std::string& userId)
    {
        // The page opens some time after the action that asks for it, hence the wait; the size
        // check then rules out a page opened twice.
        ASSERT_TRUE(processEventsUntil([&] { return !opened.empty(); }));
        ASSERT_EQ(opened.size(), 1u);
        const QUrl page = opened.front();
        EXPECT_EQ(page.scheme(), QStringLiteral("https"));
        const QUrlQuery query(page);
        ASSERT_EQ(query.queryItems().size(), 2);
        EXPECT_EQ(query.queryItems()[0].first, QStringLiteral("userId"));
        EXPECT_EQ(query.queryItemValue(QStringLiteral("userId")), QString::fromStdString(userId));
        EXPECT_EQ(query.queryItems()[1].first, QStringLiteral("connectionToken"));
        // The partner makes up the token, so only its beginning can be compared. A token copied
        // from the link, such as "ignored-token", would not pass this check.
        EXPECT_TRUE(
            query.queryItemValue(QStringLiteral("connectionToken")).startsWith(QStringLiteral("token-")));
    }
    // The creation form of a partner whose button asks for a mandatory e-mail address, a first name
    // and the newsletter consent, reached through a link without token.
    void openCreationForm()
    {
        // The partner has to be known to the personal server before the link is followed,
        // otherwise the link ends in the refusal that another test expects.
        server.state().registerPartner(partner.baseUrl());
        // The position in this list gives the widgets their numbers: the address is
        // connectorField_0 and the first name connectorField_1. The consent is a check box found
        // as connectorNewsletter.
        partner.setButtonConfig("b1", {{"fields",
                                        {{{"type", "email"}, {"key", "Mail"}, {"mandatory", true}},
                                         {{"type", "firstname"}, {"key", "First name"}},
                                         {{"type", "newsletterConsent"}, {"key", "news"}}}},
                                       {"generalConfigVersion", "1"}});
        follow(connectorLink());
        ASSERT_TRUE(harness.waitForPage("CreateConnectorAccountScreen"));
        EXPECT_TRUE(shell->router().location().startsWith(QStringLiteral("/vault/newConnectorAccount/url=")));
        EXPECT_EQ(find<QLabel>(QStringLiteral("connectorCreateHeader"))->text(),
                  l10n().connector_account_create() + u'\n' + QString::fromStdString(partner.baseUrl()));
    }
    // The form filled with the keyboard and sent with Enter in the last text field.
    void fillAndSend()
    {
        // The form gives the focus to its first field by itself; typing before that would send the
        // letters to another widget.
        ASSERT_TRUE(processEventsUntil(
            [&] { return focused() && focused()->objectName() == QLatin1String("connectorField_0"); }));
        type(QStringLiteral("ann@home.test"));
        // The consent is ticked before the first name is typed, so that the focus ends in a text
        // field, where Return sends the form.
        ASSERT_TRUE(tabTo(QStringLiteral("connectorNewsletter")));
        QTest::keyClick(focused(), Qt::Key_Space);
        ASSERT_TRUE(tabTo(QStringLiteral("connectorField_1")));
        type(QStringLiteral("Ann"));
        press(Qt::Key_Return);
    }

    QuietProcess quiet;
    AppliedTheme look;
    FakePersonalServer server;
    FakePartnerServer partner;
    // Declared before the persistence, which takes its path while it is constructed. Members are
    // destroyed in reverse order, so the directory outlives the core and the persistence that
    // write into it.
    QTemporaryDir dir;
    // The personal vault's file cannot be written while `failWrites` holds.
    bool failWrites = false;
    // Counts the refused writes, so a test can prove that the vault really tried to save instead
    // of skipping the attempt.
    int failedWrites = 0;
    std::shared_ptr<LocalPersistence> persistence = std::make_shared<LocalPersistence>(
        LockWrenFiles(LockWrenFiles::fixedDirectory(dir.path()),
                      [this](const QString& path, QByteArrayView content) {
                          // The flag is read at each write, so a test can switch it in the middle
                          // of a flow. Only paths ending in DATA.txt are refused, and the
                          // exception comes before saveFileAtomically, which leaves the previous
                          // content on disk; other files are still saved.
                          if (failWrites && path.endsWith(QStringLiteral("DATA.txt"))) {
                              ++failedWrites;
                              throw std::runtime_error("disk full");
                          }
                          saveFileAtomically(path, content);
                      }),
        makeInMemorySecretProtector(), nullptr);
    LockWrenCore core{std::make_unique<QuietConnectivity>()};
    std::unique_ptr<state::ProviderContainer> container;
    ShellHarness harness;
    // Borrowed from the harness, so it is usable only between the harness's start and its stop.
    app::AppShell* shell = nullptr;
    links::AppLinksListener listener;
    app::UrlLauncher previousLauncher;
    // expectPartnerPageFor() wants exactly one entry, so a test that opens pages more than once
    // has to clear the list in between.
    std::vector<QUrl> opened;
    int home = -1;
};

TEST_P(ConnectorFlows, ALinkForAHeldAddressLogsInWithoutThePartnerCheckAndOpensTheVault)
{
    // The partner is not registered at the personal server: a check would refuse the link.
    partner.addAccount("user-a", "secret-a");
    auto operations = app::persoVaultOperations(core, home);
    // The account is stored under the partner's base address, the same text that connectorLink()
    // puts in the url parameter; that equality is what makes the link find it.
    runTask(operations->elements.createConnectorAccount(JsonObjectList(), "user-a", "127.0.0.1", "secret-a",
                                                        partner.baseUrl()));
    ASSERT_TRUE(synchronised());
    // The token is there to show that a held account takes precedence: no export is requested, and
    // the page opens with a token from the partner's own log-in.
    follow(connectorLink(QStringLiteral("ignored-token")));
    ASSERT_TRUE(harness.waitForPage("VaultScreen"));
    expectPartnerPageFor("user-a");
    EXPECT_FALSE(toastShown(l10n().url_not_partner()));
    EXPECT_EQ(partnerRequests("/export-account"), 0);
    EXPECT_EQ(container->read(app::currentVaultProvider), (CurrentVault{false, home}));
    EXPECT_FALSE(core.personalVault(home).value().isLocked());
}

TEST_P(ConnectorFlows, ALinkOfAnUnknownPartnerIsRefusedEvenWithAToken)
{
    partner.addAccount("user-b", "old");
    // The token is a real one, obtained with the account's valid password, so the refusal below
    // can come only from the partner being unregistered.
    const std::string token =
        runTask(PartnerConnectorApi::connect(partner.baseUrl(), "user-b", "old", std::nullopt))
            .connectionToken;
    follow(connectorLink(QString::fromStdString(token)));
    ASSERT_TRUE(showsToast(l10n().url_not_partner()));
    ASSERT_TRUE(harness.waitForPage("VaultListScreen"));
    EXPECT_EQ(partnerRequests("/export-account"), 0);
    // Neither the button's configuration nor the account is requested, so the flow stops before it
    // contacts the partner at all.
    EXPECT_EQ(partnerRequests("/button-config"), 0);
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(partner.account("user-b").password, "old");
}

TEST_P(ConnectorFlows, AnImportByTokenLandsInTheRootAndTheVaultOpensFilteredOnTheHost)
{
    // Registering the partner is the one difference in setup from the refused link above.
    server.state().registerPartner(partner.baseUrl());
    partner.addAccount("user-b", "old");
    const std::string token =
        runTask(PartnerConnectorApi::connect(partner.baseUrl(), "user-b", "old", std::nullopt))
            .connectionToken;
    follow(connectorLink(QString::fromStdString(token)));
    ASSERT_TRUE(showsToast(l10n().account_imported(QStringLiteral("127.0.0.1"))));
    ASSERT_TRUE(harness.waitForPage("VaultScreen"));
    ASSERT_TRUE(synchronised());
    const auto held = heldAccounts();
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].login(), "user-b");
    EXPECT_EQ(held[0].name(), "127.0.0.1");
    // The imported account goes straight into the root, whose id is 0_0, and takes the link's host
    // as its name.
    EXPECT_EQ(held[0].parentID(), "0_0");
    // The partner now knows the account under the password the vault holds, never the old one.
    EXPECT_EQ(held[0].password(), partner.account("user-b").password);
    // The held password replaces "old": the import gives the account a new one of 18 characters,
    // and the comparison above shows that both sides have the same.
    EXPECT_EQ(held[0].password().size(), 18u);
    // The credentials tab shows the host in its search field and filters on it.
    auto* credentials = find<app::CredentialsView>(QStringLiteral("credentialsView"));
    ASSERT_NE(credentials, nullptr);
    auto* search = credentials->findChild<QLineEdit*>(QStringLiteral("footerSearch"));
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(search->text(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(credentials->search().value(), QStringLiteral("127.0.0.1"));
    // The pending search is empty again once the view shows it, so opening the vault another time
    // does not bring the filter back.
    EXPECT_FALSE(container->read(app::nextCredentialSearchProvider).has_value());
}

TEST_P(ConnectorFlows, WithoutTokenTheFormCreatesTheAccountAtThePartnerAndInTheRootThenLogsIn)
{
    openCreationForm();
    // The mandatory address is checked before anything is sent.
    ASSERT_TRUE(processEventsUntil(
        [&] { return focused() && focused()->objectName() == QLatin1String("connectorField_0"); }));
    // Return in the still empty mandatory field has to show the error under it and leave the form
    // open, ready to be filled in below.
    press(Qt::Key_Return);
    auto* error = find<QLabel>(QStringLiteral("connectorFieldError_0"));
    ASSERT_TRUE(processEventsUntil([&] { return error->isVisible(); }));
    EXPECT_EQ(error->text(), l10n().required_field());
    EXPECT_EQ(partnerRequests("/create-account"), 0);

    fillAndSend();
    ASSERT_TRUE(showsToast(l10n().connector_account_create_success()));
    ASSERT_TRUE(harness.waitForPage("VaultScreen"));
    expectPartnerPageFor("user-1");
    ASSERT_TRUE(partner.hasAccount("user-1"));
    // Each kind is sent in its own shape: the address inside an object, the first name as plain
    // text and the consent as a JSON boolean.
    EXPECT_EQ(partner.account("user-1").data,
              nlohmann::json::parse(R"([{"type":"email","key":"Mail","value":{"address":"ann@home.test"}},
                                        {"type":"firstname","key":"First name","value":"Ann"},
                                        {"type":"newsletterConsent","key":"news","value":true}])"));
    ASSERT_TRUE(synchronised());
    const auto held = heldAccounts();
    ASSERT_EQ(held.size(), 1u);
    // The login is the id the partner gave the new account, not anything typed in the form.
    EXPECT_EQ(held[0].login(), "user-1");
    EXPECT_EQ(held[0].parentID(), "0_0");
    EXPECT_EQ(held[0].url(), partner.baseUrl());
    EXPECT_EQ(held[0].password(), partner.account("user-1").password);
}

TEST_P(ConnectorFlows, AVaultThatCannotWriteTheCreatedAccountHasItDeletedAtThePartner)
{
    openCreationForm();
    // Writes start to fail once the partner has answered the creation with 200. At that moment the
    // account exists there but is not yet in the vault, which is the state the flow has to undo.
    partner.http().setRequestObserver([this](const RecordedRequest& request, int status) {
        if (request.path == "/create-account" && status == 200) failWrites = true;
    });
    fillAndSend();
    ASSERT_TRUE(processEventsUntil([&] { return partnerRequests("/delete-account-and-data") == 1; }, 20000));
    // Lets all running work finish first, so that the checks for something absent cannot pass
    // merely because it has not happened yet.
    ASSERT_TRUE(harness.idle(*container));
    EXPECT_GE(failedWrites, 1);
    EXPECT_FALSE(partner.hasAccount("user-1"));
    EXPECT_TRUE(heldAccounts().empty());
    EXPECT_TRUE(showsToastAroundError(
        [&](const QString& error) { return l10n().connector_account_removed_at_partner(error); }));
    EXPECT_FALSE(toastShown(l10n().connector_account_create_success()));
    EXPECT_TRUE(opened.empty());
    // The form stays; once the file can be written again nothing of the refused account comes back.
    EXPECT_EQ(harness.page(), QStringLiteral("CreateConnectorAccountScreen"));
    failWrites = false;
    // Locking drops the state in memory, and the new log-in opens the vault afresh. The log-in has
    // to come before the check, because heldAccounts() is empty for a locked vault as well.
    runTask(core.vaultListOrchestrator().lockAll());
    runTask(authWithPassword(core.personalVault(home), kMasterPassword));
    EXPECT_TRUE(heldAccounts().empty());
}

TEST_P(ConnectorFlows, AnImportTheVaultCannotWriteIsTriedTwiceThenTheUserIsToldToSetANewPassword)
{
    server.state().registerPartner(partner.baseUrl());
    partner.addAccount("user-b", "old");
    const std::string token =
        runTask(PartnerConnectorApi::connect(partner.baseUrl(), "user-b", "old", std::nullopt))
            .connectionToken;
    // The export has succeeded when writes begin to fail, so the partner has already replaced the
    // old password and the vault has nowhere to keep the new one.
    partner.http().setRequestObserver([this](const RecordedRequest& request, int status) {
        if (request.path == "/export-account" && status == 200) failWrites = true;
    });
    follow(connectorLink(QString::fromStdString(token)));
    ASSERT_TRUE(showsToastAroundError(
        [&](const QString& error) { return l10n().connector_account_needs_new_password(error); }));
    ASSERT_TRUE(harness.idle(*container));
    // One refused write for the first attempt and one for the second; the lower bound leaves room
    // for other writes of the same file.
    EXPECT_GE(failedWrites, 2);
    EXPECT_FALSE(toastShown(l10n().account_imported(QStringLiteral("127.0.0.1"))));
    // The account existed before: it stays at the partner, under the password it was just given.
    EXPECT_TRUE(partner.hasAccount("user-b"));
    EXPECT_NE(partner.account("user-b").password, "old");
    // Unlike an account the form has just created, an imported one belonged to the user before, so
    // a failed save must not delete it.
    EXPECT_EQ(partnerRequests("/delete-account-and-data"), 0);
    EXPECT_TRUE(heldAccounts().empty());
}

TEST_P(ConnectorFlows, TheTileConnectsAndTheEditorTellsThePartnerOnlyOfChangedAddresses)
{
    partner.addAccount("user-a", "secret-a");
    auto operations = app::persoVaultOperations(core, home);
    const JsonObjectList data(nlohmann::json::parse(
        R"([{"type":"email","key":"Mail","value":{"address":"ann@home.test"}},{"type":"firstname","key":"First","value":"Ann"}])"));
    runTask(operations->elements.createConnectorAccount(data, "user-a", "127.0.0.1", "secret-a",
                                                        partner.baseUrl()));
    ASSERT_TRUE(synchronised());
    app::currentVaultProvider.set(*container, CurrentVault{false, home});
    app::go(app::VaultRoute{}, shell->context());
    ASSERT_TRUE(harness.waitForPage("VaultScreen"));
    // A copy taken before the edits. Its id, address and login are used further down, while the
    // changed values are read anew through heldAccounts().
    const ConnectorAccountState account = heldAccounts().at(0);

    {
        // The tile lives in its own block, and the wait for the page is inside it, so the tile is
        // still there while the log-in it started is running.
        app::ConnectorAccountTileContent tile(shell->context(), account);
        EXPECT_EQ(tile.findChild<QLabel*>(QStringLiteral("connectorAccountUrl"))->text(),
                  QString::fromStdString(partner.baseUrl()));
        tile.findChild<QToolButton*>(QStringLiteral("connectorConnectButton"))->click();
        expectPartnerPageFor("user-a");
    }
    // A partner's page that is not https is never opened, whatever the partner answers; a refused
    // log-in says so and opens nothing either.
    struct Answer {
        const char* redirection;
        int status;
    };
    // The first three log-ins succeed but lead to http, file and the application's own scheme; the
    // last has an acceptable https address but is refused with 403.
    const Answer answers[] = {{"http://127.0.0.1:1/welcome", 200},
                              {"file:///etc/passwd", 200},
                              {"lockwren://protocol?url=x&buttonId=y", 200},
                              {"https://127.0.0.1:1/welcome", 403}};
    for (const auto& answer : answers) {
        SCOPED_TRACE(answer.redirection);
        opened.clear();
        const nlohmann::json body{{"connectionToken", "token-x"}, {"redirectionUri", answer.redirection}};
        partner.http().route("POST", "/connect", ScriptedResponse::json(body.dump(), answer.status));
        const bool connected = runTask(app::connectAtPartner(
            shell->context(), account.url(), account.login(),
            std::make_shared<const SecretBytes>(SecretBytes::copyOf("secret-a")), std::nullopt));
        // The result tells whether the log-in succeeded, not whether a page opened: the http
        // address with status 200 gives true although nothing is opened, and the 403 gives false.
        EXPECT_EQ(connected, answer.status == 200);
        // The opening runs to its end before the call returns: nothing is left to wait for.
        EXPECT_TRUE(opened.empty());
    }
    EXPECT_TRUE(showsToastAroundError(
        [&](const QString& error) { return l10n().connector_account_connect_error(error); }));
    EXPECT_TRUE(harness.toasts().back().contains(QStringLiteral("403")));

    fireAndForget(
        app::push(app::ConnectorAccountEditionRoute{QString::fromStdString(account.id())}, shell->context()));
    ASSERT_TRUE(harness.waitForPage("EditConnectorAccountScreen"));
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("connectorNameField"))->text(), QStringLiteral("127.0.0.1"));
    // Only the note: no word to the partner.
    find<QPlainTextEdit>(QStringLiteral("connectorNoteField"))->setPlainText(QStringLiteral("family"));
    find<QPushButton>(QStringLiteral("saveButton"))->click();
    ASSERT_TRUE(showsToast(l10n().account_edit_success()));
    ASSERT_TRUE(harness.waitForPage("VaultScreen"));
    // The toast and the page change do not prove that the vault's state has been updated, so the
    // note is awaited separately.
    EXPECT_TRUE(processEventsUntil(
        [&] { return heldAccounts().at(0).note() == std::optional<std::string>("family"); }, 20000));
    ASSERT_TRUE(synchronised());
    EXPECT_EQ(partnerRequests("/update-data"), 0);

    fireAndForget(
        app::push(app::ConnectorAccountEditionRoute{QString::fromStdString(account.id())}, shell->context()));
    ASSERT_TRUE(harness.waitForPage("EditConnectorAccountScreen"));
    auto* email = find<QLineEdit>(QStringLiteral("connectorEmailField_0"));
    email->setText(QStringLiteral("not an address"));
    find<QPushButton>(QStringLiteral("saveButton"))->click();
    // Read straight after the click without a wait: the format is checked within the click itself,
    // and the page stays open for the correction.
    EXPECT_EQ(find<QLabel>(QStringLiteral("connectorEmailError_0"))->text(), l10n().invalid_format());
    email->setText(QStringLiteral("ann@work.test"));
    find<QPushButton>(QStringLiteral("saveButton"))->click();
    ASSERT_TRUE(harness.waitForPage("VaultScreen"));
    EXPECT_TRUE(processEventsUntil(
        [&] { return heldAccounts().at(0).accountData().at(0)["value"]["address"] == "ann@work.test"; },
        20000));
    ASSERT_TRUE(synchronised());
    // One request for the whole test: neither the note edit nor the malformed address caused any.
    EXPECT_EQ(partnerRequests("/update-data"), 1);
    EXPECT_EQ(partner.account("user-a").data[0]["value"]["address"], "ann@work.test");
    // The first name in the same data list has to survive an edit that replaces the address next
    // to it.
    EXPECT_EQ(heldAccounts().at(0).accountData().at(1)["value"], "Ann");
}

INSTANTIATE_TEST_SUITE_P(Languages, ConnectorFlows, ::testing::Values(Language::en, Language::fr),
                         [](const ::testing::TestParamInfo<Language>& language) {
                             // The returned text becomes the suffix of the test's name, so a
                             // failure shows its language instead of an index.
                             return language.param == Language::fr ? "fr" : "en";
                         });

} // namespace
} // namespace lockwren::testing::connector_flows_test
