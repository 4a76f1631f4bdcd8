#pragma once

// What the items of a previous-version professional vault are shown as when the vault is opened
// read-only: element records of a current professional vault document, built in memory. Pure.

#include "core/migrations/from_v5_to_v6/perso_data_v5.h"
#include "core/migrations/from_v5_to_v6/pro_records_v5.h"
#include "core/model/connector_account_dto.h"
#include "core/model/folder_dto.h"
#include "core/model/internet_account_dto.h"
#include "core/model/secure_code_dto.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lockwren {

// The folder a category id names among `folders`; the root "0_0" for none or an unknown one.
std::string getExistingParentIdFromCategoryId(const std::optional<std::string>& categoryId,
                                              const std::vector<FolderDTO>& folders);

// Null lists give empty lists; null items are skipped. The parents are looked up in `folders`, the
// list categoriesToFolder made.
std::vector<FolderDTO> categoriesToFolder(const V5List<NCategorie>& categories);
std::vector<SecureCodeDTO> singleCodesToSecureCodes(const V5List<NSingleCode>& codes,
                                                    const std::vector<FolderDTO>& folders);
// The accounts that are not partner accounts.
std::vector<InternetAccountDTO> v5AccountsToInternetAccounts(const V5List<NAccount>& accounts,
                                                             const std::vector<FolderDTO>& folders);
// The partner accounts. One without URL cannot be shown: it is left out and its id added to
// `withoutUrl`.
std::vector<ConnectorAccountDTO> v5AccountsToConnectorAccounts(const V5List<NAccount>& accounts,
                                                               const std::vector<FolderDTO>& folders,
                                                               std::vector<std::string>& withoutUrl);

// The shared items as elements of the read-only document: an item with both a shared folder id
// and name goes into that folder ("-<folder id>", named after its first item, under the root) with
// its plain id; every other item sits at the root as "psi_<id>". Items keep their order, folders
// the order of their first item.
struct ReadOnlySharedElementsV5 {
    std::vector<FolderDTO> folders;
    std::vector<SecureCodeDTO> secureCodes;
    std::vector<InternetAccountDTO> internetAccounts;
};
ReadOnlySharedElementsV5 readOnlySharedElements(const std::vector<DecryptedSharedItemV5>& items);

} // namespace lockwren
