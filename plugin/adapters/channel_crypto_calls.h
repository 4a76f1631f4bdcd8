#pragma once

#include <QCoro/QCoroTask>

#include <string>

#include "platform/channel/method_channel.h"
#include "plugin/core_platform_interface/lockwren_core_platform.h"

namespace lockwren::adapters {

// The eight first-generation cryptographic operations as calls of a native side over a method
// channel: argument maps as the channels expect them (bytes as padded base64, counts as 32-bit
// integers) and answers read by the contract's rules. Shared by every adapter whose native side
// computes these formats.
class ChannelCryptoCalls {
public:
    explicit ChannelCryptoCalls(channel::MethodChannel& channel) : channel_(channel) {}

    QCoro::Task<PlatformBytes> deriveBitsFromPassword(std::string password, PlatformBytes salt,
                                                      std::int32_t iterationCount,
                                                      std::int32_t outputByteLength);
    QCoro::Task<std::string> encryptToStringWithKey(std::string message, PlatformBytes key);
    QCoro::Task<DecryptionResult> decryptStringWithKey(std::string encryptedMessage, PlatformBytes key);
    QCoro::Task<DecryptionResult> decryptStringWithPassword(std::string encryptedMessage,
                                                            std::string password);
    QCoro::Task<std::string> computePasswordChallengeResponse(std::string password,
                                                              std::string passwordChallengeBase64,
                                                              std::string passwordDerivationSaltBase64);
    QCoro::Task<std::string> encryptToStringWithPublicKey(std::string message, std::string publicKeyBase64);
    QCoro::Task<std::string> decryptStringWithPrivateKey(std::string ciphertext,
                                                         std::string privateKeyBase64);
    QCoro::Task<std::string> signChallenge(std::string challengeBase64, std::string privateKeyBase64);

private:
    channel::MethodChannel& channel_;
};

// Creates `path` with its parents when missing; raises std::runtime_error when that fails.
void ensureDirectoryExists(const std::string& path);

} // namespace lockwren::adapters
