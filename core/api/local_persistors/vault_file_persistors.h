#pragma once

#include "core/api/local_persistors/lockwren_files.h"
#include "platform/runtime/async_mutex.h"

#include <QCoro/QCoroTask>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lockwren {

// One text file per vault index, read and written whole on a worker thread under one lock for
// every vault.
class VaultTextFilePersistor {
public:
    using FileName = std::string (*)(int vaultIndex);

    VaultTextFilePersistor(LockWrenFiles files, FileName fileName)
        : files_(std::move(files)), fileName_(fileName)
    {}

    QCoro::Task<std::optional<std::string>> read(int vaultIndex);
    // The file's first `bytes` bytes (all of it when shorter); nothing when the file is absent.
    QCoro::Task<std::optional<std::string>> readHead(int vaultIndex, std::size_t bytes);
    QCoro::Task<void> write(int vaultIndex, std::string text);

    // What tells one written state of a file from another (its size and modification time, in the
    // file system's resolution); none when the file is absent.
    struct Stamp {
        std::uintmax_t size = 0;
        std::int64_t modified = 0;
        bool operator==(const Stamp&) const = default;
    };
    QCoro::Task<std::optional<Stamp>> stamp(int vaultIndex);
    // `read`, with the stamp of the file as it read it (under the same lock).
    struct StampedText {
        std::string text;
        Stamp stamp;
    };
    QCoro::Task<std::optional<StampedText>> readStamped(int vaultIndex);
    // `write`, answering the stamp of the file as it wrote it (under the same lock).
    QCoro::Task<std::optional<Stamp>> writeStamped(int vaultIndex, std::string text);
    // Deletes the file when it exists (nothing when absent), under the same lock as the writes, so
    // that a pending write cannot bring it back.
    QCoro::Task<void> remove(int vaultIndex);

    AsyncMutex& mutex() { return mutex_; }

private:
    LockWrenFiles files_;
    FileName fileName_;
    AsyncMutex mutex_;
};

// The personal vault files "v6-vault<i>.DATA.txt".
class PersoVaultPersistor : public VaultTextFilePersistor {
public:
    explicit PersoVaultPersistor(LockWrenFiles files);
};

// The personal shared-vault files "v6-vault<i>.sharedVault<id>.txt", one lock per file name so that
// different shared vaults are read and written in parallel. The shared vault's identifier comes
// from vault data and must be a plain identifier (std::invalid_argument otherwise).
class PersoSharedVaultPersistor {
public:
    explicit PersoSharedVaultPersistor(LockWrenFiles files) : files_(std::move(files)) {}

    QCoro::Task<std::optional<std::string>> read(int vaultIndex, std::string sharedVaultId);
    QCoro::Task<void> write(int vaultIndex, std::string sharedVaultId, std::string text);
    // Deletes the file when it exists, under the file's lock, so that a pending write cannot bring
    // it back.
    QCoro::Task<void> remove(int vaultIndex, std::string sharedVaultId);
    QCoro::Task<bool> hasFile(int vaultIndex, std::string sharedVaultId);

    // The lock of one file name, created at its first use and kept for the life of the persistor.
    AsyncMutex& mutexFor(const std::string& fileName);
    // The file names whose lock exists and that start with `prefix`.
    std::vector<std::string> lockedNamesStartingWith(std::string_view prefix) const;

private:
    LockWrenFiles files_;
    std::map<std::string, std::unique_ptr<AsyncMutex>> mutexes_;
};

// The offline copies "v6-vault<i>.OFFLINE_CACHE.json" of professional vaults.
class ProVaultOfflineCachePersistor : public VaultTextFilePersistor {
public:
    explicit ProVaultOfflineCachePersistor(LockWrenFiles files);
};

// File access that the vault persistors share: the path is resolved on the event loop, the read or
// the write alone runs on a worker thread, and the result crosses back.
QCoro::Task<std::optional<std::string>> readTextOnWorker(QString path);
QCoro::Task<void> writeTextOnWorker(const LockWrenFiles& files, QString path, std::string text);

} // namespace lockwren
