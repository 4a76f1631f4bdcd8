#pragma once

// What the previous major version's professional server answers, read into plain values.

#include "core/utils/json_value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lockwren {

enum class ProSharedItemTypeV5 { account, singleCode };

// One shared item as the previous version's server keeps it: its content encrypted with a key of
// its own ("aesEncryptedData"), and that key encrypted for the user's RSA sharing key.
struct EncryptedProSharedItemV5 {
    std::int64_t id = 0;
    // "SINGLE_CODE" gives a code; anything else (missing, not a text, another text) an account.
    ProSharedItemTypeV5 type = ProSharedItemTypeV5::account;
    std::optional<std::string> url;
    std::optional<std::string> name;
    std::optional<std::string> login;
    bool isManager = false;
    std::optional<std::string> aesEncryptedData;
    std::optional<std::string> encryptedAesKey;
    std::optional<std::int64_t> sharedFolderId;
    std::optional<std::string> sharedFolderName;
    bool isMigrated = false;

    static EncryptedProSharedItemV5 fromMap(const Json& json);
    bool operator==(const EncryptedProSharedItemV5&) const = default;
};

// One shared item once opened with the user's previous sharing key: a code carries `code`, an
// account `url` (normalised), `login` and `password`.
struct DecryptedSharedItemV5 {
    ProSharedItemTypeV5 type = ProSharedItemTypeV5::account;
    std::int64_t id = 0;
    std::string name;
    std::optional<std::string> note;
    std::optional<std::int64_t> sharedFolderId;
    std::optional<std::string> sharedFolderName;
    bool isMigrated = false;
    std::optional<std::string> code;
    std::optional<std::string> url;
    std::optional<std::string> login;
    std::optional<std::string> password;
};

// The answer of "get-data".
struct ProDataResponseV5 {
    std::string encryptedData;
    std::string lastUpdateDate;
    // Absent or null gives an empty list.
    std::vector<EncryptedProSharedItemV5> sharedItems;

    static ProDataResponseV5 fromMap(const Json& json);
};

// A shared vault key of the user that may still be encrypted with the previous sharing key.
struct SharedVaultKeysToMigrate {
    std::int64_t id = 0;
    std::string encryptedAesKey;

    static SharedVaultKeysToMigrate fromMap(const Json& json);
    Json toMap() const;
    bool operator==(const SharedVaultKeysToMigrate&) const = default;
};

// A member of a shared folder of the previous version.
struct SharedItemRecipient {
    std::int64_t id = 0;
    bool isFolderManager = false;
    std::string sharingPublicKey;
    std::string email;

    static SharedItemRecipient fromMap(const Json& json);
    bool operator==(const SharedItemRecipient&) const = default;
};

// A member of a single shared item of the previous version.
struct RecipientForSharedItemSimple {
    std::int64_t id = 0;
    bool isManager = false;
    std::string sharingPublicKey;
    std::string email;

    static RecipientForSharedItemSimple fromJson(const Json& json);
    bool operator==(const RecipientForSharedItemSimple&) const = default;
};

} // namespace lockwren
