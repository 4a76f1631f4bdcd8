#pragma once

// Writes what the previous major version left on a device (its vault list, a personal vault's
// data file, salt, markers and document images, its keychain items in the Windows layout), and a
// platform that reads them back in-process the way the Windows plugin does.

#include "core/utils/json_value.h"
#include "plugin/core_platform_interface/lockwren_core_platform.h"

#include <nlohmann/json.hpp>

#include <QString>

#include <cstdint>
#include <string>
#include <vector>

namespace lockwren::testing {

struct V5VaultSpec {
    std::int64_t id = 1;
    // Empty: a vault without master password (the built-in one, and its marker file).
    std::string password;
    Json data = Json::object();
    // The unprefixed layout of the oldest versions instead of formatK001.
    bool legacyLayout = false;
    // The salt as a keychain item; false: only as the "KEY_SALT" file.
    bool saltInKeychain = true;
    bool biometrics = false;
    bool passwordBackup = false;
};

// The 64-byte document key, base64, to put under "bigStuffAesKey".
std::string newV5DocumentKey();

void writeV5Users(const QString& directory, const Json& users);
void writeV5Vault(const QString& directory, const V5VaultSpec& spec);
// One side ("front"/"back") of a document image, encrypted under the document key; `olderLayout`:
// the raw IV and ciphertext bytes of the oldest versions.
void writeV5Document(const QString& directory, std::int64_t vaultId, const std::string& docId,
                     const std::string& side, const std::string& documentKeyBase64,
                     const std::string& jpegBytes, bool olderLayout = false);

// First-generation cryptography in-process and the previous version's keychain items as the
// Windows plugin keeps them: the file "keychain_<key>" of the files directory ("PASSWORD" items
// behind biometry are not files there; this stand-in keeps them in `biometricItems`).
class V5FilesPlatform : public LockwrenCorePlatform {
public:
    explicit V5FilesPlatform(QString directory) : directory_(std::move(directory)) {}

    QCoro::Task<KeychainGetResult> getKeychainItem(std::string itemKey, std::string flavor,
                                                   bool isV5Item) override;
    QCoro::Task<KeychainDeleteResult> deleteKeychainItem(std::string itemKey, std::string flavor,
                                                         bool isV5Item) override;
    QCoro::Task<BiometryGetResult> getBiometricSecureItem(std::string itemKey, std::string prompt,
                                                          std::string cancel, std::string flavor,
                                                          bool isV5Item) override;
    QCoro::Task<PlatformBytes> deriveBitsFromPassword(std::string password, PlatformBytes salt,
                                                      std::int32_t iterationCount,
                                                      std::int32_t outputByteLength) override;
    QCoro::Task<std::string> encryptToStringWithKey(std::string message, PlatformBytes key) override;
    QCoro::Task<DecryptionResult> decryptStringWithKey(std::string encryptedMessage,
                                                       PlatformBytes key) override;

    std::map<std::string, BiometryGetResult> biometricItems;
    std::vector<std::string> deleted;

private:
    QString directory_;
};

} // namespace lockwren::testing
