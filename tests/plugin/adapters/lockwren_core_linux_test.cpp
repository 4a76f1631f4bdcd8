#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <memory>

#include "core/cryptography/v1/format_v1.h"
#include "core/utils/base64.h"
#include "plugin/adapters/lockwren_core_linux.h"
#include "plugin/adapters/lockwren_core_linux_plugin.h"
#include "tests/plugin/adapters/scripted_native_side.h"
#include "tests/support/event_loop.h"
#include "tests/support/file_modes.h"

namespace lockwren::adapters {
namespace {

using channel::EncodableMap;
using channel::EncodableValue;
using lockwren::testing::runTask;
using lockwren::testing::ScriptedNativeSide;

struct FakeClipboard : SystemClipboard {
    std::optional<std::string> content;
    std::vector<bool> secretFlags;
    void setText(const std::string& text, bool secret) override
    {
        content = text;
        secretFlags.push_back(secret);
    }
    std::optional<std::string> text() const override { return content; }
};

// Timers that fire only when the test says so.
struct FakeTimers {
    struct Timer : OneShotTimer {
        explicit Timer(FakeTimers& owner) : owner(owner) {}
        ~Timer() override { std::erase(owner.running, this); }
        void start(std::chrono::milliseconds delay, std::function<void()> onTimeout) override
        {
            this->delay = delay;
            callback = std::move(onTimeout);
            owner.running.push_back(this);
        }
        FakeTimers& owner;
        std::chrono::milliseconds delay{};
        std::function<void()> callback;
    };

    TimerFactory factory()
    {
        return [this] { return std::make_unique<Timer>(*this); };
    }
    // Fires the one running timer (a copy of its callback: firing destroys the timer).
    void fire()
    {
        ASSERT_EQ(running.size(), 1u);
        auto callback = running.front()->callback;
        callback();
    }

    std::vector<Timer*> running;
};

class LinuxAdapterTest : public ::testing::Test {
protected:
    PlatformBytes key = PlatformBytes(64, 7);
    channel::BinaryMessenger messenger;
    FakeClipboard clipboard;
    FakeTimers timers;
    QTemporaryDir temporary;
    std::string documents = temporary.filePath(QStringLiteral("a/b/LockWren")).toStdString();
    LockwrenCoreLinux adapter{messenger, clipboard, timers.factory(), [this] { return documents; }};
};

TEST_F(LinuxAdapterTest, SensitiveCopyIsClearedAfterItsTimeToLive)
{
    runTask(adapter.copySensitiveDataToClipboard("pw1", 45));
    EXPECT_EQ(clipboard.content, "pw1");
    EXPECT_EQ(clipboard.secretFlags, std::vector<bool>{true});
    ASSERT_EQ(timers.running.size(), 1u);
    EXPECT_EQ(timers.running.front()->delay, std::chrono::seconds(45));
    timers.fire();
    EXPECT_EQ(clipboard.content, "");
    EXPECT_TRUE(timers.running.empty());
}

TEST_F(LinuxAdapterTest, TextCopiedInBetweenStays)
{
    runTask(adapter.copySensitiveDataToClipboard("pw1", 45));
    clipboard.content = "user's own text";
    timers.fire();
    EXPECT_EQ(clipboard.content, "user's own text");
    // A clipboard without plain text is not touched either.
    runTask(adapter.copySensitiveDataToClipboard("pw2", 45));
    clipboard.content.reset();
    timers.fire();
    EXPECT_EQ(clipboard.content, std::nullopt);
}

TEST_F(LinuxAdapterTest, ASecondCopyReplacesTheFirstClearing)
{
    runTask(adapter.copySensitiveDataToClipboard("pw1", 45));
    runTask(adapter.copySensitiveDataToClipboard("pw2", 45));
    ASSERT_EQ(timers.running.size(), 1u);
    timers.fire();
    EXPECT_EQ(clipboard.content, "");
}

TEST_F(LinuxAdapterTest, ATimeToLiveOfZeroNeverClearsAndCancelsTheEarlierClearing)
{
    runTask(adapter.copySensitiveDataToClipboard("pw1", 45));
    runTask(adapter.copySensitiveDataToClipboard("pw2", 0));
    EXPECT_TRUE(timers.running.empty());
    EXPECT_EQ(clipboard.content, "pw2");
}

TEST_F(LinuxAdapterTest, FormatK001InProcess)
{
    const auto text = runTask(adapter.encryptToStringWithKey("secret", key));
    EXPECT_TRUE(text.starts_with("formatK001-"));
    EXPECT_EQ(runTask(adapter.decryptStringWithKey(text, key)), DecryptionResult::success("secret"));
    // It reads what the native writer writes.
    const auto native = v1::encryptToStringWithKey("native", base64Encode(key));
    EXPECT_EQ(runTask(adapter.decryptStringWithKey(native, key)), DecryptionResult::success("native"));
    // A long message (encrypted on a worker) reads back the same, from the native reader too.
    std::string longMessage(300 * 1024, 'x');
    longMessage.back() = 'y';
    const auto longText = runTask(adapter.encryptToStringWithKey(longMessage, key));
    EXPECT_EQ(runTask(adapter.decryptStringWithKey(longText, key)), DecryptionResult::success(longMessage));
    EXPECT_EQ(v1::decryptStringWithKey(longText, base64Encode(key)), DecryptionResult::success(longMessage));

    auto alteredMac = text;
    alteredMac[20] = alteredMac[20] == 'A' ? 'B' : 'A';
    const std::pair<const char*, std::string> unauthenticated[] = {
        {"altered MAC: nothing is decrypted", alteredMac},
        {"legacy form", text.substr(55)},
        {"truncated", text.substr(0, 60)},
        {"not base64", "formatK001-" + std::string(100, '*')},
    };
    for (const auto& [name, input] : unauthenticated) {
        SCOPED_TRACE(name);
        EXPECT_EQ(runTask(adapter.decryptStringWithKey(input, key)), DecryptionResult::error());
    }
}

// A message others hold too is encrypted where it is, short or long (on a worker), and left as it
// was: its last holder wipes it. A platform without its own way encrypts a copy, which it wipes.
TEST_F(LinuxAdapterTest, ASharedMessageIsEncryptedWhereItIsAndLeftToItsHolders)
{
    std::string longMessage(300 * 1024, 'x');
    longMessage.back() = 'y';
    for (const std::string& message : {std::string("secret"), longMessage}) {
        SCOPED_TRACE(message.size());
        const auto shared = std::make_shared<const std::string>(message);
        const auto text = runTask(adapter.encryptSharedToStringWithKey(shared, key));
        EXPECT_EQ(*shared, message);
        EXPECT_EQ(runTask(adapter.decryptStringWithKey(text, key)), DecryptionResult::success(message));

        struct CopyingPlatform : LockwrenCorePlatform {
            QCoro::Task<std::string> encryptToStringWithKey(std::string text, PlatformBytes) override
            {
                received = text;
                std::fill(text.begin(), text.end(), '\0');
                co_return "encrypted";
            }
            std::string received;
        } copying;
        EXPECT_EQ(runTask(copying.encryptSharedToStringWithKey(shared, key)), "encrypted");
        EXPECT_EQ(copying.received, message);
        EXPECT_EQ(*shared, message);
    }
}

TEST_F(LinuxAdapterTest, FormatK001FailuresCarryTheirExactTexts)
{
    const std::tuple<const char*, std::function<QCoro::Task<void>()>, std::string> cases[] = {
        {"65-byte key",
         [&]() -> QCoro::Task<void> { co_await adapter.encryptToStringWithKey("m", PlatformBytes(65, 1)); },
         "formatK001EncryptWithKey was given a key of length 520 instead of 512."},
        {"empty message", [&]() -> QCoro::Task<void> { co_await adapter.encryptToStringWithKey("", key); },
         "formatK001EncryptWithKey was given an empty message to encrypt."},
        {"32-byte key",
         [&]() -> QCoro::Task<void> { co_await adapter.decryptStringWithKey("t", PlatformBytes(32, 1)); },
         "formatK001DecryptWithKey was given a key of length 256 instead of 512."},
        {"empty text", [&]() -> QCoro::Task<void> { co_await adapter.decryptStringWithKey("", key); },
         "formatK001DecryptWithKey was given an empty encrypted message."},
    };
    for (const auto& [name, operation, message] : cases) {
        SCOPED_TRACE(name);
        try {
            runTask(operation());
            ADD_FAILURE() << "no failure";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
    }
}

TEST_F(LinuxAdapterTest, AnswersWithoutANativeSide)
{
    EXPECT_EQ(runTask(adapter.getBiometryAvailability()), BiometryAvailabilityStatus::notAvailable);
    EXPECT_TRUE(runTask(adapter.activateApp()));
    EXPECT_FALSE(runTask(adapter.isAndroidAutofillServiceSupported()));
    EXPECT_FALSE(runTask(adapter.stopBeingTheDefaultAndroidAutofillService()));
    EXPECT_THROW(runTask(adapter.getKeychainItem("k", "prod", true)), UnimplementedError);
    EXPECT_THROW(runTask(adapter.signChallenge("c", "k")), UnimplementedError);
    EXPECT_THROW(runTask(adapter.openAppSettings()), UnimplementedError);
    EXPECT_EQ(runTask(adapter.getDeviceType()), "Linux");
}

TEST_F(LinuxAdapterTest, FilesDirectoryIsCreatedForEveryFlavor)
{
    const lockwren::testing::ScopedUmask usualUmask(022);
    ASSERT_FALSE(QDir(QString::fromStdString(documents)).exists());
    EXPECT_EQ(runTask(adapter.getFilesDir("prod")), documents);
    EXPECT_TRUE(QDir(QString::fromStdString(documents)).exists());
    EXPECT_EQ(lockwren::testing::modeOf(QString::fromStdString(documents)),
              0700); // the vault list is nobody else's
    EXPECT_EQ(runTask(adapter.getFilesDir("beta")), documents);
}

TEST_F(LinuxAdapterTest, ProxyConfigComesFromTheChannel)
{
    ScriptedNativeSide native(messenger, LockwrenCoreLinux::kChannelName);
    native.script["getSystemProxyConfig"] =
        ScriptedNativeSide::success(EncodableMap{{"httpsHost", "proxy"}, {"httpsPort", std::int32_t{3128}}});
    EXPECT_EQ(runTask(adapter.getSystemProxyConfig()),
              (ProxyConfig{std::nullopt, std::nullopt, "proxy", 3128, std::nullopt}));
    native.script["getSystemProxyConfig"] = ScriptedNativeSide::success({});
    EXPECT_EQ(runTask(adapter.getSystemProxyConfig()), std::nullopt);
    EXPECT_TRUE(native.calls.back().arguments.isNull());
    native.script["getSystemProxyConfig"] = [](channel::MethodResult& result) { result.error("failed"); };
    EXPECT_THROW(runTask(adapter.getSystemProxyConfig()), channel::PlatformException);
}

TEST(LinuxNativeSide, AnswersTheProxyConfigurationFromTheEnvironmentAndTheSystem)
{
    const std::map<std::string, std::string> variables{
        {"HTTP_PROXY", "http://user:secret@corp-proxy:3128/"},
        {"https_proxy", " "},
        {"HTTPS_PROXY", "secure-proxy"},
    };
    const LockwrenCoreLinuxPlugin::Environment environment =
        [&](const char* name) -> std::optional<std::string> {
        const auto found = variables.find(name);
        return found == variables.end() ? std::nullopt : std::optional(found->second);
    };
    QUrl asked;
    const LockwrenCoreLinuxPlugin::ProxyLookup lookup = [&](const QUrl& url) {
        asked = url;
        return QList<QNetworkProxy>{
            QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("pac-proxy"), 8080),
            QNetworkProxy(QNetworkProxy::Socks5Proxy, QStringLiteral("socks"), 1080),
            QNetworkProxy(QNetworkProxy::NoProxy)};
    };

    channel::BinaryMessenger messenger;
    channel::PluginRegistrar registrar(messenger);
    LockwrenCoreLinuxPlugin::registerWithRegistrar(registrar, environment, lookup);
    FakeClipboard clipboard;
    LockwrenCoreLinux adapter(messenger, clipboard);
    const auto config = runTask(adapter.getSystemProxyConfig());
    // The credentials in the variable are never read.
    EXPECT_EQ(config, (ProxyConfig{"corp-proxy", 3128, "secure-proxy", std::nullopt,
                                   "PROXY pac-proxy:8080; DIRECT"}));
    EXPECT_EQ(asked.scheme(), QStringLiteral("https"));

    // A system that says direct leaves the rule list out.
    const auto direct = LockwrenCoreLinuxPlugin::systemProxyConfig(
        [](const char*) { return std::nullopt; },
        [](const QUrl&) { return QList<QNetworkProxy>{QNetworkProxy(QNetworkProxy::NoProxy)}; },
        QUrl(QStringLiteral("https://example.org")));
    EXPECT_EQ(direct, ProxyConfig{});

    // Only that method is answered.
    channel::MethodChannel raw(messenger, LockwrenCoreLinux::kChannelName);
    EXPECT_THROW(runTask(raw.invokeMethod("getKeychainItem")), channel::MissingPluginException);
}

} // namespace
} // namespace lockwren::adapters
