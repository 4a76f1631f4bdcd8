#pragma once

#include <QCoro/QCoroTask>

#include <optional>
#include <string>

#include "platform/channel/method_channel.h"
#include "plugin/core_platform_interface/lockwren_core_platform.h"

namespace lockwren::adapters {

// The base of the adapters whose native side answers over one method channel: the calls every such
// side answers alike, the biometry availability, the eight first-generation cryptographic
// operations, the system proxy settings and the application's settings page, with argument maps as
// the channels expect them (bytes as padded base64, counts as 32-bit integers) and answers read by
// the contract's rules. The four Android autofill operations answer false without a call; the
// Android adapter asks its native side instead.
class NativeChannelPlatform : public LockwrenCorePlatform {
public:
    NativeChannelPlatform(channel::BinaryMessenger& messenger, const char* channelName)
        : channel_(messenger, channelName)
    {}

    QCoro::Task<BiometryAvailabilityStatus> getBiometryAvailability() override;

    QCoro::Task<PlatformBytes> deriveBitsFromPassword(std::string password, PlatformBytes salt,
                                                      std::int32_t iterationCount,
                                                      std::int32_t outputByteLength) override;
    QCoro::Task<std::string> encryptToStringWithKey(std::string message, PlatformBytes key) override;
    QCoro::Task<DecryptionResult> decryptStringWithKey(std::string encryptedMessage,
                                                       PlatformBytes key) override;
    QCoro::Task<DecryptionResult> decryptStringWithPassword(std::string encryptedMessage,
                                                            std::string password) override;
    QCoro::Task<std::string>
    computePasswordChallengeResponse(std::string password, std::string passwordChallengeBase64,
                                     std::string passwordDerivationSaltBase64) override;
    QCoro::Task<std::string> encryptToStringWithPublicKey(std::string message,
                                                          std::string publicKeyBase64) override;
    QCoro::Task<std::string> decryptStringWithPrivateKey(std::string ciphertext,
                                                         std::string privateKeyBase64) override;
    QCoro::Task<std::string> signChallenge(std::string challengeBase64,
                                           std::string privateKeyBase64) override;

    // A map read by ProxyConfig::from, or nothing.
    QCoro::Task<std::optional<ProxyConfig>> getSystemProxyConfig() override;
    QCoro::Task<void> openAppSettings() override;
    QCoro::Task<bool> isAndroidAutofillServiceSupported() override;
    QCoro::Task<bool> promptUserToChoseAndroidAutofillService() override;
    QCoro::Task<bool> checkIfLockWrenIsTheDefaultAndroidAutofillService() override;
    QCoro::Task<bool> stopBeingTheDefaultAndroidAutofillService() override;

protected:
    channel::MethodChannel channel_;
};

// Creates `path` with its parents when missing, the folder itself for its owner only (0700);
// raises std::runtime_error when that fails.
void ensureDirectoryExists(const std::string& path);

} // namespace lockwren::adapters
