/*
 * Converts a shared vault's document between JSON and its lists, hands out identifiers, and
 * derives the plain summary and counters that accompany an upload. Reading follows a fixed order:
 * lists are loaded, the password history is completed, the counter is raised over the ids present,
 * and only then are duplicate ids repaired with fresh numbers. Keys this code does not write are
 * kept from the object read and put back by toJson, so a read and write cycle preserves them.
 */
#include "core/features/pro_shared_vault/raw_pro_shared_vault_content.h"

#include "core/features/pro_vault/document_json.h"
#include "core/model/record_support.h"
#include "core/model/same_id_repair.h"
#include "core/utils/unsafe_uri.h"

#include <nlohmann/json.hpp>

#include <QString>

#include <string_view>
#include <unordered_set>
#include <utility>

namespace lockwren {

namespace {

constexpr std::string_view kSharedDocumentName = "RawProSharedVaultContent";
constexpr std::string_view kSharedLastElementID = "lastElementID";
constexpr std::string_view kSharedFolders = "folderList";
constexpr std::string_view kSharedInternetAccounts = "internetAccountList";
constexpr std::string_view kSharedConnectorAccounts = "connectorAccountList";
constexpr std::string_view kSharedSecureCodes = "secureCodeList";
constexpr std::string_view kSharedPasswordHistory = "passwordHistory";
constexpr std::string_view kSharedIsOneElementVault = "isOneElementVault";

// A missing key and an explicit null both give no value, while a number or a string fails the
// reading. Since toJson writes null when there is no value, a document that lacked the key gains
// it as null on its next write.
std::optional<bool> readOneElementFlag(const record_support::Reader& read, const Json& json)
{
    const Json* value = jsonFind(json, kSharedIsOneElementVault);
    if (value == nullptr || value->is_null()) return std::nullopt;
    if (!value->is_boolean()) read.fail(kSharedIsOneElementVault, "a boolean or null");
    return value->get<bool>();
}

// An account identifier and a password, viewed in place.
using HistoryKey = std::pair<std::string_view, std::string_view>;
// The standard library has no hash for std::pair, so the set of known passwords needs this one.
struct HistoryKeyHash {
    std::size_t operator()(const HistoryKey& key) const noexcept
    {
        return hashCombine(std::hash<std::string_view>{}(key.first),
                           std::hash<std::string_view>{}(key.second));
    }
};

// Each account whose current password the history lacks gets an entry at the front; those of later
// accounts come first.
void backfillHistory(const std::vector<InternetAccountDTO>& accounts,
                     std::vector<PasswordHistoryEntry>& history)
{
    // The keys are views into the strings of `accounts` and `history`, so neither vector may
    // change while the set is still consulted. The entries are moved out of `history` only after
    // the last look-up.
    std::unordered_set<HistoryKey, HistoryKeyHash> known;
    known.reserve(history.size() + accounts.size());
    for (const PasswordHistoryEntry& entry : history)
        known.emplace(entry.elementID(), entry.password());
    std::vector<PasswordHistoryEntry> front;
    for (const InternetAccountDTO& account : accounts) {
        // The look-up also inserts, so two accounts that share both identifier and password add a
        // single entry. An account whose password appears in the history only under another
        // identifier still gets one.
        if (known.emplace(account.id(), account.password()).second)
            front.emplace_back(account.id(), account.password(), sharedVaultHistoryBackfillDate());
    }
    if (front.empty()) return;
    std::vector<PasswordHistoryEntry> filled;
    filled.reserve(front.size() + history.size());
    // Walking `front` backwards gives the order promised above: if accounts A then B lack an
    // entry, the result is B, A, then the former history in its own order.
    filled.insert(filled.end(), std::make_move_iterator(front.rbegin()),
                  std::make_move_iterator(front.rend()));
    filled.insert(filled.end(), std::make_move_iterator(history.begin()),
                  std::make_move_iterator(history.end()));
    history = std::move(filled);
}

std::string schemeAndHost(const std::string& url)
{
    return urlWithouSensitiveData(QString::fromStdString(url)).toStdString();
}

} // namespace

DateTime sharedVaultHistoryBackfillDate()
{
    return DateTime::fromCivil(2023, 7, 12);
}

RawProSharedVaultContent::RawProSharedVaultContent(std::int64_t lastElementID,
                                                   std::optional<bool> isOneElementVault, Json loadedJson)
    : lastElementID_(lastElementID), isOneElementVault_(isOneElementVault), loadedJson_(std::move(loadedJson))
{}

RawProSharedVaultContent RawProSharedVaultContent::fromJson(const Json& json)
{
    namespace dj = document_json;
    const record_support::Reader read(json, kSharedDocumentName);
    // The counter passed here is the stored one and is provisional, as it is raised below once the
    // lists are read. The seven named keys are those toJson regenerates, so their old values need
    // not be kept.
    RawProSharedVaultContent document(
        read.integer(kSharedLastElementID), readOneElementFlag(read, json),
        keptLoadedKeys(json, {kSharedLastElementID, kSharedFolders, kSharedInternetAccounts,
                              kSharedConnectorAccounts, kSharedSecureCodes, kSharedPasswordHistory,
                              kSharedIsOneElementVault}));
    Lists& lists = document.lists_;
    lists.folderList.assign(dj::readList<FolderDTO>(read, kSharedFolders));
    // Internet accounts and secure codes stay in local vectors because the repair below produces
    // the lists that are finally stored. Folders and connector accounts go straight into the
    // document.
    auto accounts = dj::readList<InternetAccountDTO>(read, kSharedInternetAccounts);
    lists.connectorAccountList.assign(dj::readList<ConnectorAccountDTO>(read, kSharedConnectorAccounts));
    const auto codes = dj::readList<SecureCodeDTO>(read, kSharedSecureCodes);
    auto history = dj::readList<PasswordHistoryEntry>(read, kSharedPasswordHistory);

    // The back-fill runs on the identifiers as read: an account that the repair moves to a new
    // identifier keeps its back-filled entry under the former one.
    backfillHistory(accounts, history);
    lists.passwordHistory.assign(std::move(history));
    // Before the repair, so that the ids it hands out are above every id held.
    document.lastElementID_ = dj::counterCoveringIds(document.lastElementID_, lists.folderList.records(),
                                                     accounts, lists.connectorAccountList.records(), codes);
    // Captures the document by reference, so each identifier given to a repaired duplicate also
    // advances the counter that is later saved. If the stored counter was 9 but an element already
    // has id 12, the repair starts from at least 13.
    const NextElementID next = [&document] { return document.nextElementID(); };
    // Codes and accounts draw from the same counter, codes first. Swapping the two lines would
    // give the repaired elements other numbers for the same input.
    lists.secureCodeList.assign(fixSameIdInSecureCodeList(codes, next));
    lists.internetAccountList.assign(fixSameIdInInternetAccountList(accounts, next));
    return document;
}

RawProSharedVaultContent RawProSharedVaultContent::empty(bool isOneElementVault)
{
    // The counter starts at 0, and the empty object means that toJson has no foreign keys to carry
    // over.
    return RawProSharedVaultContent(0, isOneElementVault, Json::object());
}

Json RawProSharedVaultContent::toJson() const
{
    namespace dj = document_json;
    // The document's own keys are built apart and then laid over the loaded object, so current
    // values replace whatever was read under the same names.
    Json generated = Json::object();
    dj::append(generated, kSharedLastElementID, lastElementID_);
    dj::append(generated, kSharedFolders, dj::writeList(lists_.folderList.records()));
    dj::append(generated, kSharedInternetAccounts, dj::writeList(lists_.internetAccountList.records()));
    dj::append(generated, kSharedConnectorAccounts, dj::writeList(lists_.connectorAccountList.records()));
    dj::append(generated, kSharedSecureCodes, dj::writeList(lists_.secureCodeList.records()));
    dj::append(generated, kSharedPasswordHistory, dj::writeList(lists_.passwordHistory.records()));
    dj::append(generated, kSharedIsOneElementVault,
               isOneElementVault_ ? Json(*isOneElementVault_) : Json(nullptr));
    return rawProVaultContentMergeMaps(loadedJson_, std::move(generated));
}

std::string RawProSharedVaultContent::nextElementID()
{
    // The member is assigned only after the next value has been computed, so an overflow exception
    // leaves it as it was. From 41 the counter goes to 42 and "42" is returned.
    lastElementID_ = document_json::nextCounter(lastElementID_);
    return std::to_string(lastElementID_);
}

SharedVaultContentDetails RawProSharedVaultContent::getContentDetailsForServerView() const
{
    // Connector accounts come first, with one address each and no login, then internet accounts
    // with their whole address list and login. This summary is not encrypted, so passwords and
    // code secrets must stay out of it, and addresses pass through schemeAndHost first.
    SharedVaultContentDetails details;
    details.accounts.reserve(lists_.connectorAccountList.size() + lists_.internetAccountList.size());
    for (const ConnectorAccountDTO& account : lists_.connectorAccountList.records())
        details.accounts.push_back(
            {account.id(), {schemeAndHost(account.url())}, account.name(), std::nullopt});
    for (const InternetAccountDTO& account : lists_.internetAccountList.records()) {
        std::vector<std::string> urls;
        urls.reserve(account.urls().size());
        for (const std::string& url : account.urls())
            urls.push_back(schemeAndHost(url));
        details.accounts.push_back({account.id(), std::move(urls), account.name(), account.login()});
    }
    details.codes.reserve(lists_.secureCodeList.size());
    for (const SecureCodeDTO& code : lists_.secureCodeList.records())
        details.codes.push_back({code.id(), code.name()});
    return details;
}

VaultStats RawProSharedVaultContent::getStats(const PasswordOccurrences& passwordOccurrences) const
{
    // The internet accounts are passed whole, whereas secure codes contribute only their number.
    return computeVaultStats(lists_.internetAccountList.records(),
                             static_cast<std::int64_t>(lists_.secureCodeList.size()), passwordOccurrences);
}

VaultStats RawProSharedVaultContent::getStats(const PasswordOccurrences& passwordOccurrences,
                                              PasswordRatingCache& cache) const
{
    // Takes the same inputs as the overload above, plus a cache owned by the caller. The cache may
    // change during the call although the document does not.
    return computeVaultStats(lists_.internetAccountList.records(),
                             static_cast<std::int64_t>(lists_.secureCodeList.size()), passwordOccurrences,
                             cache);
}

} // namespace lockwren
