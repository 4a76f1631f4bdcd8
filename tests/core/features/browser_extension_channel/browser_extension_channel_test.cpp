/*
 * Drives the local WebSocket channel between the app and browser extensions, from single envelope
 * texts up to vault lists of ten thousand accounts. A request passes through fixed stages: the
 * frame is parsed, the sender looked up, the text decrypted and checked to be a JSON object, and
 * then a delegate answers it. ChannelTest runs a real channel on free loopback ports, and
 * TestBrowser plays the extension. Browsers must be stored before the channel starts or be
 * authorised through a set-up code. The remaining tests cover limits on frames, connections,
 * attempts and file descriptors.
 */
#include "core/api/local_persistors/local_persistence.h"
#include "core/cryptography/lockwren_cryptography.h"
#include "core/cryptography/v1/format_v1.h"
#include "core/features/browser_extension_channel/browser_extension_channel.h"
#include "core/features/browser_extension_channel/browser_extension_requests.h"
#include "core/features/browser_extension_channel/socket_envelope.h"
#include "core/utils/base64.h"
#include "tests/core/cryptography/v1/openssl_reference.h"
#include "tests/core/features/browser_extension_channel/channel_test_client.h"
#include "tests/core/features/browser_extension_channel/fake_extension_vaults.h"
#include "tests/support/event_loop.h"
#include "tests/support/peak_memory.h"
#include "tests/support/raw_loopback_peers.h"
#include "tests/support/test_device.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace lockwren::testing::extension {
namespace {

// Signed on purpose: it is compared with differences of memory sizes, which can be negative.
constexpr std::int64_t kMiB = 1024 * 1024;

// An empty requestId means that the answer names no request, because no usable id was taken from
// the frame.
struct FrameCase {
    std::string_view name, text, word;
    std::optional<std::int64_t> requestId;
};

TEST(SocketEnvelope, FramesThatCannotBeServedGetTheirWord)
{
    // A missing field is a protocol error and is answered without an id, even where the frame has
    // one. A field of the wrong type is an app_error, and then the id is returned if it was
    // readable: a numeric authorizationId with requestId 4 is answered with 4.
    const FrameCase cases[] = {
        {"not json", "{nope", "secure_protocol_error", std::nullopt},
        {"json but not an object", "[1,2]", "app_error", std::nullopt},
        {"missing requestId", R"({"authorizationId":"a","encryptedRequest":"x"})", "secure_protocol_error",
         std::nullopt},
        {"missing authorizationId", R"({"encryptedRequest":"x","requestId":1})", "secure_protocol_error",
         std::nullopt},
        {"requestId as text", R"({"authorizationId":"a","encryptedRequest":"x","requestId":"1"})",
         "app_error", std::nullopt},
        {"authorizationId as number", R"({"authorizationId":1,"encryptedRequest":"x","requestId":4})",
         "app_error", 4},
        // Past the 64-bit range an id would be answered as another (negative) one: it is not read.
        {"requestId above the 64-bit range",
         R"({"authorizationId":"a","encryptedRequest":"x","requestId":9223372036854775808})", "app_error",
         std::nullopt},
        {"requestId at the top of the 64-bit range",
         R"({"authorizationId":1,"encryptedRequest":"x","requestId":9223372036854775807})", "app_error",
         std::numeric_limits<std::int64_t>::max()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        const auto read = channel::readRequestFrame(c.text);
        const auto* error = std::get_if<channel::EnvelopeError>(&read);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->word, c.word);
        EXPECT_EQ(error->requestId, c.requestId);
    }
    const auto good =
        channel::readRequestFrame(R"({"authorizationId":"a","encryptedRequest":"x","requestId":9})");
    ASSERT_TRUE(std::holds_alternative<channel::RequestFrame>(good));
    EXPECT_EQ(std::get<channel::RequestFrame>(good).requestId, 9);
    // Without an id the answer leaves the requestId field out; it does not send null or 0.
    EXPECT_EQ(channel::answerWithError({channel::kAppError, std::nullopt}), R"({"error":"app_error"})");
    EXPECT_EQ(channel::answerWithError({channel::kUnauthorizedClient, 3}),
              R"({"requestId":3,"error":"unauthorized_client"})");
    EXPECT_EQ(channel::answerWithResponse(3, "c"), R"({"requestId":3,"encryptedResponse":"c"})");
    // Written straight or through a JSON value, the answer is the same text.
    for (const std::string response :
         {"formatK001-AbZ09+/=", "a \"quote\"", "back\\slash", "tab\t", "\x7f\u00e9"}) {
        SCOPED_TRACE(response);
        Json expected = Json::object();
        expected["requestId"] = -12;
        expected["encryptedResponse"] = response;
        EXPECT_EQ(channel::answerWithResponse(-12, response), expected.dump());
    }
    // An answer past the bound of what we send is replaced by the error word.
    EXPECT_EQ(channel::answerWithResponse(3, std::string(40, 'c'), 64),
              R"({"requestId":3,"error":"app_error"})");
}

// The encrypted text of an answer leaves room for its envelope: the answer (megabytes for a large
// vault's list) is written in that text's own buffer, with the same text as through a JSON value,
// whatever the width of the request id.
TEST(SocketEnvelope, AnswerIsWrittenInTheEncryptedTextsOwnBuffer)
{
    const std::string key = base64Encode(std::string(64, 'k'));
    for (const std::int64_t requestId :
         {std::int64_t{0}, std::int64_t{-12}, std::numeric_limits<std::int64_t>::min(),
          std::numeric_limits<std::int64_t>::max()}) {
        SCOPED_TRACE(requestId);
        // A fresh text is encrypted in every round because answerWithResponse takes it over by
        // move. The expected JSON must therefore be built before that call.
        std::string encrypted = v1::encryptToStringWithKey(std::string(100003, 'a'), key);
        Json expected = Json::object();
        expected["requestId"] = requestId;
        expected["encryptedResponse"] = encrypted;
        // The address is noted before the move. If it is the same afterwards, the envelope was
        // added without a new allocation. The smallest 64-bit id is the hardest case, with 20
        // characters including its sign.
        const char* const buffer = encrypted.data();
        const std::string answer = channel::answerWithResponse(requestId, std::move(encrypted));
        EXPECT_EQ(answer, expected.dump());
        EXPECT_EQ(answer.data(), buffer);
    }
}

// The machine without IPv6 loopback is served on 127.0.0.1 alone; any other failure on ::1 leaves it in.
TEST(SocketEnvelope, OnlyAMissingAddressOrProtocolMeansNoIpv6Loopback)
{
    const std::pair<QAbstractSocket::SocketError, bool> cases[] = {
        {QAbstractSocket::SocketAddressNotAvailableError, true},
        {QAbstractSocket::UnsupportedSocketOperationError, true},
        {QAbstractSocket::AddressInUseError, false},
        {QAbstractSocket::SocketAccessError, false},
        {QAbstractSocket::SocketResourceError, false},
    };
    for (const auto& [error, none] : cases)
        EXPECT_EQ(channel::meansNoIpv6Loopback(error), none) << error;
}

TEST(SocketEnvelope, OnlyExtensionsAndProgramsWithoutOriginAreServed)
{
    EXPECT_TRUE(channel::isAllowedOrigin(""));
    EXPECT_TRUE(channel::isAllowedOrigin("chrome-extension://abcdef"));
    EXPECT_TRUE(channel::isAllowedOrigin("moz-extension://1234-5678"));
    EXPECT_TRUE(channel::isAllowedOrigin("safari-web-extension://x"));
    // These include the opaque origin "null", which is not the same as sending no origin, and a
    // host name that begins like an extension scheme but lacks the "://" form.
    for (const char* web : {"https://evil.example", "http://localhost:8080", "file://", "null",
                            "chrome-extension.evil.example"})
        EXPECT_FALSE(channel::isAllowedOrigin(web)) << web;
    const auto ports = channel::candidatePorts();
    // The range has both ends included: 49275 to 49294 is 20 ports.
    ASSERT_EQ(ports.size(), 20u);
    EXPECT_EQ(ports.front(), 49275);
    EXPECT_EQ(ports.back(), 49294);
    EXPECT_TRUE(channel::constantTimeEquals("123456", "123456"));
    EXPECT_FALSE(channel::constantTimeEquals("123456", "123457"));
    // Texts of different length are unequal, even when one is the start of the other.
    EXPECT_FALSE(channel::constantTimeEquals("123456", "12345"));
}

// A channel over a temporary installation whose requests are echoed back.
class ChannelTest : public ::testing::Test {
protected:
    // The persistor pointer uses the aliasing constructor of shared_ptr: it points at the
    // socketClients member but shares ownership of the whole LocalPersistence, so the member
    // cannot outlive its owner.
    ChannelTest()
        : persistence(
              std::make_shared<LocalPersistence>(LockWrenFiles(LockWrenFiles::fixedDirectory(dir.path())),
                                                 makeInMemorySecretProtector(), nullptr)),
          persistor(persistence, &persistence->socketClients)
    {
        runTask(LockWrenCryptographyV2::init());
    }

    // The options use the fixture's three ports and collect console lines and reports in its
    // members. Tests that need other limits change the returned value before passing it to
    // startWith.
    BrowserExtensionChannelOptions options(std::chrono::milliseconds setupLifetime = std::chrono::seconds(60))
    {
        return BrowserExtensionChannelOptions{
            .ports = ports,
            .setupLifetime = setupLifetime,
            .console = [this](const std::string& line) { console.push_back(line); },
            .reporter = reporter};
    }

    void start(std::chrono::milliseconds setupLifetime = std::chrono::seconds(60))
    {
        startWith(options(setupLifetime));
    }

    // Requests are echoed back unless a delegate is given.
    void startWith(BrowserExtensionChannelOptions channelOptions, BrowserRequestDelegate delegate = {})
    {
        // The default delegate counts the requests it gets, so served == 0 proves that a refused
        // frame never came this far. A delegate supplied by the test does not touch the counter.
        if (!delegate) {
            delegate = [this](Json request) -> QCoro::Task<std::shared_ptr<const std::string>> {
                ++served;
                Json answer = Json::object();
                answer["echo"] = std::move(request);
                co_return sharedWipedText(answer.dump());
            };
        }
        channel = std::make_shared<BrowserExtensionChannel>(persistor, std::move(delegate),
                                                            std::move(channelOptions));
        // The start runs to its end here, so tests can read usedPort and the list of authorised
        // browsers as soon as this returns.
        runTask(channel->startServerSocker());
    }

    // The stored browser "known", served by `delegate`, reading what the channel may send (not only
    // what it reads); `scan` connects it.
    std::unique_ptr<TestBrowser> servedBrowser(BrowserRequestDelegate delegate)
    {
        // The browser is stored before the channel starts, because the channel takes its
        // authorised browsers from storage at that point.
        auto browser = std::make_unique<TestBrowser>("known", newBrowserKey());
        storedBrowser("known", browser->key);
        startWith(options(), std::move(delegate));
        browser->readUpTo(channel::kMaxAnswerBytes);
        return browser;
    }

    AuthorizedSocketClient storedBrowser(const std::string& id, const std::string& key)
    {
        AuthorizedSocketClient client{id, key, "Firefox", DateTime::nowLocal(), 1};
        runTask(persistence->socketClients.addClient(client));
        return client;
    }

    // Sets a browser up through the code, as the screens and the extension do.
    void setUp(TestBrowser& browser)
    {
        // A fatal assertion in a helper leaves the helper and not the calling test. A caller goes
        // on after a failed set-up, with the failure already recorded.
        auto [code, done] = channel->generateSetupCode("Edge", browser.authorizationId, browser.key, 1);
        Json verify = {{"request", "verifySetupCode"}, {"code", code}};
        ASSERT_EQ(browser.call(1, verify), Json({{"isVerified", true}}));
        ASSERT_TRUE(done->isCompleted());
    }

    // Members are destroyed in reverse order, so the channel goes before the reporter, the console
    // lines and the persistence it uses, and the temporary directory goes after the persistence
    // that writes into it.
    InProcessCrypto crypto;
    QTemporaryDir dir;
    std::shared_ptr<LocalPersistence> persistence;
    std::shared_ptr<AuthorizationSocketClientsPersistor> persistor;
    std::vector<std::uint16_t> ports = freeLoopbackPorts(3);
    std::vector<std::string> console;
    std::shared_ptr<RecordingReporter> reporter = std::make_shared<RecordingReporter>();
    std::shared_ptr<BrowserExtensionChannel> channel;
    int served = 0;
};

// A port is the channel's only when it has it on both loopback addresses: "localhost" names both,
// and a browser that tries ::1 first would otherwise reach whoever holds the port there.
struct HeldPort {
    QHostAddress::SpecialAddress address;
    std::size_t port; // an index in `ports`
};
// `used` is the index in `ports` where the channel should end up. `needsIpv6` marks a case that
// can only be set up where ::1 exists.
struct ScanCase {
    std::string_view name;
    std::vector<HeldPort> held;
    std::size_t used;
    bool needsIpv6;
};

TEST_F(ChannelTest, ScanFindsTheFirstFreePortOfTheListAndIsGreeted)
{
    const bool ipv6 = hasIpv6Loopback();
    const ScanCase cases[] = {
        {"held on 127.0.0.1", {{QHostAddress::LocalHost, 0}, {QHostAddress::LocalHost, 1}}, 2, false},
        {"held on ::1 alone", {{QHostAddress::LocalHostIPv6, 0}}, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsIpv6 && !ipv6) {
            // GTEST_SKIP leaves the whole test and not just this round, so cases that need IPv6
            // have to stay at the end of the table.
            GTEST_SKIP() << "no IPv6 loopback on this machine";
        }
        // The holders live until the round ends. If they were closed sooner, their ports would be
        // free again while the channel scans.
        std::vector<std::unique_ptr<QTcpServer>> holders;
        std::vector<std::string> occupied;
        for (const auto& held : c.held) {
            holders.push_back(std::make_unique<QTcpServer>());
            ASSERT_TRUE(holders.back()->listen(held.address, ports[held.port]));
            // One line is expected for each port passed over, in scanning order, so `held` must
            // list its ports in the order of `ports`.
            occupied.push_back("port " + std::to_string(ports[held.port]) +
                               " is occupied. Trying next one...");
        }
        console.clear();
        start();
        ASSERT_EQ(channel->value().usedPort, ports[c.used]);
        EXPECT_EQ(console, occupied);
        TestBrowser browser("b", newBrowserKey());
        EXPECT_TRUE(browser.scan(ports));
        if (ipv6) {
            // A port counts as taken over only if a browser is also greeted through ::1, which
            // "localhost" may resolve to first.
            EXPECT_TRUE(browser.connectTo(ports[c.used], QStringLiteral("[::1]")));
        }
        // The channel is dropped before the next round so that its port is free again for the next
        // case.
        channel.reset();
    }
}

TEST_F(ChannelTest, NoFreePortLeavesTheChannelWithoutPort)
{
    QTcpServer a, b, c;
    ASSERT_TRUE(a.listen(QHostAddress::LocalHost, ports[0]));
    ASSERT_TRUE(b.listen(QHostAddress::LocalHost, ports[1]));
    ASSERT_TRUE(c.listen(QHostAddress::LocalHost, ports[2]));
    start();
    EXPECT_FALSE(channel->value().usedPort.has_value());
    EXPECT_EQ(console.size(), 3u);
}

TEST_F(ChannelTest, WebPagesAreRefusedBeforeTheGreeting)
{
    start();
    const auto port = channel->value().usedPort.value();
    TestBrowser page("b", newBrowserKey(), QStringLiteral("https://evil.example"));
    EXPECT_FALSE(page.connectTo(port));
    // A page with an opaque origin sends the word "null". It must not be mistaken for a local
    // program that sends no Origin header.
    TestBrowser nullOrigin("b", newBrowserKey(), QStringLiteral("null"));
    EXPECT_FALSE(nullOrigin.connectTo(port));
    TestBrowser extension("b", newBrowserKey(), QStringLiteral("chrome-extension://abcdefgh"));
    EXPECT_TRUE(extension.scan(ports));
}

TEST_F(ChannelTest, EveryEnvelopeErrorWordAndAServedRequest)
{
    const auto key = newBrowserKey();
    storedBrowser("known", key);
    start();
    ASSERT_EQ(channel->value().authorizedSocketClients.size(), 1u);
    TestBrowser browser("known", key);
    ASSERT_TRUE(browser.scan(ports));

    // The frames below get one stage further at a time, so each error word shows where the
    // handling stopped. The first two give no usable request id, so their answers carry none.
    browser.sendRaw("{nope");
    EXPECT_EQ(browser.next(), Json({{"error", "secure_protocol_error"}}));
    browser.sendRaw(R"({"authorizationId":"known","encryptedRequest":"x","requestId":"7"})");
    EXPECT_EQ(browser.next(), Json({{"error", "app_error"}}));
    // The text "x" would not decrypt either, but the sender is looked up first, so a stranger
    // hears unauthorized_client.
    browser.sendRaw(R"({"authorizationId":"stranger","encryptedRequest":"x","requestId":7})");
    EXPECT_EQ(browser.next(), Json({{"requestId", 7}, {"error", "unauthorized_client"}}));
    browser.sendRaw(R"({"authorizationId":"known","encryptedRequest":"","requestId":8})");
    EXPECT_EQ(browser.next(), Json({{"requestId", 8}, {"error", "empty_request"}}));
    // Encrypted under a key the channel does not know. The request id lies outside the encrypted
    // part, so the answer can still name it.
    browser.sendEncrypted(9, Json{{"request", "x"}}, newBrowserKey());
    EXPECT_EQ(browser.next(), Json({{"requestId", 9}, {"error", "decryption_failed"}}));
    // Nothing decrypted yet: no push target.
    channel->refreshAllVaultsInBrowserExtensions();
    EXPECT_FALSE(browser.next(300).has_value());
    // Decrypted, but not JSON / not an object.
    Json frame = {{"authorizationId", "known"},
                  {"encryptedRequest", v1::encryptToStringWithKey("no json", key)},
                  {"requestId", 10}};
    browser.sendRaw(frame.dump());
    EXPECT_EQ(browser.next(), Json({{"requestId", 10}, {"error", "secure_protocol_error"}}));
    frame["encryptedRequest"] = v1::encryptToStringWithKey("[1]", key);
    frame["requestId"] = 11;
    browser.sendRaw(frame.dump());
    EXPECT_EQ(browser.next(), Json({{"requestId", 11}, {"error", "app_error"}}));
    // Not one of the refused frames reached the delegate, including the two that decrypted
    // properly but held no JSON object.
    EXPECT_EQ(served, 0);
    browser.sendEncrypted(12, Json{{"request", "getVaultListContent"}});
    const auto served12 = browser.next();
    ASSERT_TRUE(served12.has_value());
    EXPECT_EQ(served12->at("requestId"), 12);
    EXPECT_EQ(browser.open(*served12, "encryptedResponse"),
              Json({{"echo", {{"request", "getVaultListContent"}}}}));
}

// The older forms of the envelope's text carry no MAC: read under the browser's key they would
// prove nothing, so whatever they hold is refused as not authenticated.
TEST_F(ChannelTest, TextsWithoutAMacAreNotTheBrowsers)
{
    namespace ref = reference;
    const auto key = newBrowserKey();
    storedBrowser("known", key);
    start();
    TestBrowser browser("known", key);
    ASSERT_TRUE(browser.scan(ports));
    const auto keyBytes = base64Decode(key);
    ASSERT_TRUE(keyBytes.has_value());
    const auto iv = ref::sequence(16, 3);
    // The first 32 bytes of the shared key serve as the AES key, so these texts really decrypt
    // under the browser's own key. The refusal is then due to the missing MAC and not to a wrong
    // key.
    const auto cipher = ref::aesCbc(true, ref::slice(*keyBytes, 0, 32), iv, ref::bytes(R"({"request":"x"})"));
    // Two older forms are built: a JSON object with separate fields, and the two base64 texts
    // joined. The 16-byte IV always takes 24 base64 characters, so the joined form can be split
    // again.
    const std::string legacyTexts[] = {R"({"v":1,"iv":")" + ref::base64(iv) + R"(","cipher":")" +
                                           ref::base64(cipher) + R"("})",
                                       ref::base64(iv) + ref::base64(cipher)};
    int requestId = 0;
    for (const auto& text : legacyTexts) {
        // What the platform reads in them, before the channel refuses them.
        ASSERT_EQ(v1::decryptStringWithKey(text, key), DecryptionResult::success(R"({"request":"x"})"));
        const Json frame = {
            {"authorizationId", "known"}, {"encryptedRequest", text}, {"requestId", ++requestId}};
        browser.sendRaw(frame.dump());
        EXPECT_EQ(browser.next(), Json({{"requestId", requestId}, {"error", "decryption_failed"}}));
    }
    EXPECT_EQ(served, 0);
}

TEST_F(ChannelTest, PushesGoToTheConnectionOfTheLastDecryptedRequest)
{
    const auto key = newBrowserKey();
    storedBrowser("known", key);
    start();
    // Both connections use the same id and key, so the channel can tell them apart only by the
    // connection itself.
    TestBrowser first("known", key), second("known", key);
    ASSERT_TRUE(first.scan(ports));
    ASSERT_TRUE(second.scan(ports));
    first.call(1, Json{{"request", "a"}});
    second.call(2, Json{{"request", "b"}});
    // An undecryptable frame on the first connection does not take the pushes back.
    first.sendEncrypted(3, Json{{"request", "c"}}, newBrowserKey());
    EXPECT_EQ(first.next()->at("error"), "decryption_failed");

    channel->refreshAllVaultsInBrowserExtensions();
    // The second connection sent the last request that decrypted, so the push arrives there, and
    // the first one is then checked to stay silent.
    const auto push = second.next();
    ASSERT_TRUE(push.has_value());
    EXPECT_EQ(second.open(*push, "encryptedMessage"), Json({{"msgFromApp", "forceRefresh"}}));
    EXPECT_FALSE(first.next(300).has_value());
}

TEST_F(ChannelTest, FiftyConcurrentWrongCodesGetExactlyThreeAnswers)
{
    start();
    TestBrowser browser("new", newBrowserKey());
    ASSERT_TRUE(browser.scan(ports));
    auto [code, done] = channel->generateSetupCode("Edge", "new", browser.key, 1);
    // The code is random, so the wrong one is chosen to differ from it: "000000", or "111111" if
    // the code happens to be "000000".
    const std::string wrong = code == "000000" ? "111111" : "000000";
    // All fifty are sent before any answer is read, so many attempts are waiting at once. The
    // channel must count an attempt before it handles the next, or more than three would be
    // judged.
    for (int i = 0; i < 50; ++i)
        browser.sendEncrypted(100 + i, Json{{"request", "verifySetupCode"}, {"code", wrong}});
    int falses = 0, refused = 0;
    for (int i = 0; i < 50; ++i) {
        const auto answer = browser.next();
        ASSERT_TRUE(answer.has_value());
        if (answer->contains("encryptedResponse")) {
            EXPECT_EQ(browser.open(*answer, "encryptedResponse"), Json({{"isVerified", false}}));
            ++falses;
        } else {
            EXPECT_EQ(answer->at("error"), "unauthorized_client");
            ++refused;
        }
    }
    // Three tries are judged and answered with false. The third ends the set-up, so the other 47
    // come from a browser that is no longer known: 3 + 47 = 50.
    EXPECT_EQ(falses, 3);
    EXPECT_EQ(refused, 47);
    EXPECT_FALSE(channel->hasPendingSetup());
    // The right code is too late now.
    browser.sendEncrypted(200, Json{{"request", "verifySetupCode"}, {"code", code}});
    EXPECT_EQ(browser.next()->at("error"), "unauthorized_client");
    // The set-up ended without success, and the handle given to the screen is not completed by
    // that.
    EXPECT_FALSE(done->isDone());
}

// A frame that does not decrypt (empty, or not of the envelope's forms) is no try at the code: the
// browser hears "decryption_failed" and the set-up keeps its attempts.
TEST_F(ChannelTest, FramesThatDoNotDecryptLeaveTheSetUpItsAttempts)
{
    start();
    TestBrowser browser("new", newBrowserKey());
    ASSERT_TRUE(browser.scan(ports));
    auto [code, done] = channel->generateSetupCode("Edge", "new", browser.key, 1);
    int requestId = 0;
    // Three texts sent three times each make nine failures, more than the three tries a code
    // allows, and the right code still works as request 10. An empty text here gives
    // decryption_failed, while an already authorised browser hears empty_request.
    for (const char* text : {"", "x", "formatK001-"}) {
        SCOPED_TRACE(text);
        for (int i = 0; i < 3; ++i) {
            const Json frame = {
                {"authorizationId", "new"}, {"encryptedRequest", text}, {"requestId", ++requestId}};
            browser.sendRaw(frame.dump());
            EXPECT_EQ(browser.next(), Json({{"requestId", requestId}, {"error", "decryption_failed"}}));
        }
    }
    EXPECT_EQ(browser.call(++requestId, Json{{"request", "verifySetupCode"}, {"code", code}}),
              Json({{"isVerified", true}}));
    EXPECT_TRUE(done->isCompleted());
}

TEST_F(ChannelTest, SetUpByCodeThenServedThenRevoked)
{
    start();
    TestBrowser browser("new", newBrowserKey());
    ASSERT_TRUE(browser.scan(ports));
    auto [code, done] = channel->generateSetupCode("Edge", "new", browser.key, 2);
    ASSERT_EQ(code.size(), 6u);
    // Anything but the verification is refused without using an attempt.
    browser.sendEncrypted(1, Json{{"request", "getVaultListContent"}});
    EXPECT_EQ(browser.next()->at("error"), "unauthorized_client");
    // This wrong code uses one of the three tries; the right code on the next request is still
    // accepted.
    EXPECT_EQ(browser.call(2, Json{{"request", "verifySetupCode"}, {"code", "abcdef"}}),
              Json({{"isVerified", false}}));
    EXPECT_EQ(browser.call(3, Json{{"request", "verifySetupCode"}, {"code", code}}),
              Json({{"isVerified", true}}));
    EXPECT_TRUE(done->isCompleted());
    EXPECT_FALSE(channel->hasPendingSetup());
    // Listed and stored before the answer left.
    ASSERT_EQ(channel->value().authorizedSocketClients.size(), 1u);
    EXPECT_EQ(channel->value().authorizedSocketClients[0].authorizerVaultIndex, 2);
    // The browser is read back from storage as well as from the channel's list, since storage is
    // what the next start will load.
    const auto stored = runTask(persistence->socketClients.getClients());
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].secretKeyBase64, browser.key);

    EXPECT_EQ(browser.call(4, Json{{"request", "x"}}), Json({{"echo", {{"request", "x"}}}}));
    // Revoking tells the browser first and then closes the connection, both with "revoked". The
    // entry is gone from the list and from storage.
    runTask(channel->revokeAuthorizedSocketClient("new"));
    const auto push = browser.next();
    ASSERT_TRUE(push.has_value());
    EXPECT_EQ(browser.open(*push, "encryptedMessage"), Json({{"msgFromApp", "revoked"}}));
    ASSERT_TRUE(processEventsUntil([&] { return browser.closed; }));
    EXPECT_EQ(browser.closeReason, "revoked");
    EXPECT_TRUE(channel->value().authorizedSocketClients.empty());
    EXPECT_TRUE(runTask(persistence->socketClients.getClients()).empty());
}

TEST_F(ChannelTest, SettingUpTheSameBrowserAgainKeepsTheNewAuthorisation)
{
    start();
    TestBrowser browser("same", newBrowserKey());
    ASSERT_TRUE(browser.scan(ports));
    setUp(browser);
    EXPECT_EQ(browser.call(2, Json{{"request", "x"}}), Json({{"echo", {{"request", "x"}}}}));
    // A new set-up of the same id: the earlier authorisation goes, the new one is kept.
    TestBrowser again("same", newBrowserKey());
    // The second browser has the same id but a new key, so comparing stored keys shows which of
    // the two authorisations was kept.
    ASSERT_TRUE(again.scan(ports));
    setUp(again);
    ASSERT_TRUE(processEventsUntil([&] { return browser.closed; }));
    // The condition is never true, so this simply runs the event loop for 200 ms. Late clean-up of
    // the old connection that removed entries by id would also remove the new authorisation, and
    // it would show in the checks below.
    processEventsUntil([] { return false; }, 200);
    ASSERT_EQ(channel->value().authorizedSocketClients.size(), 1u);
    EXPECT_EQ(channel->value().authorizedSocketClients[0].secretKeyBase64, again.key);
    const auto stored = runTask(persistence->socketClients.getClients());
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].secretKeyBase64, again.key);
}

// Work done for the browsers ahead of their asking (the strengths' warm-up) is worth it only while
// one may ask: each refresh says whether a browser is authorised, through set-up and revocation.
TEST_F(ChannelTest, EachRefreshSaysWhetherABrowserIsAuthorised)
{
    std::vector<bool> told;
    auto channelOptions = options();
    channelOptions.onRefresh = [&told](bool browserAuthorised) { told.push_back(browserAuthorised); };
    startWith(std::move(channelOptions));
    channel->refreshAllVaultsInBrowserExtensions();
    TestBrowser browser("new", newBrowserKey());
    ASSERT_TRUE(browser.scan(ports));
    // A set-up pending is no authorisation yet.
    auto [code, done] = channel->generateSetupCode("Edge", "new", browser.key, 1);
    channel->refreshAllVaultsInBrowserExtensions();
    ASSERT_EQ(browser.call(1, Json{{"request", "verifySetupCode"}, {"code", code}}),
              Json({{"isVerified", true}}));
    channel->refreshAllVaultsInBrowserExtensions();
    runTask(channel->revokeAuthorizedSocketClient("new"));
    channel->refreshAllVaultsInBrowserExtensions();
    // The four values belong to the four refreshes in order: before any set-up, with a code
    // pending, after the code was accepted, and after the revocation.
    EXPECT_EQ(told, (std::vector<bool>{false, false, true, false}));

    // A browser stored by an earlier run counts from the start.
    storedBrowser("known", newBrowserKey());
    told.clear();
    // The earlier options were moved into the first channel, so they are built anew. Starting
    // again replaces that channel with one that reads the stored browser.
    channelOptions = options();
    channelOptions.onRefresh = [&told](bool browserAuthorised) { told.push_back(browserAuthorised); };
    startWith(std::move(channelOptions));
    channel->refreshAllVaultsInBrowserExtensions();
    EXPECT_EQ(told, std::vector<bool>{true});
}

TEST_F(ChannelTest, TheCodeExpires)
{
    start(std::chrono::milliseconds(150));
    TestBrowser browser("late", newBrowserKey());
    ASSERT_TRUE(browser.scan(ports));
    auto [code, done] = channel->generateSetupCode("Edge", "late", browser.key, 1);
    // The loop runs for 300 ms, twice the code's lifetime of 150 ms, so the right code is refused
    // purely because of its age.
    processEventsUntil([] { return false; }, 300);
    browser.sendEncrypted(1, Json{{"request", "verifySetupCode"}, {"code", code}});
    EXPECT_EQ(browser.next()->at("error"), "unauthorized_client");
    EXPECT_FALSE(done->isDone());
}

TEST_F(ChannelTest, AnUnreadableStoredBrowserIsSkippedAndReported)
{
    const auto key = newBrowserKey();
    storedBrowser("good", key);
    auto list = runTask(persistence->settings->get(std::string(AuthorizationSocketClientsPersistor::kKey)));
    ASSERT_TRUE(list.has_value());
    // The entry has a number as its id and is put in front of the good one. A reader that gave up
    // at the first bad entry would lose the good browser too.
    list->insert(list->begin(), Json{{"authorizationId", 5}});
    runTask(persistence->settings->set(std::string(AuthorizationSocketClientsPersistor::kKey), *list));
    start();
    ASSERT_TRUE(channel->value().usedPort.has_value());
    ASSERT_EQ(channel->value().authorizedSocketClients.size(), 1u);
    EXPECT_EQ(channel->value().authorizedSocketClients[0].authorizationId, "good");
    // The report may come after the start has returned, so the loop is run until it is there.
    ASSERT_TRUE(processEventsUntil([&] { return !reporter->reports.empty(); }));
    // Authorising another browser still works and keeps the unreadable entry as it was.
    TestBrowser browser("other", newBrowserKey());
    ASSERT_TRUE(browser.scan(ports));
    setUp(browser);
    // The two readable entries are "good" and "other". The damaged one is not counted here.
    EXPECT_EQ(runTask(persistence->socketClients.getReadableClients({})).size(), 2u);
}

TEST_F(ChannelTest, OversizedFramesAreRefused)
{
    const auto key = newBrowserKey();
    storedBrowser("known", key);
    start();
    TestBrowser browser("known", key);
    ASSERT_TRUE(browser.scan(ports));
    browser.sendRaw(std::string(channel::kMaxRequestBytes + 10, 'x'));
    // Closing the connection and sending an error answer are both accepted as a refusal, so the
    // wait ends on whichever comes first.
    processEventsUntil([&] { return browser.closed || browser.pending() > 0; }, 3000);
    EXPECT_EQ(served, 0);
    EXPECT_TRUE(browser.closed || browser.next(0)->at("error") == "secure_protocol_error");
}

TEST_F(ChannelTest, AFrameAnnouncedPastTheBoundIsRefusedBeforeItsPayloadIsHeld)
{
    start();
    // Resetting the peak may not be possible on every system. The memory check is skipped then,
    // and the count of bytes sent still applies.
    const bool measured = resetPeakResidentSize();
    const std::int64_t before = residentBytes();
    // The sender announces 256 MiB, four times the 64 MiB allowed below. Holding the payload would
    // therefore exceed the limit clearly, while ordinary memory use of the test stays well under
    // it.
    HugeFrameSender sender(channel->value().usedPort.value(), 256 * kMiB);
    ASSERT_TRUE(processEventsUntil([&] { return sender.finished(); }, 60000));
    EXPECT_TRUE(sender.upgraded());
    if (measured) {
        EXPECT_LT(peakResidentBytes() - before, 64 * kMiB);
    }
    // The connection went once the header was read: the payload was cut short.
    EXPECT_LT(sender.payloadBytesSent(), 64 * kMiB);
    EXPECT_EQ(served, 0);
}

TEST_F(ChannelTest, IdleConnectionsAreCappedAndClosedWhileABrowserStillGetsIn)
{
    const auto key = newBrowserKey();
    storedBrowser("known", key);
    auto lowered = options();
    // A connection counts as unproven until one of its requests decrypts. Both limits are lowered
    // so that the test can reach them quickly.
    lowered.maxUnprovenConnections = 4;
    lowered.proofDeadline = std::chrono::milliseconds(2000);
    startWith(std::move(lowered));
    const auto port = channel->value().usedPort.value();
    const auto openCount = [](const std::vector<std::unique_ptr<TestBrowser>>& peers) {
        return std::count_if(peers.begin(), peers.end(), [](const auto& peer) { return !peer->closed; });
    };

    // Another local program opens connections and sends nothing that decrypts: past the cap the
    // oldest go.
    std::vector<std::unique_ptr<TestBrowser>> idle;
    for (int i = 0; i < 10; ++i) {
        idle.push_back(std::make_unique<TestBrowser>("known", newBrowserKey()));
        ASSERT_TRUE(idle.back()->connectTo(port));
    }
    // Sending something is not enough: a frame under a wrong key does not decrypt, so this
    // connection stays unproven.
    idle.back()->sendEncrypted(1, Json{{"request", "x"}}); // under a wrong key
    // Ten connections against a cap of four leave six to be closed. They go oldest first, so
    // numbers 0 to 5 must be the closed ones.
    ASSERT_TRUE(processEventsUntil([&] { return openCount(idle) <= 4; }));
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(idle[static_cast<std::size_t>(i)]->closed) << i;

    // A browser connecting while the cap is held gets in and is served.
    TestBrowser browser("known", key);
    ASSERT_TRUE(browser.connectTo(port));
    // The served request is the browser's proof; from here on neither the cap nor the deadline
    // should apply to it.
    EXPECT_EQ(browser.call(2, Json{{"request", "x"}}), Json({{"echo", {{"request", "x"}}}}));

    // The idle ones go at their deadline; the browser, whose request decrypted, stays past its own.
    ASSERT_TRUE(processEventsUntil([&] { return openCount(idle) == 0; }));
    // Waiting 2200 ms takes the browser past its own deadline of 2000 ms, so a timer that was not
    // stopped by the proof would close it here.
    processEventsUntil([] { return false; }, 2200);
    EXPECT_FALSE(browser.closed);
    EXPECT_EQ(browser.call(3, Json{{"request", "y"}}), Json({{"echo", {{"request", "y"}}}}));
}

// Takes every file descriptor of the process but one (under a lowered limit), and gives them back.
class DescriptorsTaken {
public:
    // The soft limit is lowered to a little above the highest open descriptor, so that filling the
    // table takes few calls. With 20 as the highest number in use the limit becomes 84, and
    // numbers up to 83 can be given out. It is never raised above the saved limit.
    DescriptorsTaken()
    {
        getrlimit(RLIMIT_NOFILE, &saved_);
        int highest = 0;
        // F_GETFD fails for a number that is not open, so this finds the highest open descriptor
        // below 4096 without changing any.
        for (int fd = 0; fd < 4096; ++fd)
            if (fcntl(fd, F_GETFD) != -1) highest = fd;
        rlimit lowered = saved_;
        lowered.rlim_cur = std::min<rlim_t>(saved_.rlim_cur, static_cast<rlim_t>(highest) + 64);
        setrlimit(RLIMIT_NOFILE, &lowered);
        const int base = open("/dev/null", O_RDONLY);
        if (base >= 0) taken_.push_back(base);
        // dup hands out the lowest free number and fails once none is left below the limit, so
        // gaps are filled too.
        for (int fd = base >= 0 ? dup(base) : -1; fd >= 0; fd = dup(base))
            taken_.push_back(fd);
        if (!taken_.empty()) {
            // One descriptor is given back, so that the test itself can still open a single
            // socket.
            close(taken_.back());
            taken_.pop_back();
        }
    }
    ~DescriptorsTaken()
    {
        // Closing the descriptors and restoring the limit happen even when an assertion leaves the
        // scope early, so later tests are not affected.
        for (const int fd : taken_)
            close(fd);
        setrlimit(RLIMIT_NOFILE, &saved_);
    }
    // A copy would close the same descriptor numbers a second time, by then possibly belonging to
    // something else.
    DescriptorsTaken(const DescriptorsTaken&) = delete;
    DescriptorsTaken& operator=(const DescriptorsTaken&) = delete;

private:
    rlimit saved_{};
    std::vector<int> taken_;
};

TEST_F(ChannelTest, AcceptingStartsAgainAfterTheProcessRanOutOfDescriptors)
{
    auto lowered = options();
    // A short retry delay, so that accepting resumes soon after the descriptors are back.
    lowered.acceptRetryDelay = std::chrono::milliseconds(50);
    startWith(std::move(lowered));
    const auto port = channel->value().usedPort.value();
    const auto acceptFailed = [&] {
        return std::any_of(console.begin(), console.end(), [](const std::string& line) {
            return line.rfind("accepting a connection failed", 0) == 0;
        });
    };
    {
        DescriptorsTaken taken;
        // The last descriptor connects; the channel has none left to accept it with.
        const int client = socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_GE(client, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // connect succeeds although the channel cannot accept yet: the kernel completes the
        // handshake for a listening socket and queues the connection.
        ASSERT_EQ(::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
        // The result is kept and the socket closed before the assertion, because a failed ASSERT
        // returns at once and would leave the socket open.
        const bool failed = processEventsUntil(acceptFailed, 5000);
        close(client);
        ASSERT_TRUE(failed);
    }
    // The descriptors are free again here. The same channel on the same port must now accept a
    // browser without being restarted.
    TestBrowser browser("b", newBrowserKey());
    EXPECT_TRUE(browser.connectTo(port));
}

// An account of a real vault's size: a name, a login and one address.
InternetAccountState listedAccount(int number, std::string parent)
{
    const std::string n = std::to_string(number);
    return InternetAccountState("acc-" + n, "Site " + n, std::move(parent), false,
                                {"https://www.site" + n + ".example/login"}, "user" + n + "@mail.example",
                                "Pass-" + n, std::nullopt, std::nullopt);
}

// An unlocked vault of `count` accounts in 100 folders, served through the real request handler.
struct ListedVault {
    explicit ListedVault(int count)
    {
        // The handler is given vault number 1, marked as unlocked so that its accounts are listed.
        auto& home = vaults.vaults[1];
        home.unlocked = true;
        for (int i = 0; i < 100; ++i)
            home.folders.emplace_back("f" + std::to_string(i), "Folder " + std::to_string(i), "0_0", false,
                                      false);
        // Even-numbered accounts go to the root "0_0", odd ones into a folder: account 204 lies at
        // the root and 203 in "f3". The list therefore has nested entries as well as flat ones.
        for (int i = 0; i < count; ++i)
            home.accounts.push_back(listedAccount(i, i % 2 == 0 ? "0_0" : "f" + std::to_string(i % 100)));
    }
    // The delegate captures this object, so requests must not be served after it is destroyed.
    BrowserRequestDelegate delegate()
    {
        return [this](Json request) -> QCoro::Task<std::shared_ptr<const std::string>> {
            // As locals of the coroutine, the context and the refresh callback stay alive in its
            // frame for as long as the handler is awaited.
            BrowserExtensionRequestContext context{
                vaults, events, [](std::string) -> QCoro::Task<void> { co_return; }, strengths};
            const std::function<void()> refresh = [] {};
            auto handle = handleBrowserExtensionMessagesAsText(std::move(request), refresh, context);
            auto answer = co_await std::move(handle);
            co_return answer;
        };
    }
    FakeExtensionVaults vaults;
    BrowserExtensionEventStream events;
    // Shared by all requests to this vault, so later lists can use what earlier ones put into the
    // cache.
    std::shared_ptr<StrengthCache> strengths = std::make_shared<StrengthCache>();
};

// Counts through all levels. An item that is not an account is treated as a folder and adds what
// its children hold, so an empty folder adds 0. A missing "type" or "children" field throws and
// fails the test.
std::size_t countAccounts(const Json& items)
{
    std::size_t accounts = 0;
    for (const auto& item : items)
        accounts += item.at("type") == "account" ? 1 : countAccounts(item.at("children"));
    return accounts;
}

// The list is built and encrypted away from the event loop: a request sent right behind it on the
// same connection is served meanwhile, and each answer carries its own request's id and content.
TEST_F(ChannelTest, ASmallRequestSentBehindALargeListIsAnsweredAsWellAsTheList)
{
    ListedVault listed(5000);
    const auto browser = servedBrowser(listed.delegate());
    ASSERT_TRUE(browser->scan(ports));
    // The two rounds use ids 1 and 2, then 3 and 4. The second round shows that the connection
    // still works after a large answer.
    for (const std::int64_t list : {1, 3}) {
        SCOPED_TRACE(list);
        browser->sendEncrypted(list, Json{{"request", "getVaultListContent"}});
        browser->sendEncrypted(list + 1, Json{{"request", "generateStrongPassword"}});
        // Answers are filed by request id because either may arrive first. Two entries at the end
        // mean that no id was answered twice.
        std::map<std::int64_t, Json> answers;
        for (int i = 0; i < 2; ++i) {
            const auto frame = browser->nextAnswer(60000);
            ASSERT_TRUE(frame.has_value());
            ASSERT_TRUE(frame->contains("encryptedResponse")) << frame->dump();
            answers[frame->at("requestId").get<std::int64_t>()] = browser->open(*frame, "encryptedResponse");
        }
        ASSERT_EQ(answers.size(), 2u);
        EXPECT_EQ(countAccounts(answers.at(list).at("persoVaults").at(0).at("children")), 5000u);
        EXPECT_EQ(answers.at(list + 1).at("generatedPassword").get<std::string>().size(), 18u);
    }
    EXPECT_EQ(browser->call(5, Json{{"request", "generateStrongPassword"}}).count("generatedPassword"), 1u);
}

// Lists asked at once are converted side by side for sending: one in the memory kept for large
// frames, the others in their own; each reaches the browser whole, and so does the next one.
TEST_F(ChannelTest, ListsAskedAtOnceEachArriveWhole)
{
    ListedVault listed(3000);
    const auto browser = servedBrowser(listed.delegate());
    ASSERT_TRUE(browser->scan(ports));
    for (const std::int64_t id : {1, 2, 3})
        browser->sendEncrypted(id, Json{{"request", "getVaultListContent"}});
    // Collecting the ids in a set allows any order and reveals a repeated answer, because the set
    // would then hold fewer than three.
    std::set<std::int64_t> answered;
    for (int i = 0; i < 3; ++i) {
        const auto frame = browser->nextAnswer(60000);
        ASSERT_TRUE(frame.has_value());
        ASSERT_TRUE(frame->contains("encryptedResponse")) << frame->dump();
        answered.insert(frame->at("requestId").get<std::int64_t>());
        const Json list = browser->open(*frame, "encryptedResponse");
        EXPECT_EQ(countAccounts(list.at("persoVaults").at(0).at("children")), 3000u);
    }
    EXPECT_EQ(answered, (std::set<std::int64_t>{1, 2, 3}));
    // Asked after the three have arrived, so this list is sent once the memory used for them has
    // been through a whole round.
    browser->sendEncrypted(4, Json{{"request", "getVaultListContent"}});
    const auto again = browser->nextAnswer(60000);
    ASSERT_TRUE(again.has_value());
    ASSERT_TRUE(again->contains("encryptedResponse")) << again->dump();
    EXPECT_EQ(
        countAccounts(browser->open(*again, "encryptedResponse").at("persoVaults").at(0).at("children")),
        3000u);
}

TEST_F(ChannelTest, TheListOfATenThousandAccountVaultReachesABrowserReadingUpToTheAnswerBound)
{
    ListedVault listed(10000);
    // The browser reads what the channel may send, not what it reads.
    const auto browser = servedBrowser(listed.delegate());
    ASSERT_TRUE(browser->scan(ports));
    browser->sendEncrypted(1, Json{{"request", "getVaultListContent"}});
    const auto frame = browser->nextAnswer(60000);
    ASSERT_TRUE(frame.has_value());
    ASSERT_TRUE(frame->contains("encryptedResponse")) << frame->dump();
    const std::size_t frameBytes = frame->dump().size();
    // The answer is larger than the largest request the channel reads, so a browser that used the
    // request bound for answers would refuse it. The size is also written to the test report.
    EXPECT_GT(frameBytes, channel::kMaxRequestBytes);
    RecordProperty("answerFrameBytes", std::to_string(frameBytes));

    const Json list = browser->open(*frame, "encryptedResponse");
    const auto& vault = list.at("persoVaults").at(0);
    EXPECT_EQ(vault.at("isLocked"), false);
    EXPECT_EQ(countAccounts(vault.at("children")), 10000u);
}

} // namespace
} // namespace lockwren::testing::extension
