#pragma once

#include "core/utils/json_value.h"

#include <cstdint>

namespace lockwren {

// The statistics of a professional vault that its engine sends to the server as "vaultStats".
struct VaultStats {
    std::int64_t nbAccounts = 0;
    std::int64_t nbCodes = 0;
    std::int64_t nbAccountsStrong = 0;
    std::int64_t nbAccountsMedium = 0;
    std::int64_t nbAccountsWeak = 0;
    std::int64_t nbAccountsWithDuplicatedPassword = 0;
    std::int64_t nbAccountsWithNoPassword = 0;
    std::int64_t nbAccountsRed = 0;
    std::int64_t nbAccountsOrange = 0;
    std::int64_t nbAccountsGreen = 0;

    // The ten counters as JSON integers, in field order. Never fails.
    Json toMap() const;

    bool operator==(const VaultStats&) const = default;
};

} // namespace lockwren
