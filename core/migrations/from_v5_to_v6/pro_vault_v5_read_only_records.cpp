/*
 * Converts decoded previous-version items into current folder, code and account records, filling
 * absent fields with defaults so that an incomplete item is still shown. categoriesToFolder runs
 * first, and its result is what the other converters search for a parent. Accounts are split by
 * their partner flag between two converters that read the same list. Shared items take their own
 * path through readOnlySharedElements, which makes its own folders and does not consult the
 * categories.
 */
#include "core/migrations/from_v5_to_v6/pro_vault_v5_read_only_records.h"

#include "core/migrations/from_v5_to_v6/perso_conversion_v5.h"
#include "core/utils/non_empty_name.h"

#include <algorithm>
#include <map>
#include <string_view>
#include <utility>

namespace lockwren {

namespace v5_read_only {

constexpr const char* kRoot = "0_0";
constexpr const char* kUnnamedAccount = "Compte sans nom";
constexpr const char* kUnnamedCode = "Code";
constexpr const char* kUnnamedSharedFolder = "Dossier partagé";

// The view points into `text`, which must outlive it; accountName uses it only within one call.
std::optional<std::string_view> viewOf(const std::optional<std::string>& text)
{
    if (!text) return std::nullopt;
    return std::string_view(*text);
}

// An account without a value counts as not partner. v5AccountsToConnectorAccounts relies on this
// to dereference the value unchecked.
bool isPartnerAccount(const NAccount& account)
{
    return account.value && account.value->isPartnerAccount;
}

// The candidates go in order of preference: displayed name, then address, then the fixed label.
std::string accountName(const NAccountValue& value)
{
    return getNonEmptyName(viewOf(value.displayedName), viewOf(value.url), kUnnamedAccount);
}

std::vector<std::string> sharedItemUrls(const DecryptedSharedItemV5& item)
{
    // An absent or empty address gives an empty list, not a list holding an empty string.
    if (!item.url || item.url->empty()) return {};
    return {urlWithProtocol(*item.url)};
}

// The element of one shared item, under `id` in `parent`.
void addSharedElement(const DecryptedSharedItemV5& item, std::string id, const std::string& parent,
                      ReadOnlySharedElementsV5& elements)
{
    // Any type other than singleCode becomes an internet account. Absent codes, logins and
    // passwords turn into empty strings.
    if (item.type == ProSharedItemTypeV5::singleCode) {
        elements.secureCodes.emplace_back(std::move(id), parent, item.name, item.code.value_or(std::string()),
                                          item.note);
        return;
    }
    elements.internetAccounts.emplace_back(std::move(id), parent, item.name, sharedItemUrls(item),
                                           item.login.value_or(std::string()),
                                           item.password.value_or(std::string()), item.note, std::nullopt);
}

} // namespace v5_read_only

std::string getExistingParentIdFromCategoryId(const std::optional<std::string>& categoryId,
                                              const std::vector<FolderDTO>& folders)
{
    if (!categoryId) return v5_read_only::kRoot;
    const auto found = std::find_if(folders.begin(), folders.end(),
                                    [&](const FolderDTO& folder) { return folder.id() == *categoryId; });
    // Falling back to the root keeps the element visible: category "7" among folders "3" and "5"
    // gives "0_0" and not a parent that does not exist.
    return found == folders.end() ? std::string(v5_read_only::kRoot) : found->id();
}

std::vector<FolderDTO> categoriesToFolder(const V5List<NCategorie>& categories)
{
    std::vector<FolderDTO> folders;
    if (!categories) return folders;
    // The result is flat, with each folder directly under the root.
    for (const auto& category : *categories)
        if (category) folders.emplace_back(category->id, category->value, v5_read_only::kRoot, false);
    return folders;
}

std::vector<SecureCodeDTO> singleCodesToSecureCodes(const V5List<NSingleCode>& codes,
                                                    const std::vector<FolderDTO>& folders)
{
    std::vector<SecureCodeDTO> records;
    if (!codes) return records;
    for (const auto& code : *codes) {
        if (!code) continue;
        // A code without a value is kept and built from defaults: one with only the id "12" is
        // shown at the root as "Code", with an empty code. The label replaces an absent name only.
        const NSingleCodeValue value = code->value.value_or(NSingleCodeValue{});
        records.emplace_back(code->id, getExistingParentIdFromCategoryId(value.categoryId, folders),
                             value.displayedName.value_or(v5_read_only::kUnnamedCode),
                             value.code.value_or(std::string()), value.note);
    }
    return records;
}

std::vector<InternetAccountDTO> v5AccountsToInternetAccounts(const V5List<NAccount>& accounts,
                                                             const std::vector<FolderDTO>& folders)
{
    std::vector<InternetAccountDTO> records;
    if (!accounts) return records;
    for (const auto& account : *accounts) {
        // Also lets through accounts without a value, which is why the next line needs a fallback.
        if (!account || v5_read_only::isPartnerAccount(*account)) continue;
        const NAccountValue value = account->value.value_or(NAccountValue{});
        std::vector<std::string> urls;
        if (value.url && !value.url->empty()) urls.push_back(urlWithProtocol(*value.url));
        records.emplace_back(account->id, getExistingParentIdFromCategoryId(value.categoryId, folders),
                             v5_read_only::accountName(value), std::move(urls),
                             value.login.value_or(std::string()), value.password.value_or(std::string()),
                             value.note, std::nullopt);
    }
    return records;
}

std::vector<ConnectorAccountDTO> v5AccountsToConnectorAccounts(const V5List<NAccount>& accounts,
                                                               const std::vector<FolderDTO>& folders,
                                                               std::vector<std::string>& withoutUrl)
{
    std::vector<ConnectorAccountDTO> records;
    if (!accounts) return records;
    for (const auto& account : *accounts) {
        if (!account || !v5_read_only::isPartnerAccount(*account)) continue;
        // Safe to dereference: an account without a value was skipped by the partner test above.
        const NAccountValue& value = *account->value;
        if (!value.url) {
            // Ids are appended and the list is not cleared, so the caller should pass an empty one
            // to get an exact count.
            withoutUrl.push_back(account->id);
            continue;
        }
        records.emplace_back(account->id, getExistingParentIdFromCategoryId(value.categoryId, folders),
                             v5_read_only::accountName(value), urlWithProtocol(*value.url),
                             value.login.value_or(std::string()), value.password.value_or(std::string()),
                             value.note, value.data.value_or(std::vector<Json>{}));
    }
    return records;
}

ReadOnlySharedElementsV5 readOnlySharedElements(const std::vector<DecryptedSharedItemV5>& items)
{
    ReadOnlySharedElementsV5 elements;
    // The map sorts by folder id, so the order of first appearance is kept apart. Shared folder
    // ids 9, 4, 9 give folderOrder 9, 4, with two items in group 9.
    std::vector<std::int64_t> folderOrder;
    // The groups point into `items`, which is not changed during the call; the pointers do not
    // leave this function.
    std::map<std::int64_t, std::vector<const DecryptedSharedItemV5*>> groups;
    for (const auto& item : items) {
        if (item.sharedFolderId && item.sharedFolderName) {
            auto& group = groups[*item.sharedFolderId];
            // operator[] has just created the group if it was missing, so an empty one marks the
            // folder's first item. The test must come before the push_back, or no folder would be
            // recorded.
            if (group.empty()) folderOrder.push_back(*item.sharedFolderId);
            group.push_back(&item);
            continue;
        }
        std::string id = "psi_";
        id += std::to_string(item.id);
        v5_read_only::addSharedElement(item, std::move(id), v5_read_only::kRoot, elements);
    }
    for (const std::int64_t folderId : folderOrder) {
        // Each recorded folder has at least one item, so at() finds it and front() is valid.
        const auto& group = groups.at(folderId);
        std::string folder = "-";
        folder += std::to_string(folderId);
        elements.folders.emplace_back(
            folder, group.front()->sharedFolderName.value_or(v5_read_only::kUnnamedSharedFolder),
            v5_read_only::kRoot, false);
        // Runs after the loop above has added the loose items, so in the result these come before
        // those in folders, whatever their order in `items`. Item 31 of shared folder 9 gets the
        // id "31" and the parent "-9", while outside a folder it would be "psi_31" under "0_0".
        for (const DecryptedSharedItemV5* item : group)
            v5_read_only::addSharedElement(*item, std::to_string(item->id), folder, elements);
    }
    return elements;
}

} // namespace lockwren
