/*
 * Seals and opens texts under secret keys, passwords and public keys, using libsodium directly and
 * v2format for the tagged text formats. `init()` must complete first, since the operations check
 * it and throw otherwise. Password work holds the password in shared guarded memory and runs the
 * slow key derivation on a worker, while secret-key and public-key work runs on the calling
 * thread. An opening can also be split: one step derives the key from the head of a text, another
 * decodes the whole text, and `openDecodedKeepingKey` joins the two. Prepared encryptions and file
 * keys carry a derived key, so that sealing with them needs no new derivation.
 */
#include "core/cryptography/lockwren_cryptography.h"

#include "core/cryptography/crypto_errors.h"
#include "core/cryptography/secret_bytes.h"
#include "core/cryptography/v2_formats.h"
#include "core/exceptions/core_exceptions.h"
#include "core/utils/base64.h"
#include "platform/runtime/worker.h"

#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <stdexcept>

// Note for the coroutines below: g++ 12 destroys twice a temporary with a non-trivial destructor
// that is built inside a co_await expression, so each worker's lambda is a named local, moved in.

namespace lockwren {
namespace {

// Stored with release and loaded with acquire, so a thread that sees true also sees everything
// sodium_init set up.
std::atomic<bool> gInitialized{false};

// A programming error rather than a state to wait for. In the coroutines the exception reaches the
// caller when the task is awaited.
void requireInitialized()
{
    if (!gInitialized.load(std::memory_order_acquire))
        throw std::logic_error("LockWrenCryptographyV2 used before init() completed");
}

// The span borrows the text's characters, so it must not outlive them.
std::span<const std::uint8_t> bytesOf(std::string_view text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Moves a password into guarded memory and wipes the ordinary string that carried it here.
std::shared_ptr<const SecretBytes> takePassword(std::string& password)
{
    auto guarded = std::make_shared<const SecretBytes>(SecretBytes::copyOf(std::string_view(password)));
    // Wiped before `clear()`, which only resets the length and would leave the characters in the
    // buffer.
    wipe(password.data(), password.size());
    password.clear();
    return guarded;
}

std::string_view passwordView(const SecretBytes& password)
{
    return {reinterpret_cast<const char*>(password.data()), password.size()};
}

// "formatP003" or "formatP002": the texts sealed under a password.
bool isPasswordText(std::string_view text)
{
    // Looks at the prefix alone: a text that passes can still be malformed further on.
    return text.starts_with(v2format::kTagP002) || text.starts_with(v2format::kTagP003);
}

// For values that need no guarded memory. The error texts give the name of the input and the two
// sizes, never its content.
std::vector<std::uint8_t> decodePublic(std::string_view base64, std::size_t expected, const char* what)
{
    auto bytes = base64Decode(base64);
    if (!bytes) throw CryptoInputError(std::string(what) + " is not valid base64");
    if (bytes->size() != expected)
        throw CryptoInputError(std::string(what) + " has " + std::to_string(bytes->size()) +
                               " bytes, expected " + std::to_string(expected));
    return std::move(*bytes);
}

// Decodes a base64 secret key straight into guarded memory, with no ordinary copy on the way.
SecretBytes decodeSecret(std::string_view base64, std::size_t expected, const char* what)
{
    // The buffer has exactly the expected size, so a longer key makes the decoding fail instead of
    // writing past the end. A shorter one decodes but leaves `length` too small: 31 bytes where 32
    // are expected is refused.
    SecretBytes key(expected);
    std::size_t length = 0;
    const char* end = nullptr;
    // Given a non-null `end`, libsodium stops at the first character it cannot decode and still
    // reports success. Comparing `end` with the end of the text is what refuses trailing
    // characters.
    if (sodium_base642bin(key.data(), key.size(), base64.data(), base64.size(), nullptr, &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != base64.data() + base64.size() || length != expected)
        throw CryptoInputError(std::string(what) + " is not the base64 of " + std::to_string(expected) +
                               " bytes");
    return key;
}

} // namespace

QCoro::Task<void> LockWrenCryptographyV2::init()
{
    if (gInitialized.load(std::memory_order_acquire)) co_return;
    // sodium_init returns 1 when the library is already initialised, so only a negative value is a
    // failure. Two callers that both pass the check above therefore do no harm.
    if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
    gInitialized.store(true, std::memory_order_release);
}

bool LockWrenCryptographyV2::isInitialized()
{
    return gInitialized.load(std::memory_order_acquire);
}

std::string LockWrenCryptographyV2::encryptWithSecretKey(std::string_view text,
                                                         std::span<const std::uint8_t> key)
{
    requireInitialized();
    // A new random 24-byte nonce for each call: the same text sealed twice under one key gives two
    // different results, and a nonce must not be reused with its key.
    std::vector<std::uint8_t> nonce(crypto_secretbox_NONCEBYTES);
    randombytes_buf(nonce.data(), nonce.size());
    return v2format::sealK002(text, key, nonce);
}

DecryptionResult LockWrenCryptographyV2::decryptWithSecretKey(std::string_view text,
                                                              std::span<const std::uint8_t> key)
{
    requireInitialized();
    return v2format::openK002(text, key);
}

// The same steps for a key in guarded memory, which spares the caller an ordinary copy of it.
std::string LockWrenCryptographyV2::encryptWithSecretKey(std::string_view text, const SecretBytes& key)
{
    requireInitialized();
    std::vector<std::uint8_t> nonce(crypto_secretbox_NONCEBYTES);
    randombytes_buf(nonce.data(), nonce.size());
    return v2format::sealK002(text, key, nonce);
}

DecryptionResult LockWrenCryptographyV2::decryptWithSecretKey(std::string_view text, const SecretBytes& key)
{
    requireInitialized();
    return v2format::openK002(text, key);
}

QCoro::Task<std::string> LockWrenCryptographyV2::encryptWithPassword(std::string text, std::string password,
                                                                     bool addPasswordChallenge)
{
    requireInitialized();
    // The password was passed by value, so this wipes the coroutine's own copy; it happens before
    // the first suspension, and only the guarded copy is kept during the wait.
    auto guardedPassword = takePassword(password);
    auto sealing = encryptWithPassword(std::move(text), std::move(guardedPassword), addPasswordChallenge);
    auto sealed = co_await std::move(sealing);
    co_return sealed;
}

QCoro::Task<std::string>
LockWrenCryptographyV2::encryptWithPassword(std::string text, std::shared_ptr<const SecretBytes> password,
                                            bool addPasswordChallenge)
{
    requireInitialized();
    if (!password) throw std::invalid_argument("no password to encrypt with");
    // The lambda shares ownership of the password, which keeps the guarded memory alive for the
    // worker even if the caller drops its pointer meanwhile.
    auto work = [text = std::move(text), password, addPasswordChallenge]() {
        std::vector<std::uint8_t> salt(crypto_pwhash_SALTBYTES);
        std::vector<std::uint8_t> nonce(crypto_secretbox_NONCEBYTES);
        std::vector<std::uint8_t> challenge(16);
        randombytes_buf(salt.data(), salt.size());
        randombytes_buf(nonce.data(), nonce.size());
        randombytes_buf(challenge.data(), challenge.size());
        // Stays empty when no challenge is wanted, although the 16 bytes are drawn either way.
        // When set, it points into `challenge`, which lives until the sealing returns.
        std::optional<std::span<const std::uint8_t>> challengeBytes;
        if (addPasswordChallenge) challengeBytes = challenge;
        return v2format::sealP003(text, passwordView(*password), v2format::interactiveLimits(), salt, nonce,
                                  challengeBytes);
    };
    auto sealed = co_await runOnWorker(std::move(work));
    co_return sealed;
}

PreparedPasswordEncryption::PreparedPasswordEncryption(SecretBytes derivedKey, SecretBytes salt,
                                                       SecretBytes nonce,
                                                       std::optional<SecretBytes> challenge)
    : derivedKey_(std::move(derivedKey)), salt_(std::move(salt)), nonce_(std::move(nonce)),
      challenge_(std::move(challenge))
{}

std::string PreparedPasswordEncryption::seal(std::string_view text)
{
    if (used_) throw std::logic_error("a prepared password encryption seals one text only");
    // Set before the sealing, so a failed attempt also uses the object up. The key and nonce were
    // fixed at preparation, and a second text under the same pair would let the two be compared
    // and forged.
    used_ = true;
    std::optional<std::span<const std::uint8_t>> challenge;
    if (challenge_) challenge = challenge_->bytes();
    return v2format::sealP003WithKey(text, derivedKey_, v2format::interactiveLimits(), salt_.bytes(),
                                     nonce_.bytes(), challenge);
}

// Does the slow part ahead of time: salt, nonce, optional challenge and derived key are all made
// on the worker, which leaves `seal` only the encryption once the text is known.
QCoro::Task<std::shared_ptr<PreparedPasswordEncryption>>
LockWrenCryptographyV2::preparePasswordEncryption(std::shared_ptr<const SecretBytes> password,
                                                  bool addPasswordChallenge)
{
    requireInitialized();
    if (!password) throw std::invalid_argument("no password to encrypt with");
    auto work = [password, addPasswordChallenge]() {
        SecretBytes salt(crypto_pwhash_SALTBYTES);
        SecretBytes nonce(crypto_secretbox_NONCEBYTES);
        randombytes_buf(salt.data(), salt.size());
        randombytes_buf(nonce.data(), nonce.size());
        std::optional<SecretBytes> challenge;
        if (addPasswordChallenge) {
            challenge.emplace(16);
            randombytes_buf(challenge->data(), challenge->size());
        }
        auto key =
            v2format::derivePasswordKey(passwordView(*password), salt.bytes(), v2format::interactiveLimits(),
                                        v2format::PasswordHashAlgorithm::argon2id13);
        // The salt and limits handed on must be those the key was derived with, since `seal`
        // passes them along with the key. The salt is moved only now because the derivation above
        // reads it.
        return std::make_shared<PreparedPasswordEncryption>(std::move(key), std::move(salt), std::move(nonce),
                                                            std::move(challenge));
    };
    auto prepared = co_await runOnWorker(std::move(work));
    co_return prepared;
}

QCoro::Task<DecryptionResult> LockWrenCryptographyV2::decryptWithPassword(std::string text,
                                                                          std::string password)
{
    requireInitialized();
    // The tag is checked here, before any worker starts.
    if (!isPasswordText(text)) throw BadCryptoFormatException();
    // Taken only after the tag check, so a text of another format fails without a guarded copy
    // being made.
    auto guardedPassword = takePassword(password);
    auto opening = decryptWithPassword(std::move(text), std::move(guardedPassword));
    auto result = co_await std::move(opening);
    co_return result;
}

QCoro::Task<DecryptionResult>
LockWrenCryptographyV2::decryptWithPassword(std::string text, std::shared_ptr<const SecretBytes> password)
{
    requireInitialized();
    // Repeated from the overload above because this one can also be called directly.
    if (!isPasswordText(text)) throw BadCryptoFormatException();
    if (!password) throw std::invalid_argument("no password to decrypt with");
    // `mutable` lets the text be moved out of the lambda and opened in its own buffer, which
    // avoids a second copy of a large text.
    auto work = [text = std::move(text), password]() mutable {
        return v2format::openPasswordTextInPlace(std::move(text), passwordView(*password)).result;
    };
    auto result = co_await runOnWorker(std::move(work));
    co_return result;
}

PasswordFileKey::PasswordFileKey(SecretBytes derivedKey, std::vector<std::uint8_t> salt,
                                 v2format::PasswordHashLimits limits)
    : derivedKey_(std::move(derivedKey)), salt_(std::move(salt)), limits_(limits)
{}

// Can be called many times, unlike a prepared encryption: key, salt and limits stay the same, but
// each text gets its own random nonce. No challenge is written.
std::string PasswordFileKey::seal(std::string_view text) const
{
    requireInitialized();
    std::vector<std::uint8_t> nonce(crypto_secretbox_NONCEBYTES);
    randombytes_buf(nonce.data(), nonce.size());
    return v2format::sealP003WithKey(text, derivedKey_, limits_, salt_, nonce, std::nullopt);
}

QCoro::Task<std::shared_ptr<const PasswordFileKey>>
LockWrenCryptographyV2::derivePasswordFileKey(std::shared_ptr<const SecretBytes> password)
{
    requireInitialized();
    if (!password) throw std::invalid_argument("no password to derive a key from");
    auto work = [password]() {
        std::vector<std::uint8_t> salt(crypto_pwhash_SALTBYTES);
        randombytes_buf(salt.data(), salt.size());
        // Read once, so that the key is derived with the same limits that are stored beside it for
        // later sealing.
        const auto limits = v2format::interactiveLimits();
        auto key = v2format::derivePasswordKey(passwordView(*password), salt, limits,
                                               v2format::PasswordHashAlgorithm::argon2id13);
        return std::make_shared<const PasswordFileKey>(std::move(key), std::move(salt), limits);
    };
    auto key = co_await runOnWorker(std::move(work));
    co_return key;
}

namespace {

// The file key of an opened text: kept only when the text was made the way texts are written today.
LockWrenCryptographyV2::OpenedWithFileKey withFileKey(v2format::OpenedPasswordText opened)
{
    LockWrenCryptographyV2::OpenedWithFileKey out{std::move(opened.result), nullptr};
    const auto today = v2format::interactiveLimits();
    // A PasswordFileKey does not record its algorithm, and texts sealed with it are written as
    // "formatP003" ones. A key from another algorithm, or from other limits than today's, is
    // therefore dropped and `key` stays null, while the decryption result is still returned.
    if (opened.derivedKey && opened.algorithm == v2format::PasswordHashAlgorithm::argon2id13 &&
        opened.limits.opsLimit == today.opsLimit && opened.limits.memLimit == today.memLimit)
        out.key = std::make_shared<const PasswordFileKey>(std::move(*opened.derivedKey),
                                                          std::move(opened.salt), opened.limits);
    return out;
}

} // namespace

// Lets the derivation start from the first line of a text, before the rest is available. An empty
// result is not an error to report: it only means that the opening has to derive the key itself.
QCoro::Task<std::optional<LockWrenCryptographyV2::PasswordTextKey>>
LockWrenCryptographyV2::derivePasswordTextKey(std::string head, std::shared_ptr<const SecretBytes> password)
{
    requireInitialized();
    if (!password) throw std::invalid_argument("no password to derive a key from");
    // Keeps what stands before the first line break: for "abc\ndef" `find` gives 3 and the size is
    // 7, so "abc" remains. Without a break `find` gives npos, the size is the smaller value and
    // the whole head is kept.
    head.resize(std::min(head.size(), head.find('\n')));
    std::optional<v2format::PasswordTextHeader> header;
    try {
        if (isPasswordText(head)) header = v2format::readPasswordTextHeader(head);
    } catch (const std::exception&) {
        // Limits refused: the opening raises it from the whole text.
    }
    // Reached with no header both for a text of another format and for a header that could not be
    // read.
    if (!header) co_return std::nullopt;
    auto work = [header = std::move(*header), password]() mutable -> std::optional<PasswordTextKey> {
        try {
            // The key is derived before the header is moved into the result, because the
            // derivation reads the header.
            auto key = v2format::derivePasswordTextKey(header, passwordView(*password));
            return PasswordTextKey{std::move(header), std::move(key)};
        } catch (const std::exception&) {
            return std::nullopt; // the opening derives it again and fails as it would have
        }
    };
    auto key = co_await runOnWorker(std::move(work));
    co_return key;
}

// Needs no password, so it can run at the same time as `derivePasswordTextKey`;
// `openDecodedKeepingKey` then takes both results.
QCoro::Task<v2format::DecodedPasswordText> LockWrenCryptographyV2::decodePasswordText(std::string text)
{
    requireInitialized();
    if (!isPasswordText(text)) throw BadCryptoFormatException();
    auto work = [text = std::move(text)]() mutable {
        return v2format::decodePasswordTextInPlace(std::move(text));
    };
    auto decoded = co_await runOnWorker(std::move(work));
    co_return decoded;
}

QCoro::Task<LockWrenCryptographyV2::OpenedWithFileKey>
LockWrenCryptographyV2::openDecodedKeepingKey(v2format::DecodedPasswordText decoded,
                                              std::optional<PasswordTextKey> derivedAhead,
                                              std::shared_ptr<const SecretBytes> password)
{
    requireInitialized();
    if (!password) throw std::invalid_argument("no password to decrypt with");
    auto work = [decoded = std::move(decoded), ahead = std::move(derivedAhead), password]() mutable {
        // A text whose header could not be decoded gives the same outcome as a wrong password: no
        // success, no text and no key.
        if (!decoded.header) return OpenedWithFileKey{DecryptionResult::error(), nullptr};
        // Stays empty unless the key derived ahead fits this text's header. When it fits, the slow
        // derivation below is skipped.
        std::optional<SecretBytes> key;
        // The file may have been replaced between the reading of its head and of its whole text.
        if (ahead && ahead->header.derivesAs(*decoded.header)) key = std::move(ahead->key);
        try {
            if (!key) key = v2format::derivePasswordTextKey(*decoded.header, passwordView(*password));
        } catch (const PasswordHashLimitError&) {
            // This handler must come before the general one, which would also match. A refused
            // memory limit reaches the caller as an exception, while other derivation failures
            // become an unsuccessful result.
            throw;
        } catch (const std::exception&) {
            return OpenedWithFileKey{DecryptionResult::error(), nullptr};
        }
        // The key goes in with the decoded text and comes back only if `withFileKey` finds it fit
        // for sealing new texts.
        return withFileKey(v2format::openDecodedPasswordText(std::move(decoded), std::move(*key)));
    };
    auto opened = co_await runOnWorker(std::move(work));
    co_return opened;
}

QCoro::Task<std::string> LockWrenCryptographyV2::computePasswordChallengeResponse(
    std::string password, std::string challenge, std::string derivationSalt, long long cpuCost,
    PasswordEncryptedDataFormat format, std::string derivationAlgorithm, long long memoryCost,
    v2format::ChallengeCostBounds bounds)
{
    requireInitialized();
    // Wiped here, then the overload for guarded passwords does the checks and the work.
    auto guardedPassword = takePassword(password);
    auto response = co_await computePasswordChallengeResponse(
        std::move(guardedPassword), std::move(challenge), std::move(derivationSalt), cpuCost, format,
        std::move(derivationAlgorithm), memoryCost, bounds);
    co_return response;
}

QCoro::Task<std::string> LockWrenCryptographyV2::computePasswordChallengeResponse(
    std::shared_ptr<const SecretBytes> password, std::string challenge, std::string derivationSalt,
    long long cpuCost, PasswordEncryptedDataFormat format, std::string derivationAlgorithm,
    long long memoryCost, v2format::ChallengeCostBounds bounds)
{
    requireInitialized();
    if (!password) throw std::invalid_argument("no password to answer the password challenge");
    // Refused here, before any worker or memory is taken.
    v2format::checkChallengeCosts(derivationAlgorithm, cpuCost, memoryCost, bounds);
    // Captures by value: the worker gets its own copies of the texts and a share of the password,
    // so it does not depend on this coroutine's parameters.
    auto work = [=]() {
        return v2format::passwordChallengeResponse(passwordView(*password), challenge, derivationSalt,
                                                   cpuCost, format, derivationAlgorithm, memoryCost, bounds);
    };
    auto response = co_await runOnWorker(std::move(work));
    co_return response;
}

std::string LockWrenCryptographyV2::encryptWithPublicKey(std::string_view text,
                                                         std::string_view publicKeyBase64)
{
    requireInitialized();
    const auto publicKey = decodePublic(publicKeyBase64, crypto_box_PUBLICKEYBYTES, "public key");
    // A sealed box adds 48 bytes, a one-time public key and an authentication tag. A 10-byte text
    // gives 58 bytes, which become 80 base64 characters. The one-time key is new for each call, so
    // equal texts give different results.
    std::vector<std::uint8_t> sealed(crypto_box_SEALBYTES + text.size());
    if (crypto_box_seal(sealed.data(), bytesOf(text).data(), text.size(), publicKey.data()) != 0)
        throw CryptoOperationError("sealed box could not be made for this public key");
    return base64Encode(sealed);
}

std::string LockWrenCryptographyV2::decryptWithPrivateKey(std::string_view sealedBoxBase64,
                                                          const Base64KeyPair& keyPair)
{
    requireInitialized();
    const auto sealed = base64Decode(sealedBoxBase64);
    if (!sealed) throw CryptoInputError("sealed box is not valid base64");
    // Must come before the subtraction below: the sizes are unsigned, so 40 minus 48 would wrap
    // round to a huge length.
    if (sealed->size() < crypto_box_SEALBYTES)
        throw CryptoInputError("sealed box is shorter than its overhead");
    // Opening needs the public key as well as the private one, because the nonce of a sealed box
    // is computed from the one-time key and the recipient's public key.
    const auto publicKey = decodePublic(keyPair.publicKey(), crypto_box_PUBLICKEYBYTES, "public key");
    // What a sealed box carries is a secret (a vault key, a master password): it is opened into
    // guarded memory, and the text handed back is its only other copy.
    SecretBytes clear(sealed->size() - crypto_box_SEALBYTES);
    {
        const auto privateKey = decodeSecret(keyPair.privateKey(), crypto_box_SECRETKEYBYTES, "private key");
        if (crypto_box_seal_open(clear.data(), sealed->data(), sealed->size(), publicKey.data(),
                                 privateKey.data()) != 0)
            throw CryptoOperationError("sealed box does not open with this key pair");
    } // the guarded private key is released here
    // Checked after the box has opened, so this failure means that the sealed content was not
    // text, not that the key pair was wrong.
    if (!v2format::isValidUtf8(clear.bytes())) throw CryptoInputError("decrypted bytes are not valid UTF-8");
    return {reinterpret_cast<const char*>(clear.data()), clear.size()};
}

// The result is the signature followed by the message itself, not a detached signature. A 32-byte
// message gives 64 + 32 = 96 bytes, which is 128 base64 characters.
std::string LockWrenCryptographyV2::signWithPrivateKey(std::string_view messageBase64,
                                                       std::string_view privateKeyBase64)
{
    requireInitialized();
    const auto message = base64Decode(messageBase64);
    if (!message) throw CryptoInputError("message to sign is not valid base64");
    std::vector<std::uint8_t> signedMessage(crypto_sign_BYTES + message->size());
    {
        const auto privateKey =
            decodeSecret(privateKeyBase64, crypto_sign_SECRETKEYBYTES, "signing private key");
        // Receives the signed length, which equals the size already given to the vector, so it is
        // not read afterwards.
        unsigned long long length = 0;
        crypto_sign(signedMessage.data(), &length, message->data(), message->size(), privateKey.data());
    }
    return base64Encode(signedMessage);
}

Base64KeyPair LockWrenCryptographyV2::generateEncryptionKeyPair()
{
    requireInitialized();
    std::vector<std::uint8_t> publicKey(crypto_box_PUBLICKEYBYTES);
    // The raw private key exists in guarded memory only and is released on return, after
    // `fromRawKeys` has encoded it into the pair.
    SecretBytes privateKey(crypto_box_SECRETKEYBYTES);
    crypto_box_keypair(publicKey.data(), privateKey.data());
    return Base64KeyPair::fromRawKeys(publicKey, privateKey);
}

Base64KeyPair LockWrenCryptographyV2::generateSigningKeyPair()
{
    requireInitialized();
    std::vector<std::uint8_t> publicKey(crypto_sign_PUBLICKEYBYTES);
    // 64 bytes, because libsodium's Ed25519 secret key holds the seed followed by the public key.
    // `signWithPrivateKey` expects this full length.
    SecretBytes privateKey(crypto_sign_SECRETKEYBYTES);
    crypto_sign_keypair(publicKey.data(), privateKey.data());
    return Base64KeyPair::fromRawKeys(publicKey, privateKey);
}

// 32 random bytes, the key size of secretbox. The check for `init()` happens in the call below.
std::vector<std::uint8_t> LockWrenCryptographyV2::generateSecretKeyForEncryption()
{
    return generateSecureRandomBytes(crypto_secretbox_KEYBYTES);
}

std::vector<std::uint8_t> LockWrenCryptographyV2::generateSecureRandomBytes(std::size_t count)
{
    requireInitialized();
    std::vector<std::uint8_t> bytes(count);
    // For a count of zero the result is an empty vector, whose `data()` may be null, so libsodium
    // is not called.
    if (count > 0) randombytes_buf(bytes.data(), count);
    return bytes;
}

} // namespace lockwren
