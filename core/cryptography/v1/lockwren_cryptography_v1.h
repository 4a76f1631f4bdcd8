#pragma once

#include <QCoro/QCoroTask>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/cryptography/decryption_result.h"

namespace lockwren {

// The core's first-generation cryptography. The core never computes these formats itself: every
// operation forwards to the process-wide platform instance and hands its outcome or failure on
// unchanged.
class LockWrenCryptographyV1 {
public:
    using Bytes = std::vector<std::uint8_t>;

    static QCoro::Task<std::string> encryptToStringWithKey(std::string text, Bytes key);
    // `text` shared with other holders: encrypted where it is, wiped by its last holder.
    static QCoro::Task<std::string> encryptToStringWithKey(std::shared_ptr<const std::string> text,
                                                           Bytes key);
    static QCoro::Task<DecryptionResult> decryptStringWithKeyOrThrow(std::string encryptedText, Bytes key);
    static QCoro::Task<DecryptionResult> decryptStringWithPasswordOrThrow(std::string encryptedText,
                                                                          std::string password);
    static QCoro::Task<std::string>
    computePasswordChallengeResponse(std::string password, std::string passwordChallengeBase64,
                                     std::string passwordDerivationSaltBase64);
    // Always 50000 iterations and 64 bytes: the key of a previous-version local vault.
    static QCoro::Task<Bytes> deriveBitsFromPassword(std::string password, Bytes salt);

    static constexpr std::int32_t kDeriveIterations = 50000;
    static constexpr std::int32_t kDeriveLength = 64;
};

// The first-generation public-key operations, forwarded the same way.
class LockWrenRSA {
public:
    static QCoro::Task<std::string> rsaEncrypt(std::string message, std::string publicKeyBase64);
    static QCoro::Task<std::string> rsaDecryptOrThrow(std::string ciphertextBase64,
                                                      std::string privateKeyBase64);
    static QCoro::Task<std::string> signChallengeV1(std::string challengeBase64,
                                                    std::string privateKeyBase64);
};

} // namespace lockwren
