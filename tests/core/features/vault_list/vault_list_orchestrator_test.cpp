/*
 * Runs the vault list orchestrator over a real files directory and compares what it holds in
 * memory with what it stored. Each test builds a VaultListInstallation, makes a
 * VaultListOrchestrator from its dependencies and calls fetchVaultList before creating or adding
 * vaults; two of them first persist a RawVaultList to start from a chosen next index. Tasks run to
 * their end one by one through runTask, except the overlapping creations, which share the event
 * loop. Write failures are provoked by putting a directory where a file is expected. Only the
 * first test talks to a fake server, the rest work offline.
 */
#include "core/exceptions/core_exceptions.h"
#include "core/features/perso_vault/perso_vault_auth.h"
#include "core/features/vault_list/vault_list_orchestrator.h"
#include "core/utils/base64.h"
#include "platform/runtime/fire_and_forget.h"
#include "tests/core/features/vault_list/vault_list_support.h"
#include "tests/support/event_loop.h"
#include "tests/support/fake_personal_server.h"
#include "tests/support/loopback_http_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace lockwren::testing {
namespace {

// Builds the origin from a loopback port that is closed, so requests fail locally and no outside
// network is involved.
std::string offlineOrigin()
{
    return "http://127.0.0.1:" + std::to_string(closedLoopbackPort());
}

// Keeps the order of list.value() and skips entries of the other variant type, so a comparison
// checks both which personal vaults are listed and in what order.
std::vector<std::int64_t> persoIndexes(const VaultListOrchestrator& list)
{
    std::vector<std::int64_t> indexes;
    for (const auto& description : list.value())
        if (const auto* perso = std::get_if<PersoVaultPublicDescription>(&description))
            indexes.push_back(perso->index());
    return indexes;
}

// Covers creation with a reachable server and without one. Both must give an unlocked vault with
// its file written; only the online one gets a sync id.
TEST(VaultListTest, NewVaultsOnlineAndOffline)
{
    FakePersonalServer server;
    VaultListInstallation online(server.origin());
    VaultListOrchestrator list(online.dependencies());
    EXPECT_TRUE(list.value().empty());
    runTask(list.fetchVaultList());
    // No vault exists yet, so the list file comes from the fetch itself and not from a creation.
    EXPECT_TRUE(online.hasFile("v6-vaults.json"));

    const auto home = runTask(list.createPersoVault("Home"));
    EXPECT_EQ(home.index(), 1);
    auto& vault = list.personalVault(1);
    ASSERT_TRUE(vault.value().isUnlocked());
    const auto& content = *vault.rawContent();
    // The server must hold one vault, keyed by the sync id and carrying the auth code that the
    // local metadata also keeps. ASSERT stops here on a wrong count, since the next lines
    // dereference begin().
    ASSERT_EQ(server.state().vaults().size(), 1u);
    EXPECT_EQ(content.metadata.syncID(), server.state().vaults().begin()->first);
    EXPECT_EQ(server.state().vaults().begin()->second.syncAuthCode, content.metadata.syncAuthCode());
    EXPECT_EQ(content.metadata.syncAuthCode().size(), 22u);
    EXPECT_EQ(base64Decode(content.metadata.syncKey())->size(), 32u);
    EXPECT_EQ(content.metadata.currentDeviceIndex(), 1);
    EXPECT_EQ(content.metadata.lastElementIndex(), -1);
    EXPECT_TRUE(content.eventList.events.empty());
    // The two creation events wait in the queue while the event list is still empty, and their
    // order matters: the password backup key first, then the addition of this device.
    ASSERT_EQ(content.eventQueue.size(), 2u);
    EXPECT_EQ(base64Decode(content.eventQueue[0].as<PasswordBackupKeyGenerationEvent>()->passwordBackupKey())
                  ->size(),
              32u);
    const auto* device = content.eventQueue[1].as<DeviceAdditionEvent>();
    // as<> gives a null pointer when the event has another type, so this must stop the test before
    // the fields are read.
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->deviceIndex(), 1);
    EXPECT_EQ(device->name(), "Desk PC");
    EXPECT_EQ(device->appVersion(), "6.0.0");
    EXPECT_TRUE(online.hasFile("v6-vault1.DATA.txt"));
    EXPECT_FALSE(runTask(online.persistence->hasPassword.hasPassword(1)));
    // Index 1 was handed out, so the next one is 2, and the stored list must equal the one in
    // memory.
    EXPECT_EQ(list.rawVaultList().nextVaultIndex(), 2);
    EXPECT_EQ(runTask(online.persistence->vaultList.read()), list.rawVaultList());
    EXPECT_EQ(persoIndexes(list), (std::vector<std::int64_t>{1}));

    // The file opens under the built-in password after a restart.
    const std::string written = content.toJsonText();
    runTask(vault.lock());
    // A second orchestrator over the same description and files plays the restarted application:
    // it shares no unlocked content with the first and has to read the file again.
    PersoVaultOrchestrator restarted(home, online.dependencies().persoVaultDependencies());
    runTask(authWithoutPassword(restarted));
    EXPECT_EQ(restarted.rawContent()->toJsonText(), written);

    VaultListInstallation offline(offlineOrigin());
    VaultListOrchestrator offlineList(offline.dependencies());
    runTask(offlineList.fetchVaultList());
    runTask(offlineList.createPersoVault("Away"));
    auto& away = offlineList.personalVault(1);
    EXPECT_TRUE(away.value().isUnlocked());
    // With the server out of reach, creation still succeeds and simply leaves the sync id unset.
    EXPECT_EQ(away.rawContent()->metadata.syncID(), std::nullopt);
    EXPECT_TRUE(offline.hasFile("v6-vault1.DATA.txt"));
    EXPECT_FALSE(runTask(offline.persistence->hasPassword.hasPassword(1)));
}

TEST(VaultListTest, NamesAreExactAndRenamingKeepsTheOrder)
{
    VaultListInstallation installation(offlineOrigin());
    VaultListOrchestrator list(installation.dependencies());
    runTask(list.fetchVaultList());
    runTask(list.createPersoVault("Home"));
    runTask(list.createPersoVault("home"));
    runTask(list.createPersoVault("Work"));
    // Returns the name carried by the refusal, or "accepted" when nothing was thrown. Any other
    // exception passes through and fails the test.
    const auto refusal = [&](auto run) {
        try {
            run();
        } catch (const VaultNameAlreadyInUseException& e) {
            return e.name();
        }
        return std::string("accepted");
    };
    EXPECT_EQ(refusal([&] { runTask(list.createPersoVault("Home")); }), "Home");
    // The three accepted creations took 1, 2 and 3. The refused one must not use up an index, so
    // the next stays at 4.
    EXPECT_EQ(list.rawVaultList().nextVaultIndex(), 4);
    // A vault's own current name counts as taken too: renaming vault 1 from "Home" to "Home" is
    // refused.
    EXPECT_EQ(refusal([&] { runTask(list.editPersoVaultName(1, "Home")); }), "Home");

    runTask(list.editPersoVaultName(2, "Family"));
    const auto stored = runTask(installation.persistence->vaultList.read());
    ASSERT_EQ(stored.persoVaultList().size(), 3u);
    // Vault 2 sits at position 1 and must stay there after the rename, with "Work" still behind
    // it.
    EXPECT_EQ(stored.persoVaultList()[1], PersoVaultPublicDescription(2, "Family"));
    EXPECT_EQ(stored.persoVaultList()[2].name(), "Work");
    EXPECT_EQ(std::get<PersoVaultPublicDescription>(list.value()[1]).name(), "Family");
    // The orchestrator keeps the description it was made with.
    EXPECT_EQ(list.personalVault(2).description().name(), "home");
    EXPECT_THROW(list.personalVault(7), UnknownVaultIndexError);
}

// A list that cannot be written lists nothing: neither the file nor the list in memory holds a
// vault that a later step (a migration marking its old entry) would take as listed.
TEST(VaultListTest, AVaultWhoseListCannotBeWrittenIsNotListed)
{
    VaultListInstallation installation(offlineOrigin());
    VaultListOrchestrator list(installation.dependencies());
    runTask(list.fetchVaultList());
    // The vault is made outside the list, with an index chosen by the test, so that writing the
    // list is the step left to fail in addPersoVault.
    auto vault = runTask(createViriginVault(PersoVaultPublicDescription(1, "One"),
                                            installation.dependencies().persoVaultDependencies(),
                                            installation.dependencies().creationSources()));
    const QString listPath = QDir(installation.dir.path()).filePath("v6-vaults.json");
    QFile::remove(listPath);
    // A directory with a child now stands at the list file's path, so no file can be written or
    // moved there until it is removed recursively.
    ASSERT_TRUE(QDir().mkpath(QDir(listPath).filePath("blocked")));
    EXPECT_ANY_THROW(runTask(list.addPersoVault(std::move(vault))));
    EXPECT_TRUE(list.rawVaultList().persoVaultList().empty());
    EXPECT_THROW(list.personalVault(1), UnknownVaultIndexError);

    ASSERT_TRUE(QDir(listPath).removeRecursively());
    // The first vault was moved into the failed call, so a new one is needed. Reusing index 1 and
    // the name "One" also shows that the failure left neither of them taken.
    auto again = runTask(createViriginVault(PersoVaultPublicDescription(1, "One"),
                                            installation.dependencies().persoVaultDependencies(),
                                            installation.dependencies().creationSources()));
    runTask(list.addPersoVault(std::move(again)));
    EXPECT_EQ(runTask(installation.persistence->vaultList.read()).persoVaultList().size(), 1u);
}

// Index 1 is a textual prefix of index 10: "v6-vault10.DATA.txt" also starts with "v6-vault1".
// Deletion must match the whole index in file names, setting keys and client records, or it would
// destroy vault 10's data.
TEST(VaultListTest, DeletingVaultOneLeavesVaultTenAlone)
{
    VaultListInstallation installation(offlineOrigin());
    VaultListOrchestrator list(installation.dependencies());
    // Stored before the fetch so that the list loads with next index 10 and the first creation
    // gets exactly that.
    runTask(installation.persistence->vaultList.persist(RawVaultList(10, {}, {})));
    runTask(list.fetchVaultList());
    runTask(list.createPersoVault("Ten"));
    ASSERT_EQ(list.personalVault(10).index(), 10);
    auto first = runTask(createViriginVault(PersoVaultPublicDescription(1, "One"),
                                            installation.dependencies().persoVaultDependencies(),
                                            installation.dependencies().creationSources()));
    runTask(list.addPersoVault(std::move(first)));
    // Adding a lower index never takes the next index back.
    EXPECT_EQ(list.rawVaultList().nextVaultIndex(), 11);

    auto& settings = *installation.persistence->settings;
    // Gives both vaults the same set of belongings: a setting, a shared vault file and a browser
    // client. After deletion, each kind can then be checked for one index gone and the other kept.
    for (int index : {1, 10}) {
        runTask(settings.set(SimpleStorage::buildKeyForVault(index, "LOCK_DELAY"), 60));
        installation.writeFile(QString("v6-vault%1.sharedVault1_1.txt").arg(index));
        runTask(installation.persistence->socketClients.addClient(
            {.authorizationId = "browser" + std::to_string(index),
             .secretKeyBase64 = base64Encode(std::string(32, 'b')),
             .name = "Browser",
             .creationDate = DateTime::nowLocal(),
             .authorizerVaultIndex = index}));
    }

    runTask(list.deletePersoVault(1));
    EXPECT_FALSE(installation.hasFile("v6-vault1.DATA.txt"));
    EXPECT_FALSE(installation.hasFile("v6-vault1.sharedVault1_1.txt"));
    EXPECT_FALSE(runTask(settings.get(SimpleStorage::buildKeyForVault(1, "LOCK_DELAY"))).has_value());
    EXPECT_TRUE(installation.hasFile("v6-vault10.DATA.txt"));
    EXPECT_TRUE(installation.hasFile("v6-vault10.sharedVault1_1.txt"));
    EXPECT_TRUE(runTask(settings.get(SimpleStorage::buildKeyForVault(10, "LOCK_DELAY"))).has_value());
    const auto clients = runTask(installation.persistence->socketClients.getClients());
    ASSERT_EQ(clients.size(), 1u);
    EXPECT_EQ(clients[0].authorizerVaultIndex, 10);
    EXPECT_TRUE(list.personalVault(10).value().isUnlocked());

    // The orchestrator stays, locked; the list forgets the vault but not its index.
    EXPECT_TRUE(list.personalVault(1).value().isLocked());
    EXPECT_EQ(persoIndexes(list), (std::vector<std::int64_t>{10}));
    const auto stored = runTask(installation.persistence->vaultList.read());
    EXPECT_EQ(stored.nextVaultIndex(), 11);
    EXPECT_EQ(stored.persoVaultList().size(), 1u);
    // The freed index 1 is not reused; the new vault takes 11.
    EXPECT_EQ(runTask(list.createPersoVault("Next")).index(), 11);
}

TEST(VaultListTest, IndexesOnlyGrowAndOverlappingCreationsGetTheirOwn)
{
    VaultListInstallation installation(offlineOrigin());
    VaultListOrchestrator list(installation.dependencies());
    runTask(installation.persistence->vaultList.persist(RawVaultList(3, {}, {})));
    runTask(list.fetchVaultList());
    // Written after the fetch, so the list still says 3 while a vault file with that index exists.
    // Creation has to notice the file and move on to 4, or it would overwrite it.
    installation.writeFile("v6-vault3.DATA.txt");
    EXPECT_EQ(runTask(list.createPersoVault("A")).index(), 4);
    EXPECT_EQ(runTask(installation.persistence->vaultList.read()).nextVaultIndex(), 5);

    // Two creations started together.
    std::vector<std::int64_t> created;
    bool firstDone = false, secondDone = false;
    // runTask would finish one creation before the other began. These coroutines are started side
    // by side instead, and the locals they capture by reference have to stay in place until both
    // flags are set.
    auto first = [&]() -> QCoro::Task<void> {
        created.push_back((co_await list.createPersoVault("B")).index());
        firstDone = true;
    };
    auto second = [&]() -> QCoro::Task<void> {
        created.push_back((co_await list.createPersoVault("C")).index());
        secondDone = true;
    };
    fireAndForget(first);
    fireAndForget(second);
    ASSERT_TRUE(processEventsUntil([&] { return firstDone && secondDone; }, 30000));
    // Either creation may finish first, so only the set of indexes is checked: 5 and 6, each once.
    std::sort(created.begin(), created.end());
    EXPECT_EQ(created, (std::vector<std::int64_t>{5, 6}));
    EXPECT_EQ(runTask(installation.persistence->vaultList.read()).nextVaultIndex(), 7);
    EXPECT_EQ(persoIndexes(list).size(), 3u);

    // An index handed out and never used is not handed out again.
    EXPECT_EQ(runTask(list.getNextVaultIndex()), 7);
    // Each call consumes an index even though no vault is made from it, hence 7 and then 8.
    EXPECT_EQ(runTask(list.getNextVaultIndex()), 8);
}

TEST(VaultListTest, LockAllLocksOnlyTheUnlocked)
{
    VaultListInstallation installation(offlineOrigin());
    VaultListOrchestrator list(installation.dependencies());
    runTask(list.fetchVaultList());
    runTask(list.createPersoVault("A"));
    runTask(list.createPersoVault("B"));
    runTask(list.personalVault(2).lock());
    // Read after vault 2 was locked, so that lock's own notification is not counted below.
    const int refreshes = installation.browser->refreshes;
    runTask(list.lockAll());
    EXPECT_TRUE(list.personalVault(1).value().isLocked());
    EXPECT_TRUE(list.personalVault(2).value().isLocked());
    // Only vault 1 was locked again (a lock tells the browser extensions once).
    EXPECT_EQ(installation.browser->refreshes, refreshes + 1);
}

// Locking everything goes on past a vault whose lock fails: every vault ends locked, and the first
// failure is raised once all were tried.
TEST(VaultListTest, LockAllLocksEveryVaultWhenOneLockFails)
{
    VaultListInstallation installation(offlineOrigin());
    VaultListOrchestrator list(installation.dependencies());
    runTask(list.fetchVaultList());
    runTask(list.createPersoVault("A"));
    runTask(list.createPersoVault("B"));
    // Vault 1 holds an event its file cannot take: its lock fails to write it.
    list.personalVault(1).addEvent(FolderCreationEvent({.elId = "1_0", .name = "Bank", .parentID = "0_0"}));
    const QString vaultFile = QDir(installation.dir.path()).filePath("v6-vault1.DATA.txt");
    ASSERT_TRUE(QFile::remove(vaultFile));
    ASSERT_TRUE(QDir().mkpath(QDir(vaultFile).filePath("blocked")));
    // The test keeps its own shared pointers to read the lock states after the list has been given
    // the vaults.
    std::vector<std::shared_ptr<ScriptedProVault>> pro;
    for (const std::int64_t index : {3, 4}) {
        pro.push_back(std::make_shared<ScriptedProVault>(
            ProVaultPublicDescription(index, "device", "ann@corp.test", ProVaultConfig("Corp"),
                                      "https://corp.test", ProVaultDeviceMetadata("PC", "Linux", "6.0.0"))));
        pro.back()->unlocked = true;
        list.registerProVault(pro.back());
    }
    // Now two locks fail, vault 1's and this one, which makes it possible to tell which failure is
    // raised.
    pro[0]->lockFails = true;

    // The typed handler must come first: a ScriptedLockFailure here means the professional vault's
    // later failure replaced vault 1's. Any other exception is taken as the expected one.
    try {
        runTask(list.lockAll());
        ADD_FAILURE() << "no failure raised";
    } catch (const ScriptedLockFailure&) {
        ADD_FAILURE() << "a later failure raised in place of the first";
    } catch (...) {
    }
    EXPECT_TRUE(list.personalVault(1).value().isLocked());
    EXPECT_TRUE(list.personalVault(2).value().isLocked());
    EXPECT_FALSE(pro[0]->unlocked);
    // This vault comes after both failing ones, so it is locked only if the loop went on past
    // them.
    EXPECT_FALSE(pro[1]->unlocked);
}

} // namespace
} // namespace lockwren::testing
