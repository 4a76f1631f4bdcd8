#pragma once

// The payloads of a data backup entrusted to a trusted contact.

#include "core/utils/json_value.h"

#include <string>

namespace lockwren {

// What a data backup protects: enough to download and decrypt the vault's log from the server.
struct DataBackupToEncrypt {
    std::string syncKey;
    std::string authCode;

    Json toJson() const;
    // JsonReadError naming the key.
    static DataBackupToEncrypt fromJson(const Json& json);
    bool operator==(const DataBackupToEncrypt&) const = default;
};

// What the contact hands back to restore the vault: its server id, and the JSON text of an array
// of password ciphertexts of DataBackupToEncrypt (one per master password of the vault's devices).
struct DataBackupToRestore {
    std::string contactSyncID;
    std::string encryptedDataBackup;

    Json toJson() const;
    static DataBackupToRestore fromJson(const Json& json);
    bool operator==(const DataBackupToRestore&) const = default;
};

} // namespace lockwren
