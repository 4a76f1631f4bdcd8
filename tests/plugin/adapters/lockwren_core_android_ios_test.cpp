#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "plugin/adapters/lockwren_core_android.h"
#include "plugin/adapters/lockwren_core_ios.h"
#include "plugin/core_platform_interface/method_channel_answers.h"
#include "tests/plugin/adapters/scripted_native_side.h"
#include "tests/support/event_loop.h"
#include "tests/support/file_modes.h"

namespace lockwren::adapters {
namespace {

using channel::EncodableMap;
using channel::EncodableValue;
using lockwren::testing::runTask;
using lockwren::testing::ScriptedNativeSide;

// One exchange: what the adapter must send for an operation, and what it makes of the answer.
struct Exchange {
    const char* name;
    std::function<QCoro::Task<std::string>(LockwrenCorePlatform&)> operation; // the result, as text
    std::string method;
    EncodableValue arguments;
    EncodableValue answer;
    std::string expected;
};

template <typename T> std::string show(const T& value)
{
    if constexpr (std::is_same_v<T, bool>) {
        return value ? "true" : "false";
    } else if constexpr (std::is_same_v<T, std::string>) {
        return value;
    } else if constexpr (std::is_same_v<T, DecryptionResult>) {
        return std::string(value.authenticationSuccess() ? "auth " : "no auth ") +
               value.value().value_or("-");
    } else if constexpr (std::is_same_v<T, PlatformBytes>) {
        return std::to_string(value.size()) + " bytes";
    } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
        return value.value_or("none");
    } else if constexpr (requires { value.itemValue; }) {
        return value.toString() + " " + value.itemValue.value_or("-");
    } else {
        return value.toString() + " -";
    }
}

template <typename Call> std::function<QCoro::Task<std::string>(LockwrenCorePlatform&)> shown(Call call)
{
    return [call](LockwrenCorePlatform& platform) -> QCoro::Task<std::string> {
        co_return show(co_await call(platform));
    };
}

// The exchanges both adapters make the same way.
std::vector<Exchange> sharedExchanges()
{
    const PlatformBytes salt{1, 2, 3};
    return {
        {"derive bits",
         shown([salt](LockwrenCorePlatform& p) { return p.deriveBitsFromPassword("pw", salt, 50000, 64); }),
         "deriveBitsFromPassword",
         EncodableMap{{"password", "pw"},
                      {"saltBase64", "AQID"},
                      {"iterationCount", std::int32_t{50000}},
                      {"outputByteLength", std::int32_t{64}}},
         EncodableMap{{"derivedBits", "AAAA\nAAAA"}}, "6 bytes"},
        {"encrypt with key",
         shown([](LockwrenCorePlatform& p) { return p.encryptToStringWithKey("m", {0xFF}); }),
         "encryptToStringWithKey", EncodableMap{{"message", "m"}, {"key512Base64", "/w=="}},
         EncodableMap{{"encryptedMessage", "formatK001-x"}}, "formatK001-x"},
        {"decrypt with key",
         shown([](LockwrenCorePlatform& p) { return p.decryptStringWithKey("c", {0xFF}); }),
         "decryptStringWithKey", EncodableMap{{"encryptedMessage", "c"}, {"key512Base64", "/w=="}},
         EncodableMap{{"authenticationSuccess", true}, {"value", "v"}}, "auth v"},
        {"decrypt with password, not authenticated",
         shown([](LockwrenCorePlatform& p) { return p.decryptStringWithPassword("c", "pw"); }),
         "decryptStringWithPassword", EncodableMap{{"encryptedMessage", "c"}, {"password", "pw"}},
         EncodableMap{{"authenticationSuccess", false}, {"value", "ignored"}}, "no auth -"},
        {"challenge response",
         shown([](LockwrenCorePlatform& p) { return p.computePasswordChallengeResponse("pw", "ch", "sa"); }),
         "computePasswordChallengeResponse",
         EncodableMap{
             {"password", "pw"}, {"passwordChallengeBase64", "ch"}, {"passwordDerivationSaltBase64", "sa"}},
         EncodableMap{{"challengeResponse", "r"}}, "r"},
        {"rsa encrypt",
         shown([](LockwrenCorePlatform& p) { return p.encryptToStringWithPublicKey("m", "pub"); }),
         "encryptToStringWithPublicKey", EncodableMap{{"message", "m"}, {"publicKeyBase64", "pub"}},
         EncodableMap{{"ciphertext", "c"}}, "c"},
        {"rsa decrypt",
         shown([](LockwrenCorePlatform& p) { return p.decryptStringWithPrivateKey("c", "priv"); }),
         "decryptStringWithPrivateKey", EncodableMap{{"ciphertext", "c"}, {"privateKeyBase64", "priv"}},
         EncodableMap{{"plaintext", "p"}}, "p"},
        {"sign", shown([](LockwrenCorePlatform& p) { return p.signChallenge("ch", "priv"); }),
         "signChallenge", EncodableMap{{"challengeBase64", "ch"}, {"privateKeyBase64", "priv"}},
         EncodableMap{{"signedChallenge", "s"}}, "s"},
        {"copy", shown([](LockwrenCorePlatform& p) -> QCoro::Task<bool> {
             co_await p.copySensitiveDataToClipboard("t", 45);
             co_return true;
         }),
         "copySensitiveDataToClipboard",
         EncodableMap{{"textToCopy", "t"}, {"secondsToLive", std::int32_t{45}}}, true, "true"},
        {"availability", shown([](LockwrenCorePlatform& p) -> QCoro::Task<std::string> {
             co_return toString(co_await p.getBiometryAvailability());
         }),
         "getBiometryAvailability", EncodableValue(), "available_and_enrolled",
         "BiometryAvailabilityStatus.availableAndEnrolled"},
        {"proxy", shown([](LockwrenCorePlatform& p) -> QCoro::Task<std::string> {
             const auto config = co_await p.getSystemProxyConfig();
             co_return config ? config->proxyConfig.value_or("-") : "none";
         }),
         "getSystemProxyConfig", EncodableValue(), EncodableMap{{"proxyConfig", "PROXY p:1"}}, "PROXY p:1"},
    };
}

void runExchanges(LockwrenCorePlatform& adapter, ScriptedNativeSide& native,
                  const std::vector<Exchange>& exchanges)
{
    for (const auto& exchange : exchanges) {
        SCOPED_TRACE(exchange.name);
        native.calls.clear();
        native.script.clear();
        native.script[exchange.method] = ScriptedNativeSide::success(exchange.answer);
        EXPECT_EQ(runTask(exchange.operation(adapter)), exchange.expected);
        ASSERT_EQ(native.calls.size(), 1u);
        EXPECT_EQ(native.calls.front().method, exchange.method);
        EXPECT_EQ(native.calls.front().arguments, exchange.arguments);
    }
}

class AndroidAdapterTest : public ::testing::Test {
protected:
    channel::BinaryMessenger messenger;
    ScriptedNativeSide native{messenger, LockwrenCoreAndroid::kChannelName};
    LockwrenCoreAndroid adapter{messenger};
};

TEST_F(AndroidAdapterTest, SendsTheArgumentMapsAndReadsTheAnswers)
{
    auto exchanges = sharedExchanges();
    const std::vector<Exchange> own = {
        {"keychain get", shown([](LockwrenCorePlatform& p) { return p.getKeychainItem("k", "beta", true); }),
         "getKeychainItem", EncodableMap{{"itemKey", "k"}},
         EncodableMap{{"success", true}, {"itemValue", "v"}}, "{success: true, error: null } v"},
        {"biometric upsert",
         shown([](LockwrenCorePlatform& p) { return p.upsertBiometricSecureItem("k", "v", "prod"); }),
         "upsertBiometricSecureItem", EncodableMap{{"itemKey", "k"}, {"itemValue", "v"}},
         EncodableMap{{"status", "ok"}}, "{status: BiometryUpsertStatus.ok, error: null } -"},
        {"biometric get", shown([](LockwrenCorePlatform& p) {
             return p.getBiometricSecureItem("k", "Unlock", "Cancel", "prod", false);
         }),
         "getBiometricSecureItem",
         EncodableMap{{"biometricPrompt", "Unlock"}, {"biometricPromptCancel", "Cancel"}, {"itemKey", "k"}},
         EncodableMap{{"status", "lockout"}, {"error", "too many"}},
         "{status: BiometryGetStatus.lockout, error: too many } -"},
        {"keychain delete",
         shown([](LockwrenCorePlatform& p) { return p.deleteKeychainItem("k", "prod", true); }),
         "deleteKeychainItem", EncodableMap{{"itemKey", "k"}},
         EncodableMap{{"success", false}, {"error", "e"}}, "{success: false, error: e } -"},
        {"device name", shown([](LockwrenCorePlatform& p) { return p.getDeviceName(); }), "getDeviceName",
         EncodableValue(), "Pixel", "Pixel"},
        {"device name missing", shown([](LockwrenCorePlatform& p) { return p.getDeviceName(); }),
         "getDeviceName", EncodableValue(), EncodableValue(), "UNDEFINED"},
        {"autofill supported",
         shown([](LockwrenCorePlatform& p) { return p.isAndroidAutofillServiceSupported(); }),
         "isAutofillServiceSupported", EncodableValue(), true, "true"},
        {"autofill prompt",
         shown([](LockwrenCorePlatform& p) { return p.promptUserToChoseAndroidAutofillService(); }),
         "promptUserToChoseAutofillService", EncodableValue(), EncodableValue(), "false"},
        {"autofill default",
         shown([](LockwrenCorePlatform& p) { return p.checkIfLockWrenIsTheDefaultAndroidAutofillService(); }),
         "checkIfLockWrenIsTheDefaultAutofillService", EncodableValue(), true, "true"},
        {"autofill stop",
         shown([](LockwrenCorePlatform& p) { return p.stopBeingTheDefaultAndroidAutofillService(); }),
         "stopBeingTheDefaultAutofillService", EncodableValue(), false, "false"},
    };
    exchanges.insert(exchanges.end(), own.begin(), own.end());
    runExchanges(adapter, native, exchanges);
}

TEST_F(AndroidAdapterTest, AnswersWithoutTheNativeSide)
{
    EXPECT_EQ(runTask(adapter.upsertBiometricSecureItem("k", "", "prod")),
              (BiometryUpsertResult{BiometryUpsertStatus::error, "Received empty value."}));
    EXPECT_TRUE(runTask(adapter.activateApp()));
    EXPECT_EQ(runTask(adapter.getDeviceType()), "Linux"); // the core's own device information here
    EXPECT_TRUE(native.calls.empty());
}

TEST_F(AndroidAdapterTest, FailuresOfTheNativeSide)
{
    native.script["signChallenge"] = ScriptedNativeSide::success(EncodableMap{{"error", "Bad key."}});
    EXPECT_THROW(runTask(adapter.signChallenge("c", "k")), PlatformOperationError);
    native.script["getKeychainItem"] = [](channel::MethodResult& result) { result.error("boom"); };
    EXPECT_THROW(runTask(adapter.getKeychainItem("k", "prod", true)), channel::PlatformException);
    // A decryption answered "authenticated" without its value is malformed.
    native.script["decryptStringWithKey"] =
        ScriptedNativeSide::success(EncodableMap{{"authenticationSuccess", true}});
    EXPECT_THROW(runTask(adapter.decryptStringWithKey("c", {1})), MalformedPlatformAnswer);
    // Unknown to the native side: not implemented reaches the caller.
    EXPECT_THROW(runTask(adapter.openAppSettings()), channel::MissingPluginException);
}

TEST_F(AndroidAdapterTest, FilesDirectoryAnsweredIsCreated)
{
    const lockwren::testing::ScopedUmask usualUmask(022);
    QTemporaryDir temporary;
    const auto path = temporary.filePath(QStringLiteral("files/nested")).toStdString();
    native.script["getFilesDir"] = ScriptedNativeSide::success(path);
    EXPECT_EQ(runTask(adapter.getFilesDir("prod")), path);
    EXPECT_TRUE(QDir(QString::fromStdString(path)).exists());
    EXPECT_EQ(lockwren::testing::modeOf(QString::fromStdString(path)), 0700);
    EXPECT_TRUE(native.calls.back().arguments.isNull());
    native.script["getFilesDir"] = ScriptedNativeSide::success({});
    EXPECT_EQ(runTask(adapter.getFilesDir("prod")), std::nullopt);
}

class IosAdapterTest : public ::testing::Test {
protected:
    channel::BinaryMessenger messenger;
    ScriptedNativeSide native{messenger, LockwrenCoreIOS::kChannelName};
    LockwrenCoreIOS adapter{messenger, AppleBuildIdentifiers{"TEAM123", "com.example.app"}};
};

TEST_F(IosAdapterTest, SendsTheArgumentMapsWithTheFlavorsAccessGroup)
{
    auto exchanges = sharedExchanges();
    const std::vector<Exchange> own = {
        {"keychain get, beta",
         shown([](LockwrenCorePlatform& p) { return p.getKeychainItem("k", "beta", true); }),
         "getKeychainItem",
         EncodableMap{{"itemKey", "k"}, {"appleKeychainGroup", "TEAM123.com.example.app-beta"}},
         EncodableMap{{"success", true}}, "{success: true, error: null } -"},
        {"biometric upsert, dev",
         shown([](LockwrenCorePlatform& p) { return p.upsertBiometricSecureItem("k", "v", "dev"); }),
         "upsertBiometricSecureItem",
         EncodableMap{
             {"itemKey", "k"}, {"itemValue", "v"}, {"appleKeychainGroup", "TEAM123.com.example.app-test"}},
         EncodableMap{{"status", "error"}, {"error", "denied"}},
         "{status: BiometryUpsertStatus.error, error: denied } -"},
        {"biometric get sends no cancel text", shown([](LockwrenCorePlatform& p) {
             return p.getBiometricSecureItem("k", "Unlock", "Cancel", "prod", true);
         }),
         "getBiometricSecureItem",
         EncodableMap{{"biometricPrompt", "Unlock"},
                      {"itemKey", "k"},
                      {"appleKeychainGroup", "TEAM123.com.example.app"}},
         EncodableMap{{"status", "ok"}, {"itemValue", "secret"}},
         "{status: BiometryGetStatus.ok, error: null } secret"},
        {"keychain delete, beta",
         shown([](LockwrenCorePlatform& p) { return p.deleteKeychainItem("k", "beta", false); }),
         "deleteKeychainItem",
         EncodableMap{{"itemKey", "k"}, {"appleKeychainGroup", "TEAM123.com.example.app-beta"}},
         EncodableMap{{"success", true}}, "{success: true, error: null } -"},
        {"files directory, beta app group as a bare text",
         shown([](LockwrenCorePlatform& p) { return p.getFilesDir("beta"); }), "getFilesDir",
         "group.beta.com.example.app", EncodableValue(), "none"},
        {"activate, no answer", shown([](LockwrenCorePlatform& p) { return p.activateApp(); }), "activateApp",
         EncodableValue(), EncodableValue(), "false"},
        {"open settings", shown([](LockwrenCorePlatform& p) -> QCoro::Task<bool> {
             co_await p.openAppSettings();
             co_return true;
         }),
         "openAppSettings", EncodableValue(), EncodableValue(), "true"},
    };
    exchanges.insert(exchanges.end(), own.begin(), own.end());
    runExchanges(adapter, native, exchanges);
}

TEST_F(IosAdapterTest, AnswersWithoutTheNativeSide)
{
    EXPECT_EQ(runTask(adapter.upsertBiometricSecureItem("k", "", "beta")).error, "Received empty value.");
    EXPECT_FALSE(runTask(adapter.isAndroidAutofillServiceSupported()));
    EXPECT_FALSE(runTask(adapter.checkIfLockWrenIsTheDefaultAndroidAutofillService()));
    EXPECT_EQ(adapter.appGroup("prod"), "group.com.example.app");
    EXPECT_EQ(adapter.appGroup("dev"), "group.test.com.example.app");
    EXPECT_TRUE(native.calls.empty());
}

} // namespace
} // namespace lockwren::adapters
