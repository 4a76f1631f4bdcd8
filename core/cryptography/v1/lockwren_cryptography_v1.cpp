/*
 * Forwards each first-generation operation to the shared platform instance and awaits its answer.
 * Every method is a coroutine of the same shape: fetch the instance, move the arguments into the
 * platform call, and return what it yields. An exception from the awaited call passes through to
 * whoever awaits the task, since nothing here catches it. The classes hold no state, so calls need
 * no particular order.
 */
#include "core/cryptography/v1/lockwren_cryptography_v1.h"

#include "plugin/core_platform_interface/lockwren_core_platform.h"

namespace lockwren {

// Each operation keeps the instance alive for the length of its call.

QCoro::Task<std::string> LockWrenCryptographyV1::encryptToStringWithKey(std::string text, Bytes key)
{
    // The instance is a local of the coroutine, so it lives in the coroutine's frame across the
    // suspension. The arguments are taken by value for the same reason: references to a caller's
    // temporaries could dangle by the time the call resumes.
    const auto platform = LockwrenCorePlatform::sharedInstance();
    co_return co_await platform->encryptToStringWithKey(std::move(text), std::move(key));
}

QCoro::Task<std::string>
LockWrenCryptographyV1::encryptToStringWithKey(std::shared_ptr<const std::string> text, Bytes key)
{
    const auto platform = LockwrenCorePlatform::sharedInstance();
    // Moves the pointer, not the text, so this frame keeps no share of its own while the
    // encryption runs.
    co_return co_await platform->encryptSharedToStringWithKey(std::move(text), std::move(key));
}

QCoro::Task<DecryptionResult> LockWrenCryptographyV1::decryptStringWithKeyOrThrow(std::string encryptedText,
                                                                                  Bytes key)
{
    const auto platform = LockwrenCorePlatform::sharedInstance();
    // A MAC mismatch can come back as a result, so callers must look at the DecryptionResult as
    // well as handle exceptions.
    co_return co_await platform->decryptStringWithKey(std::move(encryptedText), std::move(key));
}

QCoro::Task<DecryptionResult>
LockWrenCryptographyV1::decryptStringWithPasswordOrThrow(std::string encryptedText, std::string password)
{
    const auto platform = LockwrenCorePlatform::sharedInstance();
    co_return co_await platform->decryptStringWithPassword(std::move(encryptedText), std::move(password));
}

QCoro::Task<std::string> LockWrenCryptographyV1::computePasswordChallengeResponse(
    std::string password, std::string passwordChallengeBase64, std::string passwordDerivationSaltBase64)
{
    const auto platform = LockwrenCorePlatform::sharedInstance();
    co_return co_await platform->computePasswordChallengeResponse(
        std::move(password), std::move(passwordChallengeBase64), std::move(passwordDerivationSaltBase64));
}

QCoro::Task<LockWrenCryptographyV1::Bytes>
LockWrenCryptographyV1::deriveBitsFromPassword(std::string password, Bytes salt)
{
    const auto platform = LockwrenCorePlatform::sharedInstance();
    // The caller cannot choose the iterations or the length: changing either constant would derive
    // a different key from the same password and salt.
    co_return co_await platform->deriveBitsFromPassword(std::move(password), std::move(salt),
                                                        kDeriveIterations, kDeriveLength);
}

QCoro::Task<std::string> LockWrenRSA::rsaEncrypt(std::string message, std::string publicKeyBase64)
{
    const auto platform = LockwrenCorePlatform::sharedInstance();
    co_return co_await platform->encryptToStringWithPublicKey(std::move(message), std::move(publicKeyBase64));
}

QCoro::Task<std::string> LockWrenRSA::rsaDecryptOrThrow(std::string ciphertextBase64,
                                                        std::string privateKeyBase64)
{
    const auto platform = LockwrenCorePlatform::sharedInstance();
    // Both strings are moved from here on; this frame no longer holds their contents.
    co_return co_await platform->decryptStringWithPrivateKey(std::move(ciphertextBase64),
                                                             std::move(privateKeyBase64));
}

QCoro::Task<std::string> LockWrenRSA::signChallengeV1(std::string challengeBase64,
                                                      std::string privateKeyBase64)
{
    const auto platform = LockwrenCorePlatform::sharedInstance();
    co_return co_await platform->signChallenge(std::move(challengeBase64), std::move(privateKeyBase64));
}

} // namespace lockwren
