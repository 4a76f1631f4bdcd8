/*
 * Drives the file-backed persistors against the fixture's directory and checks both what they
 * return and which files they leave there. Most tests write through one persistor, then look at
 * the raw directory with fileNames() and fileText(), so the exact file names and contents are part
 * of what is pinned down. The later tests start several tasks before awaiting them, to show how
 * the per-file locks order overlapping reads, writes and deletes. The last one fills two vaults
 * whose numbers share a leading digit and clears only one.
 */
#include "core/api/local_persistors/authorization_socket_clients_persistor.h"
#include "core/api/local_persistors/file_naming.h"
#include "core/api/local_persistors/key_pair_persistors.h"
#include "core/api/local_persistors/settings_persistors.h"
#include "core/api/local_persistors/vault_file_persistors.h"
#include "tests/core/api/local_persistors/persistence_fixture.h"

namespace lockwren::testing {
namespace {

class VaultFilesTest : public PersistenceTest {};

TEST_F(VaultFilesTest, RoundTripsMissingFilesAndExactNames)
{
    PersoVaultPersistor vaults(files());
    PersoSharedVaultPersistor shared(files());
    ProVaultOfflineCachePersistor cache(files());
    // A file that was never written reads as an empty optional instead of throwing, so callers can
    // tell "nothing stored yet" from a failure.
    EXPECT_FALSE(runTask(vaults.read(3)).has_value());
    EXPECT_FALSE(runTask(vaults.readHead(3, 10)).has_value());
    EXPECT_FALSE(runTask(shared.read(3, "2_17")).has_value());
    EXPECT_FALSE(runTask(shared.hasFile(3, "2_17")));
    EXPECT_FALSE(runTask(cache.read(3)).has_value());

    const std::string twoLines = "formatK002first\nformatK002second";
    runTask(vaults.write(3, twoLines));
    runTask(shared.write(3, "2_17", "shared"));
    runTask(cache.write(3, R"({"offline":true})"));
    EXPECT_EQ(runTask(vaults.read(3)), twoLines);
    // The head is cut by length, not by line: the first 10 characters of the text are exactly
    // "formatK002". A limit beyond the end, such as 1024 for this 32-character text, gives the
    // whole text and is not an error.
    EXPECT_EQ(runTask(vaults.readHead(3, 10)), "formatK002");
    EXPECT_EQ(runTask(vaults.readHead(3, 1024)), twoLines);
    EXPECT_EQ(runTask(shared.read(3, "2_17")), "shared");
    EXPECT_TRUE(runTask(shared.hasFile(3, "2_17")));
    EXPECT_EQ(runTask(cache.read(3)), R"({"offline":true})");
    // The lists are compared in order, and capitals sort before lowercase letters, so DATA and
    // OFFLINE_CACHE come before sharedVault.
    EXPECT_EQ(fileNames(), (QStringList{"v6-vault3.DATA.txt", "v6-vault3.OFFLINE_CACHE.json",
                                        "v6-vault3.sharedVault2_17.txt"}));
    EXPECT_EQ(fileText("v6-vault3.DATA.txt"), twoLines); // whole text, no line end added

    runTask(vaults.write(3, "short")); // a shorter text replaces the longer one whole
    EXPECT_EQ(fileText("v6-vault3.DATA.txt"), "short");

    runTask(shared.remove(3, "2_17"));
    runTask(cache.remove(3));
    runTask(cache.remove(3)); // an absent file: nothing to do
    EXPECT_EQ(fileNames(), QStringList{"v6-vault3.DATA.txt"});
    // The shared vault id becomes part of a file name, so an id with path separators is refused
    // with std::invalid_argument and cannot lead outside the directory.
    EXPECT_THROW(runTask(shared.write(3, "../../etc", "x")), std::invalid_argument);
}

TEST_F(VaultFilesTest, AWriteThatFailsHalfWayLeavesThePreviousContent)
{
    const std::string before(200 * 1024, 'a');
    runTask(PersoVaultPersistor(files()).write(1, before));
    // Works on the same directory as the write above but with a write step that breaks off part
    // way, so the second write meets an existing 200 KiB file.
    PersoVaultPersistor failing(LockWrenFiles(LockWrenFiles::fixedDirectory(dir_.path()), failingHalfWay()));
    EXPECT_THROW(runTask(failing.write(1, std::string(300 * 1024, 'b'))), LocalFileException);
    EXPECT_EQ(runTask(failing.read(1)), before);
    // The name list must hold the vault file alone: a failed write may not leave a partial file
    // beside it either.
    EXPECT_EQ(fileNames(), QStringList{"v6-vault1.DATA.txt"});
}

TEST_F(VaultFilesTest, VaultFilesShareOneLockSharedVaultsHaveOneEach)
{
    PersoVaultPersistor vaults(files());
    PersoSharedVaultPersistor shared(files());
    runTask(vaults.write(2, "two"));
    runTask(shared.write(1, "b", "bee"));

    // While a write of vault 1 holds the lock, a read of vault 2 waits for it.
    auto held = runTask(vaults.mutex().lock());
    auto waitingRead = vaults.read(2);
    // A false result means the wait ran out with the read still pending, which is what shows that
    // it is blocked by the lock. A read that finished early would make this true and fail the
    // test.
    EXPECT_FALSE(processEventsUntil([&] { return waitingRead.isReady(); }, 100));
    held.release();
    EXPECT_EQ(runTask(std::move(waitingRead)), "two");

    // While shared vault "a" is busy, shared vault "b" is read at once; "a" itself waits.
    auto heldShared = runTask(shared.mutexFor("vault1.sharedVaulta.txt").lock());
    // The key for mutexFor is the file name without the "v6-" that the files on disk carry. A
    // different key would presumably name another lock, so it has to match what the persistor uses
    // for shared vault "a" of vault 1.
    EXPECT_EQ(runTask(shared.read(1, "b"), 2000), "bee");
    auto waitingShared = shared.read(1, "a");
    EXPECT_FALSE(processEventsUntil([&] { return waitingShared.isReady(); }, 100));
    heldShared.release();
    // Shared vault "a" was never written, so once the lock is free its read completes with an
    // empty optional.
    EXPECT_FALSE(runTask(std::move(waitingShared)).has_value());
}

TEST_F(VaultFilesTest, ADeleteQueuedAfterAWriteIsNotUndoneByIt)
{
    ProVaultOfflineCachePersistor cache(files());
    PersoSharedVaultPersistor shared(files());
    // QCoro tasks start running when they are called, not when they are awaited. Each remove is
    // therefore queued while the write before it may still be under way, and the order of the
    // calls here is the order under test.
    std::vector<QCoro::Task<void>> running;
    running.push_back(cache.write(5, "cache"));
    running.push_back(cache.remove(5));
    running.push_back(shared.write(5, "s", "shared"));
    running.push_back(shared.remove(5, "s"));
    for (auto& task : running)
        runTask(std::move(task));
    EXPECT_TRUE(fileNames().isEmpty());
}

TEST_F(VaultFilesTest, ConcurrentWritesLeaveOneWholeText)
{
    PersoVaultPersistor vaults(files());
    std::vector<QCoro::Task<void>> running;
    // The letters run from 'a' for i = 0 to 't' for i = 19. Each text consists of a single letter,
    // so a mixture of two writes would show up in the comparison below.
    for (int i = 0; i < 20; ++i)
        running.push_back(vaults.write(1, std::string(50 * 1024, static_cast<char>('a' + i))));
    for (auto& task : running)
        runTask(std::move(task));
    EXPECT_EQ(runTask(vaults.read(1)), std::string(50 * 1024, 't')); // the last one queued wins
}

// Clearing vault 3's local data leaves vault 30's files and settings alone.
TEST_F(VaultFilesTest, Vault3AndVault30StayApart)
{
    // One SimpleStorage is shared by the settings persistors throughout the test, so the deletion
    // further down acts on the same settings that the final reads consult.
    auto storage = std::make_shared<SimpleStorage>(files(), nullptr);
    auto protector = makeInMemorySecretProtector();
    for (int vault : {3, 30}) {
        runTask(PersoVaultPersistor(files()).write(vault, "data"));
        runTask(PersoSharedVaultPersistor(files()).write(vault, "7", "shared"));
        runTask(ProVaultOfflineCachePersistor(files()).write(vault, "{}"));
        runTask(
            ProDeviceAuthenticationKeyPairPersistor(files(), protector).set(vault, Base64KeyPair("p", "s")));
        runTask(HasPasswordPersistor(storage).setHasPassword(vault, true));
        runTask(LockDelayPersistor(storage).setAutolockDelayInSeconds(vault, 60));
        runTask(AuthorizationSocketClientsPersistor(storage, protector)
                    .addClient({"id" + std::to_string(vault), "a2V5", "n", DateTime::nowLocal(), vault}));
    }
    // A prefix of just "vault3" would also match the files of vault 30. The prefix has to end in
    // something that separates the two numbers.
    runTask(files().deleteAllFilesStartingWith(file_naming::vaultFilePrefix(3), true));
    runTask(storage->deleteAllSettingsAssociatedWithVault(3));
    // Clients are matched by the vault index stored in their record, here the last field given to
    // addClient, so they are cleared by a call of their own.
    runTask(AuthorizationSocketClientsPersistor(storage, protector).removeForVaultIndex(3));

    EXPECT_FALSE(runTask(files().hasFileAssociatedWithVaultIndex(3)));
    // The settings file stays because it serves both vaults; only the entries of vault 3 are taken
    // out of it.
    EXPECT_EQ(fileNames(),
              (QStringList{"v6-settings.json", "v6-vault30.DATA.txt", "v6-vault30.OFFLINE_CACHE.json",
                           "v6-vault30.deviceAuthenticationKeyPair.txt", "v6-vault30.sharedVault7.txt"}));
    EXPECT_FALSE(runTask(HasPasswordPersistor(storage).hasPassword(3)));
    EXPECT_TRUE(runTask(HasPasswordPersistor(storage).hasPassword(30)));
    EXPECT_EQ(runTask(LockDelayPersistor(storage).getAutolockDelayInSeconds(30)), 60);
    const auto clients = runTask(AuthorizationSocketClientsPersistor(storage, protector).getClients());
    // This has to be an ASSERT, since the next line indexes the list and must not run when it is
    // empty.
    ASSERT_EQ(clients.size(), 1u);
    EXPECT_EQ(clients[0].authorizerVaultIndex, 30);
    EXPECT_EQ(runTask(ProDeviceAuthenticationKeyPairPersistor(files(), protector).get(30)),
              Base64KeyPair("p", "s"));
}

} // namespace
} // namespace lockwren::testing
