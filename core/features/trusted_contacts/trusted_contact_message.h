#pragma once

// What two trusted contacts exchange: the invitation's data, and the messages they send each other
// through the server (each one's JSON text under the relationship's secret key).

#include "core/utils/json_value.h"

#include <optional>
#include <string>
#include <type_traits>
#include <variant>

namespace lockwren {

// What an invitation carries to the invited vault. JSON: {"secretKey", "name",
// "contactRelationshipID", "serverVaultId"}; the first three are required when reading, the last
// is written as null when absent.
struct TrustedContactData {
    // Base64 of the relationship's 32-byte secret key.
    std::string secretKey;
    // The name the inviting user chose for themselves.
    std::string name;
    std::string contactRelationshipID;
    std::optional<std::string> serverVaultId;

    Json toJson() const;
    // JsonReadError naming the missing or mistyped key.
    static TrustedContactData fromJson(const Json& json);
    bool operator==(const TrustedContactData&) const = default;
};

// An invitation into a shared vault.
struct SharedVaultMessage {
    std::string serverSharedVaultID;
    // Base64 of the shared vault's secret key.
    std::string sharedVaultSecret;
    bool operator==(const SharedVaultMessage&) const = default;
};
// The sender entrusted a data backup to the recipient.
struct DataBackupMessage {
    bool operator==(const DataBackupMessage&) const = default;
};
// The sender withdrew it.
struct DropDataBackupMessage {
    bool operator==(const DropDataBackupMessage&) const = default;
};
// The sender entrusted a master-password backup; the key that opens it.
struct MasterPasswordBackupMessage {
    std::string passwordBackupKey;
    bool operator==(const MasterPasswordBackupMessage&) const = default;
};
// The sender withdrew it.
struct DropMasterPasswordBackupMessage {
    bool operator==(const DropMasterPasswordBackupMessage&) const = default;
};

// One message between trusted contacts: a closed union whose JSON key "T" names the kind
// ("sharedVault", "dataBackup", "dropDataBackup", "masterPasswordBackup",
// "dropMasterPasswordBackup").
class TrustedContactMessage {
public:
    using Value = std::variant<SharedVaultMessage, DataBackupMessage, DropDataBackupMessage,
                               MasterPasswordBackupMessage, DropMasterPasswordBackupMessage>;

    // From any one case.
    template <class Case>
    requires std::is_constructible_v<Value, Case> TrustedContactMessage(Case message)
        : value_(std::move(message))
    {}

    const Value& value() const { return value_; }
    // The "T" text of the kind.
    std::string_view kind() const;
    // Exhaustive dispatch: one overload per case.
    template <class F> decltype(auto) visit(F&& f) const { return std::visit(std::forward<F>(f), value_); }

    Json toJson() const;
    // EventDecodingError (key "T", class "TrustedContactMessage") for a missing or unknown kind;
    // JsonReadError for a missing or mistyped field of the case.
    static TrustedContactMessage fromJson(const Json& json);

    bool operator==(const TrustedContactMessage&) const = default;

private:
    Value value_;
};

} // namespace lockwren
