#include "core/features/pro_vault/next_upload_encryption.h"
#include "tests/core/features/pro_vault/pro_vault_fixture.h"

namespace lockwren::provaulttest::uploadencryption {

// The fields of a password-encrypted text: [4] the salt, [5] the challenge, [7] the nonce.
std::vector<std::string> uploadFields(const std::string& ciphertext)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t dash = ciphertext.find('-'); dash != std::string::npos;
         dash = ciphertext.find('-', start)) {
        fields.push_back(ciphertext.substr(start, dash - start));
        start = dash + 1;
    }
    fields.push_back(ciphertext.substr(start));
    return fields;
}

class ProUploadEncryptionTest : public ProVaultOrchestratorTest {
protected:
    void unlockAndWaitForThePreparation()
    {
        createVault();
        unlockOnline();
        waitForThePreparation();
    }
    void waitForThePreparation()
    {
        ASSERT_TRUE(
            testing::processEventsUntil([this] { return orchestrator_->nextUploadEncryption().isReady(); }));
    }
    // One edit uploaded; answers the ciphertext the server received.
    std::string uploadOneEdit(const std::string& name)
    {
        orchestrator_->appendPendingEvent(SecureCodeCreationEvent(
            {orchestrator_->document()->nextElementID(), name, "1234", "0_0", std::nullopt}));
        runTask(orchestrator_->launchProVaultSynchro());
        return *server_.vaultData(kAlice);
    }
    static bool opensWith(const std::string& ciphertext, const std::string& password)
    {
        return runTask(LockWrenCryptographyV2::decryptWithPassword(ciphertext, password))
            .authenticationSuccess();
    }
};

TEST_F(ProUploadEncryptionTest, EachUploadTakesAPreparedEncryptionOfItsOwn)
{
    unlockAndWaitForThePreparation();
    const std::string first = uploadOneEdit("First");
    // The next one is prepared from the upload on.
    EXPECT_TRUE(orchestrator_->nextUploadEncryption().isHeld());
    waitForThePreparation();
    const std::string second = uploadOneEdit("Second");
    const auto a = uploadFields(first);
    const auto b = uploadFields(second);
    ASSERT_EQ(a.size(), 9u);
    ASSERT_EQ(b.size(), 9u);
    EXPECT_NE(a[4], b[4]) << "salt";
    EXPECT_NE(a[5], b[5]) << "challenge";
    EXPECT_NE(a[7], b[7]) << "nonce";
    EXPECT_FALSE(a[5].empty());
    EXPECT_TRUE(opensWith(first, kPassword));
    EXPECT_TRUE(opensWith(second, kPassword));
    EXPECT_EQ(codes(serverDocument().secureCodeList()).size(), 2u);
}

// A password changed through the vault, or set on its client by another path: the next upload
// is sealed under the password held, never under the key prepared from the earlier one.
TEST_F(ProUploadEncryptionTest, APasswordChangeDiscardsTheKeyPreparedUnderTheOldOne)
{
    unlockAndWaitForThePreparation();
    const std::string changed = "a brand new passphrase";
    runTask(orchestrator_->updateMasterPassword(changed));
    ASSERT_TRUE(synchronizationState().value().isSuccess());
    const std::string uploaded = uploadOneEdit("After the change");
    EXPECT_TRUE(opensWith(uploaded, changed));
    EXPECT_FALSE(opensWith(uploaded, kPassword));
}

TEST_F(ProUploadEncryptionTest, APasswordSetOnTheClientIsNotSealedUnderTheOldKey)
{
    unlockAndWaitForThePreparation();
    const std::string changed = "a brand new passphrase";
    api_->setMasterPassword(changed);
    const std::string uploaded = uploadOneEdit("After the change");
    EXPECT_TRUE(opensWith(uploaded, changed));
    EXPECT_FALSE(opensWith(uploaded, kPassword));
}

TEST_F(ProUploadEncryptionTest, ALockDropsThePreparationUnderWayAtOnce)
{
    createVault();
    unlockOnline();
    // Prepared, or still being derived on its worker, after the unlock: the lock does not wait.
    ASSERT_TRUE(orchestrator_->nextUploadEncryption().isHeld());
    auto locking = orchestrator_->lock();
    EXPECT_TRUE(orchestrator_->value().isLocked());
    EXPECT_FALSE(orchestrator_->nextUploadEncryption().isHeld());
    runTask(std::move(locking));
    EXPECT_FALSE(orchestrator_->nextUploadEncryption().isHeld());

    // Unlocked again: prepared again, and wiped again by the next lock.
    unlockOnline();
    waitForThePreparation();
    runTask(orchestrator_->lock());
    EXPECT_FALSE(orchestrator_->nextUploadEncryption().isHeld());
}

} // namespace lockwren::provaulttest::uploadencryption
