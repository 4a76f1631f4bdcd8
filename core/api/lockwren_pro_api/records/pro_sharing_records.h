#pragma once

#include "core/utils/json_value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lockwren {

struct SharedAccountPublicDetails {
    std::string id;
    std::vector<std::string> urls;
    std::string name;
    std::optional<std::string> login;

    Json toMap() const;
    bool operator==(const SharedAccountPublicDetails&) const = default;
};

struct SharedCodePublicDetails {
    std::string id;
    std::string name;

    Json toMap() const;
    bool operator==(const SharedCodePublicDetails&) const = default;
};

// The clear summary of a shared vault's content that goes with each of its uploads: no secret.
struct SharedVaultContentDetails {
    std::vector<SharedAccountPublicDetails> accounts;
    std::vector<SharedCodePublicDetails> codes;

    Json toMap() const;
    bool operator==(const SharedVaultContentDetails&) const = default;
};

// One member of a shared vault.
struct ProSharedVaultRecipientWithEmail {
    std::int64_t id = 0;
    std::string email;
    bool isManager = false;

    static ProSharedVaultRecipientWithEmail fromMap(const Json& json);
    bool operator==(const ProSharedVaultRecipientWithEmail&) const = default;
};

// A user who can be invited, with the sharing public key the vault key is sealed for.
struct ProSharedVaultRecipientWithPublicKey {
    std::int64_t id = 0;
    std::string publicKey;

    static ProSharedVaultRecipientWithPublicKey fromMap(const Json& json);
    bool operator==(const ProSharedVaultRecipientWithPublicKey&) const = default;
};

// The master password sealed for one device's password-backup public key.
struct ProPasswordBackup {
    std::string encryptedPassword;
    std::string deviceId;

    Json toJson() const;
    bool operator==(const ProPasswordBackup&) const = default;
};

} // namespace lockwren
