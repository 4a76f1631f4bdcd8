/*
 * Keeps an offline copy of each vault in a file and updates it whole or in part. Each update first
 * takes the vault's mutex, then deletes the file if offline use is not allowed. A full update
 * writes new content, while a partial one goes from currentContent through its change function to
 * write. The write step remembers the content with the file's stamp, and currentContent uses that
 * memory only while the stamp still matches. Ciphertext passes through hideChallenges before it is
 * stored.
 */
#include "core/features/pro_vault_offline_cache/pro_vault_offline_cache.h"

#include "core/utils/json_parse.h"
#include "core/utils/json_value.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace lockwren {

namespace {

constexpr std::size_t kChallengeField = 5;     // sixth field, from zero
constexpr std::size_t kChallengeCodeField = 6; // seventh

} // namespace

std::string RawProVaultOfflineCacheContent::toJsonString() const
{
    Json records = Json::array();
    for (const ProSharedVaultRemoteData& record : sharedVaults)
        records.push_back(record.toJson());
    Json json = Json::object();
    json["encryptedDataWithoutChallenge"] = encryptedDataWithoutChallenge;
    json["sharedVaults"] = std::move(records);
    json["lastUpdatedAt"] = lastUpdatedAt;
    json["allowedToExport"] = allowedToExport;
    return json.dump();
}

RawProVaultOfflineCacheContent RawProVaultOfflineCacheContent::fromJsonString(std::string_view text)
{
    // The file holds records received from a server: read with the cap those were read with.
    const Json json = parseJson(text, kMaxJsonDepth);
    if (!json.is_object()) throw JsonReadError("the offline cache must be a JSON object");
    RawProVaultOfflineCacheContent content;
    content.encryptedDataWithoutChallenge = readJsonText(json, "encryptedDataWithoutChallenge");
    // A missing key and a value that is not a list are refused alike; an empty list is accepted
    // and gives no records.
    const Json* records = jsonFind(json, "sharedVaults");
    if (!records || !records->is_array()) throw JsonReadError("\"sharedVaults\" must be a list");
    content.sharedVaults.reserve(records->size());
    for (const Json& record : *records)
        content.sharedVaults.push_back(ProSharedVaultRemoteData::fromJson(record));
    content.lastUpdatedAt = readJsonText(json, "lastUpdatedAt");
    content.allowedToExport = readJsonBool(json, "allowedToExport");
    return content;
}

std::string hideChallenges(std::string_view ciphertext)
{
    std::string hidden(ciphertext);
    std::size_t field = 0;
    for (char& c : hidden) {
        // Hyphens are kept, so the fields can still be counted: "a-b-c-d-e-fg-h-i" becomes
        // "a-b-c-d-e-**-*-i". A second pass changes nothing.
        if (c == '-') {
            ++field;
            continue;
        }
        if (field == kChallengeField || field == kChallengeCodeField) c = '*';
    }
    return hidden;
}

ProVaultOfflineCache::ProVaultOfflineCache(std::shared_ptr<ProVaultOfflineCachePersistor> persistor)
    : persistor_(std::move(persistor))
{}

// Created at first use and never erased, since a coroutine waiting for the lock still refers to
// the mutex while it is suspended.
AsyncMutex& ProVaultOfflineCache::updateMutex(int vaultIndex)
{
    auto& mutex = updateMutexes_[vaultIndex];
    if (!mutex) mutex = std::make_unique<AsyncMutex>();
    return *mutex;
}

QCoro::Task<void> ProVaultOfflineCache::remove(int vaultIndex)
{
    // Forgotten before the deletion is awaited, so a deletion that fails leaves no content in
    // memory for an update to start from.
    written_.erase(vaultIndex);
    auto removing = persistor_->remove(vaultIndex);
    co_await std::move(removing);
}

QCoro::Task<void> ProVaultOfflineCache::write(int vaultIndex, RawProVaultOfflineCacheContent content)
{
    // Whatever happens to this write, the content kept before it no longer tells the file's.
    written_.erase(vaultIndex);
    std::string text = content.toJsonString();
    auto writing = persistor_->writeStamped(vaultIndex, std::move(text));
    const auto stamp = co_await std::move(writing);
    // Kept only once the file is written and stamped. Without a stamp nothing is kept, and the
    // next partial update reads the file.
    if (stamp) written_.insert_or_assign(vaultIndex, Written{std::move(content), *stamp});
}

QCoro::Task<std::optional<RawProVaultOfflineCacheContent>>
ProVaultOfflineCache::currentContent(int vaultIndex)
{
    const auto kept = written_.find(vaultIndex);
    if (kept != written_.end()) {
        // Copied now: the entry may be replaced or erased while the stamp is awaited, so neither
        // the iterator nor a reference into the entry can be relied on after that.
        const VaultTextFilePersistor::Stamp expected = kept->second.stamp;
        auto stamping = persistor_->stamp(vaultIndex);
        const auto stamp = co_await std::move(stamping);
        // Taken out: the update writes its own content after it.
        const auto still = written_.find(vaultIndex);
        if (still != written_.end()) {
            std::optional<RawProVaultOfflineCacheContent> content = std::move(still->second.content);
            // Three things must hold: the file has a stamp, it equals the one noted before the
            // await, and the entry was not replaced meanwhile. Computed before the erase, which
            // invalidates the iterator.
            const bool unchanged = stamp && *stamp == expected && still->second.stamp == expected;
            written_.erase(still);
            if (unchanged) co_return content;
        }
    }
    auto reading = readOfflineCache(vaultIndex);
    auto content = co_await std::move(reading);
    co_return content;
}

// Reads the file itself and uses neither the lock nor the kept content. A parse failure passes
// through currentContent to a partial update, which then writes nothing and leaves the file as it
// was.
QCoro::Task<std::optional<RawProVaultOfflineCacheContent>>
ProVaultOfflineCache::readOfflineCache(int vaultIndex)
{
    auto reading = persistor_->read(vaultIndex);
    const auto text = co_await std::move(reading);
    if (!text) co_return std::nullopt;
    std::optional<RawProVaultOfflineCacheContent> content =
        RawProVaultOfflineCacheContent::fromJsonString(*text);
    co_return content;
}

QCoro::Task<bool> ProVaultOfflineCache::hasOfflineCache(int vaultIndex)
{
    auto reading = persistor_->read(vaultIndex);
    const auto text = co_await std::move(reading);
    // The text is not parsed, so a damaged file also counts as present.
    co_return text.has_value();
}

QCoro::Task<void> ProVaultOfflineCache::updateFullOfflineCache(
    bool allowedOffline, bool allowedToExport, std::string lastUpdatedAt, std::string encryptedData,
    std::vector<ProSharedVaultRemoteData> sharedVaults, int vaultIndex)
{
    // Held until the coroutine ends, so the deletion below cannot fall between another update's
    // read and its write either.
    auto guard = co_await updateMutex(vaultIndex).lock();
    if (!allowedOffline) {
        co_await remove(vaultIndex);
        co_return;
    }
    RawProVaultOfflineCacheContent content{hideChallenges(encryptedData), std::move(sharedVaults),
                                           std::move(lastUpdatedAt), allowedToExport};
    auto writing = write(vaultIndex, std::move(content));
    co_await std::move(writing);
}

QCoro::Task<void>
ProVaultOfflineCache::changeOfflineCache(bool allowedOffline, int vaultIndex,
                                         std::function<void(RawProVaultOfflineCacheContent&)> change)
{
    auto guard = co_await updateMutex(vaultIndex).lock();
    if (!allowedOffline) {
        co_await remove(vaultIndex);
        co_return;
    }
    auto reading = currentContent(vaultIndex);
    auto content = co_await std::move(reading);
    // A partial update never creates the file; only updateFullOfflineCache does, as it alone is
    // given every field.
    if (!content) co_return;
    change(*content);
    auto writing = write(vaultIndex, std::move(*content));
    co_await std::move(writing);
}

QCoro::Task<void> ProVaultOfflineCache::updateProVaultOfflineCache(bool allowedOffline,
                                                                   std::string lastUpdatedAt,
                                                                   std::string encryptedData, int vaultIndex)
{
    auto change = [lastUpdatedAt = std::move(lastUpdatedAt),
                   encryptedData = std::move(encryptedData)](RawProVaultOfflineCacheContent& content) {
        // The records and the export right stay as the file had them.
        content.encryptedDataWithoutChallenge = hideChallenges(encryptedData);
        content.lastUpdatedAt = lastUpdatedAt;
    };
    auto changing = changeOfflineCache(allowedOffline, vaultIndex, std::move(change));
    co_await std::move(changing);
}

QCoro::Task<void> ProVaultOfflineCache::updateProSharedVaultOfflineCache(bool allowedOffline,
                                                                         ProSharedVaultRemoteData record,
                                                                         int vaultIndex)
{
    auto change = [record = std::move(record)](RawProVaultOfflineCacheContent& content) {
        auto& records = content.sharedVaults;
        const auto same = std::find_if(records.begin(), records.end(),
                                       [&](const ProSharedVaultRemoteData& r) { return r.id == record.id; });
        // With ids 3 and 7 kept, a record 7 replaces the old one in its place and a record 9 goes
        // to the end, so an id already there is not added twice.
        if (same == records.end())
            records.push_back(record);
        else
            *same = record;
    };
    auto changing = changeOfflineCache(allowedOffline, vaultIndex, std::move(change));
    co_await std::move(changing);
}

QCoro::Task<void> ProVaultOfflineCache::removeProSharedVaultOfflineCache(bool allowedOffline,
                                                                         std::int64_t sharedVaultId,
                                                                         int vaultIndex)
{
    auto change = [sharedVaultId](RawProVaultOfflineCacheContent& content) {
        // An id that is not there removes nothing, yet the file is still rewritten.
        std::erase_if(content.sharedVaults,
                      [&](const ProSharedVaultRemoteData& r) { return r.id == sharedVaultId; });
    };
    auto changing = changeOfflineCache(allowedOffline, vaultIndex, std::move(change));
    co_await std::move(changing);
}

} // namespace lockwren
