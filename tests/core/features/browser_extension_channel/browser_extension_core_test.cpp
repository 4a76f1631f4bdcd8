/*
 * Drives browser-extension requests through a real core instead of a mocked vault layer. The first
 * fixture runs the desktop channel on loopback ports, so its tests go from code set-up through
 * authorised requests to pushes and revocation, and check both the live channel and the stored
 * client list. The second skips the sockets and hands requests straight to the message handler,
 * over professional vaults shared between two users. Both fixtures reset the process-wide service
 * locator and swap the unhandled-failure sink, so set-up and tear-down must stay paired. Much of
 * the work finishes on the event loop, hence the waits before many of the checks.
 */
#include "core/errors/initialize_error_reporter.h"
#include "core/features/browser_extension_channel/browser_extension_requests.h"
#include "core/features/browser_extension_channel/lockwren_core_browser_extension.h"
#include "core/features/pro_vault/pro_shared_vault_methods.h"
#include "core/features/pro_vault/pro_vault_events_methods.h"
#include "core/features/pro_vault/pro_vault_orchestrator.h"
#include "core/features/vault_list/lockwren_core.h"
#include "core/sync/sync_state.h"
#include "core/utils/http/proxied_request.h"
#include "platform/runtime/fire_and_forget.h"
#include "platform/runtime/service_locator.h"
#include "plugin/core_platform_interface/system_clipboard.h"
#include "tests/core/features/browser_extension_channel/channel_test_client.h"
#include "tests/core/features/perso_vault/perso_sync_support.h"
#include "tests/core/features/vault_list/pro_core_support.h"
#include "tests/core/features/vault_list/vault_list_support.h"
#include "tests/support/event_loop.h"
#include "tests/support/fake_personal_server.h"

#include <gtest/gtest.h>

namespace lockwren::testing::extension {
namespace {

// Drops the listener it is given, so the core hears no connectivity change from this source during
// a test.
class OfflineConnectivity : public ConnectivitySource {
public:
    void listen(Listener) override {}
};

// The clipboard the application gives the channel: the browsers' copies are sensitive, so they go
// through the platform and never here.
class PlainCopiesRefused : public SystemClipboard {
public:
    // ADD_FAILURE is non-fatal and works at any call depth, so a stray plain copy fails the
    // running test without stopping it.
    void setText(const std::string&, bool) override { ADD_FAILURE() << "a plain copy"; }
    std::optional<std::string> text() const override { return std::nullopt; }
};

// The core started over a personal vault registered at a fake server, with the desktop's channel on
// free test ports; one browser authorised by code.
class ChannelThroughTheCoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The reset comes before the core is built, so services left by an earlier test cannot
        // leak into this one. The sink returned on the next line is kept because tear-down has to
        // put it back.
        ServiceLocator::global().reset();
        previousSink_ = setUnhandledFailureSink(nullptr);
        runTask(initializeErrorReporter(quietErrorReporterSources()));
        // The vault list is stored before the core is initialised, which is how vault index 1
        // exists for the tests without being created through the core.
        runTask(installation.persistence->vaultList.persist(
            RawVaultList(2, {PersoVaultPublicDescription(1, "Home")}, {})));
        LockWrenCoreBrowserExtension::setClipboard(&clipboard);
        core = std::make_unique<LockWrenCore>(std::make_unique<OfflineConnectivity>());
        auto channel = LockWrenCoreBrowserExtension::makeChannel(
            *core, installation.persistence, BrowserExtensionChannelOptions{.ports = ports});
        runTask(core->initialize({.persistence = installation.persistence,
                                  .personalServerOrigin = server.origin(),
                                  .socketServer = channel}));
        // The port is not known as soon as initialisation returns, so events are pumped until the
        // channel reports one; a browser scanning earlier could find nobody listening. A failed
        // ASSERT here makes GoogleTest skip the test body, while TearDown still runs.
        ASSERT_TRUE(processEventsUntil([&] { return channel->value().usedPort.has_value(); }));
        // The static calls used by the tests act on the registered channel, so it has to be the
        // very object handed to the core.
        ASSERT_EQ(LockWrenCoreBrowserExtension::socketServer(), channel.get());
    }
    void TearDown() override
    {
        // The core is a fixture member and is destroyed only after this function returns, so it is
        // still alive during these resets. The clipboard pointer is cleared here because it points
        // at another member that is about to go away.
        setUnhandledFailureSink(std::move(previousSink_));
        LockWrenCoreBrowserExtension::setClipboard(nullptr);
        ProxiedRequest::resetClients();
        ServiceLocator::global().reset();
    }

    void unlockHome()
    {
        // Registers a vault at the fake server, then loads matching content into the local one.
        // The content and master password must be in place before the rebuild, since the rebuild
        // is what yields the unlocked state and makes the channel push "forceRefresh".
        const auto identity = registerSyncVault(server);
        auto& vault = core->personalVault(1);
        vault.setRawContent(newVaultContent(identity.syncId, identity.authCode, identity.syncKey,
                                            identity.backupKey, std::nullopt, 1));
        vault.setMasterPassword("Home-Pwd-1");
        vault.rebuildFullState();
    }

    // Members are destroyed in reverse order, so the core, declared after the crypto, clipboard,
    // server and installation, goes before the things it was set up with.
    InProcessCrypto crypto;
    PlainCopiesRefused clipboard;
    FakePersonalServer server;
    VaultListInstallation installation{"http://127.0.0.1:9"};
    std::vector<std::uint16_t> ports = freeLoopbackPorts(3);
    std::unique_ptr<LockWrenCore> core;
    UnhandledFailureSink previousSink_;
};

TEST_F(ChannelThroughTheCoreTest, CreatedAccountReachesTheVaultAndTheBrowserIsToldToRefresh)
{
    TestBrowser browser("ext-1", newBrowserKey(), QStringLiteral("moz-extension://abc"));
    ASSERT_TRUE(browser.scan(ports));
    auto [code, done] =
        LockWrenCoreBrowserExtension::generateBrowserSetupCode("Firefox", "ext-1", browser.key, 1);
    // Answering with the code makes this browser authorised for vault 1; the later requests depend
    // on it.
    ASSERT_EQ(browser.call(1, Json{{"request", "verifySetupCode"}, {"code", code}}),
              Json({{"isVerified", true}}));
    // The vault stayed locked through the set-up: the list shows it locked.
    Json list = browser.call(2, Json{{"request", "getVaultListContent"}});
    EXPECT_EQ(list["persoVaults"][0]["isLocked"], true);
    EXPECT_EQ(browser.call(3, Json{{"request", "createAccountInVault"}, {"vaultId", 1}, {"url", "x.test"}}),
              Json({{"error", "contract_error"}}));

    unlockHome();
    // The rebuild told the browser (its connection is known since its last request).
    EXPECT_EQ(browser.nextPush(), Json({{"msgFromApp", "forceRefresh"}}));

    EXPECT_EQ(browser.call(4, Json{{"request", "createAccountInVault"},
                                   {"vaultId", 1},
                                   {"url", "shop.test/login"},
                                   {"login", "ann"},
                                   {"password", "s3cret"}}),
              Json({{"success", true}}));
    // The shared state is null while the vault is locked, so it is asserted before being
    // dereferenced.
    const auto state = core->personalVault(1).value().sharedUnlockedState();
    ASSERT_TRUE(state);
    ASSERT_EQ(state->internetAccounts().size(), 1u);
    const auto& created = state->internetAccounts()[0];
    EXPECT_EQ(created.name(), "shop.test");
    EXPECT_EQ(created.login(), "ann");
    EXPECT_EQ(created.urls(), std::vector<std::string>{"https://shop.test"});
    // The creation's rebuild pushed "forceRefresh" (before or after the answer).
    EXPECT_EQ(browser.nextPush(), Json({{"msgFromApp", "forceRefresh"}}));

    // The update is written to the vault file and reaches the state.
    const std::string id = created.id();
    // A null "newPassword" means the password is left alone: only the login changes, which the
    // credentials request further down confirms with "bea" and the original "s3cret".
    EXPECT_EQ(browser.call(5, Json{{"request", "updateAccountInVault"},
                                   {"vaultId", 1},
                                   {"accountId", id},
                                   {"newLogin", "bea"},
                                   {"newPassword", nullptr}}),
              Json({{"success", true}}));
    // The success answer does not promise that the new state is already visible, so the test
    // polls. Each pass fetches the state afresh, because the pointer taken earlier may still show
    // the old login.
    ASSERT_TRUE(processEventsUntil([&] {
        const auto now = core->personalVault(1).value().sharedUnlockedState();
        return now && now->internetAccounts().at(0).login() == "bea";
    }));
    EXPECT_EQ(browser.call(6, Json{{"request", "getAccountCredentials"}, {"vaultId", 1}, {"accountId", id}}),
              Json({{"login", "bea"}, {"password", "s3cret"}}));
    // Vault indexes are ints: an id whose low bits are the vault's index names no vault.
    std::int64_t requestId = 60;
    // The values are 4294967297 and -4294967295. Cut down to 32 bits both become 1, so a handler
    // that narrowed before checking the range would return the credentials of vault 1 instead of
    // an error.
    for (const std::int64_t wide : {(std::int64_t{1} << 32) + 1, 1 - (std::int64_t{1} << 32)}) {
        SCOPED_TRACE(wide);
        EXPECT_EQ(
            browser.call(++requestId,
                         Json{{"request", "getAccountCredentials"}, {"vaultId", wide}, {"accountId", id}}),
            Json({{"error", "contract_error"}}));
    }
    // The password copied as sensitive data, for 45 seconds, through the clipboard the application gave.
    EXPECT_EQ(browser.call(7, Json{{"request", "copyPassword"}, {"vaultId", 1}, {"accountId", id}}),
              Json::object());
    EXPECT_EQ(crypto.platform->sensitiveCopies,
              (std::vector<std::pair<std::string, std::int32_t>>{{"s3cret", 45}}));

    // Revoked from the list screen's call: pushed, closed, forgotten.
    runTask(LockWrenCoreBrowserExtension::revokeBrowser("ext-1"));
    // The close reaches the test client through the event loop, so it is awaited before its reason
    // is read.
    ASSERT_TRUE(processEventsUntil([&] { return browser.closed; }));
    EXPECT_EQ(browser.closeReason, "revoked");
    EXPECT_TRUE(runTask(installation.persistence->socketClients.getClients()).empty());
}

// A vault deleted from this device takes the browsers it authorised with it, in the running channel
// as in storage: an extension keeps no access to a vault that is gone. The browsers of the other
// vaults stay.
TEST_F(ChannelThroughTheCoreTest, DeletingAVaultRevokesTheBrowsersItAuthorised)
{
    // The new vault is expected to get index 2, next to the seeded vault 1; the loop below relies
    // on that when it ties the second browser to it.
    runTask(core->vaultListOrchestrator().createPersoVault("Work"));
    TestBrowser home("ext-home", newBrowserKey(), QStringLiteral("moz-extension://home"));
    TestBrowser work("ext-work", newBrowserKey(), QStringLiteral("moz-extension://work"));
    std::int64_t requestId = 0;
    // Each browser is authorised for one vault only, "ext-home" for 1 and "ext-work" for 2, so
    // deleting vault 1 must affect exactly one of them.
    for (auto [browser, vaultIndex] : {std::pair{&home, 1}, std::pair{&work, 2}}) {
        ASSERT_TRUE(browser->scan(ports));
        auto setup = LockWrenCoreBrowserExtension::generateBrowserSetupCode(
            "Firefox", browser->authorizationId, browser->key, vaultIndex);
        ASSERT_EQ(browser->call(++requestId, Json{{"request", "verifySetupCode"}, {"code", setup.first}}),
                  Json({{"isVerified", true}}));
        // Its connection is known for pushes from its first authorised request on.
        ASSERT_TRUE(
            browser->call(++requestId, Json{{"request", "getVaultListContent"}}).contains("persoVaults"));
    }

    runTask(core->vaultListOrchestrator().deletePersoVault(1));
    ASSERT_TRUE(processEventsUntil([&] { return home.closed; }));
    EXPECT_EQ(home.closeReason, "revoked");
    // The running channel's list and the persisted one are checked separately, since a client
    // removed from only one of them would either keep its access now or regain it at the next
    // start.
    const auto& authorised = LockWrenCoreBrowserExtension::socketServer()->value().authorizedSocketClients;
    ASSERT_EQ(authorised.size(), 1u);
    EXPECT_EQ(authorised[0].authorizationId, "ext-work");
    const auto stored = runTask(installation.persistence->socketClients.getClients());
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].authorizationId, "ext-work");
    // The old connection is closed, so the browser has to scan again. Connecting still works; it
    // is the request that is refused, under its own id 10.
    ASSERT_TRUE(home.scan(ports));
    EXPECT_EQ(home.call(10, Json{{"request", "getVaultListContent"}}),
              Json({{"frame", {{"requestId", 10}, {"error", "unauthorized_client"}}}}));
    EXPECT_TRUE(work.call(11, Json{{"request", "getVaultListContent"}}).contains("persoVaults"));
}

// Carol's professional vault holds an account of her own and "Mail" of Bob's shared vault, which she
// receives without managing it; the browser's requests reach her vault through the core's engines.
class ProUpdateThroughTheCoreTest : public ::testing::Test {
protected:
    // The order matters: the professional server is registered at the personal one before anyone
    // enrols, and Carol's account exists before Bob invites her. Bob must be unlocked to create
    // the folder and the account in it. Carol is unlocked after the invitation, and the test then
    // expects "Mail" in her state.
    void SetUp() override
    {
        ServiceLocator::global().reset();
        previousSink_ = setUnhandledFailureSink(nullptr);
        runTask(initializeErrorReporter(quietErrorReporterSources()));
        runTask(core.initialize(cheapCoreEnvironment(installation, personalServer.origin())));
        personalServer.state().registerProServer(server.serverUrl());
        server.addUser("carol@example.org", kCarolPassword);
        carolIndex = enrolledProVault(core, server, "carol@example.org", kCarolPassword);
        server.addUser("bob@example.org", kBobPassword);
        const int bobIndex = enrolledProVault(core, server, "bob@example.org", kBobPassword);
        ASSERT_TRUE(runTask(unlockProVaultWithPassword(core.vaultListOrchestrator(), bobIndex, kBobPassword))
                        .empty());
        bob = core.proVault(bobIndex).orchestrator();
        const std::int64_t guest = runTask(bob->sharing().createSharedFolder(std::string("Guest")));
        // The last path puts the account inside the shared folder: with a folder id of 3 it would
        // read "3/0_0". Carol's own account uses plain "0_0", outside any shared folder.
        runTask(bob->events().createInternetAccount(
            "Mail", {"https://mail.test"}, "bob", "Bob-Password-1", std::nullopt, std::nullopt,
            std::to_string(guest) + "/0_0", GuardedFailure::alsoRaised));
        runTask(bob->sharing().inviteRecipientToSharedVault(guest, "carol@example.org"));
        ASSERT_TRUE(
            runTask(unlockProVaultWithPassword(core.vaultListOrchestrator(), carolIndex, kCarolPassword))
                .empty());
        carol = core.proVault(carolIndex).orchestrator();
        runTask(carol->events().createInternetAccount("Own", {"https://own.test"}, "carol",
                                                      "Carol-Password-1", std::nullopt, std::nullopt, "0_0",
                                                      GuardedFailure::alsoRaised));
    }
    void TearDown() override
    {
        // Lets a running synchronisation finish before the HTTP clients and services it may be
        // using are reset.
        processEventsUntil([] { return !synchronizationState().value().isSyncing(); });
        setUnhandledFailureSink(std::move(previousSink_));
        ProxiedRequest::resetClients();
        ServiceLocator::global().reset();
    }

    // The account's password in `vault`'s state.
    static std::string passwordOf(const ProVaultOrchestrator& vault, const std::string& name)
    {
        // The named copy keeps the accounts alive for the whole loop. The vault must be unlocked,
        // as the result of asUnlocked() is dereferenced unchecked.
        const ProVaultState state = vault.value();
        for (const auto& account : state.asUnlocked()->internetAccounts)
            if (account.name() == name) return account.password();
        // The fatal GoogleTest macros need a void function, so a missing account is recorded as a
        // failure and an empty string is returned.
        ADD_FAILURE() << "no account " << name;
        return {};
    }
    // Looks the id up in Carol's state, because the requests are made against her vault.
    std::string idOf(const std::string& name)
    {
        const ProVaultState state = carol->value();
        for (const auto& account : state.asUnlocked()->internetAccounts)
            if (account.name() == name) return account.id();
        ADD_FAILURE() << "no account " << name;
        return {};
    }
    Json ask(Json request)
    {
        // The vaults, event stream and context are locals that the handler works on, which holds
        // because runTask drives it to its end before they go out of scope. The refresh callback
        // does nothing, so pushes are not covered here.
        const auto vaults = makeBrowserExtensionVaults(core.vaultListOrchestrator(), {});
        BrowserExtensionEventStream events;
        BrowserExtensionRequestContext context{*vaults, events, {}, nullptr};
        const std::function<void()> refresh = [] {};
        return runTask(handleBrowserExtensionMessages(std::move(request), refresh, context));
    }

    static constexpr const char* kCarolPassword = "Correct-horse-battery-8";
    static constexpr const char* kBobPassword = "Correct-horse-battery-6";
    // Declaration order matters: the installation's initialiser reads the origin of the personal
    // server, which must already be constructed.
    FakePersonalServer personalServer;
    FakeProServer server;
    VaultListInstallation installation{personalServer.origin()};
    LockWrenCore core{std::make_unique<OfflineConnectivity>()};
    UnhandledFailureSink previousSink_;
    int carolIndex = -1;
    std::shared_ptr<ProVaultOrchestrator> bob;
    std::shared_ptr<ProVaultOrchestrator> carol;
};

// The browser's "update password" changes Carol's own account; an account of a shared vault she does
// not manage would change for every recipient: refused, nothing queued or uploaded.
TEST_F(ProUpdateThroughTheCoreTest, UpdatesOnlyAnAccountTheUserMayChange)
{
    // One row per account: the expected answer, and the password Carol must see after a full
    // synchronisation. "Own" ends at "Changed-Password-9", while "Mail" stays at "Bob-Password-1".
    struct Case {
        const char* account;
        Json answer;
        const char* carolSees;
    };
    const std::vector<Case> cases{{"Own", Json{{"success", true}}, "Changed-Password-9"},
                                  {"Mail", Json{{"error", "contract_error"}}, "Bob-Password-1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.account);
        EXPECT_EQ(ask(Json{{"request", "updateAccountInVault"},
                           {"vaultId", carolIndex},
                           {"accountId", idOf(c.account)},
                           {"newPassword", "Changed-Password-9"}}),
                  c.answer);
        // Waits for any synchronisation the update started, then runs a complete one, so that the
        // password is checked after an exchange with the server and not just in local state. A
        // refused change left in the queue would have its chance to surface here.
        ASSERT_TRUE(processEventsUntil([] { return !synchronizationState().value().isSyncing(); }));
        runTask(carol->launchFullSynchro());
        EXPECT_EQ(passwordOf(*carol, c.account), c.carolSees);
    }
    // Bob synchronises last, so a change that Carol's side had uploaded to the shared vault would
    // show up in his copy.
    runTask(bob->launchFullSynchro());
    EXPECT_EQ(passwordOf(*bob, "Mail"), "Bob-Password-1");
}

} // namespace
} // namespace lockwren::testing::extension
