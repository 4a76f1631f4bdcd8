#pragma once

// The previous version's shared items and shared folders, turned into shared vaults of the current
// version on the same server.

#include "core/features/pro_vault/vault_stats_computation.h"
#include "core/migrations/from_v5_to_v6/pro_records_v5.h"
#include "core/utils/json_value.h"

#include <QCoro/QCoroTask>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace lockwren {

class ProVaultApiV5;
class RawProSharedVaultContent;

// The items that can be read with the previous sharing key, in input order; with `onlyManaged`
// only those the user manages. An item that cannot be read is skipped (reported when its key does
// not open); nothing fails as a whole.
QCoro::Task<std::vector<DecryptedSharedItemV5>>
decryptSharedItemsV5(std::vector<EncryptedProSharedItemV5> items,
                     std::optional<std::string> v5SharingPrivateKey, bool onlyManaged);

// The items not yet migrated: single ones (no folder id or no folder name) alone, the others
// grouped by folder id, groups in the order of their first item. Pure.
struct SharedItemGroupsV5 {
    std::vector<DecryptedSharedItemV5> singles;
    std::vector<std::vector<DecryptedSharedItemV5>> folders;
};
SharedItemGroupsV5 groupNonMigratedSharedItems(const std::vector<DecryptedSharedItemV5>& items);

// The user's own category of each single shared item ("proSharedItemsPrivateData" of the
// previous document): item id -> category id, first entry wins. Unreadable entries are skipped.
std::map<std::int64_t, std::string> sharedItemCategoriesV5(const Json& document);

// The previous document's RSA sharing private key, when it holds a readable one.
std::optional<std::string> v5SharingPrivateKeyOf(const Json& document);

// Whether a shared item has a twin among the items of `existing` (the documents of the vault's
// shared vaults): an account one of the same name, login, password and first address (both
// without address counts as agreeing), a code one of the same name and code. Pure.
bool hasExistingMatchingSharedItem(const DecryptedSharedItemV5& item,
                                   const std::vector<const RawProSharedVaultContent*>& existing);

// What a remigration turns into shared vaults again: every item but the migrated ones with a twin
// in `existing`, named with the prefix "[Remigration] " and taken as not migrated, in input order.
// An item not migrated yet goes again even with a twin. Pure.
std::vector<DecryptedSharedItemV5>
sharedItemsToRemigrate(std::vector<DecryptedSharedItemV5> items,
                       const std::vector<const RawProSharedVaultContent*>& existing);

// Adds a line to the error reporter's log, when one is registered.
QCoro::Task<void> addMigrationLog(std::string line);

// Whether a recipient's sharing key is of the current version (the text of 32 bytes in base64).
bool isCurrentSharingPublicKey(const std::string& sharingPublicKey);

// What one migration hands to the shared-item step and gets back from it.
struct SharedItemsMigrationV5 {
    std::string userEmail;
    std::optional<std::string> v5SharingPrivateKey;
    std::string newSharingPublicKey;
    // Previous category id -> new folder id (read).
    std::map<std::string, std::string> folderIds;
    // Item id -> the user's category id (read).
    std::map<std::int64_t, std::string> itemCategories;
    // Increased by every migrated shared account's password.
    PasswordOccurrences passwordOccurrences;
    // New shared vault id -> the new folder it belongs in (filled).
    std::map<std::int64_t, std::string> placements;
    // Keeps the whole placement table beyond this run, called before the item of a vault just
    // placed is marked migrated: a later run skips that item and would leave its vault at the root
    // otherwise. Empty: the table lives in memory only.
    std::function<QCoro::Task<void>(std::map<std::int64_t, std::string>)> keepPlacements;
};

// Makes one shared vault per single item and per shared folder, shares its key with the item's
// or folder's other recipients, and marks the item (or every item of the folder) migrated on the
// server as soon as that is done, so that a run stopped later (an upload refused) and started
// again does not make the same shared vault twice. Then re-encrypts for the new sharing key the
// shared vault keys still encrypted with the previous one. Any server failure stops the run and
// is passed on. Answers the ids of the items migrated.
QCoro::Task<std::vector<std::int64_t>>
transformNonMigratedSharedItemsToSharedVaults(std::vector<DecryptedSharedItemV5> items, ProVaultApiV5* api,
                                              SharedItemsMigrationV5* migration);

} // namespace lockwren
