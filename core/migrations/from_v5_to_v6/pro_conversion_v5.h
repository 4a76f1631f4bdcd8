#pragma once

// What the folders, secure codes and accounts of a previous-version professional vault become in
// the new professional vault document. Pure.

#include "core/features/pro_vault/raw_pro_vault_content.h"
#include "core/features/pro_vault/vault_stats_computation.h"
#include "core/migrations/from_v5_to_v6/perso_data_v5.h"
#include "core/model/events/lockwren_event.h"
#include "core/utils/date_time.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace lockwren {

// What the conversion leaves for the steps after it (shared items, statistics, log).
struct ProItemsConversionV5 {
    // Previous-version category id -> the new folder's id.
    std::map<std::string, std::string> folderIds;
    // Password -> the number of converted internet accounts that use it.
    PasswordOccurrences passwordOccurrences;
    // One line per partner account that was dropped because its data could not be converted.
    std::vector<std::string> droppedPartnerAccounts;
};

// The entries of a previous-version list; none for a null list.
template <typename T> const std::vector<std::optional<T>>& v5Entries(const V5List<T>& list)
{
    static const std::vector<std::optional<T>> none;
    return list ? *list : none;
}

// The folder a previous category id maps to in `folderIds`: the root "0_0" for none or an unknown one.
std::string v5ProParentOf(const std::optional<std::string>& categoryId,
                          const std::map<std::string, std::string>& folderIds);

// The internet account a previous account (not a partner one) becomes, under `name`.
LockWrenEvent v5ProInternetAccountEvent(std::string elId, std::string name, const NAccountValue& account,
                                        std::string parent, const DateTime& now);

// The connector account a previous partner account with an address becomes, under `name`; fails
// when its data cannot be converted.
LockWrenEvent v5ProConnectorAccountEvent(std::string elId, std::string name, const NAccountValue& account,
                                         const PersoDataV5Json& data, std::string parent,
                                         const DateTime& now);

// Applies to `document`, in this order, one creation per category, per secure code and per
// account (null entries skipped), each taking the document's next element id, so that the
// document's counter ends on the last id given. A code or account of an unknown category lands in
// the root. A partner account without URL is dropped after taking its id; one whose data cannot be
// converted is dropped and noted.
ProItemsConversionV5 applyV5ProItems(const PersoDataV5Json& data, RawProVaultContent& document,
                                     const DateTime& now);

} // namespace lockwren
