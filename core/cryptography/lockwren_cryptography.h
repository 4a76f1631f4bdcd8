#pragma once

// The second-generation cryptography: everything the system writes today. Static operations over
// libsodium; `init` must have completed before any other is called (they throw std::logic_error
// otherwise). Texts and passwords are UTF-8; byte strings travel as standard padded base64.

#include "core/cryptography/base64_key_pair.h"
#include "core/cryptography/decryption_result.h"
#include "core/cryptography/password_encrypted_data_format.h"
#include "core/cryptography/secret_bytes.h"
#include "core/cryptography/v2_formats.h"

#include <QCoro/QCoroTask>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lockwren {

// A password encryption ("formatP003", Argon2id at the interactive limits) whose key is derived
// before the text exists, so that the text can be made while the derivation runs. Seals one text
// only: its nonce must not serve twice (std::logic_error on a second seal). The key, salt, nonce
// and challenge stay in guarded memory, wiped with the object.
class PreparedPasswordEncryption {
public:
    PreparedPasswordEncryption(SecretBytes derivedKey, SecretBytes salt, SecretBytes nonce,
                               std::optional<SecretBytes> challenge);
    std::string seal(std::string_view text);

private:
    SecretBytes derivedKey_;
    SecretBytes salt_;
    SecretBytes nonce_;
    std::optional<SecretBytes> challenge_;
    bool used_ = false;
};

// A password key derived once for a file that is written many times: each seal makes a
// "formatP003" text (Argon2id, no challenge) under a fresh random nonce, with the salt and limits
// of the derivation in its header, so each opens with the password like any other. The key stays
// in guarded memory and is wiped when the last holder lets go of it.
class PasswordFileKey {
public:
    PasswordFileKey(SecretBytes derivedKey, std::vector<std::uint8_t> salt,
                    v2format::PasswordHashLimits limits);
    std::string seal(std::string_view text) const;

private:
    SecretBytes derivedKey_;
    std::vector<std::uint8_t> salt_;
    v2format::PasswordHashLimits limits_;
};

class LockWrenCryptographyV2 {
public:
    LockWrenCryptographyV2() = delete;

    // Loads libsodium once; later calls do nothing.
    static QCoro::Task<void> init();
    static bool isInitialized();

    // "formatK002" text of `text` under a 32-byte key (CryptoInputError for another length).
    static std::string encryptWithSecretKey(std::string_view text, std::span<const std::uint8_t> key);
    // BadCryptoFormatException without the "formatK002" tag; the error result for a wrong key or an
    // altered box; CryptoInputError for a malformed text, a key that is not 32 bytes or non-UTF-8 content.
    static DecryptionResult decryptWithSecretKey(std::string_view text, std::span<const std::uint8_t> key);
    // The same two with a key held in guarded memory already: no guarded copy of it is made per
    // call (a synchronisation seals and opens every event under one key).
    static std::string encryptWithSecretKey(std::string_view text, const SecretBytes& key);
    static DecryptionResult decryptWithSecretKey(std::string_view text, const SecretBytes& key);

    // Argon2id at the interactive limits on a worker; "formatP003" text. With
    // `addPasswordChallenge`, fields 5 and 6 hold a random challenge and its response.
    static QCoro::Task<std::string> encryptWithPassword(std::string text, std::string password,
                                                        bool addPasswordChallenge);
    // The derivation of `encryptWithPassword`, on a worker, for a text made meanwhile.
    static QCoro::Task<std::shared_ptr<PreparedPasswordEncryption>>
    preparePasswordEncryption(std::shared_ptr<const SecretBytes> password, bool addPasswordChallenge);
    // Reads "formatP003" and "formatP002" texts with their stored salt, limits and algorithm on a
    // worker. BadCryptoFormatException (at once) for any other tag; the error result for a wrong
    // password or any malformed field; PasswordHashLimitError for a stored memory limit above 1 GiB.
    static QCoro::Task<DecryptionResult> decryptWithPassword(std::string text, std::string password);
    // The same two with a password that stays in guarded memory, shared with the worker (null
    // throws std::invalid_argument).
    static QCoro::Task<std::string> encryptWithPassword(std::string text,
                                                        std::shared_ptr<const SecretBytes> password,
                                                        bool addPasswordChallenge);
    static QCoro::Task<DecryptionResult> decryptWithPassword(std::string text,
                                                             std::shared_ptr<const SecretBytes> password);
    // A file key derived from the password with a fresh salt at the interactive limits, on a worker
    // (null throws std::invalid_argument).
    static QCoro::Task<std::shared_ptr<const PasswordFileKey>>
    derivePasswordFileKey(std::shared_ptr<const SecretBytes> password);
    // decryptWithPassword in steps that overlap, for a text read from a file: the key is derived
    // from the file's first bytes while the rest is read and its box decoded, then the box is
    // deciphered. The opening also keeps the key its derivation made when the text opened and was
    // made the way texts are written today (Argon2id at the interactive limits): further texts are
    // sealed under it without a new derivation. No key otherwise.
    //
    // The key of the text that `head` begins (its first line only is read), derived on a worker;
    // nothing, at once or from the worker, when the head holds no readable fields of a "formatP003"
    // or "formatP002" text before the box or its key cannot be derived: the opening then derives it.
    struct PasswordTextKey {
        v2format::PasswordTextHeader header;
        SecretBytes key;
    };
    static QCoro::Task<std::optional<PasswordTextKey>>
    derivePasswordTextKey(std::string head, std::shared_ptr<const SecretBytes> password);
    // The box decoded where it lies, on a worker. BadCryptoFormatException (at once) for a text that
    // is not "formatP003" or "formatP002"; PasswordHashLimitError like decryptWithPassword.
    static QCoro::Task<v2format::DecodedPasswordText> decodePasswordText(std::string text);
    // decryptWithPassword of a decoded text, on a worker, with the key derived ahead when it was
    // derived for the text's own salt, limits and algorithm (derived again otherwise).
    struct OpenedWithFileKey {
        DecryptionResult result;
        std::shared_ptr<const PasswordFileKey> key;
    };
    static QCoro::Task<OpenedWithFileKey> openDecodedKeepingKey(v2format::DecodedPasswordText decoded,
                                                                std::optional<PasswordTextKey> derivedAhead,
                                                                std::shared_ptr<const SecretBytes> password);
    // The response to a professional server's password challenge, base64 (44 characters), on a
    // worker. Costs outside `bounds` throw PasswordHashLimitError before the worker starts;
    // malformed inputs and limits libsodium rejects throw as well (see crypto_errors.h).
    static QCoro::Task<std::string> computePasswordChallengeResponse(
        std::string password, std::string challenge, std::string derivationSalt, long long cpuCost,
        PasswordEncryptedDataFormat format, std::string derivationAlgorithm, long long memoryCost,
        v2format::ChallengeCostBounds bounds = v2format::ChallengeCostBounds::standard());
    // The same with a password that stays in guarded memory: the worker shares it, so it lives until
    // the hashing ends even when the caller lets go of it meanwhile.
    static QCoro::Task<std::string> computePasswordChallengeResponse(
        std::shared_ptr<const SecretBytes> password, std::string challenge, std::string derivationSalt,
        long long cpuCost, PasswordEncryptedDataFormat format, std::string derivationAlgorithm,
        long long memoryCost,
        v2format::ChallengeCostBounds bounds = v2format::ChallengeCostBounds::standard());

    // Sealed box for the holder of the 32-byte public key (base64); bare base64.
    static std::string encryptWithPublicKey(std::string_view text, std::string_view publicKeyBase64);
    // Opens a sealed box with an encryption key pair; CryptoOperationError when it does not open.
    static std::string decryptWithPrivateKey(std::string_view sealedBoxBase64, const Base64KeyPair& keyPair);
    // Combined signature of the base64 message under a 64-byte Ed25519 private key (base64):
    // base64 of the 64-byte signature followed by the message.
    static std::string signWithPrivateKey(std::string_view messageBase64, std::string_view privateKeyBase64);

    static Base64KeyPair generateEncryptionKeyPair();
    static Base64KeyPair generateSigningKeyPair();
    static std::vector<std::uint8_t> generateSecretKeyForEncryption();
    static std::vector<std::uint8_t> generateSecureRandomBytes(std::size_t count);
};

} // namespace lockwren
