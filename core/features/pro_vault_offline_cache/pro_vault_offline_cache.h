#pragma once

#include "core/api/local_persistors/vault_file_persistors.h"
#include "core/api/lockwren_pro_api/records/pro_data_records.h"
#include "platform/runtime/async_mutex.h"

#include <QCoro/QCoroTask>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lockwren {

// What the offline copy of a professional vault holds: the document ciphertext as the server has
// it with its password challenge hidden, the shared-vault records, the token and the export right.
struct RawProVaultOfflineCacheContent {
    std::string encryptedDataWithoutChallenge;
    std::vector<ProSharedVaultRemoteData> sharedVaults;
    std::string lastUpdatedAt;
    bool allowedToExport = false;

    // Compact JSON, keys in the file's order.
    std::string toJsonString() const;
    // The file form; JsonReadError (never quoting the text) for anything else.
    static RawProVaultOfflineCacheContent fromJsonString(std::string_view text);

    bool operator==(const RawProVaultOfflineCacheContent&) const = default;
};

// The ciphertext with every character of its sixth and seventh "-"-separated fields (the password
// challenge and its authentication code) replaced by "*"; same length, still opens with the master
// password. A text with fewer fields keeps the ones it has, hidden where they exist.
std::string hideChallenges(std::string_view ciphertext);

// The offline copies of the professional vaults, one file per vault index. Writes come only from
// what a server returned or accepted; every update deletes the file when offline use is not
// allowed. The partial updates of one vault's file run one at a time, so that no update's read and
// write are separated by another's. The content last written is kept in memory: a partial update
// starts from it, without reading the file back, as long as the file is still the one written.
class ProVaultOfflineCache {
public:
    explicit ProVaultOfflineCache(std::shared_ptr<ProVaultOfflineCachePersistor> persistor);

    QCoro::Task<void> updateFullOfflineCache(bool allowedOffline, bool allowedToExport,
                                             std::string lastUpdatedAt, std::string encryptedData,
                                             std::vector<ProSharedVaultRemoteData> sharedVaults,
                                             int vaultIndex);
    QCoro::Task<void> updateProVaultOfflineCache(bool allowedOffline, std::string lastUpdatedAt,
                                                 std::string encryptedData, int vaultIndex);
    QCoro::Task<void> updateProSharedVaultOfflineCache(bool allowedOffline, ProSharedVaultRemoteData record,
                                                       int vaultIndex);
    QCoro::Task<void> removeProSharedVaultOfflineCache(bool allowedOffline, std::int64_t sharedVaultId,
                                                       int vaultIndex);
    // None when there is no file; the parse failure of a damaged one.
    QCoro::Task<std::optional<RawProVaultOfflineCacheContent>> readOfflineCache(int vaultIndex);
    QCoro::Task<bool> hasOfflineCache(int vaultIndex);

private:
    QCoro::Task<void> remove(int vaultIndex);
    // Writes `content` and keeps it as the vault's known content.
    QCoro::Task<void> write(int vaultIndex, RawProVaultOfflineCacheContent content);
    // The file's content: the one kept when the file is still as written, else read from the file.
    QCoro::Task<std::optional<RawProVaultOfflineCacheContent>> currentContent(int vaultIndex);
    // The one read-modify-write of a partial update: `change` is applied to the file's content under
    // the vault's update lock; no file, nothing; offline use not allowed, the file goes.
    QCoro::Task<void> changeOfflineCache(bool allowedOffline, int vaultIndex,
                                         std::function<void(RawProVaultOfflineCacheContent&)> change);
    AsyncMutex& updateMutex(int vaultIndex);

    std::shared_ptr<ProVaultOfflineCachePersistor> persistor_;
    // One per vault index, held across an update's read and write; kept for the cache's life.
    std::map<int, std::unique_ptr<AsyncMutex>> updateMutexes_;
    struct Written {
        RawProVaultOfflineCacheContent content;
        VaultTextFilePersistor::Stamp stamp;
    };
    std::map<int, Written> written_;
};

} // namespace lockwren
