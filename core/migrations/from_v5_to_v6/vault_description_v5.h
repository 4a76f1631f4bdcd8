#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace lockwren {

// An entry of the previous major version's vault list, with how far the migration got. A flag
// absent from that version's file reads as false.
struct PersoVaultPublicDescriptionV5 {
    std::int64_t id = 0;
    std::string name;
    bool hasBeenMigrated = false;
    bool hasBeenReMigrated = false;
    bool hasBeenReReMigrated = false;

    bool operator==(const PersoVaultPublicDescriptionV5&) const = default;
};

// A professional entry: what that version's file holds of it is kept so that a rewrite of the file
// loses nothing the professional migration reads. `oidcConfigJson` is the compact JSON text of the
// object as it was read, empty for null.
struct ProVaultPublicDescriptionV5 {
    std::int64_t id = 0;
    std::string deviceId;
    std::string email;
    std::string displayName;
    bool isSetupV2 = false;
    std::string serverUrl;
    std::string deviceName;
    std::string osVersion;
    std::string appVersion;
    std::string oidcConfigJson;
    bool hasBeenMigrated = false;
    bool hasBeenReMigrated = false;
    bool hasBeenReReMigrated = false;

    bool operator==(const ProVaultPublicDescriptionV5&) const = default;
};

using VaultDescriptionV5 = std::variant<PersoVaultPublicDescriptionV5, ProVaultPublicDescriptionV5>;

// Whether the migration still has something to do for the entry: one never migrated, or a personal
// one that was not both re-migrated and re-re-migrated.
inline bool isMigratable(const VaultDescriptionV5& entry)
{
    if (const auto* perso = std::get_if<PersoVaultPublicDescriptionV5>(&entry))
        return !perso->hasBeenMigrated || !(perso->hasBeenReMigrated && perso->hasBeenReReMigrated);
    return !std::get<ProVaultPublicDescriptionV5>(entry).hasBeenMigrated;
}

} // namespace lockwren
