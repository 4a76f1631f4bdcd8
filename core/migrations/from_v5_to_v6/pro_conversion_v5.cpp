#include "core/migrations/from_v5_to_v6/pro_conversion_v5.h"

#include "core/migrations/from_v5_to_v6/perso_conversion_v5.h"
#include "core/model/events/lockwren_event.h"
#include "core/utils/non_empty_name.h"

#include <exception>
#include <optional>
#include <utility>

namespace lockwren {

namespace {

constexpr const char* kRootFolderId = "0_0";

std::string parentOf(const std::optional<std::string>& categoryId,
                     const std::map<std::string, std::string>& folderIds)
{
    if (!categoryId) return kRootFolderId;
    auto found = folderIds.find(*categoryId);
    return found == folderIds.end() ? std::string(kRootFolderId) : found->second;
}

template <typename T> const std::vector<std::optional<T>>& entriesOf(const V5List<T>& list)
{
    static const std::vector<std::optional<T>> none;
    return list ? *list : none;
}

} // namespace

ProItemsConversionV5 applyV5ProItems(const PersoDataV5Json& data, RawProVaultContent& document,
                                     const DateTime& now)
{
    ProItemsConversionV5 result;
    for (const auto& category : entriesOf(data.categories)) {
        if (!category) continue;
        std::string id = document.nextElementID();
        document.applyEvent(
            FolderCreationEvent({.elId = id, .name = category->value, .parentID = kRootFolderId}));
        result.folderIds[category->id] = std::move(id);
    }
    for (const auto& code : entriesOf(data.singleCodes)) {
        if (!code || !code->value) continue;
        const NSingleCodeValue& v = *code->value;
        const std::string parent = parentOf(v.categoryId, result.folderIds);
        document.applyEvent(SecureCodeCreationEvent({.elId = document.nextElementID(),
                                                     .name = v.displayedName.value_or("Code"),
                                                     .code = orEmpty(v.code),
                                                     .parentID = parent,
                                                     .note = v.note}));
    }
    for (const auto& account : entriesOf(data.accounts)) {
        if (!account || !account->value) continue;
        const NAccountValue& v = *account->value;
        // The id is taken first: a dropped account still uses up its number.
        const std::string id = document.nextElementID();
        const std::string parent = parentOf(v.categoryId, result.folderIds);
        const std::string name = getNonEmptyName(asView(v.displayedName), asView(v.url), "Compte");
        if (v.isPartnerAccount) {
            if (!v.url) continue;
            try {
                document.applyEvent(ConnectorAccountCreationEvent(
                    {.elId = id,
                     .name = name,
                     .url = urlWithProtocol(*v.url),
                     .login = orEmpty(v.login),
                     .pwd = orEmpty(v.password),
                     .note = v.note,
                     .parentID = parent,
                     .date = now,
                     .accountData = Json(migrateConnectorAccountData(v.data, data))}));
            } catch (const std::exception& failure) {
                result.droppedPartnerAccounts.push_back(failure.what());
            }
            continue;
        }
        if (v.password) ++result.passwordOccurrences[*v.password];
        std::vector<std::string> urls;
        if (v.url) urls.push_back(urlWithProtocol(*v.url));
        document.applyEvent(InternetAccountCreationEvent({.elId = id,
                                                          .name = name,
                                                          .urls = std::move(urls),
                                                          .login = orEmpty(v.login),
                                                          .pwd = orEmpty(v.password),
                                                          .note = v.note,
                                                          .totp = std::nullopt,
                                                          .parentID = parent,
                                                          .date = now}));
    }
    return result;
}

} // namespace lockwren
