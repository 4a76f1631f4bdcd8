/*
 * Creates personal vaults for a migration and deletes a vault's local data, against a fake server
 * or a port where nothing listens. Each installation is bound to one server address and supplies
 * the dependencies for the functions under test. Raw content, published state and file are checked
 * separately, because a vault can hold content while it is still locked and unwritten. The network
 * step of a deletion comes from a replaceable object, so a test can make it fail.
 */
#include "core/exceptions/core_exceptions.h"
#include "core/features/perso_vault/local_vault_data.h"
#include "core/features/perso_vault/perso_vault_auth.h"
#include "core/features/perso_vault/perso_vault_creation.h"
#include "core/sync/sync_state.h"
#include "core/utils/base64.h"
#include "tests/core/features/vault_list/vault_list_support.h"
#include "tests/support/event_loop.h"
#include "tests/support/fake_personal_server.h"
#include "tests/support/loopback_http_server.h"

#include <gtest/gtest.h>

#include <string>

namespace lockwren::testing {
namespace {

TEST(PersoVaultCreationTest, MigrationStarts)
{
    FakePersonalServer server;
    VaultListInstallation installation(server.origin());
    const auto syncId = runTask(installation.api->getVaultSyncID("new-code"));
    server.state().registerV5Vault("old-code");
    // What the index held before is wiped first.
    installation.writeFile("v6-vault4.DATA.txt");
    // 64 bytes with the values 0 to 63: the halves differ, so the check below can tell that the
    // first 32 bytes became the sync key.
    std::string oldKey(64, '\0');
    for (std::size_t i = 0; i < oldKey.size(); ++i)
        oldKey[i] = static_cast<char>(i);

    auto vault = runTask(createMigrationVault({.deviceIndex = 3,
                                               .masterPassword = "Mig-Pwd",
                                               .nextElementId = 7,
                                               .syncAuthCode = "old-code",
                                               .syncId = syncId,
                                               .oldSecretKeyBase64 = base64Encode(oldKey)},
                                              PersoVaultPublicDescription(4, "Old"),
                                              installation.dependencies().persoVaultDependencies(),
                                              installation.dependencies().creationSources()));
    EXPECT_FALSE(installation.hasFile("v6-vault4.DATA.txt"));
    const auto& content = *vault->rawContent();
    // Device index and auth code are taken over as given. The next element id 7 becomes 6, because
    // the metadata holds the last index used, not the next free one.
    EXPECT_EQ(content.metadata,
              PersoVaultMetadata(3, syncId, "old-code", base64Encode(oldKey.substr(0, 32)), 6));
    ASSERT_EQ(content.eventQueue.size(), 1u);
    EXPECT_TRUE(content.eventQueue[0].is<PasswordBackupKeyGenerationEvent>());
    EXPECT_TRUE(checkPassword(*vault, "Mig-Pwd"));
    EXPECT_TRUE(vault->value().isLocked()); // neither published nor written
    EXPECT_FALSE(installation.hasFile("v6-vault4.DATA.txt"));

    // The server refuses a vault it does not know as one of the previous version.
    EXPECT_THROW(runTask(createMigrationVault({.syncAuthCode = "unknown", .syncId = syncId},
                                              PersoVaultPublicDescription(5, "Other"),
                                              installation.dependencies().persoVaultDependencies(),
                                              installation.dependencies().creationSources())),
                 OtherAPIException);

    // No identity is passed in, so the sync ID is returned with the vault, and the server must
    // know it under the same auth code as the content.
    auto [fresh, freshSyncId] = runTask(createViriginVaultForMigration(
        PersoVaultPublicDescription(6, "Fresh"), "Fresh-Pwd",
        installation.dependencies().persoVaultDependencies(), installation.dependencies().creationSources()));
    EXPECT_EQ(fresh->rawContent()->metadata.syncID(), freshSyncId);
    EXPECT_EQ(server.state().vaults().at(freshSyncId).syncAuthCode,
              fresh->rawContent()->metadata.syncAuthCode());
    EXPECT_EQ(fresh->rawContent()->metadata.currentDeviceIndex(), 1);
    EXPECT_EQ(fresh->rawContent()->eventQueue.size(), 1u);

    // Unlike a new vault, the migration without identity needs the server.
    VaultListInstallation offline("http://127.0.0.1:" + std::to_string(closedLoopbackPort()));
    EXPECT_ANY_THROW(runTask(createViriginVaultForMigration(PersoVaultPublicDescription(1, "Away"), "x",
                                                            offline.dependencies().persoVaultDependencies(),
                                                            offline.dependencies().creationSources())));
}

// The device's leaving fails (no network): the deletion goes on.
class OfflineSteps : public PersoVaultSteps {
public:
    int revocations = 0;
    QCoro::Task<void> revokeThisDevice(PersoVaultOrchestrator&) override
    {
        ++revocations;
        throw OtherAPIException("offline");
        // Never reached, but it makes the function a coroutine: the exception is kept in the
        // returned task and comes out where that is awaited. Without it the throw would leave the
        // call itself.
        co_return;
    }
};

TEST(PersoVaultCreationTest, DeletingAnUnlockedVaultOfflineStillRemovesItsData)
{
    VaultListInstallation installation("http://127.0.0.1:" + std::to_string(closedLoopbackPort()));
    auto steps = std::make_shared<OfflineSteps>();
    auto dependencies = installation.dependencies().persoVaultDependencies();
    // Replaced before the vault is created from these dependencies. The pointer kept here lets the
    // test read the count afterwards.
    dependencies.steps = steps;
    auto vault = runTask(createViriginVault(PersoVaultPublicDescription(2, "Two"), dependencies,
                                            installation.dependencies().creationSources()));
    ASSERT_TRUE(installation.hasFile("v6-vault2.DATA.txt"));
    runTask(deleteLocalVaultData(*vault, *installation.persistence));
    EXPECT_EQ(steps->revocations, 1);
    // The failed leaving is not thrown to the caller; it shows in the synchronization state, while
    // the lock and the removal of the file still happen.
    EXPECT_TRUE(synchronizationState().value().isFailure());
    EXPECT_TRUE(vault->value().isLocked());
    EXPECT_FALSE(installation.hasFile("v6-vault2.DATA.txt"));

    // A locked vault is deleted locally only.
    runTask(deleteLocalVaultData(*vault, *installation.persistence));
    // Still 1, so the step was not run for the locked vault. Deleting again when the file is
    // already gone is no error either.
    EXPECT_EQ(steps->revocations, 1);
}

} // namespace
} // namespace lockwren::testing
