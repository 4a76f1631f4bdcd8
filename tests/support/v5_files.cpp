/*
 * Builds, in a test's directory, the files a V5 installation would hold, and answers keychain,
 * biometry and first-generation cryptography calls from that same directory. The writers and
 * V5FilesPlatform share no object, only file names: a keychain item is the file "keychain_" plus
 * its key, so both sides must spell it alike. Keys and salts travel as base64 text among the
 * writers and the v1 functions, while the platform methods take and return raw bytes and convert
 * at the boundary.
 */
#include "tests/support/v5_files.h"

#include "core/api/local_persistors/atomic_file.h"
#include "core/build_settings.h"
#include "core/cryptography/v1/format_v1.h"
#include "core/cryptography/v1/openssl_primitives.h"
#include "core/utils/base64.h"

#include <QDir>

namespace lockwren::testing {

namespace {

void writeV5File(const QString& directory, const std::string& name, const std::string& content)
{
    // The size is passed explicitly because the older document layout holds raw bytes, where a
    // zero byte must not end the content.
    saveFileAtomically(QDir(directory).filePath(QString::fromStdString(name)),
                       QByteArrayView(content.data(), static_cast<qsizetype>(content.size())));
}

std::vector<std::uint8_t> bytesOfText(const std::string& text)
{
    return {text.begin(), text.end()};
}

std::string textOfBytes(const std::vector<std::uint8_t>& bytes)
{
    return {bytes.begin(), bytes.end()};
}

} // namespace

std::string newV5DocumentKey()
{
    return base64Encode(v1::secureRandomBytes(64));
}

void writeV5Users(const QString& directory, const Json& users)
{
    writeV5File(directory, "USERS", users.dump());
}

void writeV5Vault(const QString& directory, const V5VaultSpec& spec)
{
    // Id 1 gives "user1.", hence "user1.DATA" for the data file and "keychain_user1.keySalt" for
    // the salt item.
    const std::string prefix = "user" + std::to_string(spec.id) + ".";
    // The derivation takes this base64 text itself, and the same text is stored, so a reader can
    // derive the same key again.
    const std::string salt = base64Encode(v1::secureRandomBytes(32));
    const std::string password =
        spec.password.empty() ? std::string(build::kDefaultMasterPassword) : spec.password;
    const std::string key = v1::deriveBitsFromPassword(password, salt, 50000, 64);
    const std::string content = spec.data.dump();
    std::string encrypted;
    if (spec.legacyLayout) {
        const auto keyBytes = safeBase64Decode(key);
        const auto iv = v1::secureRandomBytes(16);
        // The derived key has 64 bytes, but AES-256 takes 32, so this layout encrypts with the
        // first half only.
        const auto ciphertext =
            v1::aes256CbcEncrypt(std::span(keyBytes.data(), 32), iv, bytesOfText(content));
        // The two parts are encoded separately: the 16-byte IV always fills 24 characters, padding
        // included, so the ciphertext starts at character 24.
        encrypted = base64Encode(iv) + base64Encode(ciphertext);
    } else {
        encrypted = v1::encryptToStringWithKey(content, key);
    }
    writeV5File(directory, prefix + "DATA", encrypted);
    if (spec.saltInKeychain)
        writeV5File(directory, "keychain_" + prefix + "keySalt", salt);
    else
        writeV5File(directory, prefix + "KEY_SALT", salt);
    // The marker depends on the empty password, so a spec that spells out the default password
    // gets the same derivation input but no marker.
    if (spec.password.empty()) writeV5File(directory, prefix + "ENCRYPTION_DEROGATION", "NO_PASSWORD");
    if (spec.biometrics) writeV5File(directory, prefix + "BIOMETRICS", "true");
    if (spec.passwordBackup) writeV5File(directory, prefix + "PASSWORD_BACKUP", "backup");
}

void writeV5Document(const QString& directory, std::int64_t vaultId, const std::string& docId,
                     const std::string& side, const std::string& documentKeyBase64,
                     const std::string& jpegBytes, bool olderLayout)
{
    const std::string name = "user" + std::to_string(vaultId) + ".document_" + docId + "_" + side;
    // What gets encrypted is the text of a data URL, not the JPEG bytes, in both layouts.
    const std::string address = "data:image/jpeg;base64," + base64Encode(jpegBytes);
    if (!olderLayout) {
        writeV5File(directory, name, v1::encryptToStringWithKey(address, documentKeyBase64));
        return;
    }
    // The key must decode to at least 32 bytes, as the span below takes the first 32.
    const auto key = safeBase64Decode(documentKeyBase64);
    const auto iv = v1::secureRandomBytes(16);
    const auto ciphertext = v1::aes256CbcEncrypt(std::span(key.data(), 32), iv, bytesOfText(address));
    // Unlike the legacy vault data, nothing is base64 here: bytes 0 to 15 are the IV and the
    // ciphertext follows.
    writeV5File(directory, name, textOfBytes(iv) + textOfBytes(ciphertext));
}

QCoro::Task<KeychainGetResult> V5FilesPlatform::getKeychainItem(std::string itemKey, std::string, bool)
{
    const auto content =
        readWholeFile(QDir(directory_).filePath(QString::fromStdString("keychain_" + itemKey)));
    if (!content) co_return KeychainGetResult{.error = "Element not found.", .success = false};
    co_return KeychainGetResult{.success = true, .itemValue = content->toStdString()};
}

QCoro::Task<KeychainDeleteResult> V5FilesPlatform::deleteKeychainItem(std::string itemKey, std::string, bool)
{
    // The key is recorded before the removal, whether or not a file exists for it, so tests can
    // see each deletion asked for.
    deleted.push_back(itemKey);
    removeFileIfExists(QDir(directory_).filePath(QString::fromStdString("keychain_" + itemKey)));
    co_return KeychainDeleteResult{.success = true};
}

QCoro::Task<BiometryGetResult> V5FilesPlatform::getBiometricSecureItem(std::string itemKey, std::string,
                                                                       std::string, std::string, bool)
{
    const auto found = biometricItems.find(itemKey);
    if (found == biometricItems.end()) co_return BiometryGetResult{.error = "not found"};
    // The entry is returned as the test stored it, so a test can also plant a failure result.
    co_return found->second;
}

QCoro::Task<PlatformBytes> V5FilesPlatform::deriveBitsFromPassword(std::string password, PlatformBytes salt,
                                                                   std::int32_t iterationCount,
                                                                   std::int32_t outputByteLength)
{
    // The v1 function wants the salt as base64 and gives base64 back, so raw salt bytes lead to
    // the same key that writeV5Vault derived from the salt's text.
    co_return safeBase64Decode(
        v1::deriveBitsFromPassword(password, base64Encode(salt), iterationCount, outputByteLength));
}

QCoro::Task<std::string> V5FilesPlatform::encryptToStringWithKey(std::string message, PlatformBytes key)
{
    co_return v1::encryptToStringWithKey(message, base64Encode(key));
}

QCoro::Task<DecryptionResult> V5FilesPlatform::decryptStringWithKey(std::string encryptedMessage,
                                                                    PlatformBytes key)
{
    co_return v1::decryptStringWithKey(encryptedMessage, base64Encode(key));
}

} // namespace lockwren::testing
