/*
 * Declares the Android adapter, which overrides the calls that need Android's own arguments or
 * answers and inherits the rest from NativeChannelPlatform. registerWith puts an instance in place
 * as the platform; after that, calls made through the contract arrive here and go out over the
 * channel. The iOS adapter includes this header for the shared refusal.
 */
#pragma once

#include "platform/channel/method_channel.h"
#include "plugin/adapters/native_channel_platform.h"
#include "plugin/core_platform_interface/lockwren_core_platform.h"

namespace lockwren::adapters {

// The core plugin contract on Android: nearly everything is asked of the native side over
// "lockwren_core_android". `flavor` and `isV5Item` are not sent.
class LockwrenCoreAndroid : public NativeChannelPlatform {
public:
    // Must match the channel name the native side listens on, or the calls find no handler.
    static constexpr const char* kChannelName = "lockwren_core_android";

    explicit LockwrenCoreAndroid(channel::BinaryMessenger& messenger);

    static void registerWith(channel::BinaryMessenger& messenger);

    QCoro::Task<KeychainGetResult> getKeychainItem(std::string itemKey, std::string flavor,
                                                   bool isV5Item) override;
    // An empty itemValue gives an error result, not an exception.
    QCoro::Task<BiometryUpsertResult> upsertBiometricSecureItem(std::string itemKey, std::string itemValue,
                                                                std::string flavor) override;
    QCoro::Task<BiometryGetResult> getBiometricSecureItem(std::string itemKey, std::string biometricPrompt,
                                                          std::string biometricPromptCancel,
                                                          std::string flavor, bool isV5Item) override;
    QCoro::Task<KeychainDeleteResult> deleteKeychainItem(std::string itemKey, std::string flavor,
                                                         bool isV5Item) override;

    QCoro::Task<void> copySensitiveDataToClipboard(std::string textToCopy,
                                                   std::int32_t secondsToLive) override;
    // Empty when the native side names no directory. A path that is returned has been created if
    // it was missing, and std::runtime_error is raised when that fails.
    QCoro::Task<std::optional<std::string>> getFilesDir(std::string flavor) override;
    // Gives "UNDEFINED" when the native side has no name to offer.
    QCoro::Task<std::string> getDeviceName() override;

    // Answers true without asking the native side.
    QCoro::Task<bool> activateApp() override;
    QCoro::Task<bool> isAndroidAutofillServiceSupported() override;
    QCoro::Task<bool> promptUserToChoseAndroidAutofillService() override;
    QCoro::Task<bool> checkIfLockWrenIsTheDefaultAndroidAutofillService() override;
    QCoro::Task<bool> stopBeingTheDefaultAndroidAutofillService() override;

private:
    // Sends a method without arguments and reads the answer as a bool.
    QCoro::Task<bool> askBool(const char* method);
};

// The one refusal made without the native side: an empty biometric value.
BiometryUpsertResult emptyBiometricValueRefusal();

} // namespace lockwren::adapters
