/*
 * Carries out on Linux, in this process, much of what other platforms ask of their native side; in
 * the definitions here only the proxy settings go over the channel. Encryption and decryption take
 * a 64-byte key, and long messages are encrypted on a worker. Wrong arguments raise
 * std::invalid_argument, whereas a damaged encrypted text comes back as a DecryptionResult. A
 * sensitive clipboard copy leaves a pending text and a timer behind, which together decide whether
 * the clipboard is emptied later. Biometry and autofill get fixed negative answers.
 */
#include "plugin/adapters/lockwren_core_linux.h"

#include <QStandardPaths>

#include <algorithm>
#include <limits>

#include "core/cryptography/v1/format_v1.h"
#include "core/utils/base64.h"
#include "platform/runtime/worker.h"
#include "plugin/adapters/native_channel_platform.h"

namespace lockwren::adapters {

namespace {

// Takes bytes but reports bits: a 32-byte key reads as "length 256 instead of 512".
std::string lengthMessage(const char* operation, std::size_t keyBytes)
{
    return std::string(operation) + " was given a key of length " + std::to_string(keyBytes * 8) +
           " instead of 512.";
}

std::string defaultDocumentsDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation).toStdString();
}

// A long message (the vault list for the browser extensions) is encrypted on a worker, so that the
// event loop keeps serving meanwhile.
constexpr std::size_t kMessageBytesForWorker = 64 * 1024;

} // namespace

// An empty documentsDirectory function is replaced by the default, so getFilesDir can call the
// member without checking it. The timer factory is kept and called for each copy that is to be
// cleared.
LockwrenCoreLinux::LockwrenCoreLinux(channel::BinaryMessenger& messenger, SystemClipboard& clipboard,
                                     TimerFactory timerFactory, DocumentsDirectory documentsDirectory)
    : channel_(messenger, kChannelName), clipboard_(clipboard), timerFactory_(std::move(timerFactory)),
      documentsDirectory_(documentsDirectory ? std::move(documentsDirectory) : defaultDocumentsDirectory)
{}

void LockwrenCoreLinux::registerWith(channel::BinaryMessenger& messenger, SystemClipboard& clipboard)
{
    setInstance(std::make_shared<LockwrenCoreLinux>(messenger, clipboard));
}

QCoro::Task<BiometryAvailabilityStatus> LockwrenCoreLinux::getBiometryAvailability()
{
    co_return BiometryAvailabilityStatus::notAvailable;
}

QCoro::Task<std::string> LockwrenCoreLinux::encryptToStringWithKey(std::string message, PlatformBytes key)
{
    // The message moves into a shared text (its buffer is on the heap: nothing is left behind),
    // wiped once the encryption is done with it.
    auto encrypting = encryptSharedToStringWithKey(sharedWipedText(std::move(message)), std::move(key));
    std::string encrypted = co_await std::move(encrypting);
    co_return encrypted;
}

QCoro::Task<std::string>
LockwrenCoreLinux::encryptSharedToStringWithKey(std::shared_ptr<const std::string> message, PlatformBytes key)
{
    // A message of 65535 bytes is encrypted right here, one of 65536 goes to the worker.
    if (message->size() < kMessageBytesForWorker) {
        // Bound to the scope, so the key is also wiped when the encryption throws.
        const WipedAtScopeEnd keyWiped(key);
        co_return formatK001EncryptWithKey(*message, key);
    }
    // The worker holds the message until it is done with it.
    auto encrypt = [message = std::move(message), key = std::move(key)]() mutable {
        // The key now belongs to the lambda, so it has to be wiped here, on the worker, once the
        // encryption has used it.
        const WipedAtScopeEnd keyWiped(key);
        return formatK001EncryptWithKey(*message, key);
    };
    auto encrypting = runOnWorker(std::move(encrypt));
    std::string encrypted = co_await std::move(encrypting);
    co_return encrypted;
}

QCoro::Task<DecryptionResult> LockwrenCoreLinux::decryptStringWithKey(std::string encryptedMessage,
                                                                      PlatformBytes key)
{
    const WipedAtScopeEnd keyWiped(key);
    co_return formatK001DecryptWithKey(encryptedMessage, key);
}

std::string LockwrenCoreLinux::formatK001EncryptWithKey(const std::string& text, const PlatformBytes& key)
{
    // 64 bytes are the 512 bits named in the message: 32 for AES and 32 for the MAC.
    if (key.size() != 64) throw std::invalid_argument(lengthMessage("formatK001EncryptWithKey", key.size()));
    if (text.empty())
        throw std::invalid_argument("formatK001EncryptWithKey was given an empty message to encrypt.");
    // The v1 function takes the key as text. That makes a second copy of the key, 88 characters of
    // padded base64, which needs its own wiping.
    std::string keyText = base64Encode(key);
    const WipedAtScopeEnd keyTextWiped(keyText);
    return v1::encryptToStringWithKey(text, keyText);
}

DecryptionResult LockwrenCoreLinux::formatK001DecryptWithKey(const std::string& encryptedText,
                                                             const PlatformBytes& key)
{
    if (key.size() != 64) throw std::invalid_argument(lengthMessage("formatK001DecryptWithKey", key.size()));
    if (encryptedText.empty())
        throw std::invalid_argument("formatK001DecryptWithKey was given an empty encrypted message.");
    // Only tagged texts are read here: the legacy forms carry no MAC. Every problem of the text is
    // a result: not authenticated when it comes before the MAC comparison, and no value.
    constexpr std::size_t kMacAt = 11, kIvAt = 55, kCipherAt = 79;
    // The offsets follow from padded base64: the MAC takes 44 characters (11 to 54) for 32 bytes,
    // the IV 24 characters (55 to 78) for 16 bytes, and the ciphertext is the rest. The length
    // check keeps the substr calls below in range.
    if (!encryptedText.starts_with(v1::kFormatK001Tag) || encryptedText.size() < kCipherAt)
        return DecryptionResult(false, std::nullopt);
    const std::string_view text(encryptedText);
    const auto mac = base64Decode(text.substr(kMacAt, kIvAt - kMacAt));
    const auto iv = base64Decode(text.substr(kIvAt, kCipherAt - kIvAt));
    const auto ciphertext = base64Decode(text.substr(kCipherAt));
    if (!mac || !iv || !ciphertext) return DecryptionResult(false, std::nullopt);
    // The first half of the key decrypts, the second half authenticates. Both are views into key
    // and copy nothing.
    const std::span<const std::uint8_t> aesKey(key.data(), 32), macKey(key.data() + 32, 32);
    // The MAC covers the IV followed by the ciphertext and is compared before any decryption, so a
    // changed text is turned away without its padding ever being examined.
    if (!v1::secureCompare(v1::hmacSha256(macKey, {*iv, *ciphertext}), *mac))
        return DecryptionResult(false, std::nullopt);
    try {
        auto plaintext = v1::aes256CbcDecrypt(aesKey, *iv, *ciphertext);
        const WipedAtScopeEnd plaintextWiped(plaintext);
        // The MAC has matched by now, so the text counts as authenticated even though its content
        // cannot be returned as a string.
        if (!v1::isStrictUtf8(plaintext)) return DecryptionResult(true, std::nullopt);
        return DecryptionResult(true, std::string(plaintext.begin(), plaintext.end()));
    } catch (const v1::CryptoV1Error&) {
        return DecryptionResult(true, std::nullopt);
    }
}

QCoro::Task<void> LockwrenCoreLinux::copySensitiveDataToClipboard(std::string textToCopy,
                                                                  std::int32_t secondsToLive)
{
    clipboard_.setText(textToCopy, true);
    // The earlier copy is no longer cleared by its timer.
    pendingClearing_.reset();
    pendingText_.reset();
    // Zero or a negative number leaves the copy on the clipboard with no clearing planned.
    if (secondsToLive > 0) {
        // Kept so that the timer can later tell this copy from other clipboard content.
        pendingText_ = SecretBytes::copyOf(std::string_view(textToCopy));
        pendingClearing_ = timerFactory_();
        // Beyond what a timer can hold (about 24 days), the clearing waits that long.
        constexpr std::int32_t kMaxSeconds = std::numeric_limits<int>::max() / 1000;
        // The limit is 2147483647 / 1000 = 2147483 seconds, so that the milliseconds still fit an
        // int. A request for 3000000 seconds waits 2147483.
        pendingClearing_->start(std::chrono::seconds(std::min(secondsToLive, kMaxSeconds)),
                                [this] { clearIfStillHoldsTheCopy(); });
    }
    // Must come after pendingText_ has taken its copy; wiped earlier, the comparison in
    // clearIfStillHoldsTheCopy would no longer match.
    wipe(textToCopy.data(), textToCopy.size());
    co_return;
}

void LockwrenCoreLinux::clearIfStillHoldsTheCopy()
{
    // Text copied since by the user or another application stays.
    auto current = clipboard_.text();
    // Clears only when the clipboard could be read, a copy is pending and both texts are equal.
    if (current && pendingText_ && pendingText_->holds(*current)) clipboard_.setText(std::string(), false);
    // Wiped whether or not it matched, because the text read back may be the sensitive copy
    // itself.
    if (current) wipe(current->data(), current->size());
    pendingText_.reset();
    pendingClearing_.reset();
}

QCoro::Task<std::optional<std::string>> LockwrenCoreLinux::getFilesDir(std::string)
{
    const auto directory = documentsDirectory_();
    // Creates the directory on first use. The flavor is ignored, so all flavors get the same path,
    // and a path is always returned unless creation raises.
    ensureDirectoryExists(directory);
    co_return directory;
}

QCoro::Task<std::optional<ProxyConfig>> LockwrenCoreLinux::getSystemProxyConfig()
{
    const auto answer = co_await channel_.invokeMethod("getSystemProxyConfig");
    co_return ProxyConfig::from(answer);
}

QCoro::Task<bool> LockwrenCoreLinux::activateApp()
{
    // Nothing is asked or done here; the call just reports success.
    co_return true;
}
QCoro::Task<bool> LockwrenCoreLinux::isAndroidAutofillServiceSupported()
{
    // Autofill services belong to Android, so this and the three answers below are a plain false
    // without a channel call.
    co_return false;
}
QCoro::Task<bool> LockwrenCoreLinux::promptUserToChoseAndroidAutofillService()
{
    co_return false;
}
QCoro::Task<bool> LockwrenCoreLinux::checkIfLockWrenIsTheDefaultAndroidAutofillService()
{
    co_return false;
}
QCoro::Task<bool> LockwrenCoreLinux::stopBeingTheDefaultAndroidAutofillService()
{
    co_return false;
}

} // namespace lockwren::adapters
