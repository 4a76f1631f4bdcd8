/*
 * Turns each call of the platform contract into one method call on the Android channel and reads
 * the answer back into the contract's result type. Arguments travel as a map whose keys the native
 * side must know by the same spelling. A few answers are settled here without the channel: an
 * empty biometric value is refused and activateApp simply succeeds. The four autofill questions
 * share askBool, which differs only in the method name sent.
 */
#include "plugin/adapters/lockwren_core_android.h"

#include "plugin/core_platform_interface/method_channel_answers.h"

namespace lockwren::adapters {

using channel::EncodableMap;

// Also used by the iOS adapter, so both platforms refuse an empty value with the same status and
// text.
BiometryUpsertResult emptyBiometricValueRefusal()
{
    return BiometryUpsertResult{BiometryUpsertStatus::error, std::string("Received empty value.")};
}

LockwrenCoreAndroid::LockwrenCoreAndroid(channel::BinaryMessenger& messenger)
    : NativeChannelPlatform(messenger, kChannelName)
{}

void LockwrenCoreAndroid::registerWith(channel::BinaryMessenger& messenger)
{
    setInstance(std::make_shared<LockwrenCoreAndroid>(messenger));
}

// The unnamed parameters are the flavor and isV5Item, which take no part in the lookup: the item
// key alone selects the entry.
QCoro::Task<KeychainGetResult> LockwrenCoreAndroid::getKeychainItem(std::string itemKey, std::string, bool)
{
    EncodableMap arguments{{"itemKey", itemKey}};
    const auto answer = co_await channel_.invokeMethod("getKeychainItem", std::move(arguments));
    co_return KeychainGetResult::fromMap(answer);
}

QCoro::Task<BiometryUpsertResult>
LockwrenCoreAndroid::upsertBiometricSecureItem(std::string itemKey, std::string itemValue, std::string)
{
    // Comes before the channel call, so an empty value never reaches the native side and cannot
    // replace a stored item.
    if (itemValue.empty()) co_return emptyBiometricValueRefusal();
    EncodableMap arguments{{"itemKey", itemKey}, {"itemValue", itemValue}};
    const auto answer = co_await channel_.invokeMethod("upsertBiometricSecureItem", std::move(arguments));
    co_return BiometryUpsertResult::fromMap(answer);
}

QCoro::Task<BiometryGetResult> LockwrenCoreAndroid::getBiometricSecureItem(std::string itemKey,
                                                                           std::string biometricPrompt,
                                                                           std::string biometricPromptCancel,
                                                                           std::string, bool)
{
    EncodableMap arguments{{"biometricPrompt", biometricPrompt},
                           {"biometricPromptCancel", biometricPromptCancel},
                           {"itemKey", itemKey}};
    const auto answer = co_await channel_.invokeMethod("getBiometricSecureItem", std::move(arguments));
    co_return BiometryGetResult::fromMap(answer);
}

QCoro::Task<KeychainDeleteResult> LockwrenCoreAndroid::deleteKeychainItem(std::string itemKey, std::string,
                                                                          bool)
{
    EncodableMap arguments{{"itemKey", itemKey}};
    const auto answer = co_await channel_.invokeMethod("deleteKeychainItem", std::move(arguments));
    co_return KeychainDeleteResult::fromMap(answer);
}

QCoro::Task<void> LockwrenCoreAndroid::copySensitiveDataToClipboard(std::string textToCopy,
                                                                    std::int32_t secondsToLive)
{
    // The native side answers whether the copy took; nothing depends on it.
    EncodableMap arguments{{"textToCopy", textToCopy}, {"secondsToLive", secondsToLive}};
    // The answer is dropped but still awaited, so the task finishes only after the native side has
    // replied, and an exception from the call reaches the caller.
    co_await channel_.invokeMethod("copySensitiveDataToClipboard", std::move(arguments));
}

QCoro::Task<std::optional<std::string>> LockwrenCoreAndroid::getFilesDir(std::string)
{
    const auto answer = co_await channel_.invokeMethod("getFilesDir");
    auto path = readOptionalTextAnswer(answer);
    // The directory is made before the path is handed out, so callers can write into it at once.
    // Without a path the empty optional is passed on and nothing is created.
    if (path) ensureDirectoryExists(*path);
    co_return path;
}

QCoro::Task<std::string> LockwrenCoreAndroid::getDeviceName()
{
    const auto answer = co_await channel_.invokeMethod("getDeviceName");
    // Callers get a text even when the native side gives none.
    co_return readOptionalTextAnswer(answer).value_or("UNDEFINED");
}

QCoro::Task<bool> LockwrenCoreAndroid::activateApp()
{
    co_return true;
}

// The pointer is kept in the coroutine across the suspension, so it must outlive the call. The
// callers below pass string literals, which do.
QCoro::Task<bool> LockwrenCoreAndroid::askBool(const char* method)
{
    const auto answer = co_await channel_.invokeMethod(method);
    co_return readBoolAnswerOrFalse(answer);
}

QCoro::Task<bool> LockwrenCoreAndroid::isAndroidAutofillServiceSupported()
{
    // The channel's method name leaves out the "Android" of the C++ name, here and in the three
    // functions below. The task of askBool is returned as it is, without a coroutine of its own.
    return askBool("isAutofillServiceSupported");
}

QCoro::Task<bool> LockwrenCoreAndroid::promptUserToChoseAndroidAutofillService()
{
    return askBool("promptUserToChoseAutofillService");
}

QCoro::Task<bool> LockwrenCoreAndroid::checkIfLockWrenIsTheDefaultAndroidAutofillService()
{
    return askBool("checkIfLockWrenIsTheDefaultAutofillService");
}

QCoro::Task<bool> LockwrenCoreAndroid::stopBeingTheDefaultAndroidAutofillService()
{
    return askBool("stopBeingTheDefaultAutofillService");
}

} // namespace lockwren::adapters
