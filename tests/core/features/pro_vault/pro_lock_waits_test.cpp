#include "core/cryptography/lockwren_cryptography.h"
#include "core/exceptions/core_exceptions.h"
#include "core/features/pro_vault/pro_shared_vault_methods.h"
#include "core/features/pro_vault_offline_cache/pro_vault_offline_cache.h"
#include "core/features/vault_list/pro_vault_factory.h"
#include "core/features/vault_list/vault_list_orchestrator.h"
#include "core/sync/sync_state.h"
#include "platform/runtime/fire_and_forget.h"
#include "tests/core/features/pro_vault/pro_vault_fixture.h"

namespace lockwren::provaulttest {
namespace {

using ::testing::ElementsAre;

// What a test holds at the server while the vault is locked.
enum class HeldProWork { upload, fullSynchro, unlockLoad };

struct ProLockWaitRun {
    bool done = false;
    std::exception_ptr failure;
};

QCoro::Task<void> proLockWaitWork(std::shared_ptr<ProVaultOrchestrator> vault, HeldProWork work)
{
    switch (work) {
    case HeldProWork::upload:
        co_await vault->launchProVaultSynchro();
        break;
    case HeldProWork::fullSynchro:
        co_await vault->launchFullSynchro();
        break;
    case HeldProWork::unlockLoad: {
        auto load = vault->initVaultData(true);
        const LoadFailures failures = co_await std::move(load);
        if (!failures.empty()) throw std::runtime_error("the load left shared vaults out");
        break;
    }
    }
}

QCoro::Task<void> proResetPasswordChoice(std::shared_ptr<ProVaultOrchestrator> vault, std::string password)
{
    const LoadFailures failures = co_await vault->updateMasterPasswordFromLockedVault(std::move(password));
    if (!failures.empty()) throw std::runtime_error("the change left something out");
}

QCoro::Task<void> proCreateSharedVault(std::shared_ptr<ProVaultOrchestrator> vault)
{
    auto creating = vault->sharing().createSharedFolder(std::string("Team"));
    co_await std::move(creating);
}

template <typename T>
QCoro::Task<void> proLockWaitWatch(QCoro::Task<T> task, std::shared_ptr<ProLockWaitRun> run)
{
    try {
        co_await std::move(task);
    } catch (...) {
        run->failure = std::current_exception();
    }
    run->done = true;
}

template <typename T> std::shared_ptr<ProLockWaitRun> proLockWaitStart(QCoro::Task<T> task)
{
    auto run = std::make_shared<ProLockWaitRun>();
    fireAndForget(proLockWaitWatch(std::move(task), run));
    return run;
}

class ProLockWaitTest : public ProVaultOrchestratorTest {
protected:
    // Holds `work` at the server, locks, and checks that the lock ends only after the work ended and
    // took over what the server answered.
    void expectLockWaitsFor(HeldProWork work)
    {
        createVault();
        orchestrator_->addObserver(
            [this](const ProVaultState& state) { publishedLocked_.push_back(state.isLocked()); });
        const bool load = work == HeldProWork::unlockLoad;
        if (!load) {
            unlockOnline();
            orchestrator_->appendPendingEvent(code(orchestrator_->document()->nextElementID(), "Held"));
        }
        const auto request = server_.holdNext(load ? "get-vault-data" : "update-vault-data");
        auto working = proLockWaitStart(proLockWaitWork(orchestrator_, work));
        ASSERT_TRUE(testing::processEventsUntil([&] { return request->arrived(); }));

        auto locking = proLockWaitStart(orchestrator_->lock());
        testing::processEventsUntil([] { return false; }, 200);
        EXPECT_FALSE(locking->done);
        EXPECT_FALSE(working->done);
        // Nothing new starts once the lock has begun.
        const auto uploads = count("update-vault-data");
        EXPECT_THROW(runTask(orchestrator_->initVaultData(true)), VaultLockedException);
        if (!load) {
            EXPECT_THROW(runTask(orchestrator_->launchProVaultSynchro()), VaultLockedException);
        }
        runTask(orchestrator_->launchFullSynchro());
        EXPECT_EQ(count("update-vault-data"), uploads);

        request->release();
        ASSERT_TRUE(testing::processEventsUntil([&] { return working->done && locking->done; }));
        EXPECT_FALSE(working->failure);
        EXPECT_FALSE(locking->failure);
        EXPECT_TRUE(orchestrator_->value().isLocked());
        EXPECT_EQ(orchestrator_->document(), nullptr);
        ASSERT_GE(publishedLocked_.size(), 2u);
        EXPECT_TRUE(publishedLocked_.back());
        if (load) {
            // The load ended with the vault published unlocked; only then did the lock take it.
            EXPECT_FALSE(publishedLocked_[publishedLocked_.size() - 2]);
            return;
        }
        // The upload's answer was taken over: nothing pending, and the offline copy holds the
        // server's token.
        EXPECT_TRUE(orchestrator_->pendingEvents().empty());
        EXPECT_THAT(codes(serverDocument().secureCodeList()), ElementsAre("1:Held"));
        const auto cached = runTask(cache_->readOfflineCache(1));
        ASSERT_TRUE(cached);
        EXPECT_EQ(cached->lastUpdatedAt, runTask(other().getVaultData()).lastUpdatedAt);
    }

    // `lock` started while `request` holds `working` at the server: still under way 200 ms later,
    // it ends, with the vault locked, only once the request is released and the work has ended.
    void expectLockWaitsForTheHeld(QCoro::Task<void> lock, testing::HeldRequest& request,
                                   const ProLockWaitRun& working)
    {
        auto locking = proLockWaitStart(std::move(lock));
        testing::processEventsUntil([] { return false; }, 200);
        EXPECT_FALSE(locking->done);
        EXPECT_FALSE(orchestrator_->value().isLocked());

        request.release();
        ASSERT_TRUE(testing::processEventsUntil([&] { return working.done && locking->done; }));
        EXPECT_FALSE(working.failure);
        EXPECT_FALSE(locking->failure);
        EXPECT_TRUE(orchestrator_->value().isLocked());
    }

    static SecureCodeCreationEvent code(std::string id, std::string name)
    {
        return SecureCodeCreationEvent({std::move(id), std::move(name), "0000", "0_0", std::nullopt});
    }

    std::vector<bool> publishedLocked_;
};

TEST_F(ProLockWaitTest, ALockWaitsForAnUploadAlreadySentAndTakesOverItsAnswer)
{
    expectLockWaitsFor(HeldProWork::upload);
}

TEST_F(ProLockWaitTest, ALockWaitsForAFullSynchronisation)
{
    expectLockWaitsFor(HeldProWork::fullSynchro);
    EXPECT_TRUE(synchronizationState().value().isSuccess());
}

TEST_F(ProLockWaitTest, ALockDuringTheUnlockLoadLeavesTheVaultLockedAfterIt)
{
    expectLockWaitsFor(HeldProWork::unlockLoad);
}

// A lock during a master-password change waits for the whole change (the document under the new
// password, then its backups), so the backups never stay sealed under the old one.
TEST_F(ProLockWaitTest, ALockWaitsForAPasswordChangeUnderWay)
{
    createVault();
    unlockOnline();
    const auto request = server_.holdNext("update-vault-data");
    auto working = proLockWaitStart(
        orchestrator_->updateMasterPassword("another long passphrase", GuardedFailure::alsoRaised));
    ASSERT_TRUE(testing::processEventsUntil([&] { return request->arrived(); }));

    expectLockWaitsForTheHeld(orchestrator_->lock(), *request, *working);
}

// A change whose document was read before an upload that ended while it was encrypting never sends
// that older document over the upload.
TEST_F(ProLockWaitTest, APasswordChangeKeepsWhatAnUploadSentWhileItWasEncrypting)
{
    createVault();
    unlockOnline();
    orchestrator_->appendPendingEvent(code(orchestrator_->document()->nextElementID(), "Sent meanwhile"));
    const auto request = server_.holdNext("update-vault-data");
    auto uploading = proLockWaitStart(orchestrator_->launchProVaultSynchro());
    ASSERT_TRUE(testing::processEventsUntil([&] { return request->arrived(); }));
    const std::string changed = "another long passphrase";
    auto changing =
        proLockWaitStart(orchestrator_->updateMasterPassword(changed, GuardedFailure::alsoRaised));
    testing::processEventsUntil([] { return false; }, 200);
    // Made while the change encrypts the document it read, and uploaded before the change's upload.
    orchestrator_->appendPendingEvent(code("2", "Made meanwhile"));
    auto second = proLockWaitStart(orchestrator_->launchProVaultSynchro());

    request->release();
    ASSERT_TRUE(
        testing::processEventsUntil([&] { return uploading->done && second->done && changing->done; }));
    EXPECT_FALSE(uploading->failure);
    EXPECT_FALSE(second->failure);
    EXPECT_FALSE(changing->failure);
    const auto opened =
        runTask(LockWrenCryptographyV2::decryptWithPassword(*server_.vaultData(kAlice), changed));
    ASSERT_TRUE(opened.authenticationSuccess());
    EXPECT_THAT(codes(RawProVaultContent::fromJson(parseJson(*opened.value())).secureCodeList()),
                ElementsAre("1:Sent meanwhile", "2:Made meanwhile"));
}

// The same for the new password chosen after an administrator's reset, from the locked vault.
TEST_F(ProLockWaitTest, ALockWaitsForTheNewPasswordAfterAReset)
{
    createVault();
    unlockOnline();
    runTask(orchestrator_->lock());
    runTask(orchestrator_->requestPasswordReset());
    server_.approvePasswordReset(kAlice);
    runTask(orchestrator_->verifyResetToken(*server_.resetToken(kAlice)));
    const auto request = server_.holdNext("update-vault-data");
    auto working = proLockWaitStart(proResetPasswordChoice(orchestrator_, "the one chosen after the reset"));
    ASSERT_TRUE(testing::processEventsUntil([&] { return request->arrived(); }));

    expectLockWaitsForTheHeld(orchestrator_->lock(), *request, *working);
    // The backups were registered under the new password before the lock took the vault.
    EXPECT_EQ(LockWrenCryptographyV2::decryptWithPrivateKey(*server_.passwordBackup(kAlice, "device-1"),
                                                            *runTask(backupKeys_->get(1))),
              "the one chosen after the reset");
}

// A shared vault the server makes while the vault locks stays out of the locked vault, with its key.
TEST_F(ProLockWaitTest, ASharedVaultAnsweredAfterALockIsNotKept)
{
    createVault();
    unlockOnline();
    const auto request = server_.holdNext("create-shared-vault");
    auto creating = proLockWaitStart(proCreateSharedVault(orchestrator_));
    ASSERT_TRUE(testing::processEventsUntil([&] { return request->arrived(); }));

    auto locking = proLockWaitStart(orchestrator_->lock());
    testing::processEventsUntil([&] { return orchestrator_->value().isLocked(); }, 2000);
    request->release();
    ASSERT_TRUE(testing::processEventsUntil([&] { return creating->done && locking->done; }));
    EXPECT_FALSE(locking->failure);
    EXPECT_TRUE(orchestrator_->value().isLocked());
    EXPECT_TRUE(orchestrator_->sharedVaultOrchestrators().empty());
    ASSERT_TRUE(creating->failure);
    EXPECT_THROW(std::rethrow_exception(creating->failure), VaultLockedException);
}

TEST_F(ProLockWaitTest, LockAllWaitsForAProfessionalUploadUnderWay)
{
    createVault();
    unlockOnline();
    orchestrator_->appendPendingEvent(code(orchestrator_->document()->nextElementID(), "Held"));
    VaultListOrchestrator list(VaultListDependencies{});
    list.registerProVault(std::make_shared<ProVaultOrchestratorHandle>(orchestrator_));
    const auto request = server_.holdNext("update-vault-data");
    auto working = proLockWaitStart(orchestrator_->launchProVaultSynchro());
    ASSERT_TRUE(testing::processEventsUntil([&] { return request->arrived(); }));

    expectLockWaitsForTheHeld(list.lockAll(), *request, *working);
    EXPECT_TRUE(orchestrator_->pendingEvents().empty());
    EXPECT_THAT(codes(serverDocument().secureCodeList()), ElementsAre("1:Held"));
}

} // namespace
} // namespace lockwren::provaulttest
