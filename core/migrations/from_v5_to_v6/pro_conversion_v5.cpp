/*
 * Replays a previous-version professional vault into a new document as creation events.
 * applyV5ProItems drives the run: folders come first and fill a map from old category id to new
 * folder id, then codes and accounts look up their parent in that map through v5ProParentOf. The
 * two account builders only shape an event and touch no document, so the caller chooses the id,
 * the name and the moment to apply it.
 */
#include "core/migrations/from_v5_to_v6/pro_conversion_v5.h"

#include "core/migrations/from_v5_to_v6/perso_conversion_v5.h"
#include "core/model/events/lockwren_event.h"
#include "core/utils/non_empty_name.h"

#include <exception>
#include <optional>
#include <utility>

namespace lockwren {

namespace {

// Parent of the new folders and fallback parent of items, so unfiled items sit beside the folders.
constexpr const char* kRootFolderId = "0_0";

} // namespace

std::string v5ProParentOf(const std::optional<std::string>& categoryId,
                          const std::map<std::string, std::string>& folderIds)
{
    // With folderIds {"c1": "0_4"}, category "c1" gives "0_4", while "c9" or no category gives
    // "0_0".
    if (!categoryId) return kRootFolderId;
    auto found = folderIds.find(*categoryId);
    return found == folderIds.end() ? std::string(kRootFolderId) : found->second;
}

LockWrenEvent v5ProInternetAccountEvent(std::string elId, std::string name, const NAccountValue& account,
                                        std::string parent, const DateTime& now)
{
    // Stays empty for an account without an address; otherwise it holds exactly one entry.
    std::vector<std::string> urls;
    if (account.url) urls.push_back(urlWithProtocol(*account.url));
    return InternetAccountCreationEvent({.elId = std::move(elId),
                                         .name = std::move(name),
                                         .urls = std::move(urls),
                                         .login = orEmpty(account.login),
                                         .pwd = orEmpty(account.password),
                                         .note = account.note,
                                         .totp = std::nullopt,
                                         .parentID = std::move(parent),
                                         .date = now});
}

// account.url must be set, since it is dereferenced unchecked; callers test it first. An exception
// from migrateConnectorAccountData passes straight through to them.
LockWrenEvent v5ProConnectorAccountEvent(std::string elId, std::string name, const NAccountValue& account,
                                         const PersoDataV5Json& data, std::string parent, const DateTime& now)
{
    return ConnectorAccountCreationEvent(
        {.elId = std::move(elId),
         .name = std::move(name),
         .url = urlWithProtocol(*account.url),
         .login = orEmpty(account.login),
         .pwd = orEmpty(account.password),
         .note = account.note,
         .parentID = std::move(parent),
         .date = now,
         .accountData = Json(migrateConnectorAccountData(account.data, data))});
}

ProItemsConversionV5 applyV5ProItems(const PersoDataV5Json& data, RawProVaultContent& document,
                                     const DateTime& now)
{
    ProItemsConversionV5 result;
    for (const auto& category : v5Entries(data.categories)) {
        if (!category) continue;
        std::string id = document.nextElementID();
        // The id is copied into the event here because the map entry below still needs it. If two
        // categories share an id, both folders are created and the later one receives the items.
        document.applyEvent(
            FolderCreationEvent({.elId = id, .name = category->value, .parentID = kRootFolderId}));
        result.folderIds[category->id] = std::move(id);
    }
    for (const auto& code : v5Entries(data.singleCodes)) {
        // An entry can be present and still have no value; both cases are skipped before an id is
        // taken.
        if (!code || !code->value) continue;
        const NSingleCodeValue& v = *code->value;
        const std::string parent = v5ProParentOf(v.categoryId, result.folderIds);
        document.applyEvent(SecureCodeCreationEvent({.elId = document.nextElementID(),
                                                     .name = v.displayedName.value_or("Code"),
                                                     .code = orEmpty(v.code),
                                                     .parentID = parent,
                                                     .note = v.note}));
    }
    for (const auto& account : v5Entries(data.accounts)) {
        if (!account || !account->value) continue;
        const NAccountValue& v = *account->value;
        // The id is taken first: a dropped account still uses up its number.
        const std::string id = document.nextElementID();
        const std::string parent = v5ProParentOf(v.categoryId, result.folderIds);
        const std::string name = getNonEmptyName(asView(v.displayedName), asView(v.url), "Compte");
        if (v.isPartnerAccount) {
            // Must precede the builder, which dereferences the address.
            if (!v.url) continue;
            try {
                document.applyEvent(v5ProConnectorAccountEvent(id, name, v, data, parent, now));
            } catch (const std::exception& failure) {
                // Covers both building and applying the event, so one bad partner account does not
                // stop the accounts after it.
                result.droppedPartnerAccounts.push_back(failure.what());
            }
            continue;
        }
        // Reached by internet accounts only. Passwords "a", "a", "b" give {a: 2, b: 1}; an account
        // with no password adds nothing, while a present but empty one counts under "".
        if (v.password) ++result.passwordOccurrences[*v.password];
        document.applyEvent(v5ProInternetAccountEvent(id, name, v, parent, now));
    }
    return result;
}

} // namespace lockwren
