/*
 * Starts the whole core over a temporary installation and checks what start-up builds, registers
 * and does in the background. Each test first writes the files it needs, then constructs a core
 * and runs initialize(), because the vault lists are read at that moment. Connectivity is replaced
 * by a hook the test calls itself, and professional vaults are either real engines against a fake
 * server or scripted handles that record their synchronisations. Work that start-up does not wait
 * for is awaited by running the event loop until the list file or a handle shows the result. The
 * service locator is shared by the process, so it is emptied around each test.
 */
#include "core/errors/initialize_error_reporter.h"
#include "core/features/vault_list/lockwren_core.h"
#include "core/features/vault_list/perso_vault_collaborators.h"
#include "core/utils/app_version.h"
#include "core/utils/base64.h"
#include "core/utils/http/proxied_request.h"
#include "core/utils/json_parse.h"
#include "platform/runtime/fire_and_forget.h"
#include "platform/runtime/service_locator.h"
#include "tests/core/features/vault_list/vault_list_support.h"
#include "tests/plugin/core_platform_interface/platform_instance_guard.h"
#include "tests/support/event_loop.h"
#include "tests/support/fake_personal_server.h"
#include "tests/support/fake_pro_server.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/v5_files.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace lockwren::testing {
namespace {

// Hands the core's listener out to the test, which then plays the connectivity reports by calling
// it.
class ScriptedConnectivity : public ConnectivitySource {
public:
    // The hook is a plain pointer to a variable of the fixture, which must still exist when
    // listen() stores into it.
    explicit ScriptedConnectivity(Listener* hook) : hook_(hook) {}
    void listen(Listener listener) override { *hook_ = std::move(listener); }

private:
    Listener* hook_;
};

// Keeps a second reference to each handle it makes, so a test can set a vault's state and read its
// record while the core uses the same object.
class ScriptedProVaults : public ProVaultOrchestratorFactory {
public:
    std::shared_ptr<ProVaultHandle> create(ProVaultPublicDescription description) override
    {
        auto vault = std::make_shared<ScriptedProVault>(std::move(description));
        made.push_back(vault);
        return vault;
    }
    // In order of creation: with vaults 1 and 2 in the list, made[0] stands for vault 1 and
    // made[1] for vault 2.
    std::vector<std::shared_ptr<ScriptedProVault>> made;
};

// The metadata is deliberately stale ("old", "5.0.0"), so a refresh at start-up shows as a
// difference from what was stored.
ProVaultPublicDescription proVault(std::int64_t index, const std::string& serverUrl)
{
    return ProVaultPublicDescription(index, "device-" + std::to_string(index), "alice@corp.test",
                                     ProVaultConfig("Corp"), serverUrl,
                                     ProVaultDeviceMetadata("old", "old", "5.0.0"));
}

class LockWrenCoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ServiceLocator::global().reset();
        previousSink_ = setUnhandledFailureSink(nullptr);
        runTask(initializeErrorReporter(quietErrorReporterSources()));
    }
    void TearDown() override
    {
        setUnhandledFailureSink(std::move(previousSink_));
        ProxiedRequest::resetClients();
        ServiceLocator::global().reset();
    }

    VaultListInstallation installation{"http://127.0.0.1:" + std::to_string(closedLoopbackPort())};
    // Overwritten by each core that starts listening, so it holds the listener of the latest one.
    ConnectivitySource::Listener connectivity;
    UnhandledFailureSink previousSink_;
};

// The previous version's vault list is read at start-up; one that cannot be read is reported and
// the start-up goes on without it.
TEST_F(LockWrenCoreTest, StartUpGoesOnWhateverThePreviousVersionListHolds)
{
    const std::string readable =
        R"([{"id": 1, "name": "Home"}, {"id": 2, "name": "Old", "hasBeenMigrated": true}])";
    // The first text is valid JSON with an id of the wrong type, the second is not JSON at all,
    // and the third is a proper list.
    for (const std::string& content : {std::string(R"([{"id": "broken"}])"), std::string("{"), readable}) {
        SCOPED_TRACE(content);
        // initialize() registers its singletons again in each round, so the locator is emptied and
        // the reporter set up anew before it.
        ServiceLocator::global().reset();
        runTask(initializeErrorReporter(quietErrorReporterSources()));
        // A new installation for each round, so nothing the former start-up wrote can influence
        // this one.
        VaultListInstallation fresh{"http://127.0.0.1:" + std::to_string(closedLoopbackPort())};
        QFile users(QDir(fresh.dir.path()).filePath("USERS"));
        ASSERT_TRUE(users.open(QIODevice::WriteOnly));
        users.write(content.data(), static_cast<qint64>(content.size()));
        users.close();
        LockWrenCore core(std::make_unique<ScriptedConnectivity>(&connectivity));
        runTask(core.initialize({.persistence = fresh.persistence}));
        // The readable list counts two entries: the one marked as migrated is still listed. The
        // two broken texts both give an empty list.
        EXPECT_EQ(core.vaultListV5().value().size(), content == readable ? 2u : 0u);
    }
}

// Only on Windows does a previous-version vault without its keychain item stop the migration.
TEST_F(LockWrenCoreTest, ThePreviousVersionKeychainIsCheckedOnlyOnWindows)
{
    // The platform instance is global; the guard is created before it is replaced, so that the
    // former one comes back when the test ends.
    PlatformInstanceGuard restorePlatform;
    LockwrenCorePlatform::setInstance(std::make_shared<V5FilesPlatform>(installation.dir.path()));
    writeV5Users(installation.dir.path(), parseJson(R"([{"id": 1, "name": "Home"}])"));
    struct Case {
        const char* platform;
        // saltItem says whether the item's file exists before start-up, missing is the answer
        // expected from the check.
        bool saltItem;
        bool missing;
    };
    for (const Case& c : std::vector<Case>{{"windows", false, true},
                                           {"windows", true, false},
                                           {"linux", false, false},
                                           {"macOS", false, false}}) {
        SCOPED_TRACE(std::string(c.platform) + (c.saltItem ? " with" : " without") + " the item");
        // The second row writes this file. Left in place, it would give the Linux and macOS rows
        // the item they are meant to lack, and they would prove nothing.
        QFile::remove(QDir(installation.dir.path()).filePath("keychain_user1.keySalt"));
        if (c.saltItem) installation.writeFile("keychain_user1.keySalt");
        ServiceLocator::global().reset();
        runTask(initializeErrorReporter(quietErrorReporterSources()));
        LockWrenCore core(std::make_unique<ScriptedConnectivity>(&connectivity));
        runTask(core.initialize({.persistence = installation.persistence, .platformName = c.platform}));
        EXPECT_EQ(runTask(core.vaultListV5().hasAnyMissingKeychainItemOnWindows()), c.missing);
    }
}

TEST_F(LockWrenCoreTest, StartUpBuildsEveryOrchestratorAndRegistersExactlyFiveSingletons)
{
    FakeProServer pro;
    // The indexes have a gap (1, 10, 11) and 12 is the next free one, so looking a vault up by its
    // position in the list instead of its index would fail.
    const RawVaultList stored(
        12, {PersoVaultPublicDescription(1, "Home"), PersoVaultPublicDescription(10, "Ten")},
        {proVault(11, pro.serverUrl())});
    runTask(installation.persistence->vaultList.persist(stored));

    LockWrenCore core(std::make_unique<ScriptedConnectivity>(&connectivity));
    // Before initialize() the core knows no vault, so even an index present in the stored file is
    // refused.
    EXPECT_THROW(core.personalVault(1), UnknownVaultIndexError);
    runTask(core.initialize({.persistence = installation.persistence}));

    auto& locator = ServiceLocator::global();
    // The total is compared as well as the entries below, so an additional registration fails the
    // test too.
    EXPECT_EQ(locator.size(), 5u);
    EXPECT_TRUE(locator.isRegistered<SystemProxy>());
    EXPECT_TRUE(locator.isRegistered<ErrorReporter>());
    EXPECT_TRUE(locator.isRegistered<LockWrenApi>());
    EXPECT_TRUE(locator.isRegistered<LockWrenSocketServer>());
    EXPECT_EQ(locator.appVersion(), getAppVersion());

    EXPECT_EQ(core.vaultListOrchestrator().value().size(), 3u);
    EXPECT_TRUE(core.personalVault(1).value().isLocked());
    EXPECT_TRUE(core.personalVault(10).value().isLocked());
    EXPECT_EQ(core.personalVault(10).description().name(), "Ten");
    // Personal vaults unlock with both their shared vaults and their trusted contacts.
    EXPECT_NE(dynamic_cast<PersoVaultJoinedSteps*>(&core.personalVault(1).steps()), nullptr);
    EXPECT_EQ(core.proVault(11).description().email(), "alice@corp.test");
    // The desktop's professional vaults are real engines, locked.
    ASSERT_TRUE(core.proVault(11).orchestrator() != nullptr);
    EXPECT_FALSE(core.proVault(11).isUnlocked());
    // Each accessor answers for its own kind of vault: 11 exists but is professional, 1 exists but
    // is personal.
    EXPECT_THROW(core.personalVault(11), UnknownVaultIndexError);
    EXPECT_THROW(core.proVault(1), UnknownVaultIndexError);

    // The device metadata reaches the server and the list file, without start-up waiting for it.
    const auto refreshed = [&] {
        // Reads the file again at each call, as the refresh is written there after initialize()
        // has already returned.
        const auto list = runTask(installation.persistence->vaultList.read());
        return list.proVaultList().at(0).deviceMetadata().appVersion() == getAppVersion();
    };
    ASSERT_TRUE(processEventsUntil(refreshed, 20000));
    const auto operations = pro.operations();
    EXPECT_NE(std::find(operations.begin(), operations.end(), "update-device-metadata"), operations.end());
    const auto list = runTask(installation.persistence->vaultList.read());
    EXPECT_NE(list.proVaultList().at(0).deviceMetadata().deviceName(), "old");
    // The refresh writes to the file that holds the whole list, so the personal vaults and the
    // next index must come through unchanged.
    EXPECT_EQ(list.persoVaultList(), stored.persoVaultList());
    EXPECT_EQ(list.nextVaultIndex(), 12);
}

// Both refreshes go to the same list file. If one were written from a copy read before the other
// had finished, it would put the other vault's old metadata back.
TEST_F(LockWrenCoreTest, TwoProfessionalVaultsBothKeepTheirNewMetadata)
{
    FakeProServer pro;
    runTask(installation.persistence->vaultList.persist(
        RawVaultList(3, {}, {proVault(1, pro.serverUrl()), proVault(2, pro.serverUrl())})));
    LockWrenCore core(std::make_unique<ScriptedConnectivity>(&connectivity));
    runTask(core.initialize({.persistence = installation.persistence}));
    const auto bothRefreshed = [&] {
        const auto list = runTask(installation.persistence->vaultList.read());
        return std::all_of(list.proVaultList().begin(), list.proVaultList().end(), [](const auto& vault) {
            return vault.deviceMetadata().appVersion() == getAppVersion();
        });
    };
    ASSERT_TRUE(processEventsUntil(bothRefreshed, 20000));
    const auto operations = pro.operations();
    // Exactly two requests: one for each vault, with no repeat.
    EXPECT_EQ(std::count(operations.begin(), operations.end(), "update-device-metadata"), 2);
}

TEST_F(LockWrenCoreTest, ReconnectionsSynchroniseOnlyTheUnlockedProVaults)
{
    LockWrenCore core(std::make_unique<ScriptedConnectivity>(&connectivity));
    auto factory = std::make_shared<ScriptedProVaults>();
    runTask(installation.persistence->vaultList.persist(
        RawVaultList(3, {}, {proVault(1, "https://127.0.0.1:9"), proVault(2, "https://127.0.0.1:9")})));
    runTask(core.initialize({.persistence = installation.persistence, .proVaults = factory}));
    ASSERT_EQ(factory->made.size(), 2u);
    // Only vault 1 is unlocked; vault 2 is the control that must stay untouched.
    factory->made[0]->unlocked = true;

    connectivity(ConnectivityKind::wifi); // the first report never counts
    connectivity(ConnectivityKind::none);
    // Going from none to ethernet is the reconnection that starts the synchronisation.
    connectivity(ConnectivityKind::ethernet);
    ASSERT_TRUE(processEventsUntil([&] { return !factory->made[0]->synchros.empty(); }));
    // A single entry shows that the three reports together led to one synchronisation, not one
    // each.
    EXPECT_EQ(factory->made[0]->synchros, (std::vector<bool>{true}));
    EXPECT_TRUE(factory->made[1]->synchros.empty());

    runTask(core.vaultListOrchestrator().lockAll());
    EXPECT_FALSE(factory->made[0]->unlocked);
}

// The names are chosen so that "v6-vault1" is also the beginning of "v6-vault10": a deletion that
// matched by bare prefix would take vault 10's files and settings along.
TEST_F(LockWrenCoreTest, ClearingVaultOneKeepsVaultTen)
{
    LockWrenCore core(std::make_unique<ScriptedConnectivity>(&connectivity));
    runTask(core.initialize({.persistence = installation.persistence}));
    for (int index : {1, 10}) {
        installation.writeFile(QString("v6-vault%1.DATA.txt").arg(index));
        runTask(installation.persistence->settings->set(
            SimpleStorage::buildKeyForVault(index, "HAS_PASSWORD"), true));
    }
    runTask(core.clearAllLocalVaultData(1));
    EXPECT_FALSE(installation.hasFile("v6-vault1.DATA.txt"));
    EXPECT_TRUE(installation.hasFile("v6-vault10.DATA.txt"));
    EXPECT_FALSE(runTask(installation.persistence->hasPassword.hasPassword(1)));
    EXPECT_TRUE(runTask(installation.persistence->hasPassword.hasPassword(10)));
    EXPECT_TRUE(core.isStoreApp());
}

// With the start-up's own steps, deleting an unlocked personal vault takes this device off it: its
// removal is uploaded for the other devices, then the server revokes it.
TEST_F(LockWrenCoreTest, DeletingAnUnlockedPersonalVaultTakesThisDeviceOffIt)
{
    FakePersonalServer server;
    LockWrenCore core(std::make_unique<ScriptedConnectivity>(&connectivity));
    runTask(
        core.initialize({.persistence = installation.persistence, .personalServerOrigin = server.origin()}));
    const int index =
        static_cast<int>(runTask(core.vaultListOrchestrator().createPersoVault("Home")).index());
    auto& vault = core.personalVault(index);
    // Uses the API that initialize() registered for the fake server's origin, so it must come
    // after the start-up.
    PersoVaultSync sync(vault, *ServiceLocator::global().find<LockWrenApi>());
    runTask(sync.launchDeviceSynchro());
    // A copy, because the deletion locks the vault and its content can no longer be asked for the
    // identifiers and the key needed below.
    const PersoVaultMetadata metadata = vault.rawContent()->metadata;
    ASSERT_TRUE(metadata.syncID());

    runTask(core.vaultListOrchestrator().deletePersoVault(index));
    EXPECT_TRUE(synchronizationState().value().isSuccess());
    EXPECT_TRUE(vault.value().isLocked());
    EXPECT_FALSE(installation.hasFile(QString("v6-vault%1.DATA.txt").arg(index)));
    const auto& held = server.state().vaults().at(*metadata.syncID());
    // The whole set is compared: this device is revoked and no other is.
    EXPECT_EQ(held.revokedDevices, (std::set<std::int64_t>{metadata.currentDeviceIndex()}));
    ASSERT_FALSE(held.log.events.empty());
    // The server holds the events encrypted. The last one is opened with the synchronisation key
    // copied before the deletion, to see what the other devices will receive.
    const auto last = LockWrenCryptographyV2::decryptWithSecretKey(
        held.log.events.rbegin()->second.encryptedData, *base64Decode(metadata.syncKey()));
    // Two separate conditions: the decryption was authenticated, and it yielded a text that can be
    // parsed.
    ASSERT_TRUE(last.authenticationSuccess() && last.value());
    const LockWrenEvent removal = LockWrenEvent::fromJsonSafe(parseJson(*last.value()));
    ASSERT_NE(removal.as<DeviceRemovalEvent>(), nullptr);
    EXPECT_EQ(removal.as<DeviceRemovalEvent>()->index(), metadata.currentDeviceIndex());
}

} // namespace
} // namespace lockwren::testing
