#pragma once

#include <optional>
#include <string>

#include "platform/channel/method_channel.h"
#include "plugin/adapters/lockwren_core_windows_files.h"
#include "plugin/adapters/native_channel_platform.h"
#include "plugin/core_platform_interface/lockwren_core_platform.h"

namespace lockwren::adapters {

// The core plugin contract on Windows, over the native plugin's channel "lockwren_core_windows".
// The adapter answers itself for the files directory, the previous version's keychain files and
// the current biometric items, which it keeps encrypted in files under an application key kept in
// the credential store: reading an item asks Windows Hello, writing one does not.
class LockwrenCoreWindows : public NativeChannelPlatform {
public:
    static constexpr const char* kChannelName = "lockwren_core_windows";

    explicit LockwrenCoreWindows(channel::BinaryMessenger& messenger, LocalAppDataFolder localAppData = {},
                                 std::string storePublisherId = kStorePublisherId);

    static void registerWith(channel::BinaryMessenger& messenger);

    QCoro::Task<KeychainGetResult> getKeychainItem(std::string itemKey, std::string flavor,
                                                   bool isV5Item) override;
    QCoro::Task<BiometryUpsertResult> upsertBiometricSecureItem(std::string itemKey, std::string itemValue,
                                                                std::string flavor) override;
    QCoro::Task<BiometryGetResult> getBiometricSecureItem(std::string itemKey, std::string biometricPrompt,
                                                          std::string biometricPromptCancel,
                                                          std::string flavor, bool isV5Item) override;
    QCoro::Task<KeychainDeleteResult> deleteKeychainItem(std::string itemKey, std::string flavor,
                                                         bool isV5Item) override;

    QCoro::Task<void> copySensitiveDataToClipboard(std::string textToCopy,
                                                   std::int32_t secondsToLive) override;
    QCoro::Task<std::optional<std::string>> getFilesDir(std::string flavor) override;
    QCoro::Task<std::string> getDeviceType() override;
    QCoro::Task<std::string> getDeviceOSVersion() override;
    // Only "proxyConfig" of the answer is read.
    QCoro::Task<std::optional<ProxyConfig>> getSystemProxyConfig() override;

    // Not provided on Windows: the contract's not-implemented failure.
    QCoro::Task<void> openAppSettings() override;
    QCoro::Task<bool> activateApp() override;

    // The folder of `flavor`, computed anew (the biometric wrapper and the previous version's
    // files use it); nullopt when there is none.
    QCoro::Task<std::optional<std::string>> filesDirectoryFor(std::string flavor);

    channel::MethodChannel& channel() { return channel_; }

private:
    QCoro::Task<bool> isStoreApp();

    LocalAppDataFolder localAppData_;
    std::string storePublisherId_;
    std::optional<std::string> filesDirectory_;
    std::optional<bool> storeApp_;
};

// The three operations of current biometric items over the adapter.
struct WindowsKeychainWrapper {
    static constexpr const char* kAppKeyName = "LOCKWREN_BIOMETRIC_APP_KEY";

    static QCoro::Task<BiometryUpsertResult> upsertBiometricSecureValue(LockwrenCoreWindows& windows,
                                                                        std::string itemKey,
                                                                        std::string itemValue,
                                                                        std::string flavor);
    static QCoro::Task<BiometryGetResult> retrieveBiometricSecureValue(LockwrenCoreWindows& windows,
                                                                       std::string itemKey,
                                                                       std::string biometricPrompt,
                                                                       std::string biometricPromptCancel,
                                                                       std::string flavor);
    static QCoro::Task<KeychainDeleteResult> deleteSecureValue(LockwrenCoreWindows& windows,
                                                               std::string itemKey, std::string flavor);
};

} // namespace lockwren::adapters
