#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/cryptography/secret_bytes.h"
#include "platform/channel/method_channel.h"
#include "plugin/adapters/one_shot_timer.h"
#include "plugin/core_platform_interface/lockwren_core_platform.h"
#include "plugin/core_platform_interface/system_clipboard.h"

namespace lockwren::adapters {

// The core plugin contract on Linux: no keychain and no biometry; the secret-key format computed
// in-process; a sensitive clipboard copy cleared by its own timer; the files directory from the
// platform's path service; the system proxy settings from the native side of
// "lockwren_core_linux".
class LockwrenCoreLinux : public LockwrenCorePlatform {
public:
    static constexpr const char* kChannelName = "lockwren_core_linux";

    // Where the application's files live; the default is the application's data folder.
    using DocumentsDirectory = std::function<std::string()>;

    LockwrenCoreLinux(channel::BinaryMessenger& messenger, SystemClipboard& clipboard,
                      TimerFactory timerFactory = qtTimerFactory(),
                      DocumentsDirectory documentsDirectory = {});

    // Builds the adapter on `messenger` and installs it as the platform instance.
    static void registerWith(channel::BinaryMessenger& messenger, SystemClipboard& clipboard);

    QCoro::Task<BiometryAvailabilityStatus> getBiometryAvailability() override;
    QCoro::Task<std::string> encryptToStringWithKey(std::string message, PlatformBytes key) override;
    QCoro::Task<std::string> encryptSharedToStringWithKey(std::shared_ptr<const std::string> message,
                                                          PlatformBytes key) override;
    QCoro::Task<DecryptionResult> decryptStringWithKey(std::string encryptedMessage,
                                                       PlatformBytes key) override;
    QCoro::Task<void> copySensitiveDataToClipboard(std::string textToCopy,
                                                   std::int32_t secondsToLive) override;
    QCoro::Task<std::optional<std::string>> getFilesDir(std::string flavor) override;
    QCoro::Task<std::optional<ProxyConfig>> getSystemProxyConfig() override;
    QCoro::Task<bool> activateApp() override;
    QCoro::Task<bool> isAndroidAutofillServiceSupported() override;
    QCoro::Task<bool> promptUserToChoseAndroidAutofillService() override;
    QCoro::Task<bool> checkIfLockWrenIsTheDefaultAndroidAutofillService() override;
    QCoro::Task<bool> stopBeingTheDefaultAndroidAutofillService() override;

private:
    // formatK001 with a key of exactly 64 bytes.
    static std::string formatK001EncryptWithKey(const std::string& text, const PlatformBytes& key);
    // Checks the tag and the MAC before decrypting: a text without the tag, or whose MAC does not
    // match, gives a result that is not authenticated and carries no value.
    static DecryptionResult formatK001DecryptWithKey(const std::string& encryptedText,
                                                     const PlatformBytes& key);

    void clearIfStillHoldsTheCopy();

    channel::MethodChannel channel_;
    SystemClipboard& clipboard_;
    TimerFactory timerFactory_;
    DocumentsDirectory documentsDirectory_;
    std::unique_ptr<OneShotTimer> pendingClearing_;
    // What the pending clearing looks for, in guarded memory while it waits.
    std::optional<SecretBytes> pendingText_;
};

} // namespace lockwren::adapters
