/*
 * Turns the statistics into a JSON object whose keys repeat the field names, with zero counters
 * written out too.
 */
#include "core/model/vault_stats.h"

#include <nlohmann/json.hpp>

namespace lockwren {

Json VaultStats::toMap() const
{
    Json json = Json::object();
    // Keys are tied to fields by hand: a new counter stays out of the object until it gets a line
    // here.
    json["nbAccounts"] = nbAccounts;
    json["nbCodes"] = nbCodes;
    json["nbAccountsStrong"] = nbAccountsStrong;
    json["nbAccountsMedium"] = nbAccountsMedium;
    json["nbAccountsWeak"] = nbAccountsWeak;
    json["nbAccountsWithDuplicatedPassword"] = nbAccountsWithDuplicatedPassword;
    json["nbAccountsWithNoPassword"] = nbAccountsWithNoPassword;
    json["nbAccountsRed"] = nbAccountsRed;
    json["nbAccountsOrange"] = nbAccountsOrange;
    json["nbAccountsGreen"] = nbAccountsGreen;
    return json;
}

} // namespace lockwren
