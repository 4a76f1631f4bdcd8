#pragma once

// What importing parsed CSV rows into a vault queues: the folders the rows' paths need, then one
// creation per row. Pure: the vault's folders and its id counter are passed in.

#include "core/features/exports/csv_parse_result.h"
#include "core/model/credential_element_state.h"
#include "core/model/events/lockwren_event.h"
#include "core/utils/date_time.h"

#include <functional>
#include <span>
#include <string>
#include <vector>

namespace lockwren {

// How rows without a name are named.
enum class CSVImportNaming {
    // Personal vaults: an account is named after the host of its first address, or
    // "Compte Internet <n>" without one, a code "Code <n>", n being the row's position from 1
    // (rows equal in every field share the position of the first of them).
    fallbackNames,
    // Professional vaults: every name is taken as read, even empty.
    namesAsRead,
};

// The events that import `rows` (in file order) into a vault whose folders are `folders`:
//   1. a "createFolder" for each folder a row's path needs and the vault lacks, walking the path's
//      names (split at every "/") from the root "0_0", in the order the rows first name them. A
//      folder is reused when one of that name already stands under the same parent: the last such
//      folder of `folders` whose id holds no "/" (a shared vault's folder never), or one created
//      earlier by the same import;
//   2. then one "createInternetAccount" or "createSecureCode" per row, in row order, under the
//      row's folder ("0_0" for an empty path), with "urls" the url split at every "," (an empty url
//      gives one empty address), an empty note as none, no totp, and `date` for the accounts.
// Every "elId" comes from `nextElementID`, called in event order.
std::vector<LockWrenEvent> planCSVImport(std::span<const CSVParseResult> rows,
                                         std::span<const FolderState> folders,
                                         const std::function<std::string()>& nextElementID,
                                         CSVImportNaming naming, const DateTime& date);

} // namespace lockwren
