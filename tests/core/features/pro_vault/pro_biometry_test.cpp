#include "core/api/local_persistors/settings_persistors.h"
#include "core/api/local_persistors/simple_storage.h"
#include "core/exceptions/core_exceptions.h"
#include "tests/core/api/local_persistors/fake_keychain_platform.h"
#include "tests/core/features/pro_vault/pro_vault_fixture.h"
#include "tests/plugin/core_platform_interface/platform_instance_guard.h"

namespace lockwren::provaulttest::biometry {

using testing::FakeKeychainPlatform;
using testing::PlatformInstanceGuard;

// Alice's vault with a biometric set-up over a platform keychain that keeps its items in memory.
class ProBiometryTest : public ProVaultOrchestratorTest {
protected:
    void SetUp() override
    {
        ProVaultOrchestratorTest::SetUp();
        LockwrenCorePlatform::setInstance(platform_);
        createVault();
        orchestrator_ = std::make_shared<ProVaultOrchestrator>(
            api_->description(), ProVaultOrchestratorDependencies{.proApi = api_,
                                                                  .offlineCache = cache_,
                                                                  .passwordBackupKeys = backupKeys_,
                                                                  .deviceAuthenticationKeys = authKeys_,
                                                                  .biometry = biometry_});
        unlockOnline();
    }

    std::string readWithBiometry()
    {
        return runTask(orchestrator_->authenticateWithBiometry("Unlock Org", "Cancel"));
    }
    const std::map<std::string, std::string>& items() const { return platform_->items; }

    PlatformInstanceGuard restorePlatform_;
    std::shared_ptr<FakeKeychainPlatform> platform_ = std::make_shared<FakeKeychainPlatform>();
    std::shared_ptr<BiometryPersistor> biometry_ = std::make_shared<BiometryPersistor>(
        std::make_shared<SimpleStorage>(files(), [](const std::string&) {}));
};

TEST_F(ProBiometryTest, TheItemFollowsThePasswordThroughAChangeAndAReset)
{
    EXPECT_THROW(readWithBiometry(), BiometryNotUsedException);
    runTask(orchestrator_->setupAuthenticationWithBiometrics());
    EXPECT_EQ(items().at("vault1.PASSWORD"), kPassword);
    EXPECT_EQ(readWithBiometry(), kPassword);
    EXPECT_EQ(platform_->calls.back(), "get vault1.PASSWORD Unlock Org Cancel prod");

    const std::string changed = "a brand new passphrase";
    runTask(orchestrator_->updateMasterPassword(changed));
    ASSERT_TRUE(synchronizationState().value().isSuccess());
    EXPECT_EQ(readWithBiometry(), changed);

    // The administrator's reset: the item gets the new password once the server took it.
    runTask(orchestrator_->lock());
    server_.setPassword(kAlice, changed);
    runTask(orchestrator_->requestPasswordReset());
    server_.approvePasswordReset(kAlice);
    runTask(orchestrator_->verifyResetToken(*server_.resetToken(kAlice)));
    EXPECT_EQ(readWithBiometry(), changed);
    const std::string chosen = "the one chosen after the reset";
    EXPECT_TRUE(runTask(orchestrator_->updateMasterPasswordFromLockedVault(chosen)).empty());
    EXPECT_EQ(readWithBiometry(), chosen);

    // Without the set-up, a change stores no item.
    runTask(orchestrator_->setupAuthenticationWithoutBiometrics());
    EXPECT_TRUE(items().empty());
    runTask(orchestrator_->updateMasterPassword("one more passphrase"));
    ASSERT_TRUE(synchronizationState().value().isSuccess());
    EXPECT_TRUE(items().empty());
    EXPECT_THROW(readWithBiometry(), BiometryNotUsedException);
}

// The keychain refuses the new password's item once the server took the document: the change stands,
// in an open vault as in the administrator's reset. The new password is held and backed up, and the
// keychain's failure is returned, not raised.
TEST_F(ProBiometryTest, ARefusedItemAfterTheServerTookThePasswordLeavesTheChangeStanding)
{
    runTask(orchestrator_->setupAuthenticationWithBiometrics());
    for (const bool throughReset : {false, true}) {
        SCOPED_TRACE(throughReset ? "reset" : "open vault");
        const std::string password =
            throughReset ? "the one chosen after the reset" : "a brand new passphrase";
        if (throughReset) {
            runTask(orchestrator_->lock());
            runTask(orchestrator_->requestPasswordReset());
            server_.approvePasswordReset(kAlice);
            runTask(orchestrator_->verifyResetToken(*server_.resetToken(kAlice)));
        }
        platform_->acceptUpserts = false;
        LoadFailures failures;
        if (throughReset)
            EXPECT_NO_THROW(failures = runTask(orchestrator_->updateMasterPasswordFromLockedVault(password)));
        else
            EXPECT_NO_THROW(failures = runTask(
                                orchestrator_->updateMasterPassword(password, GuardedFailure::alsoRaised)));
        platform_->acceptUpserts = true;
        expectPasswordChangedTo(password);
        EXPECT_FALSE(orchestrator_->value().isLocked());
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_STREQ(failures.front()->what(), "BiometrySetupException");
        // The fake server signs in with the password it was given, not with the vault's.
        server_.setPassword(kAlice, password);
    }
}

TEST_F(ProBiometryTest, RefusedReadsAndWhichOfThemRemoveTheSetUp)
{
    struct Case {
        BiometryGetStatus status;
        const char* failure;
        bool setUpAfter;
    };
    const Case cases[] = {
        {BiometryGetStatus::cancelledByUser, "BiometricCancelledByUserException", true},
        {BiometryGetStatus::lockout, "BiometricLockoutException", true},
        {BiometryGetStatus::notEnrolled, "BiometricNotEnrolledException", false},
        {BiometryGetStatus::disabledByPolicy, "BiometricDisabledByPolicyException", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failure);
        platform_->readStatus = BiometryGetStatus::ok;
        runTask(orchestrator_->setupAuthenticationWithBiometrics());
        platform_->readStatus = c.status;
        try {
            readWithBiometry();
            ADD_FAILURE() << "a refused read answers no password";
        } catch (const LockWrenCoreException& failure) {
            EXPECT_STREQ(failure.what(), c.failure);
        }
        EXPECT_EQ(runTask(biometry_->hasBiometrySetup(1)), c.setUpAfter);
        EXPECT_EQ(items().contains("vault1.PASSWORD"), c.setUpAfter);
    }
    // The next attempt after a removed set-up is told biometry is not used.
    EXPECT_THROW(readWithBiometry(), BiometryNotUsedException);

    // An answer without a value opens nothing.
    platform_->readStatus = BiometryGetStatus::ok;
    runTask(orchestrator_->setupAuthenticationWithBiometrics());
    platform_->items.clear();
    EXPECT_THROW(readWithBiometry(), BiometricOkButCorruptException);
}

} // namespace lockwren::provaulttest::biometry
