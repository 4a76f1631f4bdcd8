/*
 * Exercises the path of an opened link: recognising its kind, refusing a malformed one, choosing a
 * page, unlocking a vault and finishing the action. Fakes stand behind the interaction interfaces
 * and record calls, so the tests read back locations, notices and the order of locks and unlocks.
 * A link that needs a vault is handled in two steps, first handleLink, then onVaultUnlocked once
 * the chooser has an unlocked vault. Between the steps a browser's secret key waits in a
 * PendingBrowserSetup and not in a page location. The last test joins these parts to a real
 * channel on loopback ports, from the link to the revoked browser.
 */
#include "app/features/browser-extension/browser_event_handler.h"
#include "app/features/browser-extension/browser_setup_state.h"
#include "app/features/links/choose_vault_state.h"
#include "app/features/links/lockwren_links.h"
#include "core/api/local_persistors/local_persistence.h"
#include "core/cryptography/lockwren_cryptography.h"
#include "platform/runtime/fire_and_forget.h"
#include "tests/core/features/browser_extension_channel/channel_test_client.h"
#include "tests/support/event_loop.h"

#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lockwren::testing::app_links {
namespace {

using namespace lockwren::links;

// The key is percent-encoded before it is added because QUrlQuery takes its values as already
// encoded text. A raw "+" would stay a bare "+" in the link instead of becoming %2B.
QUrl setupLink(const std::string& key, const QString& name = QStringLiteral("Edge"))
{
    QUrl link(QStringLiteral("lockwren://browser-setup"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("authorizationId"), QStringLiteral("ext-1"));
    query.addQueryItem(QStringLiteral("name"), name);
    // Encoded as a browser sends it: "+" and "/" as %2B and %2F.
    query.addQueryItem(QStringLiteral("secretKey"),
                       QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(key))));
    link.setQuery(query);
    return link;
}

TEST(LockWrenUri, KindsNeedTheirHostAndKeys)
{
    // Each row states the answer of all five checks, so a link that two kinds both accept fails
    // too. Dropping one required parameter, such as buttonId or name, leaves a link of no kind.
    // The "other" scheme row shows that the pro check does not depend on the lockwren scheme.
    struct Case {
        const char* link;
        bool device, contact, connector, browser, pro;
    } cases[] = {
        {"lockwren://device-protocol?code=1", true, false, false, false, false},
        {"lockwren://contact-protocol?code=1", false, true, false, false, false},
        {"lockwren://protocol?url=a&buttonId=b", false, false, true, false, false},
        {"lockwren://protocol?url=a", false, false, false, false, false},
        {"lockwren://browser-setup?authorizationId=a&secretKey=b&name=c", false, false, false, true, false},
        {"lockwren://browser-setup?authorizationId=a&secretKey=b", false, false, false, false, false},
        {"other://pro-setup?url=x", false, false, false, false, true},
        {"lockwren://unknown?code=1", false, false, false, false, false},
    };
    // The trace prints the link with a failure, since the expectations are the same lines for each
    // row.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        const QUrl link(QString::fromLatin1(c.link));
        EXPECT_EQ(isDeviceProtocol(link), c.device);
        EXPECT_EQ(isContactProtocol(link), c.contact);
        EXPECT_EQ(isConnectorProtocol(link), c.connector);
        EXPECT_EQ(isBrowserSetup(link), c.browser);
        EXPECT_EQ(isProSetup(link), c.pro);
    }
    // A contact code is three groups of eight characters joined by dashes. The refused ones have
    // seven characters in the last group, or only two groups.
    EXPECT_TRUE(isValidContactCode(QStringLiteral("abcdefgh-12345678-ABCDEFGH")));
    EXPECT_FALSE(isValidContactCode(QStringLiteral("abcdefgh-12345678-ABCDEFG")));
    EXPECT_FALSE(isValidContactCode(QStringLiteral("abcdefgh-12345678")));
    // User-perceived characters: an accented letter written with a combining mark counts once.
    EXPECT_TRUE(isValidContactCode(QStringLiteral("abcdefge\u0301-12345678-ABCDEFGH")));
}

TEST(LockWrenUri, BrowserSetupLinksAreCheckedAndReadFullyDecoded)
{
    std::string key;
    // Draws keys until one holds "+" or "/". Without such a character the encoding and decoding of
    // the link could be wrong and the comparison below would still pass.
    do {
        key = extension::newBrowserKey();
    } while (key.find_first_of("+/") == std::string::npos);
    const auto read = readBrowserSetupLink(setupLink(key));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->secretKey, key);
    EXPECT_EQ(read->authorizationId, "ext-1");
    // Each refused link still has its three parameters, so the refusal comes from their values: a
    // key of eight characters, a name of 101 characters, a name of blanks only.
    EXPECT_FALSE(readBrowserSetupLink(setupLink("c2hvcnQ=")).has_value());
    EXPECT_FALSE(readBrowserSetupLink(setupLink(key, QString(101, QLatin1Char('n')))).has_value());
    EXPECT_FALSE(readBrowserSetupLink(setupLink(key, QStringLiteral("  "))).has_value());
    // Looks for the parameter's name in the whole link, so neither the key nor an empty
    // "secretKey=" may remain.
    EXPECT_FALSE(withoutSecretKey(setupLink(key)).toString().contains(QStringLiteral("secretKey")));
}

TEST(LockWrenUri, ProSetupAddresses)
{
    // The address is encoded twice here: %253A decodes to %3A and then to ":", so one pass would
    // still leave "https%3A%2F%2Fpro.corp.test".
    EXPECT_EQ(
        retrieveProSetupUrl(QStringLiteral("lockwren://pro-setup?url=https%253A%252F%252Fpro.corp.test")),
        QStringLiteral("https://pro.corp.test"));
    // The same parameter is read from a web address whose path is pro-setup, not only from the
    // custom scheme.
    EXPECT_EQ(
        retrieveProSetupUrl(QStringLiteral("https://lockwren.com/pro-setup?url=https%253A%252F%252Fa.test")),
        QStringLiteral("https://a.test"));
    // An address pasted directly, without a set-up link around it, comes back as it is but for the
    // blanks around it.
    EXPECT_EQ(retrieveProSetupUrl(QStringLiteral("  https://pro.corp.test  ")),
              QStringLiteral("https://pro.corp.test"));
    // The address is encoded once, with its final slash kept as %2F. Reading therefore has to cope
    // with one level of encoding as well as the two levels above.
    EXPECT_EQ(proSetupUrl(QStringLiteral("https://pro.corp.test/")),
              QStringLiteral("https://app.lockwren.com/pro-setup?url=https%3A%2F%2Fpro.corp.test%2F"));
    // The link the devices screen gives to copy is read back on the new device.
    EXPECT_EQ(retrieveProSetupUrl(proSetupUrl(QStringLiteral("https://pro.corp.test/"))),
              QStringLiteral("https://pro.corp.test/"));
}

// Takes the place of the user interface and keeps what the links ask of it. No page opens and no
// vault is locked, so a test compares these fields after the task has run.
class FakeLinkInteractions : public LinkInteractions {
public:
    bool mounted = true;
    std::vector<LinkNotice> notices;
    std::vector<QString> errors, locations;
    int locks = 0, chooserClosed = 0;
    // Empty until a vault is made current, then the pair of isPro and index, in that order.
    std::optional<std::pair<bool, std::int64_t>> currentVault;
    // Set by a test to make the next readings of an invitation fail.
    bool failInvitation = false;
    std::vector<TrustedContactData> kept;

    bool isMounted() const override { return mounted; }
    void notify(LinkNotice notice) override { notices.push_back(notice); }
    void notifyError(const QString& message) override { errors.push_back(message); }
    void go(const QString& location) override { locations.push_back(location); }
    void closeChooser() override { ++chooserClosed; }
    // Counting the calls lets a test tell the links that lock the vaults from those that leave
    // them open.
    QCoro::Task<void> lockAllVaults() override
    {
        ++locks;
        co_return;
    }
    // The exception is thrown inside the coroutine, so it reaches the caller when the task is
    // awaited and not at the call. On success the link's code is returned as the name, which lets
    // a test check that it arrived unchanged.
    QCoro::Task<TrustedContactData> readContactInvitation(std::int64_t, QString code) override
    {
        if (failInvitation) throw std::runtime_error("bad");
        TrustedContactData data{.secretKey = "S3fj8qEgcYrNsmPpnsykm+/=",
                                .name = code.toStdString(),
                                .contactRelationshipID = "rel-7"};
        co_return data;
    }
    void keepContactInvitation(TrustedContactData data) override { kept.push_back(std::move(data)); }
    // Ignores the exception and returns a fixed text, which the test then expects among the
    // errors.
    QString contactFailureMessage(std::exception_ptr) override { return QStringLiteral("Invalid code"); }
    void setCurrentVault(bool isPro, std::int64_t index) override { currentVault = {isPro, index}; }
};

class LinksTest : public ::testing::Test {
protected:
    // Follows the order of a link received by the application: the listener holds it, the handling
    // runs to its end, and nothing may still be pending. The last check applies to refused links
    // too, since one left pending could be handled again.
    void handle(const QString& link)
    {
        listener.receive(QUrl(link));
        runTask(links.handleLink(QUrl(link)));
        EXPECT_FALSE(listener.pendingLink().has_value());
    }

    AppLinksListener listener;
    FakeLinkInteractions ui;
    PendingBrowserSetup pending;
    // Declared after the three objects it is built from. Members are initialized in declaration
    // order and destroyed in reverse, so moving it up would hand it objects not yet constructed.
    LockWrenLinks links{listener, ui, pending};
};

TEST_F(LinksTest, EachKindGoesWhereItShould)
{
    // The last group has seven characters, so the user gets a notice and no page opens.
    handle(QStringLiteral("lockwren://contact-protocol?code=abcdefgh-12345678-ABCDEFG"));
    EXPECT_EQ(ui.notices, std::vector<LinkNotice>{LinkNotice::invalidFormat});
    EXPECT_TRUE(ui.locations.empty());
    // Without a name this is not a browser set-up link, and it is dropped before any vault is
    // locked.
    handle(QStringLiteral("lockwren://browser-setup?authorizationId=a&secretKey=b"));
    EXPECT_TRUE(ui.locations.empty());
    EXPECT_EQ(ui.locks, 0);

    // Creating a professional vault needs no unlocked vault, so the page opens directly and the
    // lock count stays at zero.
    handle(QStringLiteral("lockwren://pro-setup?url=https%3A%2F%2Fpro.test"));
    ASSERT_EQ(ui.locations.size(), 1u);
    EXPECT_TRUE(ui.locations[0].startsWith(QStringLiteral("/create/pro?url=")));
    EXPECT_EQ(ui.locks, 0);
    // The pairing page receives the code in its location, as it also works without a vault.
    handle(QStringLiteral("lockwren://device-protocol?code=XY12"));
    EXPECT_EQ(ui.locations.back(), QStringLiteral("/create/perso/pairing?code=XY12"));
    // The connector link is complete, so the notice comes from its partner host being the paused
    // one.
    handle(QStringLiteral("lockwren://protocol?url=") + QString::fromLatin1(kPausedPartnerHost) +
           QStringLiteral("&buttonId=1"));
    EXPECT_EQ(ui.notices.back(), LinkNotice::connectorPaused);

    // A valid invitation must end in a vault the user picks. All vaults are locked first, the only
    // lock of this test so far, and the chooser is limited to personal vaults.
    handle(QStringLiteral("lockwren://contact-protocol?code=abcdefgh-12345678-ABCDEFGH"));
    EXPECT_EQ(ui.locks, 1);
    EXPECT_TRUE(ui.locations.back().startsWith(QStringLiteral("/choose-vault-for-deep-link?")));
    EXPECT_TRUE(ui.locations.back().contains(QStringLiteral("show-only-personal-vaults=true")));
    // Plays the chooser's part after a successful unlock of personal vault 4. The link is passed
    // again because this second step reads the code from it.
    runTask(links.onVaultUnlocked(
        QUrl(QStringLiteral("lockwren://contact-protocol?code=abcdefgh-12345678-ABCDEFGH")), 4, false));
    EXPECT_EQ(ui.currentVault, (std::pair<bool, std::int64_t>{false, 4}));
    // The invitation goes to the naming page in memory; its location names the relationship only.
    EXPECT_EQ(ui.locations.back(), QStringLiteral("/vault/newContactName/contactData=rel-7"));
    // The secret key is found only in the kept data, while the name proves that the whole code
    // went from the link to the reading of the invitation.
    ASSERT_EQ(ui.kept.size(), 1u);
    EXPECT_EQ(ui.kept[0].secretKey, "S3fj8qEgcYrNsmPpnsykm+/=");
    EXPECT_EQ(ui.kept[0].name, "abcdefgh-12345678-ABCDEFGH");
    // The vault is already unlocked when the reading fails, so the user must not be left on the
    // chooser: the message is shown and the location returns to "/".
    ui.failInvitation = true;
    runTask(links.onVaultUnlocked(
        QUrl(QStringLiteral("lockwren://contact-protocol?code=abcdefgh-12345678-ABCDEFGH")), 4, false));
    EXPECT_EQ(ui.errors, std::vector<QString>{QStringLiteral("Invalid code")});
    EXPECT_EQ(ui.locations.back(), QStringLiteral("/"));
}

TEST(PendingContactInvitation, IsTakenOnceByItsRelationshipAndWipedWhenReplaced)
{
    // Holds one invitation at most, and hands it over only to a caller that names its
    // relationship.
    PendingContactInvitation pending;
    const auto invitation = [](const char* id) {
        return TrustedContactData{
            .secretKey = "key-of-" + std::string(id), .name = "Ann", .contactRelationshipID = id};
    };
    EXPECT_FALSE(pending.take(QStringLiteral("a")));
    pending.keep(invitation("a"));
    // Another relationship's identifier gets nothing, even though an invitation is waiting.
    EXPECT_FALSE(pending.take(QStringLiteral("b")));
    // A second read replaces the first: only the newest waits.
    pending.keep(invitation("b"));
    // This refused request must leave "b" in place, since the next one still takes it.
    EXPECT_FALSE(pending.take(QStringLiteral("a")));
    const auto taken = pending.take(QStringLiteral("b"));
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->secretKey, "key-of-b");
    // Taking empties the slot, so a second visit to the same page cannot get the key again.
    EXPECT_FALSE(pending.take(QStringLiteral("b")));
    pending.keep(invitation("c"));
    pending.clear();
    EXPECT_FALSE(pending.take(QStringLiteral("c")));

    TrustedContactData data = invitation("d");
    // Wiping empties the secret key and leaves the relationship identifier readable.
    wipeContactData(data);
    EXPECT_TRUE(data.secretKey.empty());
    EXPECT_EQ(data.contactRelationshipID, "d");
}

TEST_F(LinksTest, ConnectorLinksGoThroughTheHook)
{
    std::vector<std::pair<std::int64_t, bool>> hooked;
    // The hook receives the link with the vault that was unlocked. Recording index and isPro in a
    // list also shows how many times it ran.
    links.setConnectorLinkHook([&](QUrl, std::int64_t index, bool isPro) -> QCoro::Task<void> {
        hooked.emplace_back(index, isPro);
        co_return;
    });
    // Any kind of vault can serve a connector, so the chooser is not limited to personal ones as
    // it is for an invitation. Nothing has reached the hook at this point.
    handle(QStringLiteral("lockwren://protocol?url=https%3A%2F%2Fbank.test&buttonId=9"));
    EXPECT_TRUE(ui.locations.back().contains(QStringLiteral("show-only-personal-vaults=false")));
    // Only after the unlock does the hook run, once, with professional vault 7.
    runTask(links.onVaultUnlocked(
        QUrl(QStringLiteral("lockwren://protocol?url=https%3A%2F%2Fbank.test&buttonId=9")), 7, true));
    EXPECT_EQ(hooked, (std::vector<std::pair<std::int64_t, bool>>{{7, true}}));
}

// A vault list of personal vault 1 and professional vault 2, whose unlocks the test answers.
class FakeChooser : public VaultChooserInteractions {
public:
    bool mounted = true;
    bool unlockAnswer = true;
    // One list for locks and unlocks, so that a test can compare their order and not just their
    // number.
    std::vector<std::string> calls;
    // Empty means that no challenges were obtained for the professional vault.
    std::optional<AuthenticationChallenges> challenges;
    std::vector<BrowserEventNotice> notices;

    bool isMounted() const override { return mounted; }
    std::vector<VaultPublicDescription> vaults() const override
    {
        return {PersoVaultPublicDescription(1, "Home"),
                ProVaultPublicDescription(2, "d", "bob@corp.test", ProVaultConfig("Corp"),
                                          "https://corp.test", ProVaultDeviceMetadata("", "", ""))};
    }
    QCoro::Task<void> lockAllVaults() override
    {
        calls.push_back("lockAll");
        co_return;
    }
    void notifyProUnlockForbidden() override { calls.push_back("forbidden"); }
    void notify(BrowserEventNotice notice) override { notices.push_back(notice); }
    QCoro::Task<bool> unlockPersoVault(std::int64_t index, bool doNotKeep) override
    {
        // The suffix records the doNotKeep argument: "once" when the vault must not stay unlocked,
        // "kept" otherwise.
        calls.push_back("unlock " + std::to_string(index) + (doNotKeep ? " once" : " kept"));
        co_return unlockAnswer;
    }
    QCoro::Task<std::optional<AuthenticationChallenges>> fetchProChallenges(std::int64_t) override
    {
        co_return challenges;
    }
    QCoro::Task<bool> unlockProVault(std::int64_t index, AuthenticationChallenges, bool) override
    {
        calls.push_back("unlock pro " + std::to_string(index));
        co_return unlockAnswer;
    }
};

TEST(ChooseVaultState, RowsAndUnlocks)
{
    // Both choosers below share this fake, so its call list covers the two of them.
    auto ui = std::make_shared<FakeChooser>();
    std::vector<std::pair<std::int64_t, bool>> unlocked;
    const auto record = [&](std::int64_t index, bool isPro) -> QCoro::Task<void> {
        unlocked.emplace_back(index, isPro);
        co_return;
    };
    // The first flag limits the rows to personal vaults, which leaves one of the two. The second
    // one, set for the next chooser, asks for an unlock that is not kept.
    ChooseVaultState onlyPerso(ui, true, false, record);
    ASSERT_EQ(onlyPerso.rows().size(), 1u);
    ChooseVaultState all(ui, false, true, record);
    const auto rows = all.rows();
    ASSERT_EQ(rows.size(), 2u);
    // A professional row joins the organisation's name and the user's address, which tells apart
    // two accounts of one organisation.
    EXPECT_EQ(rows[1].label, QStringLiteral("Corp - bob@corp.test"));

    // A refused or cancelled unlock must not reach the callback, or the link would go on with a
    // locked vault.
    ui->unlockAnswer = false;
    runTask(all.choose(1));
    EXPECT_TRUE(unlocked.empty());
    ui->unlockAnswer = true;
    runTask(all.choose(1));
    // Two attempts give two pairs of calls: the vaults are locked again before each attempt,
    // including the one after a failure.
    EXPECT_EQ(ui->calls, (std::vector<std::string>{"lockAll", "unlock 1 once", "lockAll", "unlock 1 once"}));
    // A device challenge cannot be answered from here, so the professional vault ends in a notice.
    // The callback's list still holds only the earlier unlock of vault 1.
    ui->challenges = AuthenticationChallenges{DeviceChallenge{}};
    runTask(all.choose(2));
    EXPECT_EQ(ui->notices, std::vector<BrowserEventNotice>{BrowserEventNotice::proVaultNotReady});
    EXPECT_EQ(unlocked, (std::vector<std::pair<std::int64_t, bool>>{{1, false}}));
}

class FakeBrowserEvents : public BrowserEventInteractions {
public:
    bool mounted = true;
    bool unlockAnswer = true;
    // One list for pages, locks, window and dialogs, because the order across them is what the
    // test compares.
    std::vector<std::string> calls;

    bool isMounted() const override { return mounted; }
    // Vault 1 is personal and vault 2 professional. Any other index gives nothing, as for a vault
    // deleted since the browser learned of it.
    std::optional<VaultPublicDescription> vaultWithIndex(std::int64_t index) const override
    {
        if (index == 1) return PersoVaultPublicDescription(1, "Home");
        if (index == 2)
            return ProVaultPublicDescription(2, "d", "bob@corp.test", ProVaultConfig("Corp"),
                                             "https://corp.test", ProVaultDeviceMetadata("", "", ""));
        return std::nullopt;
    }
    QCoro::Task<void> lockVault(const VaultPublicDescription&) override
    {
        calls.push_back("lock");
        co_return;
    }
    QCoro::Task<void> lockAllVaults() override
    {
        calls.push_back("lockAll");
        co_return;
    }
    void go(const QString& location) override { calls.push_back("go " + location.toStdString()); }
    QCoro::Task<void> showWindow() override
    {
        calls.push_back("show");
        co_return;
    }
    // Completes at once, since no window draws frames here.
    QCoro::Task<void> nextFrame() override { co_return; }
    QCoro::Task<bool> unlockPersoVault(std::int64_t) override
    {
        calls.push_back("unlock");
        co_return unlockAnswer;
    }
    QCoro::Task<std::optional<AuthenticationChallenges>> fetchProChallenges(std::int64_t) override
    {
        // The fake always asks for a device challenge. A request for vault 2 therefore fails even
        // though unlockProVault would answer true.
        co_return AuthenticationChallenges{DeviceChallenge{}};
    }
    QCoro::Task<bool> unlockProVault(std::int64_t, AuthenticationChallenges) override { co_return true; }
    void notify(BrowserEventNotice) override { calls.push_back("notReady"); }
    void setCurrentVault(bool isPro, std::int64_t index) override
    {
        // The bool is promoted to int by std::to_string, so personal vault 1 is written "current 0
        // 1".
        calls.push_back("current " + std::to_string(isPro) + " " + std::to_string(index));
    }
    void closePasswordDialogIfShown() override { calls.push_back("closeDialog"); }
};

TEST(BrowserEventHandling, EveryRequestIsAnswered)
{
    auto ui = std::make_shared<FakeBrowserEvents>();
    BrowserExtensionEventStream stream;
    // Subscribed before the first event is added, and kept alive to the end of the test so that
    // each event finds its handler.
    BrowserEventSubscription subscription(stream, ui);

    // No vault has index 5. The request must fail instead of staying open, as the browser waits
    // for its answer.
    auto unknown = BrowserExtensionEvent::lockVaultRequest(5);
    stream.add(unknown);
    // isDone covers success and failure alike, so the wait ends either way and the next line tells
    // which it was.
    ASSERT_TRUE(processEventsUntil([&] { return unknown.unlockCompleter->isDone(); }));
    EXPECT_TRUE(unknown.unlockCompleter->isFailed());

    auto lock = BrowserExtensionEvent::lockVaultRequest(1);
    stream.add(lock);
    ASSERT_TRUE(processEventsUntil([&] { return lock.unlockCompleter->isDone(); }));
    EXPECT_TRUE(lock.unlockCompleter->isCompleted());

    // Drops the calls of the lock request, so that the list below starts with the unlock.
    ui->calls.clear();
    auto unlock = BrowserExtensionEvent::unlockVaultRequest(1);
    stream.add(unlock);
    ASSERT_TRUE(processEventsUntil([&] { return unlock.unlockCompleter->isDone(); }));
    EXPECT_TRUE(unlock.unlockCompleter->isCompleted());
    // The order matters: an open password dialog is closed and the page left before the vaults are
    // locked, and the window is shown before the password is asked. The vault is made current
    // before its page opens.
    EXPECT_EQ(ui->calls, (std::vector<std::string>{"closeDialog", "go /", "lockAll", "show", "unlock",
                                                   "current 0 1", "go /vault"}));

    // Cancelled at the password dialog: every vault stays locked and the browser hears it.
    ui->unlockAnswer = false;
    auto cancelled = BrowserExtensionEvent::unlockVaultRequest(1);
    stream.add(cancelled);
    ASSERT_TRUE(processEventsUntil([&] { return cancelled.unlockCompleter->isDone(); }));
    EXPECT_TRUE(cancelled.unlockCompleter->isFailed());

    // The notice is the last call, so neither a current vault nor a page follows it.
    auto notReady = BrowserExtensionEvent::unlockVaultRequest(2);
    stream.add(notReady);
    ASSERT_TRUE(processEventsUntil([&] { return notReady.unlockCompleter->isDone(); }));
    EXPECT_TRUE(notReady.unlockCompleter->isFailed());
    EXPECT_EQ(ui->calls.back(), "notReady");
}

// The whole set-up: the link, the chooser (the vault stays locked), the code, the browser's
// verification, and the browser listed with the port.
TEST(BrowserSetupFlow, FromTheLinkToTheList)
{
    extension::InProcessCrypto crypto;
    runTask(LockWrenCryptographyV2::init());
    // Declared before the persistence that uses it. Locals are destroyed in reverse order, so the
    // directory is removed after this function has let go of the persistence.
    QTemporaryDir dir;
    auto persistence = std::make_shared<LocalPersistence>(
        LockWrenFiles(LockWrenFiles::fixedDirectory(dir.path())), makeInMemorySecretProtector(), nullptr);
    const auto ports = extension::freeLoopbackPorts(2);
    // The first argument uses the aliasing constructor of shared_ptr: it points to the
    // socketClients member but shares ownership of the whole persistence, which must live as long
    // as its member is used.
    auto channel = std::make_shared<BrowserExtensionChannel>(
        std::shared_ptr<AuthorizationSocketClientsPersistor>(persistence, &persistence->socketClients),
        [](Json) -> QCoro::Task<std::shared_ptr<const std::string>> { co_return sharedWipedText("{}"); },
        BrowserExtensionChannelOptions{.ports = ports});
    // The server has to listen before the browser scans the ports further down.
    runTask(channel->startServerSocker());

    AppLinksListener listener;
    FakeLinkInteractions ui;
    PendingBrowserSetup pending;
    LockWrenLinks links(listener, ui, pending);
    // The identifier must equal the one setupLink writes, and the same key goes into the link, as
    // the browser later speaks to the channel with both.
    extension::TestBrowser browser("ext-1", extension::newBrowserKey(),
                                   QStringLiteral("chrome-extension://abc"));
    const QUrl link = setupLink(browser.key);
    runTask(links.handleLink(link));
    ASSERT_EQ(ui.locations.size(), 1u);
    // The key stays in the pending set-up, because a page location is plain text that passes
    // through the router.
    EXPECT_FALSE(ui.locations[0].contains(QStringLiteral("secretKey")));
    EXPECT_TRUE(ui.locations[0].contains(QStringLiteral("do-not-keep-vault-unlocked=true")));

    auto chooser = std::make_shared<FakeChooser>();
    // The chooser gets a link without its key, so the step after the unlock works only if the key
    // is still in the pending set-up.
    const QUrl chooserLink = withoutSecretKey(link);
    ChooseVaultState choose(chooser, false, true, [&](std::int64_t index, bool isPro) {
        return links.onVaultUnlocked(chooserLink, index, isPro);
    });
    runTask(choose.choose(1));
    EXPECT_EQ(chooser->calls, (std::vector<std::string>{"lockAll", "unlock 1 once"}));
    ASSERT_EQ(ui.locations.size(), 2u);
    // The path carries the name, the identifier and vault index 1, but not the key.
    EXPECT_EQ(ui.locations[1], QStringLiteral("/browser-setup/Edge/ext-1/-/1"));

    // The page's state is given what its location holds, plus the pending set-up for the key. The
    // callbacks tie it to the channel: one obtains the code, the other abandons or cleans up the
    // set-up.
    BrowserSetupState setup(
        QStringLiteral("Edge"), QStringLiteral("ext-1"), 1, pending,
        [&](std::string n, std::string id, std::string key, std::int64_t index) {
            return channel->generateSetupCode(std::move(n), std::move(id), std::move(key), index);
        },
        [&] { channel->cancelOrCleanupSetup(); });
    ASSERT_TRUE(setup.isValid());
    bool verified = false;
    // Connected before the browser sends its code, otherwise the signal could be emitted with
    // nobody listening.
    QObject::connect(&setup, &BrowserSetupState::verified, [&] { verified = true; });
    ASSERT_TRUE(browser.scan(ports));
    // The browser sends back the code that the page shows, which is what links the person at the
    // screen to this browser.
    EXPECT_EQ(browser.call(1, Json{{"request", "verifySetupCode"}, {"code", setup.code().toStdString()}}),
              Json({{"isVerified", true}}));
    // The browser's answer and the page's signal are separate events, so the loop runs until the
    // signal has come too.
    ASSERT_TRUE(processEventsUntil([&] { return verified; }));

    BrowserExtensionListState list(*channel,
                                   [&](std::string id) { return channel->revokeAuthorizedSocketClient(id); });
    // The verified browser is listed under the name from the link, with the first of the two ports
    // in use.
    ASSERT_EQ(list.state().authorizedSocketClients.size(), 1u);
    EXPECT_EQ(list.state().authorizedSocketClients[0].name, "Edge");
    EXPECT_EQ(list.state().usedPort, ports[0]);
    // Counts the notices of the list from here on. At least one is required, since revoking may
    // change the state in several steps.
    int changes = 0;
    QObject::connect(&list, &BrowserExtensionListState::changed, [&] { ++changes; });
    runTask(list.revoke(QStringLiteral("ext-1")));
    EXPECT_TRUE(list.state().authorizedSocketClients.empty());
    EXPECT_GE(changes, 1);
}

} // namespace
} // namespace lockwren::testing::app_links
