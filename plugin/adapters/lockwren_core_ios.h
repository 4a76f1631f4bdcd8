#pragma once

#include "platform/channel/method_channel.h"
#include "plugin/adapters/native_channel_platform.h"
#include "plugin/core_platform_interface/lockwren_core_platform.h"

namespace lockwren::adapters {

// The identifiers of the build from which the iOS keychain access groups and app groups are
// formed.
struct AppleBuildIdentifiers {
    std::string teamIdentifier = "LW7K2Q9X4B";
    std::string applicationIdentifier = "com.lockwren.app";
};

// The core plugin contract on iOS and macOS, asked of the native side over "lockwren_core_ios".
// Keychain calls carry the flavor's access group; the files directory is the flavor's app group.
class LockwrenCoreIOS : public NativeChannelPlatform {
public:
    static constexpr const char* kChannelName = "lockwren_core_ios";

    explicit LockwrenCoreIOS(channel::BinaryMessenger& messenger, AppleBuildIdentifiers identifiers = {});

    static void registerWith(channel::BinaryMessenger& messenger);

    // "dev": the base access group + "-test"; "beta": + "-beta"; any other: the base group
    // (team identifier, ".", application identifier).
    std::string keychainAccessGroup(const std::string& flavor) const;
    // "group." + "test." / "beta." / "" + the application identifier.
    std::string appGroup(const std::string& flavor) const;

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
    QCoro::Task<bool> activateApp() override;

private:
    AppleBuildIdentifiers identifiers_;
};

} // namespace lockwren::adapters
