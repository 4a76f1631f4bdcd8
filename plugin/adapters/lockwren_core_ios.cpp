/*
 * Forwards the contract's calls to the Apple native side and adds what separates one flavor's data
 * from another's. Each keychain call computes the access group from the flavor and sends it along
 * with the item key, while getFilesDir sends the app group. Both groups are built from the same
 * build identifiers, so changing those moves the keychain items and the files directory together.
 * Answers are read by the same result types as on Android.
 */
#include "plugin/adapters/lockwren_core_ios.h"

#include "plugin/adapters/lockwren_core_android.h"
#include "plugin/core_platform_interface/method_channel_answers.h"

namespace lockwren::adapters {

using channel::EncodableMap;

LockwrenCoreIOS::LockwrenCoreIOS(channel::BinaryMessenger& messenger, AppleBuildIdentifiers identifiers)
    : NativeChannelPlatform(messenger, kChannelName), identifiers_(std::move(identifiers))
{}

void LockwrenCoreIOS::registerWith(channel::BinaryMessenger& messenger)
{
    // Only the messenger is passed, so the registered instance works with the default identifiers.
    setInstance(std::make_shared<LockwrenCoreIOS>(messenger));
}

std::string LockwrenCoreIOS::keychainAccessGroup(const std::string& flavor) const
{
    // With team "TEAM", application "com.example" and flavor "dev" the result is
    // "TEAM.com.example-test". The group decides where items are found, so a changed format would
    // leave stored items out of reach.
    const auto base = identifiers_.teamIdentifier + "." + identifiers_.applicationIdentifier;
    if (flavor == "dev") return base + "-test";
    if (flavor == "beta") return base + "-beta";
    return base;
}

std::string LockwrenCoreIOS::appGroup(const std::string& flavor) const
{
    // The flavor stands before the application identifier here, not after it as in the keychain
    // group: "dev" with "com.example" gives "group.test.com.example".
    if (flavor == "dev") return "group.test." + identifiers_.applicationIdentifier;
    if (flavor == "beta") return "group.beta." + identifiers_.applicationIdentifier;
    // An empty or unknown flavor also lands here and shares the plain group.
    return "group." + identifiers_.applicationIdentifier;
}

QCoro::Task<KeychainGetResult> LockwrenCoreIOS::getKeychainItem(std::string itemKey, std::string flavor, bool)
{
    // Reading, writing and deleting all take the group from keychainAccessGroup, so an item
    // written under one flavor is looked up in the same place later.
    EncodableMap arguments{{"itemKey", itemKey}, {"appleKeychainGroup", keychainAccessGroup(flavor)}};
    const auto answer = co_await channel_.invokeMethod("getKeychainItem", std::move(arguments));
    co_return KeychainGetResult::fromMap(answer);
}

QCoro::Task<BiometryUpsertResult>
LockwrenCoreIOS::upsertBiometricSecureItem(std::string itemKey, std::string itemValue, std::string flavor)
{
    // Decided before the group is formed or the channel is used, so the native side never sees an
    // empty value.
    if (itemValue.empty()) co_return emptyBiometricValueRefusal();
    EncodableMap arguments{
        {"itemKey", itemKey}, {"itemValue", itemValue}, {"appleKeychainGroup", keychainAccessGroup(flavor)}};
    const auto answer = co_await channel_.invokeMethod("upsertBiometricSecureItem", std::move(arguments));
    co_return BiometryUpsertResult::fromMap(answer);
}

QCoro::Task<BiometryGetResult> LockwrenCoreIOS::getBiometricSecureItem(std::string itemKey,
                                                                       std::string biometricPrompt,
                                                                       std::string, std::string flavor, bool)
{
    // The iOS prompt has no cancel text of ours.
    EncodableMap arguments{{"biometricPrompt", biometricPrompt},
                           {"itemKey", itemKey},
                           {"appleKeychainGroup", keychainAccessGroup(flavor)}};
    const auto answer = co_await channel_.invokeMethod("getBiometricSecureItem", std::move(arguments));
    co_return BiometryGetResult::fromMap(answer);
}

QCoro::Task<KeychainDeleteResult> LockwrenCoreIOS::deleteKeychainItem(std::string itemKey, std::string flavor,
                                                                      bool)
{
    EncodableMap arguments{{"itemKey", itemKey}, {"appleKeychainGroup", keychainAccessGroup(flavor)}};
    const auto answer = co_await channel_.invokeMethod("deleteKeychainItem", std::move(arguments));
    co_return KeychainDeleteResult::fromMap(answer);
}

QCoro::Task<void> LockwrenCoreIOS::copySensitiveDataToClipboard(std::string textToCopy,
                                                                std::int32_t secondsToLive)
{
    // No access group is sent, since the clipboard does not depend on the flavor.
    EncodableMap arguments{{"textToCopy", textToCopy}, {"secondsToLive", secondsToLive}};
    co_await channel_.invokeMethod("copySensitiveDataToClipboard", std::move(arguments));
}

QCoro::Task<std::optional<std::string>> LockwrenCoreIOS::getFilesDir(std::string flavor)
{
    // The app group travels as a bare text, not a map.
    const auto answer = co_await channel_.invokeMethod("getFilesDir", appGroup(flavor));
    auto path = readOptionalTextAnswer(answer);
    // Runs only for a path that was given; a failure to create it raises std::runtime_error
    // instead of returning an unusable path.
    if (path) ensureDirectoryExists(*path);
    co_return path;
}

QCoro::Task<bool> LockwrenCoreIOS::activateApp()
{
    // Unlike on Android, the native side is asked, and its answer decides the result.
    const auto answer = co_await channel_.invokeMethod("activateApp");
    co_return readBoolAnswerOrFalse(answer);
}

} // namespace lockwren::adapters
