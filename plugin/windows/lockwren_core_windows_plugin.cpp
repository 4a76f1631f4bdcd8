#include "plugin/windows/lockwren_core_windows_plugin.h"

#include <functional>
#include <string_view>
#include <unordered_map>

#include "platform/windows_api/async_operation.h"
#include "platform/windows_api/system_info.h"
#include "plugin/windows/windows_plugin_support.h"

namespace lockwren::windows_plugin {

namespace {

using Handler = std::function<void(const EncodableValue&, Result)>;

// A handler that derives keys from a password (PBKDF2, 100,000 iterations: tens of milliseconds)
// runs on a thread-pool thread, so that the platform thread, which also runs the window, keeps
// serving meanwhile; the messenger carries the answer back to the application.
Handler onThreadPool(void (*handler)(const EncodableValue&, Result))
{
    return [handler](const EncodableValue& arguments, Result result) {
        // The pool takes copyable work: the result travels in a shared holder, answered (or, should
        // the work never run, dropped with an error) exactly once.
        auto held = std::make_shared<Result>(std::move(result));
        auto work = [handler, arguments, held] { handler(arguments, std::move(*held)); };
        winapi::resumeInApartment(winapi::Apartment::MultiThreaded, std::move(work));
    };
}

const std::unordered_map<std::string_view, Handler>& handlers()
{
    static const std::unordered_map<std::string_view, Handler> table{
        {"getBiometryAvailability",
         [](const EncodableValue&, Result r) { GetBiometryAvailabilityAsync(std::move(r)); }},
        {"getKeychainItem", GetKeychainItem},
        {"getBiometricSecureItem", GetBiometricSecureItemAsync},
        {"upsertKeychainItem", UpsertKeychainItem},
        {"upsertBiometricSecureItem", UpsertBiometricSecureItem},
        {"deleteKeychainItem", DeleteKeychainItem},
        {"deriveBitsFromPassword", onThreadPool(DeriveBitsFromPassword)},
        {"encryptToStringWithKey", EncryptToStringWithKey},
        {"decryptStringWithKey", DecryptStringWithKey},
        {"encryptToStringWithPassword", onThreadPool(EncryptToStringWithPassword)},
        {"decryptStringWithPassword", onThreadPool(DecryptStringWithPassword)},
        {"computePasswordChallengeResponse", onThreadPool(ComputePasswordChallengeResponse)},
        {"encryptToStringWithPublicKey", EncryptToStringWithPublicKey},
        {"decryptStringWithPrivateKey", DecryptStringWithPrivateKey},
        {"signChallenge", SignChallenge},
        {"copySensitiveDataToClipboard", CopySensitiveDataToClipboard},
        {"getDeviceType", [](const EncodableValue&, Result r) { GetDeviceType(std::move(r)); }},
        {"getDeviceOSVersion",
         [](const EncodableValue&, Result r) { GetDeviceOSVersionAsync(std::move(r)); }},
        {"getSystemProxyConfig", [](const EncodableValue&, Result r) { GetSystemProxyConfig(std::move(r)); }},
    };
    return table;
}

std::string mainExecutablePath()
{
    constexpr winapi::DWORD kMaxPath = 260;
    char buffer[kMaxPath] = {};
    const auto length = winapi::GetModuleFileNameA(nullptr, buffer, kMaxPath);
    if (length == 0) return {};
    // The path is in the ANSI code page; a path cut by the buffer may end inside a character,
    // which the conversion replaces rather than sending text that is not UTF-8.
    const std::string_view bytes(buffer, std::min<std::size_t>(length, kMaxPath - 1));
    return winapi::utf16ToUtf8(winapi::ansiToWide(bytes));
}

} // namespace

void LockwrenCoreWindows::RegisterWithRegistrar(channel::PluginRegistrar& registrar)
{
    auto channel = std::make_unique<channel::MethodChannel>(registrar.messenger(), kChannelName);
    auto plugin = std::make_unique<LockwrenCoreWindows>();
    channel->setMethodCallHandler(
        [](const channel::MethodCall& call, std::unique_ptr<channel::MethodResult> result) {
            HandleMethodCall(call, std::move(result));
        });
    registrar.addPlugin(std::move(plugin));
}

void LockwrenCoreWindows::HandleMethodCall(const channel::MethodCall& call,
                                           std::unique_ptr<channel::MethodResult> result)
{
    try {
        if (call.method == "mainExePath") {
            result->success(mainExecutablePath());
            return;
        }
        if (call.method == "isKeychainSecure") {
            result->success(IsWindows10OrGreater());
            return;
        }
        const auto& table = handlers();
        const auto found = table.find(call.method);
        if (found == table.end()) {
            result->notImplemented();
            return;
        }
        found->second(call.arguments, std::move(result));
    } catch (const std::exception& e) {
        // A handler answers its own failures; this is the last guard so nothing reaches the
        // toolkit. An answer already given is kept (a second one is dropped).
        if (result) result->error("native_failure", failureMessage(e));
    }
}

} // namespace lockwren::windows_plugin

extern "C" void LockwrenCoreWindowsRegisterWithRegistrar(LockWrenPluginRegistrarRef registrar)
{
    auto* wrapper = lockwren::channel::PluginRegistrar::fromHandle(registrar);
    if (!wrapper) return;
    lockwren::windows_plugin::LockwrenCoreWindows::RegisterWithRegistrar(*wrapper);
}
