/*
 * Turns typed platform calls into method-channel calls and the answers back into typed results. An
 * operation that crosses the channel packs its arguments, if it has any, into a map, awaits
 * channel_.invokeMethod and hands the answer to the reader that fits its kind of result. Opening
 * the settings page has no result to read, and the Android autofill questions are settled here
 * without the channel. A free function beside the class creates the folder an adapter wants to
 * use.
 */
#include "plugin/adapters/native_channel_platform.h"

#include "core/api/local_persistors/atomic_file.h"
#include "core/utils/base64.h"
#include "plugin/core_platform_interface/method_channel_answers.h"

namespace lockwren::adapters {

using channel::EncodableMap;
using channel::EncodableValue;

QCoro::Task<BiometryAvailabilityStatus> NativeChannelPlatform::getBiometryAvailability()
{
    const auto answer = co_await channel_.invokeMethod("getBiometryAvailability");
    co_return biometryAvailabilityFromAnswer(answer);
}

QCoro::Task<PlatformBytes> NativeChannelPlatform::deriveBitsFromPassword(std::string password,
                                                                         PlatformBytes salt,
                                                                         std::int32_t iterationCount,
                                                                         std::int32_t outputByteLength)
{
    // The map's key names are agreed with the native side, and the compiler cannot notice a
    // renamed one. The salt travels as text, so it grows on the way: 16 bytes become 24
    // characters, ending in "==".
    EncodableMap arguments{{"password", std::move(password)},
                           {"saltBase64", base64Encode(salt)},
                           {"iterationCount", iterationCount},
                           {"outputByteLength", outputByteLength}};
    const auto answer = co_await channel_.invokeMethod("deriveBitsFromPassword", std::move(arguments));
    co_return readDerivedBitsAnswer(answer);
}

QCoro::Task<std::string> NativeChannelPlatform::encryptToStringWithKey(std::string message, PlatformBytes key)
{
    // Parameters taken by value live in the coroutine's frame, so they outlast the caller's own
    // variables while the call is pending. The message is moved into the map; the key is encoded
    // into a new string, 88 characters for 64 bytes.
    EncodableMap arguments{{"message", std::move(message)}, {"key512Base64", base64Encode(key)}};
    const auto answer = co_await channel_.invokeMethod("encryptToStringWithKey", std::move(arguments));
    co_return readCryptoTextAnswer(answer, "encryptedMessage");
}

QCoro::Task<DecryptionResult> NativeChannelPlatform::decryptStringWithKey(std::string encryptedMessage,
                                                                          PlatformBytes key)
{
    EncodableMap arguments{{"encryptedMessage", std::move(encryptedMessage)},
                           {"key512Base64", base64Encode(key)}};
    const auto answer = co_await channel_.invokeMethod("decryptStringWithKey", std::move(arguments));
    // Read by readDecryptionAnswer, not readCryptoTextAnswer, since a wrong key has to come back
    // as a DecryptionResult.
    co_return readDecryptionAnswer(answer);
}

QCoro::Task<DecryptionResult> NativeChannelPlatform::decryptStringWithPassword(std::string encryptedMessage,
                                                                               std::string password)
{
    // The password itself is sent, with no salt or iteration count beside it, unlike in
    // deriveBitsFromPassword.
    EncodableMap arguments{{"encryptedMessage", std::move(encryptedMessage)},
                           {"password", std::move(password)}};
    const auto answer = co_await channel_.invokeMethod("decryptStringWithPassword", std::move(arguments));
    co_return readDecryptionAnswer(answer);
}

QCoro::Task<std::string> NativeChannelPlatform::computePasswordChallengeResponse(
    std::string password, std::string passwordChallengeBase64, std::string passwordDerivationSaltBase64)
{
    // Challenge and salt arrive as base64 already and go on as they are; encoding them again would
    // give the native side different data.
    EncodableMap arguments{{"password", std::move(password)},
                           {"passwordChallengeBase64", std::move(passwordChallengeBase64)},
                           {"passwordDerivationSaltBase64", std::move(passwordDerivationSaltBase64)}};
    const auto answer =
        co_await channel_.invokeMethod("computePasswordChallengeResponse", std::move(arguments));
    co_return readCryptoTextAnswer(answer, "challengeResponse");
}

QCoro::Task<std::string> NativeChannelPlatform::encryptToStringWithPublicKey(std::string message,
                                                                             std::string publicKeyBase64)
{
    EncodableMap arguments{{"message", std::move(message)}, {"publicKeyBase64", std::move(publicKeyBase64)}};
    const auto answer = co_await channel_.invokeMethod("encryptToStringWithPublicKey", std::move(arguments));
    co_return readCryptoTextAnswer(answer, "ciphertext");
}

QCoro::Task<std::string> NativeChannelPlatform::decryptStringWithPrivateKey(std::string ciphertext,
                                                                            std::string privateKeyBase64)
{
    EncodableMap arguments{{"ciphertext", std::move(ciphertext)},
                           {"privateKeyBase64", std::move(privateKeyBase64)}};
    const auto answer = co_await channel_.invokeMethod("decryptStringWithPrivateKey", std::move(arguments));
    co_return readCryptoTextAnswer(answer, "plaintext");
}

QCoro::Task<std::string> NativeChannelPlatform::signChallenge(std::string challengeBase64,
                                                              std::string privateKeyBase64)
{
    EncodableMap arguments{{"challengeBase64", std::move(challengeBase64)},
                           {"privateKeyBase64", std::move(privateKeyBase64)}};
    const auto answer = co_await channel_.invokeMethod("signChallenge", std::move(arguments));
    co_return readCryptoTextAnswer(answer, "signedChallenge");
}

QCoro::Task<std::optional<ProxyConfig>> NativeChannelPlatform::getSystemProxyConfig()
{
    const auto answer = co_await channel_.invokeMethod("getSystemProxyConfig");
    co_return ProxyConfig::from(answer);
}

QCoro::Task<void> NativeChannelPlatform::openAppSettings()
{
    // The answer is dropped, but the await still ties this task's end, and a failure of the call,
    // to the channel call.
    co_await channel_.invokeMethod("openAppSettings");
}

QCoro::Task<bool> NativeChannelPlatform::isAndroidAutofillServiceSupported()
{
    // Without this override and the three below, the base class would fail these calls with
    // UnimplementedError; callers get a plain "no" instead.
    co_return false;
}

QCoro::Task<bool> NativeChannelPlatform::promptUserToChoseAndroidAutofillService()
{
    co_return false;
}

QCoro::Task<bool> NativeChannelPlatform::checkIfLockWrenIsTheDefaultAndroidAutofillService()
{
    co_return false;
}

QCoro::Task<bool> NativeChannelPlatform::stopBeingTheDefaultAndroidAutofillService()
{
    co_return false;
}

void ensureDirectoryExists(const std::string& path)
{
    if (path.empty()) throw std::runtime_error("No files directory path was given.");
    try {
        ensurePrivateDirectory(QString::fromStdString(path));
    } catch (const LocalFileException&) {
        // Replaces the file layer's exception with the type the header promises. Its own text is
        // lost, and exceptions of other types pass through unchanged.
        throw std::runtime_error("The files directory could not be created.");
    }
}

} // namespace lockwren::adapters
