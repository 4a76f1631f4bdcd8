#pragma once

// Devices of one personal vault against one fake personal server, each with its own files
// directory, client, engines and counted file writes.

#include "core/api/local_persistors/atomic_file.h"
#include "core/features/perso_vault/perso_event_methods.h"
#include "core/features/perso_vault/perso_vault_auth.h"
#include "core/features/perso_vault/perso_vault_creation.h"
#include "core/features/perso_vault/perso_vault_sync.h"
#include "core/utils/base64.h"
#include "platform/runtime/fire_and_forget.h"
#include "tests/support/event_loop.h"
#include "tests/support/fake_personal_server.h"
#include "tests/support/test_device.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <atomic>
#include <functional>
#include <memory>
#include <semaphore>
#include <string>

namespace lockwren::testing {

inline const std::string kSyncVaultPassword = "Sync-Pwd-42";
inline constexpr int kSyncVaultIndex = 0;

struct SharedIdentity {
    std::string syncId;
    std::string authCode;
    std::string syncKey;
    std::string backupKey;
};

inline std::string randomKeyText()
{
    std::string bytes(32, '\0');
    randombytes_buf(bytes.data(), bytes.size());
    return base64Encode(bytes);
}

// Registers a new vault at the server.
inline SharedIdentity registerSyncVault(FakePersonalServer& server)
{
    LockWrenApi api("6.0.0", server.origin());
    SharedIdentity identity{
        .authCode = randomKeyText(), .syncKey = randomKeyText(), .backupKey = randomKeyText()};
    identity.syncId = runTask(api.getVaultSyncID(identity.authCode));
    return identity;
}

// A task started now and watched: `done` once it ended, with its failure if any.
struct Started {
    bool done = false;
    std::exception_ptr failure;
};
inline QCoro::Task<void> watchStarted(QCoro::Task<void> task, std::shared_ptr<Started> started)
{
    try {
        co_await std::move(task);
    } catch (...) {
        started->failure = std::current_exception();
    }
    started->done = true;
}
inline std::shared_ptr<Started> start(QCoro::Task<void> task)
{
    auto started = std::make_shared<Started>();
    fireAndForget(watchStarted(std::move(task), started));
    return started;
}

// `operation` started with its next request to `route` held by the server, the vault's lock started
// once the request waits, the request answered a while later. Succeeds when the lock waited for the
// request, and both then ended without failure, the vault locked.
inline ::testing::AssertionResult lockWaitsForHeldRequest(FakePersonalServer& server,
                                                          const std::string& route,
                                                          PersoVaultOrchestrator& vault,
                                                          const std::function<QCoro::Task<void>()>& operation)
{
    server.injectFault(route, FakeFault::held());
    const auto operating = start(operation());
    const bool held = processEventsUntil([&] { return server.heldCount() == 1; });
    const auto locking = start(vault.lock());
    processEventsUntil([] { return false; }, 200);
    const bool waited = !locking->done && vault.value().isUnlocked();
    server.clearFaults();
    server.releaseHeld();
    if (!processEventsUntil([&] { return operating->done && locking->done; }))
        return ::testing::AssertionFailure() << "the operation or the lock did not end";
    if (!held) return ::testing::AssertionFailure() << route << " was not requested";
    if (!waited) return ::testing::AssertionFailure() << "the lock ended while " << route << " waited";
    if (operating->failure)
        return ::testing::AssertionFailure()
               << "the operation failed: " << describeFailure(operating->failure);
    if (locking->failure)
        return ::testing::AssertionFailure() << "the lock failed: " << describeFailure(locking->failure);
    if (!vault.value().isLocked()) return ::testing::AssertionFailure() << "the vault is not locked";
    return ::testing::AssertionSuccess();
}

class SyncDevice {
public:
    SyncDevice(FakePersonalServer& server, const SharedIdentity& identity, std::int64_t deviceIndex,
               PartnerAccountDeletion partner = {})
        : device(server.origin(),
                 [this](const QString& path, QByteArrayView content) {
                     if (path.contains(QStringLiteral("DATA.txt"))) {
                         if (holdNextWrite.exchange(false)) {
                             writeHeld = true;
                             writeRelease.acquire();
                             writeHeld = false;
                         }
                         if (failWrites) throw std::runtime_error("disk full");
                         ++writes;
                     }
                     saveFileAtomically(path, content);
                 }),
          partner_(std::move(partner))
    {
        auto& vault = device.persoVault(kSyncVaultIndex);
        vault.setRawContent(newVaultContent(identity.syncId, identity.authCode, identity.syncKey,
                                            identity.backupKey, std::nullopt, deviceIndex));
        vault.setMasterPassword(kSyncVaultPassword);
        vault.rebuildFullState();
        runTask(vault.persist());
        makeEngines();
    }
    ~SyncDevice()
    {
        if (writeHeld) releaseWrite();
    }

    PersoVaultOrchestrator& vault() { return device.persoVault(kSyncVaultIndex); }
    const RawPersoVaultContent& content() { return *vault().rawContent(); }

    void syncNow() { runTask(sync->launchDeviceSynchro()); }
    // The application quit and started again: a new orchestrator unlocked from the vault file. An
    // orderly quit locks the vault first (which writes what the file lacks); a crash does not.
    void restart(bool orderly = true)
    {
        if (orderly && vault().rawContent()) lock();
        ops.reset();
        sync.reset();
        device.forgetPersoVault(kSyncVaultIndex);
        runTask(authWithPassword(vault(), kSyncVaultPassword));
        makeEngines();
    }
    void lock() { runTask(vault().lock()); }
    void unlock() { runTask(authWithPassword(vault(), kSyncVaultPassword)); }
    // The next write of the vault file waits on its worker until releaseWrite(), so that what the
    // test does on the event loop meanwhile happens during that write.
    void holdWrite() { holdNextWrite = true; }
    bool isWriteHeld() const { return writeHeld; }
    void releaseWrite() { writeRelease.release(); }

    TestDevice device;
    bool failWrites = false;
    int writes = 0;
    std::unique_ptr<PersoVaultSync> sync;
    std::unique_ptr<PersoEventMethods> ops;

private:
    void makeEngines()
    {
        sync = std::make_unique<PersoVaultSync>(vault(), device.api());
        PartnerAccountDeletion partner = partner_;
        if (!partner)
            partner = [](std::string, std::string, std::string) -> QCoro::Task<DeletionStatus> {
                co_return DeletionStatus::done;
            };
        ops = std::make_unique<PersoEventMethods>(*sync, partner);
    }
    PartnerAccountDeletion partner_;
    std::atomic<bool> holdNextWrite = false;
    std::atomic<bool> writeHeld = false;
    std::binary_semaphore writeRelease{0};
};

} // namespace lockwren::testing
