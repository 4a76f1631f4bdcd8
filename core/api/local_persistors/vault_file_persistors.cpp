/*
 * Turns vault indexes and shared vault identifiers into file names and carries out the reads,
 * writes, stamps and deletions behind them. Operations that touch content take a mutex first, then
 * resolve the path through files_, then await a closure on a worker, so the guard is held until
 * the disk work has ended. VaultTextFilePersistor has one mutex for all its files, while
 * PersoSharedVaultPersistor looks one up by file name. Stamps are taken inside the same guard as
 * the read or write they describe. hasFile alone takes no lock.
 */
#include "core/api/local_persistors/vault_file_persistors.h"

#include "core/api/local_persistors/atomic_file.h"
#include "core/api/local_persistors/file_naming.h"
#include "platform/runtime/worker.h"

#include <QFile>

#include <filesystem>
#include <system_error>

namespace lockwren {

namespace {

// The worker's closures are made by plain functions, not inside the coroutines: g++ 12 mishandles
// lambdas that capture a coroutine's parameters.
auto reading(QString path)
{
    // The closure owns its path, so it stays valid whatever happens to the caller's own string
    // while the worker runs.
    return [path = std::move(path)] { return readWholeFileText(path); };
}

auto readingHead(QString path, std::size_t bytes)
{
    return [path = std::move(path), bytes] { return readFileHead(path, bytes); };
}

auto writing(FileSaver saver, QString path, std::string text)
{
    // The byte view does not copy: it points into the text captured by the closure, which must
    // therefore stay alive until the saver returns.
    return [saver = std::move(saver), path = std::move(path), text = std::move(text)] {
        saver(path, QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
    };
}

// Uses the error_code overloads, so a failed query gives nothing instead of throwing. That covers
// an absent file and also one whose size or time cannot be read.
std::optional<VaultTextFilePersistor::Stamp> stampOf(const QString& path)
{
    const std::filesystem::path file(QFile::encodeName(path).toStdString());
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    if (error) return std::nullopt;
    // Size and time are two separate queries, so a file that vanishes between them ends here with
    // nothing rather than half a stamp.
    const auto modified = std::filesystem::last_write_time(file, error);
    if (error) return std::nullopt;
    // The count is in the file clock's own ticks and epoch: fit for comparing with another stamp,
    // not for showing as a date.
    return VaultTextFilePersistor::Stamp{size,
                                         static_cast<std::int64_t>(modified.time_since_epoch().count())};
}

} // namespace

QCoro::Task<std::optional<std::string>> readTextOnWorker(QString path)
{
    auto work = reading(std::move(path));
    co_return co_await runOnWorker(std::move(work));
}

QCoro::Task<void> writeTextOnWorker(const LockWrenFiles& files, QString path, std::string text)
{
    auto work = writing(files.saver(), std::move(path), std::move(text));
    co_await runOnWorker(std::move(work));
}

QCoro::Task<std::optional<std::string>> VaultTextFilePersistor::read(int vaultIndex)
{
    auto guard = co_await mutex_.lock();
    co_return co_await readTextOnWorker(co_await files_.getV6File(fileName_(vaultIndex)));
}

QCoro::Task<std::optional<std::string>> VaultTextFilePersistor::readHead(int vaultIndex, std::size_t bytes)
{
    auto guard = co_await mutex_.lock();
    QString path = co_await files_.getV6File(fileName_(vaultIndex));
    auto work = readingHead(std::move(path), bytes);
    auto head = co_await runOnWorker(std::move(work));
    co_return head;
}

QCoro::Task<void> VaultTextFilePersistor::write(int vaultIndex, std::string text)
{
    auto guard = co_await mutex_.lock();
    const QString path = co_await files_.getV6File(fileName_(vaultIndex));
    co_await writeTextOnWorker(files_, path, std::move(text));
}

QCoro::Task<std::optional<VaultTextFilePersistor::Stamp>> VaultTextFilePersistor::stamp(int vaultIndex)
{
    auto guard = co_await mutex_.lock();
    const QString path = co_await files_.getV6File(fileName_(vaultIndex));
    auto stamped = stampOf(path);
    co_return stamped;
}

QCoro::Task<std::optional<VaultTextFilePersistor::StampedText>>
VaultTextFilePersistor::readStamped(int vaultIndex)
{
    auto guard = co_await mutex_.lock();
    const QString path = co_await files_.getV6File(fileName_(vaultIndex));
    // The stamp is taken before the text. If something outside this lock rewrites the file in
    // between, the new text carries the old stamp, so a later comparison sees a difference and the
    // change is not hidden.
    const auto stamped = stampOf(path);
    auto reading = readTextOnWorker(path);
    auto text = co_await std::move(reading);
    std::optional<StampedText> read;
    // Both parts are needed: a file that could be read but not stamped gives nothing, just like an
    // absent one.
    if (text && stamped) read = StampedText{std::move(*text), *stamped};
    co_return read;
}

QCoro::Task<std::optional<VaultTextFilePersistor::Stamp>>
VaultTextFilePersistor::writeStamped(int vaultIndex, std::string text)
{
    auto guard = co_await mutex_.lock();
    const QString path = co_await files_.getV6File(fileName_(vaultIndex));
    co_await writeTextOnWorker(files_, path, std::move(text));
    // Taken after the save, since the save itself changes size and time. An empty answer here
    // means that the stamp failed, not the write, which would have thrown.
    auto stamped = stampOf(path);
    co_return stamped;
}

QCoro::Task<void> VaultTextFilePersistor::remove(int vaultIndex)
{
    auto guard = co_await mutex_.lock();
    removeFileIfExists(co_await files_.getV6File(fileName_(vaultIndex)));
}

PersoVaultPersistor::PersoVaultPersistor(LockWrenFiles files)
    : VaultTextFilePersistor(std::move(files), &file_naming::persoVaultFileName)
{}

ProVaultOfflineCachePersistor::ProVaultOfflineCachePersistor(LockWrenFiles files)
    : VaultTextFilePersistor(std::move(files), &file_naming::offlineCacheFileName)
{}

// operator[] inserts a null pointer for a new name, which is then filled. The mutex lives on the
// heap, so the returned reference stays valid while other names are added.
AsyncMutex& PersoSharedVaultPersistor::mutexFor(const std::string& fileName)
{
    auto& mutex = mutexes_[fileName];
    if (!mutex) mutex = std::make_unique<AsyncMutex>();
    return *mutex;
}

// The map is sorted, so matching names are neighbours and the walk stops at the first mismatch.
// With prefix "v6-vault1." it starts at vault 1's files and stops before "v6-vault10.", as the dot
// is part of the comparison. An empty prefix gives every name.
std::vector<std::string> PersoSharedVaultPersistor::lockedNamesStartingWith(std::string_view prefix) const
{
    std::vector<std::string> names;
    for (auto it = mutexes_.lower_bound(std::string(prefix));
         it != mutexes_.end() && it->first.starts_with(prefix); ++it)
        names.push_back(it->first);
    return names;
}

QCoro::Task<std::optional<std::string>> PersoSharedVaultPersistor::read(int vaultIndex,
                                                                        std::string sharedVaultId)
{
    // The same computed name selects both the lock and the file, so two calls for one shared vault
    // always meet at the same mutex.
    const auto name = file_naming::persoSharedVaultFileName(vaultIndex, sharedVaultId);
    auto guard = co_await mutexFor(name).lock();
    co_return co_await readTextOnWorker(co_await files_.getV6File(name));
}

QCoro::Task<void> PersoSharedVaultPersistor::write(int vaultIndex, std::string sharedVaultId,
                                                   std::string text)
{
    const auto name = file_naming::persoSharedVaultFileName(vaultIndex, sharedVaultId);
    auto guard = co_await mutexFor(name).lock();
    const QString path = co_await files_.getV6File(name);
    co_await writeTextOnWorker(files_, path, std::move(text));
}

QCoro::Task<void> PersoSharedVaultPersistor::remove(int vaultIndex, std::string sharedVaultId)
{
    const auto name = file_naming::persoSharedVaultFileName(vaultIndex, sharedVaultId);
    auto guard = co_await mutexFor(name).lock();
    removeFileIfExists(co_await files_.getV6File(name));
}

QCoro::Task<bool> PersoSharedVaultPersistor::hasFile(int vaultIndex, std::string sharedVaultId)
{
    // Without the lock the answer is a snapshot that a running write or removal may change at
    // once. It also creates no mutex, so lockedNamesStartingWith does not see names that were only
    // asked about here.
    const auto name = file_naming::persoSharedVaultFileName(vaultIndex, sharedVaultId);
    co_return isPlainFile(co_await files_.getV6File(name));
}

} // namespace lockwren
