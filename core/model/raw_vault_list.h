#pragma once

#include "core/model/vault_description.h"
#include "core/utils/json_value.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace lockwren {

// The vault list as the vault-list orchestrator keeps it and its persistor stores it. Immutable.
class RawVaultList {
public:
    RawVaultList(std::int64_t nextVaultIndex, std::vector<PersoVaultPublicDescription> persoVaultList,
                 std::vector<ProVaultPublicDescription> proVaultList);

    // The list written on first start: next index 1, no vault.
    static RawVaultList initial();

    // Requires "nextVaultIndex" (integer) and the two lists, every item an object read by its
    // description's reader; fails with JsonReadError otherwise.
    static RawVaultList fromJson(const Json& json);
    Json toJson() const;

    // The index that the next new vault receives.
    std::int64_t nextVaultIndex() const { return nextVaultIndex_; }
    const std::vector<PersoVaultPublicDescription>& persoVaultList() const { return persoVaultList_; }
    const std::vector<ProVaultPublicDescription>& proVaultList() const { return proVaultList_; }

    bool operator==(const RawVaultList&) const = default;
    std::size_t hash() const;
    std::string toString() const;

private:
    std::int64_t nextVaultIndex_;
    std::vector<PersoVaultPublicDescription> persoVaultList_;
    std::vector<ProVaultPublicDescription> proVaultList_;
};

std::ostream& operator<<(std::ostream& out, const RawVaultList& list);

} // namespace lockwren

template <> struct std::hash<lockwren::RawVaultList> {
    std::size_t operator()(const lockwren::RawVaultList& value) const noexcept { return value.hash(); }
};
