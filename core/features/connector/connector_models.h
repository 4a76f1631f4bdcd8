#pragma once

// The records exchanged with a partner connector service: the fields a partner button asks for,
// a button's configuration, the data fields sent to a partner, and what a partner exports.

#include "core/features/connector/requestable_field.h"
#include "core/utils/json_value.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace lockwren {

// One field a partner button asks for.
struct ButtonFieldDeclaration {
    RequestableField type;
    // The partner's own name of the field.
    std::string key;
    std::optional<bool> mandatory;

    // {"type", "key", "mandatory"?}; a type name this build does not know throws.
    static ButtonFieldDeclaration fromJson(const Json& json);
    // {"type", "key", "mandatory" (null when absent)}.
    Json toJson() const;
    std::string toString() const;
    bool operator==(const ButtonFieldDeclaration&) const = default;
};

struct ButtonConfig {
    std::vector<ButtonFieldDeclaration> fields;
    std::string generalConfigVersion;
    std::optional<bool> forceFormDisplay;
    std::optional<bool> disableAccountCreation;

    // The text read as a JSON object; "fields" (a list of objects) and "generalConfigVersion" are
    // required.
    static ButtonConfig fromJson(std::string_view text);
    static ButtonConfig fromMap(const Json& json);
    std::string toString() const;
    bool operator==(const ButtonConfig&) const = default;
};

// One data field sent to a partner; also each entry of a connector account's data.
struct SharedFieldStructure {
    RequestableField type;
    std::string key;
    // Any JSON value, kept as it came ({"address": …} for an e-mail address).
    Json value;

    static SharedFieldStructure fromMap(const Json& json);
    Json toMap() const;
    std::string toString() const;
    bool operator==(const SharedFieldStructure&) const = default;
};

// What a partner exports of an account.
struct ImportedAccountData {
    std::string userId;
    // Empty when "userData" is absent or null.
    std::vector<SharedFieldStructure> userData;

    static ImportedAccountData fromJson(std::string_view text);
    static ImportedAccountData fromMap(const Json& json);
    std::string toString() const;
    bool operator==(const ImportedAccountData&) const = default;
};

struct ConnectorConnection {
    std::string connectionToken;
    std::string redirectionUri;
};

// The account a partner created for data of the vault, with the password this system chose.
struct CreatedConnectorAccount {
    std::string password;
    std::string userId;
};

struct ImportedConnectorAccount {
    ImportedAccountData accountData;
    std::string password;
};

} // namespace lockwren
