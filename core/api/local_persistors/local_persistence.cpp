/*
 * Wires the persistors to one files object and one protector, and deletes a vault's files across
 * them. The preference persistors and the socket clients share a single settings storage, while
 * the others are built directly on the files object. Deletion gathers the locks first, then
 * removes files by prefix.
 */
#include "core/api/local_persistors/local_persistence.h"

#include "core/api/local_persistors/file_naming.h"
#include "core/api/local_persistors/secret_service_key_store.h"
#include "core/errors/error_reporter.h"
#include "core/exceptions/stack_trace.h"

#include <stdexcept>
#include <vector>

namespace lockwren {

// Members are initialised in their declaration order, so files, protector and settings must stay
// declared before the persistors built from them. The parameters files_ and protector_ are moved
// from, hence the later initialisers read the members.
LocalPersistence::LocalPersistence(LockWrenFiles files_, std::shared_ptr<SecretProtector> protector_,
                                   PersistenceReporter reporter)
    : files(std::move(files_)), protector(std::move(protector_)),
      settings(std::make_shared<SimpleStorage>(files, reporter)), hasPassword(settings), biometry(settings),
      foldingState(settings), lockDelay(settings), secureClipboard(settings), jailbreakWarning(settings),
      socketClients(settings, protector), vaultList(files, reporter), persoVaults(files),
      persoSharedVaults(files), offlineCaches(files), authenticationKeyPairs(files, protector),
      passwordBackupKeyPairs(files, protector), deviceId(files)
{}

std::unique_ptr<LocalPersistence> LocalPersistence::forThisDesktop()
{
    return std::make_unique<LocalPersistence>(LockWrenFiles(LockWrenFiles::platformDirectory()),
                                              makeSecretServiceProtector(), reportToErrorReporter());
}

QCoro::Task<void> LocalPersistence::deleteAllFilesOfVault(int vaultIndex)
{
    // Always taken in this order, and every other operation holds one lock only: no deadlock.
    std::vector<AsyncMutex::Guard> guards;
    // The guards stay in the vector until the coroutine ends, so the locks outlast the deletion,
    // even when it throws.
    guards.push_back(co_await persoVaults.mutex().lock());
    guards.push_back(co_await offlineCaches.mutex().lock());
    guards.push_back(co_await authenticationKeyPairs.mutex().lock());
    guards.push_back(co_await passwordBackupKeyPairs.mutex().lock());
    const std::string prefix = file_naming::vaultFilePrefix(vaultIndex);
    // Shared vaults lock by file name, so the number of guards varies.
    for (const auto& name : persoSharedVaults.lockedNamesStartingWith(prefix))
        guards.push_back(co_await persoSharedVaults.mutexFor(name).lock());
    co_await files.deleteAllFilesStartingWith(prefix, true);
}

PersistenceReporter reportToErrorReporter()
{
    return [](const std::string& failureText) {
        // The text is wrapped in an exception pointer without being thrown.
        reportWithoutWaiting(std::make_exception_ptr(std::runtime_error(failureText)),
                             StackTrace::capture(1));
    };
}

} // namespace lockwren
