/*
 * Talks to the loaded plugin library as an application would: a method call is encoded with the
 * standard codec, sent over the plugin's channel, and the reply bytes are decoded again.
 * callChannel does the round trip and successOf unwraps the result, both throwing when the answer
 * is not usable. The tests compare complete reply values, so an added, missing or renamed entry
 * fails them. They also pin which names the plugin answers and what it does with arguments of the
 * wrong kind.
 */
#include "core/cryptography/v1/format_v1.h"
#include "platform/channel/standard_method_codec.h"
#include "tests/plugin/windows/loaded_plugin.h"
#include "tests/plugin/windows/windows_plugin_test_support.h"

namespace lockwren::testing {
namespace {

using channel::EncodableValue;
using channel::MethodReply;

MethodReply callChannel(const std::string& method, EncodableValue arguments = {})
{
    // The callback shares ownership of the slot, so an answer that comes after the timeout still
    // writes to live memory.
    auto reply = std::make_shared<std::optional<channel::ByteMessage>>();
    loadedPlugin().messenger.send(
        "lockwren_core_windows",
        channel::StandardMethodCodec::encodeMethodCall({method, std::move(arguments)}),
        [reply](channel::ByteMessage bytes) { *reply = std::move(bytes); });
    // The answer may need this thread's event loop, so events are processed while waiting, for up
    // to 10000 ms.
    if (!processEventsUntil([&] { return reply->has_value(); }, 10000))
        throw std::runtime_error("no answer from " + method);
    return channel::StandardMethodCodec::decodeReply(**reply);
}

// Throws for an error or not-implemented reply, which ends the test at that call instead of
// comparing a default value.
EncodableValue successOf(const MethodReply& reply)
{
    const auto* success = std::get_if<channel::SuccessReply>(&reply);
    if (!success) throw std::runtime_error("not a success reply");
    return success->result;
}

class PluginLibrary : public WindowsStandInTest {
protected:
    void SetUp() override
    {
        WindowsStandInTest::SetUp();
        ASSERT_NE(loadedPlugin().handle, nullptr) << dlerror();
        ASSERT_NE(loadedPlugin().registerFunction, nullptr);
    }
};

TEST_F(PluginLibrary, TheExportComesFromTheLoadedLibrary)
{
    // dladdr tells which loaded object holds the function's address. The path matches only if the
    // function lives in the plugin library, not in a copy linked into the test program.
    Dl_info info{};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(loadedPlugin().registerFunction), &info), 0);
    EXPECT_STREQ(info.dli_fname, LOCKWREN_WINDOWS_PLUGIN_PATH);
    // The library's internals stay hidden: only the export is found by name.
    EXPECT_EQ(dlsym(loadedPlugin().handle,
                    "_ZN8lockwren14windows_plugin15GetKeychainItemERKNS_7channel13EncodableValueESt10unique_"
                    "ptrINS2_12MethodResultESt14default_deleteIS7_EE"),
              nullptr);
}

TEST_F(PluginLibrary, AnswersTheChannelTableThroughTheCodec)
{
    {
        // The block releases the mutex before the channel call. A handler that locks it to read
        // the path would otherwise block.
        std::lock_guard lock(windows().system.mutex);
        windows().system.executablePath = "C:\\Apps\\LockWren\\lockwren.exe";
    }
    EXPECT_EQ(successOf(callChannel("mainExePath")), EncodableValue("C:\\Apps\\LockWren\\lockwren.exe"));
    EXPECT_EQ(successOf(callChannel("isKeychainSecure")), EncodableValue(true));

    // No arguments: the item of the empty key, which does not exist.
    EXPECT_EQ(successOf(callChannel("getKeychainItem")),
              map({{"error", {}}, {"success", true}, {"itemValue", {}}}));
    // The three calls build on each other: the item stored here is the one read and then deleted
    // below.
    EXPECT_EQ(successOf(callChannel("upsertKeychainItem", map({{"itemKey", "k"}, {"itemValue", "v"}}))),
              map({{"error", {}}, {"status", "ok"}}));
    EXPECT_EQ(successOf(callChannel("getKeychainItem", map({{"itemKey", "k"}}))),
              map({{"error", {}}, {"success", true}, {"itemValue", "v"}}));
    EXPECT_EQ(successOf(callChannel("deleteKeychainItem", map({{"itemKey", "k"}}))),
              map({{"error", {}}, {"success", true}}));

    // Defaults of the derivation: 1 iteration, 64 bytes.
    EXPECT_EQ(successOf(callChannel("deriveBitsFromPassword",
                                    map({{"password", "pw"}, {"saltBase64", "c2FsdA=="}}))),
              map({{"derivedBits", v1::deriveBitsFromPassword("pw", "c2FsdA==", 1, 64)}}));

    EXPECT_EQ(successOf(callChannel("copySensitiveDataToClipboard", map({{"textToCopy", "x"}}))),
              EncodableValue(true));
    EXPECT_EQ(successOf(callChannel("getDeviceType")), EncodableValue("Windows.Desktop"));
    EXPECT_EQ(successOf(callChannel("getDeviceOSVersion")), EncodableValue("WINDOWS 10.0.19045.3803"));
    EXPECT_EQ(successOf(callChannel("getSystemProxyConfig")), map({{"success", true}, {"proxyConfig", ""}}));

    windows().consentVerifier.setAutomaticAvailability(winapi::UserConsentVerifierAvailability::Available);
    EXPECT_EQ(successOf(callChannel("getBiometryAvailability")), EncodableValue("available_and_enrolled"));
    // An absent item is not an error: the status is "ok" and the value is null.
    EXPECT_EQ(successOf(callChannel("getBiometricSecureItem", map({{"itemKey", "absent"}}))),
              map({{"status", "ok"}, {"error", {}}, {"itemValue", {}}}));
}

TEST_F(PluginLibrary, UnknownAndDifferentlyCasedNamesAreNotImplemented)
{
    // Near misses of real names: other casing, one letter more or less, a trailing space. Names
    // must match exactly.
    for (const char* name : {"getkeychainitem", "GetKeychainItem", "getKeychainItems", "getKeychainIte", "",
                             "MAINEXEPATH", "openAppSettings", "isKeychainSecure "}) {
        SCOPED_TRACE(name);
        // The arguments would suit getKeychainItem, so the name alone decides the reply.
        EXPECT_TRUE(
            std::holds_alternative<channel::NotImplementedReply>(callChannel(name, map({{"itemKey", "k"}}))));
    }
}

TEST_F(PluginLibrary, ArgumentsOfAnotherKindTakeTheirDefaults)
{
    // Stores a value under "k" so that a wrong lookup would show. If the list below were searched
    // for its text "k", the reply would hold "v" instead of null.
    ASSERT_EQ(successOf(callChannel("upsertKeychainItem", map({{"itemKey", "k"}, {"itemValue", "v"}}))),
              map({{"error", {}}, {"status", "ok"}}));
    // A number where a text is expected, a list in place of the map: the defaults apply.
    EXPECT_EQ(successOf(callChannel("getKeychainItem", map({{"itemKey", std::int32_t{5}}}))),
              map({{"error", {}}, {"success", true}, {"itemValue", {}}}));
    EXPECT_EQ(successOf(callChannel("getKeychainItem", channel::EncodableList{EncodableValue("k")})),
              map({{"error", {}}, {"success", true}, {"itemValue", {}}}));
    // A 64-bit count is not a 32-bit one: the default count of 1 applies.
    EXPECT_EQ(successOf(callChannel("deriveBitsFromPassword", map({{"password", "pw"},
                                                                   {"saltBase64", "c2FsdA=="},
                                                                   {"iterationCount", std::int64_t{7}}}))),
              map({{"derivedBits", v1::deriveBitsFromPassword("pw", "c2FsdA==", 1, 64)}}));
    // The number 1.5 is not taken as text, so the message counts as empty. The handler reports
    // this inside a success reply, under "error", and not as a channel error.
    EXPECT_EQ(
        successOf(callChannel("encryptToStringWithKey", map({{"message", 1.5}, {"key512Base64", "x"}}))),
        map({{"error", "EncryptToStringWithKey received an empty message."}}));
}

} // namespace
} // namespace lockwren::testing
