/*
 * Checks LocalPersistence, which holds the persistors over one files directory, for behaviour that
 * shows only when they work together. One test starts the deletion of a vault while writes to it
 * wait for held locks, and expects none of its files to come back. The other writes through
 * several settings persistors and expects a single file.
 */
#include "core/api/local_persistors/local_persistence.h"
#include "tests/core/api/local_persistors/persistence_fixture.h"

namespace lockwren::testing {
namespace {

class LocalPersistenceTest : public PersistenceTest {
protected:
    LocalPersistence persistence_{files(), makeInMemorySecretProtector(), nullptr};
};

TEST_F(LocalPersistenceTest, DeletingAVaultWaitsForItsPendingWrites)
{
    // Vault 30 begins with the digits of vault 3, so a deletion matching "vault3" without the dot
    // would take its files too.
    for (int vault : {3, 30}) {
        runTask(persistence_.persoVaults.write(vault, "data"));
        runTask(persistence_.persoSharedVaults.write(vault, "7", "shared"));
        runTask(persistence_.passwordBackupKeyPairs.set(vault, Base64KeyPair("p", "s")));
    }
    // Writes already waiting for their locks when the deletion starts must not bring files back.
    auto heldVaults = runTask(persistence_.persoVaults.mutex().lock());
    auto heldShared = runTask(persistence_.persoSharedVaults.mutexFor("vault3.sharedVault7.txt").lock());
    auto pendingVault = persistence_.persoVaults.write(3, "late");
    auto pendingShared = persistence_.persoSharedVaults.write(3, "7", "late");
    // The test holds no lock for the cache, so this write may run earlier than the other two; its
    // file must be gone all the same.
    auto pendingCache = persistence_.offlineCaches.write(3, "late");
    auto deletion = persistence_.deleteAllFilesOfVault(3);
    // Both locks must go before the tasks are awaited, since the pending writes cannot finish
    // while the test holds them.
    heldShared.release();
    heldVaults.release();
    runTask(std::move(deletion));
    runTask(std::move(pendingVault));
    runTask(std::move(pendingShared));
    runTask(std::move(pendingCache));

    EXPECT_FALSE(runTask(persistence_.files.hasFileAssociatedWithVaultIndex(3)));
    EXPECT_EQ(fileNames(), (QStringList{"v6-vault30.DATA.txt", "v6-vault30.devicePasswordBackupKeyPair.txt",
                                        "v6-vault30.sharedVault7.txt"}));
    EXPECT_EQ(runTask(persistence_.persoSharedVaults.read(30, "7")), "shared");
}

TEST_F(LocalPersistenceTest, ThePersistorsShareOneSettingsStore)
{
    runTask(persistence_.hasPassword.setHasPassword(1, true));
    runTask(persistence_.lockDelay.setAutolockDelayInSeconds(1, 10));
    runTask(persistence_.socketClients.addClient({"a", "a2V5", "n", DateTime::nowLocal(), 1}));
    EXPECT_EQ(fileNames(), QStringList{"v6-settings.json"});
    EXPECT_TRUE(runTask(persistence_.hasPassword.hasPassword(1)));
    EXPECT_EQ(runTask(persistence_.socketClients.getClients()).at(0).secretKeyBase64, "a2V5");
    // Asked for after the directory listing, because the first request for an identifier creates a
    // file of its own, v6-uuid.
    EXPECT_EQ(runTask(persistence_.deviceId.get()).size(), 36u);
}

} // namespace
} // namespace lockwren::testing
