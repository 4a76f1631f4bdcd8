/*
 * Opens a personal vault of the previous version and reads what it holds, from its files and
 * keychain items. All three ways of authenticating end in the password one, which derives a key
 * from the password and the stored salt, decrypts the data file and parses its JSON into jsonMap_.
 * The biometric way takes the password from the keychain and the way without a password uses the
 * built-in one, each after checking a marker file. Reading documents needs jsonMap_, so
 * authentication comes first; until then hasDocuments gives false and getDocuments writes nothing.
 */
#include "core/migrations/from_v5_to_v6/perso_vault_v5.h"

#include "core/api/local_persistors/atomic_file.h"
#include "core/build_settings.h"
#include "core/cryptography/v1/format_v1.h"
#include "core/cryptography/v1/lockwren_cryptography_v1.h"
#include "core/exceptions/core_exceptions.h"
#include "core/features/perso_vault/perso_vault_auth.h"
#include "core/utils/base64.h"
#include "core/utils/json_parse.h"
#include "plugin/core_platform_interface/lockwren_keychain.h"

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>

#include <utility>

namespace lockwren {

namespace {

QCoro::Task<KeychainGetResult> platformKeychainItem(std::string key)
{
    co_return co_await LockWrenKeychain::getKeychainItem(std::move(key));
}

QCoro::Task<BiometryGetResult> platformBiometricItem(std::string key, std::string prompt, std::string cancel)
{
    co_return co_await LockWrenKeychain::getBiometricSecureItem(std::move(key), std::move(prompt),
                                                                std::move(cancel), true);
}

// Copies by size, so zero bytes inside the content are kept.
std::string byteText(const QByteArray& bytes)
{
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// The image bytes of a "data:<type>;base64,<data>" text; std::invalid_argument without a comma.
QByteArray imageBytes(const std::string& dataAddress)
{
    const std::size_t comma = dataAddress.find(',');
    if (comma == std::string::npos) throw std::invalid_argument("A document image is not a data address");
    // Takes what lies between the first comma and the next one, or the end. In
    // "data:image/jpeg;base64,QUJD" the comma is at 22, and "QUJD" decodes to the three bytes of
    // "ABC".
    std::string_view rest = std::string_view(dataAddress).substr(comma + 1);
    rest = rest.substr(0, rest.find(','));
    const std::vector<std::uint8_t> bytes = safeBase64Decode(rest);
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

} // namespace

QCoro::Task<std::string> getFileContentV5(LockWrenFiles files, std::string name)
{
    const QString path = co_await files.getV5File(name);
    // Two failures are told apart here: an exception means the file could not be read, an empty
    // optional that it does not exist.
    std::optional<QByteArray> content;
    try {
        content = readWholeFile(path);
    } catch (const std::exception&) {
        throw ReadFileException(path.toStdString(), ExceptionError(std::current_exception()));
    }
    if (!content) throw FileDoesNotExistException(path.toStdString());
    co_return byteText(*content);
}

PersoVaultV5Keychain withPlatformKeychain(PersoVaultV5Keychain keychain)
{
    // Each access is filled on its own, so a caller may replace just one. The constructor passes
    // its keychain through here, so later calls need no check for an empty function.
    if (!keychain.getItem) keychain.getItem = platformKeychainItem;
    if (!keychain.getBiometricItem) keychain.getBiometricItem = platformBiometricItem;
    return keychain;
}

std::string documentFileStem(const std::optional<std::string>& title)
{
    std::string stem;
    // Works byte by byte, so both UTF-8 bytes of an accented letter are dropped: "Carte d'identité
    // 2" gives "Cartedidentit2".
    for (const char c : title.value_or(std::string())) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) stem += c;
    }
    return stem.empty() ? std::string("document") : stem;
}

PersoVaultV5::PersoVaultV5(PersoVaultPublicDescriptionV5 description, LockWrenFiles files,
                           PersoVaultV5Keychain keychain)
    : description_(std::move(description)), files_(std::move(files)),
      keychain_(withPlatformKeychain(std::move(keychain)))
{}

// For vault 4 and the suffix "DATA" this gives "user4.DATA". Keychain keys are built the same way
// as file names.
std::string PersoVaultV5::fileName(std::string_view suffix) const
{
    return "user" + std::to_string(description_.id) + "." + std::string(suffix);
}

QCoro::Task<void> PersoVaultV5::authenticateWithPasswordV5(std::string password)
{
    WipedAtScopeEnd wipePassword(password);
    // Read before the keychain is asked, so a vault without a data file fails without any keychain
    // access.
    auto readData = getFileContentV5(files_, fileName("DATA"));
    const std::string encrypted = co_await std::move(readData);

    auto askSalt = keychain_.getItem(fileName("keySalt"));
    const KeychainGetResult saltItem = co_await std::move(askSalt);
    std::string salt;
    // The salt comes from the keychain first and from the KEY_SALT file when that lookup fails. A
    // lookup that succeeds without a value is an error and does not fall back to the file.
    if (saltItem.success) {
        if (!saltItem.itemValue)
            throw ReadKeyChainItemException(ExceptionError("The key salt item has no value"));
        salt = *saltItem.itemValue;
    } else {
        const QString saltPath = co_await files_.getV5File(fileName("KEY_SALT"));
        const std::optional<QByteArray> saltFile = readWholeFile(saltPath);
        if (!saltFile) throw ReadKeyChainItemException(ExceptionError(saltItem.error.value_or("")));
        salt = byteText(*saltFile);
    }

    auto derive = LockWrenCryptographyV1::deriveBitsFromPassword(password, safeBase64Decode(salt));
    std::vector<std::uint8_t> key = co_await std::move(derive);
    // The derived key is wiped on each way out, exceptions included.
    WipedAtScopeEnd wipeKey(key);

    // The legacy layouts cannot tell a wrong key from a damaged text: the platform fails on both.
    // There it is the password the user typed that did not open the file.
    const bool legacyLayout = !std::string_view(encrypted).starts_with(v1::kFormatK001Tag);
    std::optional<DecryptionResult> result;
    try {
        auto decrypt = LockWrenCryptographyV1::decryptStringWithKeyOrThrow(encrypted, key);
        result = co_await std::move(decrypt);
    } catch (...) {
        // In a legacy layout the exception is dropped and result stays empty, which the next check
        // reports as a wrong password. With the K001 tag the exception reaches the caller as it
        // is.
        if (!legacyLayout) throw;
    }
    if (!result || !result->value()) throw WrongMasterPasswordException();
    // A value whose authentication check failed is reported as damaged data, not as a wrong
    // password.
    if (!result->authenticationSuccess())
        throw CorruptedVaultDataException(ExceptionError("Decryption unsuccessful."));

    // Without a MAC, a wrong key may also decrypt to garbage that happens to be well padded; the
    // legacy content is JSON, so garbage there is a wrong password too.
    std::optional<Json> document;
    try {
        document = parseJson(*result->value());
    } catch (...) {
        if (legacyLayout) throw WrongMasterPasswordException();
    }
    // Kept as a copy because the parameter is wiped when this method ends, while the migration
    // still needs the password to create and unlock the new vault.
    masterPassword_ = SecretBytes::copyOf(password);
    try {
        // Reached with no document just for the K001 layout. Thrown inside the try so that it
        // leaves as CorruptedVaultDataException, like content that fromMap refuses.
        if (!document) throw JsonReadError("The vault content is not JSON");
        jsonMap_ = PersoDataV5Json::fromMap(*document);
    } catch (...) {
        throw CorruptedVaultDataException(ExceptionError(std::current_exception()));
    }
}

QCoro::Task<bool> PersoVaultV5::hasMarker(std::string suffix, std::string expected)
{
    try {
        auto read = getFileContentV5(files_, fileName(suffix));
        const std::string marker = co_await std::move(read);
        // The match is exact: "true" followed by a line break does not count.
        co_return marker == expected;
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<void> PersoVaultV5::authenticateWithoutPasswordV5()
{
    auto read = hasMarker("ENCRYPTION_DEROGATION", "NO_PASSWORD");
    // Checked first, so the built-in password is not tried on a vault without the marker.
    if (!co_await std::move(read)) throw WrongMasterPasswordException();
    auto open = authenticateWithPasswordV5(std::string(build::kDefaultMasterPassword));
    co_await std::move(open);
}

QCoro::Task<void> PersoVaultV5::authenticateWithBiometryV5(std::string prompt, std::string cancelText)
{
    auto read = hasMarker("BIOMETRICS", "true");
    if (!co_await std::move(read)) throw BiometryNotUsedException();
    // Set as soon as the marker matches, whatever the prompt answers. The migration's biometry
    // step reads it to decide whether to set up biometric unlock for the new vault.
    biometryEnabledInV5_ = true;
    auto ask = keychain_.getBiometricItem(fileName("PASSWORD"), std::move(prompt), std::move(cancelText));
    BiometryGetResult answer = co_await std::move(ask);
    if (answer.status != BiometryGetStatus::ok) std::rethrow_exception(biometricReadFailure(answer).failure);
    auto open = authenticateWithPasswordV5(answer.itemValue.value_or(std::string()));
    // The call above took its own copy of the password, so this one can be wiped before the
    // authentication finishes.
    if (answer.itemValue) wipe(answer.itemValue->data(), answer.itemValue->size());
    co_await std::move(open);
}

bool PersoVaultV5::hasDocuments() const
{
    if (!jsonMap_ || !jsonMap_->documents) return false;
    // Empty slots do not count: a list of two nulls gives false.
    for (const auto& document : *jsonMap_->documents) {
        if (document) return true;
    }
    return false;
}

QCoro::Task<bool> PersoVaultV5::hasPasswordBackup()
{
    const QString path = co_await files_.getV5File(fileName("PASSWORD_BACKUP"));
    // Tests for the file alone, so it needs no authentication.
    co_return QFile::exists(path);
}

// Tries the current text layout first, then the older binary one. A missing or empty file, or a
// failed authentication check, gives nullopt.
QCoro::Task<std::optional<std::string>> PersoVaultV5::readEncryptedFile(std::string name,
                                                                        std::vector<std::uint8_t> key)
{
    WipedAtScopeEnd wipeKey(key);
    const QString path = co_await files_.getV5File(name);
    const std::optional<QByteArray> content = readWholeFile(path);
    if (!content || content->isEmpty()) co_return std::nullopt;
    try {
        auto decrypt = LockWrenCryptographyV1::decryptStringWithKeyOrThrow(byteText(*content), key);
        const DecryptionResult result = co_await std::move(decrypt);
        // A result that fails its authentication check ends the read here; the older layout is
        // tried after an exception.
        if (result.authenticationSuccess()) co_return result.value();
        co_return std::nullopt;
    } catch (...) {
    }
    // The older layout: 16 bytes of IV, then the ciphertext, under the first 32 bytes of the key.
    if (content->size() < 16) co_return std::nullopt;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(content->constData());
    // The IV and the ciphertext are encoded separately: 16 bytes give exactly 24 base64
    // characters, padding included, so the IV's text ends at a fixed place. Encoding the file in
    // one piece would mix the two.
    const std::string older = base64Encode(std::span<const std::uint8_t>(bytes, 16)) +
                              base64Encode(std::span<const std::uint8_t>(bytes + 16, content->size() - 16));
    // A 64-byte key is cut to its first 32 bytes; one of 20 bytes is used whole.
    std::vector<std::uint8_t> shortKey(key.begin(), key.begin() + std::min<std::size_t>(32, key.size()));
    WipedAtScopeEnd wipeShortKey(shortKey);
    auto decrypt = LockWrenCryptographyV1::decryptStringWithKeyOrThrow(older, shortKey);
    const DecryptionResult result = co_await std::move(decrypt);
    if (result.authenticationSuccess()) co_return result.value();
    co_return std::nullopt;
}

QCoro::Task<void> PersoVaultV5::getDocuments(QString directory)
{
    if (!jsonMap_ || !jsonMap_->bigStuffAesKey || !jsonMap_->documents) co_return;
    const std::vector<std::uint8_t> key = safeBase64Decode(*jsonMap_->bigStuffAesKey);
    // A copy, so the loop does not depend on jsonMap_ staying unchanged while a read is suspended.
    const auto documents = *jsonMap_->documents;
    const QDir target(directory);
    for (const auto& document : documents) {
        if (!document || !document->value) continue;
        // The reader keeps only plain document ids; checked again where a file name is made.
        if (!isSafeDocumentId(document->id)) throw std::invalid_argument("A document id is not a plain name");
        // The vault and document ids keep files with equal titles apart: title "Passport 2", vault
        // 3 and document 7 give "Passport2_3_7".
        const std::string stem = documentFileStem(document->value->title) + "_" +
                                 std::to_string(description_.id) + "_" + document->id;
        for (const char* side : {"front", "back"}) {
            auto read = readEncryptedFile(fileName("document_" + document->id + "_" + side), key);
            const std::optional<std::string> text = co_await std::move(read);
            // A side that is missing or gives no text is skipped, and the other side is still
            // tried.
            if (!text) continue;
            const QByteArray image = imageBytes(*text);
            saveFileAtomically(target.filePath(QString::fromStdString(stem + "_" + side + ".jpg")), image);
        }
    }
}

} // namespace lockwren
