/*
 * Drives the browser extension's request handler with JSON requests against fake vaults and
 * compares its answers, covering both the handler that returns a JSON value and the one that
 * returns text. Each request runs with a context that joins the vaults, the event stream, the
 * clipboard callback and the strength cache; the fixture supplies these, and tests swap in their
 * own where they need kept texts or a shared cache. Lock and unlock requests go out as events and
 * finish once the listener settles the event's completer, so that test plays the interface itself.
 * The remaining tests call the address parser, the event stream and the list builder directly.
 */
#include "core/features/browser_extension_channel/browser_extension_requests.h"
#include "core/utils/json_parse.h"
#include "platform/runtime/fire_and_forget.h"
#include "tests/core/features/browser_extension_channel/fake_extension_vaults.h"
#include "tests/support/event_loop.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace lockwren::testing::extension {
namespace {

// `id` is copied into the first argument, not moved, because "Account " + id reads it in the same
// call and C++ leaves the order of arguments open. The defaults "me" and "pw" are what the
// credential and copy tests expect back.
InternetAccountState account(std::string id, std::string parent, std::string login = "me",
                             std::string password = "pw")
{
    return InternetAccountState(id, "Account " + id, std::move(parent), false, {"https://site.test"},
                                std::move(login), std::move(password), std::nullopt, std::nullopt);
}

FolderState folder(std::string id, std::string parent, bool shared = false)
{
    return FolderState(id, "Folder " + id, std::move(parent), false, shared);
}

using FakeVaults = FakeExtensionVaults;

// Starts each test with vault 0 personal and locked, and vault 1 professional and unlocked. A
// parent of "0_0" puts an entry at the vault's root.
class RequestsTest : public ::testing::Test {
protected:
    RequestsTest()
    {
        vaults.vaults[0] = {.isPro = false, .unlocked = false};
        // The tree reads: root holds f1 and a1, f1 holds f2 and a3, f2 holds a2. The folder
        // "orphan" names a parent that does not exist, so it and the account "lost" inside it
        // cannot be reached from the root. a2 has neither login nor password.
        vaults.vaults[1] = {
            .isPro = true,
            .unlocked = true,
            .folders = {folder("f1", "0_0"), folder("f2", "f1", true), folder("orphan", "gone")},
            .accounts = {account("a1", "0_0"), account("a2", "f2", "", ""), account("a3", "f1"),
                         account("lost", "orphan")}};
    }

    // Runs one request to its end before returning, so the context and callback on this stack
    // frame outlive the coroutine that uses them. Each call gets a fresh strength cache, so no
    // estimate carries over from one request to the next.
    Json ask(Json request)
    {
        BrowserExtensionRequestContext context{vaults, events,
                                               [this](std::string text) -> QCoro::Task<void> {
                                                   copied.push_back(text);
                                                   // Makes the lambda a coroutine; without it the body
                                                   // would return no task.
                                                   co_return;
                                               },
                                               std::make_shared<StrengthCache>()};
        const std::function<void()> refresh = [this] { ++refreshes; };
        return runTask(handleBrowserExtensionMessages(std::move(request), refresh, context));
    }

    FakeVaults vaults;
    BrowserExtensionEventStream events;
    std::vector<std::string> copied;
    // Counts the calls of the refresh callback, which the lock and unlock test reads at its end.
    int refreshes = 0;
};

// Sends bad requests of many kinds and expects the same bare contract_error for a locked vault, an
// unknown account or a wrongly typed id, so the answer does not tell the cases apart.
TEST_F(RequestsTest, RequestNamesAndContractErrors)
{
    const Json contract = {{"error", "contract_error"}};
    const auto check = [this](const char* name, const Json& request, const Json& answer) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ask(request), answer);
    };
    check("empty", Json::object(), Json{{"error", "missing_request"}});
    // Request names are matched with their case: "getVaultlistContent" has a small l and is not
    // "getVaultListContent".
    check("unknown", Json{{"request", "getVaultlistContent"}}, Json{{"error", "unknwown_request"}});
    check("locked vault", Json{{"request", "getAccountCredentials"}, {"vaultId", 0}, {"accountId", "a1"}},
          contract);
    check("unknown account", Json{{"request", "getAccountCredentials"}, {"vaultId", 1}, {"accountId", "zz"}},
          contract);
    // A vault id must be a JSON number; the text "1" is not converted, even though vault 1 is open
    // and holds a1.
    check("vaultId as text",
          Json{{"request", "getAccountCredentials"}, {"vaultId", "1"}, {"accountId", "a1"}}, contract);
    check("credentials", Json{{"request", "getAccountCredentials"}, {"vaultId", 1}, {"accountId", "a1"}},
          Json{{"login", "me"}, {"password", "pw"}});
    // The login and password go between the scheme and the host, and the path stays as it was.
    check("basic auth",
          Json{{"request", "getHttpBasicAuthenticatedUrl"},
               {"vaultId", 1},
               {"accountId", "a1"},
               {"url", "https://x.test/p"}},
          Json{{"authenticatedUrl", "https://me:pw@x.test/p"}});
    check("create in locked vault",
          Json{{"request", "createAccountInVault"}, {"vaultId", 0}, {"url", "x.test"}}, contract);
    check("update in unknown vault",
          Json{{"request", "updateAccountInVault"}, {"vaultId", 7}, {"accountId", "a1"}, {"newLogin", "x"}},
          contract);
    // a2 lies in the shared folder f2; marking it as not owned makes the fake refuse an edit that
    // the open vault would otherwise allow.
    vaults.notOwned = {"a2"};
    check(
        "update in another's shared vault",
        Json{{"request", "updateAccountInVault"}, {"vaultId", 1}, {"accountId", "a2"}, {"newPassword", "x"}},
        contract);
    // Vault indexes are ints: a wider id names no vault, even one whose low bits are an index.
    check("unlock beyond the indexes", Json{{"request", "unlockVault"}, {"vaultId", std::int64_t{1} << 32}},
          contract);
    // 1 - 2^32 is -4294967295, whose low 32 bits are 1, the index of the open vault. Narrowing the
    // id before checking its range would therefore hit a real vault.
    check("lock below the indexes", Json{{"request", "lockVault"}, {"vaultId", 1 - (std::int64_t{1} << 32)}},
          contract);
    // The vault is open here, so the refusal comes from the address: an ftp URL gives no origin to
    // store.
    check("create without origin",
          Json{{"request", "createAccountInVault"}, {"vaultId", 1}, {"url", "ftp://x.test"}}, contract);
    // The fake records the edits it carries out, so an empty record shows that none of the refused
    // creations and updates above got that far.
    EXPECT_TRUE(vaults.calls.empty());
    EXPECT_EQ(ask({{"request", "generateStrongPassword"}})["generatedPassword"].get<std::string>().size(),
              18u);
    // The password goes to the clipboard callback and not into the answer, which is an empty
    // object.
    EXPECT_EQ(ask({{"request", "copyPassword"}, {"vaultId", 1}, {"accountId", "a3"}}), Json::object());
    EXPECT_EQ(copied, std::vector<std::string>{"pw"});
}

// Checks the shape of the list: a locked vault shows its name but no children, and the open one
// shows its tree without any password.
TEST_F(RequestsTest, VaultListShowsOnlyTheOpenVaultsTree)
{
    const Json list = ask({{"request", "getVaultListContent"}});
    ASSERT_EQ(list["persoVaults"].size(), 1u);
    EXPECT_EQ(list["persoVaults"][0], Json({{"id", 0},
                                            {"name", "Home 0"},
                                            {"isLocked", true},
                                            {"children", Json::array()},
                                            {"ownedSharedVaultIds", Json::array()}}));
    // `at(0)` throws when the array is empty, so a missing vault fails the test instead of reading
    // past the end.
    const auto& pro = list["proVaults"].at(0);
    EXPECT_EQ(pro["bankName"], "Corp");
    EXPECT_EQ(pro["userEmail"], "bob@corp.test");
    EXPECT_EQ(pro["isLocked"], false);
    // Root folders first, then root accounts; the orphan chain is left out.
    const auto& children = pro["children"];
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(children[0]["id"], "f1");
    EXPECT_EQ(children[1]["id"], "a1");
    // Only the kind of value is checked, since the rating itself depends on the strength
    // estimator.
    EXPECT_EQ(children[1]["passwordShield"].is_string(), true);
    EXPECT_FALSE(children[1].contains("password"));
    // Folders come before accounts at this level too: f2, then a3.
    const auto& f1 = children[0]["children"];
    ASSERT_EQ(f1.size(), 2u);
    EXPECT_EQ(f1[0]["id"], "f2");
    EXPECT_EQ(f1[0]["isShared"], true);
    EXPECT_EQ(f1[1]["id"], "a3");
    const auto& a2 = f1[0]["children"].at(0);
    EXPECT_EQ(a2["hasPassword"], false);
    EXPECT_EQ(a2["pwdLength"], 0);
    EXPECT_EQ(a2["type"], "account");

    // An unlocked personal vault takes the place of the professional one.
    vaults.vaults[0].unlocked = true;
    // Vault 1 still has `unlocked` set in the fake. It is listed as locked because the list opens
    // a single vault, not because its own flag changed.
    const Json again = ask({{"request", "getVaultListContent"}});
    EXPECT_EQ(again["persoVaults"][0]["isLocked"], false);
    EXPECT_EQ(again["proVaults"][0]["isLocked"], true);
    EXPECT_TRUE(again["proVaults"][0]["children"].empty());
}

TEST_F(RequestsTest, CreationAndUpdateReachTheEngine)
{
    // The address has no scheme and carries a path and a query: https is assumed, the rest is
    // dropped, and the host becomes the account's name. A null login is taken as an empty one.
    EXPECT_EQ(ask({{"request", "createAccountInVault"},
                   {"vaultId", 1},
                   {"url", "shop.test/login?x=1"},
                   {"login", nullptr}}),
              Json({{"success", true}}));
    EXPECT_EQ(ask({{"request", "updateAccountInVault"},
                   {"vaultId", 1},
                   {"accountId", "a1"},
                   {"newLogin", ""},
                   {"newPassword", "new"}}),
              Json({{"success", true}}));
    // The whole record is compared, so it also shows that the empty `newLogin` changed nothing:
    // only the password edit follows the creation.
    EXPECT_EQ(vaults.calls,
              (std::vector<std::string>{"create 1 shop.test https://shop.test [] []", "password a1 new"}));
    // From here the fake's edits fail. The request is valid, so this shows that a failure in the
    // engine is answered with the same contract_error as a refused request.
    vaults.failEdits = true;
    EXPECT_EQ(ask({{"request", "createAccountInVault"}, {"vaultId", 1}, {"url", "https://a.test:8443/x"}}),
              Json({{"error", "contract_error"}}));
}

TEST(AccountForAddress, KeepsTheOriginAsTheBrowserSentIt)
{
    struct Case {
        std::string_view label, url, name, origin;
    };
    // Qt decodes an international domain only for the top-level domains it trusts (com, not fr).
    constexpr Case cases[] = {
        {"port kept", "https://a.test:8443/x", "a.test", "https://a.test:8443"},
        {"international .com", "https://xn--bcher-kva.com/login", "xn--bcher-kva.com",
         "https://xn--bcher-kva.com"},
        {"international .fr", "https://xn--cole-9oa.fr/", "xn--cole-9oa.fr", "https://xn--cole-9oa.fr"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto account = accountForAddress(std::string(c.url), "", "");
        EXPECT_EQ(account.name, c.name);
        EXPECT_EQ(account.urls, std::vector<std::string>{std::string(c.origin)});
    }
}

// Each request posts an event carrying a completer and stays suspended until that completer is
// settled. The test listens in the interface's place and settles the two by hand.
TEST_F(RequestsTest, LockAndUnlockWaitForTheInterface)
{
    std::vector<BrowserExtensionEvent> seen;
    events.listen([&](const BrowserExtensionEvent& event) { seen.push_back(event); });
    // Lock and unlock need neither the clipboard callback nor the strength cache, so both are left
    // empty.
    BrowserExtensionRequestContext context{vaults, events, {}, nullptr};
    const std::function<void()> refresh = [this] { ++refreshes; };
    bool unlocked = false, failed = false;
    Json unlockAnswer, lockAnswer;
    const Json unlockRequest = {{"request", "unlockVault"}, {"vaultId", 1}};
    // The fixture has no vault 9, yet the request still reaches the listener: an index within int
    // range is passed on, and whether it exists is for the listener to say.
    const Json lockRequest = {{"request", "lockVault"}, {"vaultId", 9}};
    // Captures the test's locals by reference, so they must live until the coroutine has resumed
    // and ended.
    auto unlock = [&]() -> QCoro::Task<void> {
        auto handle = handleBrowserExtensionMessages(unlockRequest, refresh, context);
        unlockAnswer = co_await std::move(handle);
        unlocked = true;
    };
    auto lock = [&]() -> QCoro::Task<void> {
        auto handle = handleBrowserExtensionMessages(lockRequest, refresh, context);
        lockAnswer = co_await std::move(handle);
        failed = true;
    };
    fireAndForget(unlock);
    fireAndForget(lock);
    // Events arrive through the event loop, not during the call that adds them, so the loop must
    // run before `seen` is read. They keep the order in which the two requests started.
    ASSERT_TRUE(processEventsUntil([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen[0].kind, BrowserExtensionEvent::Kind::unlockVaultRequest);
    EXPECT_EQ(seen[0].vaultIndex, 1);
    EXPECT_EQ(seen[1].kind, BrowserExtensionEvent::Kind::lockVaultRequest);
    // `rfind` with position 0 returns 0 only when the text starts with this prefix; what follows
    // describes the completer and is not compared.
    EXPECT_EQ(seen[1].toString().rfind("LockVaultRequest(vaultIndex: 9, unlockCompleter: ", 0), 0u);
    EXPECT_FALSE(unlocked);
    // The second request is settled first, which shows that each one waits on its own completer.
    // The failure's message does not reach the extension, which gets the plain contract_error.
    seen[1].unlockCompleter->fail("No vault with id 9");
    ASSERT_TRUE(processEventsUntil([&] { return failed; }));
    EXPECT_EQ(lockAnswer, Json({{"error", "contract_error"}}));
    seen[0].unlockCompleter->complete();
    ASSERT_TRUE(processEventsUntil([&] { return unlocked; }));
    EXPECT_EQ(unlockAnswer, Json::object());
    // One refresh for each request, the failed one included.
    EXPECT_EQ(refreshes, 2);
}

// The list as the channel sends it is written, and a cold vault's strengths estimated, on worker
// threads: it must say what the list built on the event loop says.
TEST_F(RequestsTest, TheListWrittenOnWorkersRatesAsTheEventLoopDoes)
{
    const char* const passwords[] = {"123456", "Tr0ub4dor&3", "correct horse battery staple", "", "qwerty"};
    // Odd accounts go into f1, even ones to the root. The number is appended except at multiples
    // of 7, which leaves repeated and empty passwords: 0 and 35 both give "123456", and 28 gives
    // "".
    for (int i = 0; i < 150; ++i)
        vaults.vaults[1].accounts.push_back(
            account("many" + std::to_string(i), i % 2 ? "f1" : "0_0", "user" + std::to_string(i),
                    passwords[i % 5] + std::string(i % 7 == 0 ? "" : std::to_string(i))));
    const Json request = {{"request", "getVaultListContent"}};
    const Json onTheLoop = ask(request);
    // Both rounds share this cache, so the second finds the strengths the first one stored. No
    // kept texts are passed, so the list is still written in both rounds.
    BrowserExtensionRequestContext context{vaults, events, {}, std::make_shared<StrengthCache>()};
    const std::function<void()> refresh = [] {};
    // Cold, then every strength from the cache.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const std::string text = *runTask(handleBrowserExtensionMessagesAsText(request, refresh, context));
        EXPECT_EQ(parseJson(text), onTheLoop);
    }
}

using PublishedVaults = PublishedExtensionVaults;

// The login shown for account `id` of the professional vault's root.
std::string listedLogin(const Json& list, const std::string& id)
{
    // Looks only at the root's direct children: a1 is found, but a3, inside f1, would come back as
    // "(absent)".
    for (const auto& child : list["proVaults"][0]["children"])
        if (child["id"] == id) return child["login"].get<std::string>();
    return "(absent)";
}

// A content listed again is not written again; a new publication, another vault list and each
// refresh (which forgets the text) make it written anew, so a list never shows an older content.
// A published content never changes in place: a change made so shows whether the list was kept.
TEST_F(RequestsTest, AnUnchangedContentIsListedWithoutWritingItAgain)
{
    PublishedVaults published;
    published.vaults = vaults.vaults;
    // Held by the test as well as by the context, so that the test can clear the kept texts
    // between requests.
    const auto texts = std::make_shared<VaultListTexts>();
    BrowserExtensionRequestContext context{published, events, {}, std::make_shared<StrengthCache>(), texts};
    const Json request = {{"request", "getVaultListContent"}};
    const std::function<void()> refresh = [] {};
    const auto list = [&] {
        return parseJson(*runTask(handleBrowserExtensionMessagesAsText(request, refresh, context)));
    };
    // Changes the login without replacing `content`, which a real publication would do. A list
    // that still shows the old login therefore came from the kept text, and one that shows the new
    // login was written again.
    const auto rename = [&](const std::string& login) {
        published.vaults[1].accounts[0] = account("a1", "0_0", login);
    };
    EXPECT_EQ(listedLogin(list(), "a1"), "me"); // cold: estimated, then written
    EXPECT_EQ(listedLogin(list(), "a1"), "me"); // written and kept
    rename("kept");
    EXPECT_EQ(listedLogin(list(), "a1"), "me");

    // A new pointer marks a new publication, so the text kept for the previous one no longer
    // applies and the login renamed above appears at last.
    published.content = std::make_shared<int>(1);
    EXPECT_EQ(listedLogin(list(), "a1"), "kept");
    EXPECT_EQ(listedLogin(list(), "a1"), "kept");
    rename("cleared");
    texts->clear();
    EXPECT_EQ(listedLogin(list(), "a1"), "cleared");
    EXPECT_EQ(listedLogin(list(), "a1"), "cleared");
    // `content` stays the same here; the added vault alone must make the kept text unusable.
    published.vaults[2] = {.isPro = false, .unlocked = false};
    EXPECT_EQ(list()["persoVaults"].size(), 2u);

    // A list whose writing began before the texts were cleared (its vault locked or published anew
    // meanwhile) is not kept.
    texts->clear();
    // A QCoro task starts running when it is called, so this list is already under way when the
    // texts are cleared on the next line.
    auto writing = handleBrowserExtensionMessagesAsText(request, refresh, context);
    texts->clear();
    // The interrupted list still reaches its caller. That it was not stored shows in the next
    // listing, which already has the login "after".
    EXPECT_EQ(listedLogin(parseJson(*runTask(std::move(writing))), "a1"), "cleared");
    rename("after");
    EXPECT_EQ(listedLogin(list(), "a1"), "after");

    // A view that names no content is never kept.
    published.content = nullptr;
    // Listed twice, so that a text wrongly kept by either listing would hide the rename that
    // follows.
    EXPECT_EQ(listedLogin(list(), "a1"), "after");
    EXPECT_EQ(listedLogin(list(), "a1"), "after");
    rename("unnamed");
    EXPECT_EQ(listedLogin(list(), "a1"), "unnamed");
}

// A shared vault's folders nest as deep as its other members make them: the list of a chain of
// folders, each in the one before, is written whole.
TEST_F(RequestsTest, ADeepChainOfFoldersIsListed)
{
    // Deep enough that building or writing the tree with one nested call per level could exhaust
    // the stack.
    constexpr int kDepth = 20000;
    auto& chain = vaults.vaults[1];
    chain.folders.clear();
    chain.accounts.clear();
    std::string parent = "0_0";
    std::string openings;
    for (int i = 0; i < kDepth; ++i) {
        const std::string id = "d" + std::to_string(i);
        chain.folders.push_back(folder(id, parent));
        // Builds the expected text beside the folders, in the exact member order of the written
        // list. Each folder is left open at its children array, where the next one begins.
        openings += R"({"type":"folder","id":")" + id + R"(","name":"Folder )" + id +
                    R"(","isShared":false,"children":[)";
        parent = id;
    }
    chain.accounts.push_back(account("deep", parent));
    BrowserExtensionRequestContext context{vaults, events, {}, std::make_shared<StrengthCache>()};
    const std::function<void()> refresh = [] {};
    const Json request = {{"request", "getVaultListContent"}};
    const std::string text = *runTask(handleBrowserExtensionMessagesAsText(request, refresh, context));

    // The expected text is split into all that precedes the innermost account and all that follows
    // it. Only the middle piece is parsed, so the JSON parser does not have to descend through the
    // 20000 levels.
    const std::string before =
        R"({"persoVaults":[{"id":0,"name":"Home 0","isLocked":true,"children":[],"ownedSharedVaultIds":[]}],)"
        R"("proVaults":[{"id":1,"bankName":"Corp","userEmail":"bob@corp.test","isLocked":false,"children":[)" +
        openings;
    std::string after;
    // Each "]}" closes one folder's children array and then the folder itself.
    for (int i = 0; i < kDepth; ++i)
        after += "]}";
    after += R"(],"ownedSharedVaultIds":[]}]})";
    // Must stop the test on failure: the subtraction below is unsigned and would wrap around if
    // the text were shorter than its two ends. It also ensures that the ends do not overlap.
    ASSERT_GT(text.size(), before.size() + after.size());
    EXPECT_TRUE(text.starts_with(before));
    EXPECT_TRUE(text.ends_with(after));
    const Json innermost = parseJson(text.substr(before.size(), text.size() - before.size() - after.size()));
    EXPECT_EQ(innermost["type"], "account");
    EXPECT_EQ(innermost["id"], "deep");
}

// Events wait in the stream until there is a listener, and are then delivered in order through the
// event loop.
TEST(BrowserExtensionEventStream, EventsAddedBeforeTheSubscriptionAreKept)
{
    BrowserExtensionEventStream stream;
    stream.add(BrowserExtensionEvent::unlockVaultRequest(3));
    std::vector<std::int64_t> seen;
    stream.listen([&](const BrowserExtensionEvent& event) { seen.push_back(event.vaultIndex); });
    stream.add(BrowserExtensionEvent::lockVaultRequest(4));
    // Nothing is delivered from within `listen` or `add`, not even the event added once the
    // listener was in place.
    EXPECT_TRUE(seen.empty());
    ASSERT_TRUE(processEventsUntil([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen, (std::vector<std::int64_t>{3, 4}));
    // One listener at a time: a second subscription throws until `cancel` ends the first.
    EXPECT_THROW(stream.listen([](const BrowserExtensionEvent&) {}), std::logic_error);

    // Several waiting for a subscription (a later one too) are all handed over, in order, with
    // nothing added after it.
    stream.cancel();
    stream.add(BrowserExtensionEvent::unlockVaultRequest(5));
    stream.add(BrowserExtensionEvent::lockVaultRequest(6));
    stream.add(BrowserExtensionEvent::unlockVaultRequest(7));
    seen.clear();
    stream.listen([&](const BrowserExtensionEvent& event) { seen.push_back(event.vaultIndex); });
    processEventsUntil([&] { return seen.size() == 3; });
    EXPECT_EQ(seen, (std::vector<std::int64_t>{5, 6, 7}));
}

} // namespace
} // namespace lockwren::testing::extension

namespace lockwren::testing::extension {
namespace {

// The length counts UTF-16 units: "p" and "é" take one each and the emoji takes a surrogate pair,
// so the result is 4, not 3 characters or 7 UTF-8 bytes.
TEST(VaultListForExtensions, PasswordLengthCountsUtf16Units)
{
    const std::vector<InternetAccountState> accounts{InternetAccountState(
        "a", "A", "0_0", false, {}, "", "p\u00e9\U0001F600", std::nullopt, std::nullopt)};
    const auto tree =
        computeFoldersAndAccounts({}, accounts, [](const InternetAccountState&) { return Strength::weak; });
    // No folders were passed in, yet the result has one: the root, which holds the accounts whose
    // parent is "0_0".
    ASSERT_EQ(tree.folders.size(), 1u);
    const auto& root = tree.folders[0];
    ASSERT_EQ(root.accounts.size(), 1u);
    EXPECT_EQ(root.accounts[0].pwdLength, 4u);
    EXPECT_EQ(root.accounts[0].toMap()["passwordShield"], "weak");
}

} // namespace
} // namespace lockwren::testing::extension

namespace lockwren::testing::extension {
namespace {

// Compares the two ways of producing the list, written straight to text and dumped from a JSON
// value, byte for byte. Member order and escaping must therefore agree.
TEST(VaultListForExtensions, TextIsTheSameAsTheJsonValue)
{
    // The names here and below cover what a writer must escape or pass through: quotes, a tab, a
    // control character, a backslash, a newline and characters outside ASCII.
    const std::vector<FolderState> folders{FolderState("f", "Dossier \"é\"\t\x01", "0_0", false, true)};
    const std::vector<InternetAccountState> accounts{
        InternetAccountState("a", "A\\B", "f", false, {"https://x.test", "https://y.test"}, "l\n", "pw",
                             std::nullopt, std::nullopt),
        InternetAccountState("b", "\U0001F600", "0_0", false, {}, "", "", std::nullopt, std::nullopt)};
    const std::vector<VaultPublicDescription> vaults{
        PersoVaultPublicDescription(0, "Home"),
        ProVaultPublicDescription(3, "d", "bob@corp.test", ProVaultConfig("Corp"), "https://corp.test",
                                  ProVaultDeviceMetadata("", "", ""))};
    // The view points to the folders and accounts and does not own them, so both vectors must
    // outlive its use. It opens vault 0, which leaves vault 3 listed as locked.
    const UnlockedVaultView open{0, false, nullptr, &folders, &accounts};
    const auto content = VaultListContentForBrowserExtensions::compute(
        vaults, open, [](const InternetAccountState&) { return Strength::medium; });
    EXPECT_EQ(content.toJsonText(), content.toMap().dump());
    // The byte 0xff cannot occur in UTF-8, so this name has no valid JSON text; an
    // std::invalid_argument is expected instead of altered output.
    const std::vector<InternetAccountState> broken{
        InternetAccountState("c", "\xff", "0_0", false, {}, "", "", std::nullopt, std::nullopt)};
    const UnlockedVaultView bad{0, false, nullptr, &folders, &broken};
    EXPECT_THROW(VaultListContentForBrowserExtensions::compute(
                     vaults, bad, [](const InternetAccountState&) { return Strength::medium; })
                     .toJsonText(),
                 std::invalid_argument);
}

} // namespace
} // namespace lockwren::testing::extension
