#include "core/exceptions/core_exceptions.h"
#include "core/features/perso_vault/perso_vault_auth.h"
#include "core/features/perso_vault/perso_vault_joining.h"
#include "core/features/physical_data_transfer/pairing_methods.h"
#include "core/features/vault_list/vault_list_orchestrator.h"
#include "core/sync/sync_state.h"
#include "tests/core/features/perso_shared_vault/shared_vault_support.h"
#include "tests/core/features/trusted_contacts/contact_support.h"
#include "tests/core/features/vault_list/vault_list_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <limits>
#include <regex>
#include <set>
#include <stdexcept>

namespace lockwren::pairing_test {

using namespace lockwren::testing;

// A device that holds no vault yet and joins one through its vault list.
struct JoiningDevice {
    explicit JoiningDevice(FakePersonalServer& server) : installation(server.origin()), list(dependencies())
    {
        runTask(list.fetchVaultList());
    }
    VaultListDependencies dependencies()
    {
        auto deps = installation.dependencies();
        auto baseVault = deps.persoVaultDependencies;
        deps.persoVaultDependencies = [baseVault]() {
            auto d = baseVault();
            d.steps = std::make_shared<TrustedContactSteps>();
            return d;
        };
        auto baseSources = deps.creationSources;
        deps.creationSources = [baseSources]() {
            auto s = baseSources();
            s.syncCollaborators = [](LockWrenApi& api) {
                return std::make_shared<TrustedContactSyncCollaborators>(api);
            };
            return s;
        };
        return deps;
    }
    // Reads a pairing code and joins the vault it carries.
    PersoVaultOrchestrator& pair(const std::string& code, const std::string& name,
                                 const std::string& password)
    {
        const auto payload = runTask(
            checkPhysicalDataTransferCode(*installation.api, code, PhysicalDataTransferType::devicePairing));
        auto data = runTask(decryptPairingDataWithPassword(payload, password));
        const auto description = runTask(list.createPersoVaultByPairing(name, std::move(data), password));
        return adopt(description);
    }
    PersoVaultOrchestrator& adopt(const PersoVaultPublicDescription& description)
    {
        auto& vault = list.personalVault(static_cast<int>(description.index()));
        sync = std::make_unique<PersoVaultSync>(
            vault, *installation.api, std::make_shared<TrustedContactSyncCollaborators>(*installation.api));
        return vault;
    }

    VaultListInstallation installation;
    VaultListOrchestrator list;
    std::unique_ptr<PersoVaultSync> sync;
};

void addSecureCode(PersoVaultOrchestrator& vault, const std::string& id, const std::string& name)
{
    vault.addEvent(SecureCodeCreationEvent(
        {.elId = id, .name = name, .code = "1234", .parentID = "0_0", .note = std::nullopt}));
}

std::set<std::int64_t> deviceIndexes(const PersoVaultOrchestrator& vault)
{
    std::set<std::int64_t> indexes;
    for (const auto& device : vault.value().unlockedState()->devices())
        indexes.insert(device.index());
    return indexes;
}

std::string apiWord(const std::function<void()>& run)
{
    try {
        run();
    } catch (const OtherAPIException& e) {
        return e.error().textValue();
    } catch (const LockWrenCoreException& e) {
        return e.kindName();
    }
    return "no failure";
}

DeviceAdditionEvent addedDevice(std::int64_t index)
{
    return DeviceAdditionEvent(
        {.deviceIndex = index, .name = "Other", .appVersion = "6.0.0", .date = DateTime::nowLocal()});
}

TEST(DevicePairing, ACodeCarriesTheVaultToNewDevicesThatEachGetTheirOwnIndex)
{
    FakePersonalServer server;
    ContactVault a(server);
    addSecureCode(a.vault(), "1_0", "Door");
    a.fullSync();
    PairingMethods pairing(*a.sync);

    // Two codes made before any new device synchronised.
    const auto first = runTask(pairing.generateDevicePairingCode());
    const auto second = runTask(pairing.generateDevicePairingCode());
    EXPECT_TRUE(
        std::regex_match(first.physicalTransferCodes, std::regex("[^-]+-[A-Za-z0-9]{8}-[A-Za-z0-9]{8}")));
    EXPECT_NE(first.physicalTransferCodes, second.physicalTransferCodes);
    EXPECT_EQ(runTask(getPhysicalDataTransferStatus(a.device.api(), first.physicalTransferCodes)),
              PhysicalDataTransferStatus::pending);

    // A vault with a password of its own does not open with the built-in one.
    JoiningDevice b(server);
    const auto payload = runTask(checkPhysicalDataTransferCode(
        *b.installation.api, first.physicalTransferCodes, PhysicalDataTransferType::devicePairing));
    EXPECT_THROW(runTask(decryptPairingDataWithDefaultPassword(payload)), DecryptionException);
    auto data = runTask(decryptPairingDataWithPassword(payload, kSyncVaultPassword));
    EXPECT_EQ(data.syncID, a.syncId());
    EXPECT_EQ(data.eventList, a.content().eventList.events);
    const auto joined =
        runTask(b.list.createPersoVaultByPairing("Home", std::move(data), kSyncVaultPassword));
    auto& bVault = b.adopt(joined);
    EXPECT_EQ(bVault.rawContent()->metadata.currentDeviceIndex(), 2);
    EXPECT_TRUE(bVault.rawContent()->eventQueue.empty()); // its "addDevice" is uploaded
    ASSERT_EQ(bVault.value().unlockedState()->secureCodes().size(), 1u);
    EXPECT_EQ(bVault.value().unlockedState()->secureCodes()[0].name(), "Door");
    EXPECT_EQ(runTask(getPhysicalDataTransferStatus(a.device.api(), first.physicalTransferCodes)),
              PhysicalDataTransferStatus::complete);

    // The second code's payload does not know device 2; the server does.
    JoiningDevice c(server);
    auto& cVault = c.pair(second.physicalTransferCodes, "Home", kSyncVaultPassword);
    EXPECT_EQ(cVault.rawContent()->metadata.currentDeviceIndex(), 3);

    // Every device converges on one log.
    addSecureCode(bVault, "2_0", "Gate");
    runTask(b.sync->launchFullSynchro());
    a.fullSync();
    runTask(c.sync->launchFullSynchro());
    runTask(b.sync->launchFullSynchro());
    EXPECT_EQ(a.content().eventList.events, bVault.rawContent()->eventList.events);
    EXPECT_EQ(a.content().eventList.events, cVault.rawContent()->eventList.events);
    EXPECT_EQ(deviceIndexes(a.vault()), (std::set<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(deviceIndexes(cVault), (std::set<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(a.state().secureCodes().size(), 2u);

    PairingMethods onB(*b.sync);
    EXPECT_TRUE(onB.isCurrentDevice(2));
    EXPECT_FALSE(onB.isCurrentDevice(1));
    const auto statuses = runTask(onB.getDeviceSyncStatuses());
    std::set<int> reported;
    for (const auto& status : statuses)
        reported.insert(status.deviceIndex);
    EXPECT_EQ(reported, (std::set<int>{1, 2, 3}));
    runTask(bVault.lock());
    EXPECT_FALSE(onB.isCurrentDevice(2));
}

TEST(DevicePairing, PairingWithoutPasswordUsesTheBuiltInPassword)
{
    FakePersonalServer server;
    ContactVault a(server);
    a.vault().setMasterPassword(std::string(build::kDefaultMasterPassword));
    PairingMethods pairing(*a.sync);
    const auto code = runTask(pairing.generateDevicePairingCode());
    JoiningDevice b(server);
    const auto payload = runTask(checkPhysicalDataTransferCode(
        *b.installation.api, code.physicalTransferCodes, PhysicalDataTransferType::devicePairing));
    auto data = runTask(decryptPairingDataWithDefaultPassword(payload));
    const auto joined = runTask(b.list.createPersoVaultByPairing("Home", std::move(data), std::nullopt));
    auto& vault = b.adopt(joined);
    EXPECT_EQ(vault.masterPassword(), std::string(build::kDefaultMasterPassword));
    EXPECT_FALSE(
        runTask(b.installation.persistence->hasPassword.hasPassword(static_cast<int>(joined.index()))));
    // No password of its own to record: a data backup still counts it as under the built-in one.
    EXPECT_TRUE(eventsOf<MasterPasswordUpdate>(vault).empty());
}

TEST(DevicePairing, TheNewIndexFollowsTheHighestDeviceAndAKeylessLogOrAnIndexPastTheIntsIsRefused)
{
    FakePersonalServer server;
    const auto identity = registerSyncVault(server);
    VaultListInstallation fresh(server.origin());
    auto deps = fresh.dependencies();
    DevicePairingDataToTransfer data{
        .syncID = identity.syncId, .syncAuthCode = identity.authCode, .syncKey = identity.syncKey};
    data.eventList.emplace(0, addedDevice(1));
    data.eventList.emplace(1, addedDevice(3));
    const PersoVaultPublicDescription home(1, "Home");
    EXPECT_THROW(runTask(createPersoVaultFromPairingData(home, deps.persoVaultDependencies(),
                                                         deps.creationSources(), data, std::nullopt)),
                 MissingPasswordBackupKeyError);
    EXPECT_FALSE(runTask(fresh.persistence->persoVaults.read(1)));

    data.eventList.emplace(2, PasswordBackupKeyGenerationEvent({.passwordBackupKey = identity.backupKey}));
    const auto vault = runTask(createPersoVaultFromPairingData(home, deps.persoVaultDependencies(),
                                                               deps.creationSources(), data, std::nullopt));
    EXPECT_EQ(vault->rawContent()->metadata.currentDeviceIndex(), 4);
    EXPECT_TRUE(runTask(fresh.persistence->persoVaults.read(1)));

    // After an "addDevice" at the largest int the next index is one the server cannot name: the join
    // is refused before anything is written, not narrowed into another device's index.
    data.eventList.emplace(3, addedDevice(std::numeric_limits<int>::max()));
    EXPECT_THROW(runTask(createPersoVaultFromPairingData(home, deps.persoVaultDependencies(),
                                                         deps.creationSources(), data, std::nullopt)),
                 std::overflow_error);
    EXPECT_FALSE(runTask(fresh.persistence->persoVaults.read(1)));
}

TEST(DevicePairing, TamperedExpiredUsedAndCancelledCodesFail)
{
    FakePersonalServer server;
    ContactVault a(server);
    PairingMethods pairing(*a.sync);
    LockWrenApi& api = a.device.api();
    const auto type = PhysicalDataTransferType::dataRecovery;
    auto make = [&]() {
        return runTask(pairing.generatePhysicalDataTransferDTO("the payload", type)).physicalTransferCodes;
    };
    auto read = [&](const std::string& code) {
        return runTask(checkPhysicalDataTransferCode(api, code, type));
    };
    auto parts = [](const std::string& code) { return splitTransferCode(code, 3); };
    auto alter = [](std::string text) {
        text.back() = text.back() == 'a' ? 'b' : 'a';
        return text;
    };

    // The same type gives back exactly the payload; parts after the third are ignored.
    EXPECT_EQ(read(make() + "-extra-parts"), "the payload");

    struct Case {
        const char* name;
        std::function<std::string(const std::string&)> tamper;
        std::string expected;
    };
    const Case cases[] = {
        {"second code altered",
         [&](const std::string& c) {
             auto p = parts(c);
             return p.identifier + "-" + p.firstCode + "-" + alter(p.secondCode);
         },
         "DecryptionException"},
        {"first code altered",
         [&](const std::string& c) {
             auto p = parts(c);
             return p.identifier + "-" + alter(p.firstCode) + "-" + p.secondCode;
         },
         "bad_physical_transfer_code"},
        {"identifier altered",
         [&](const std::string& c) {
             auto p = parts(c);
             return alter(p.identifier) + "-" + p.firstCode + "-" + p.secondCode;
         },
         "bad_physical_transfer_id"},
        {"too few parts",
         [&](const std::string& c) {
             auto p = parts(c);
             return p.identifier + "-" + p.firstCode;
         },
         "bad_physical_transfer_id"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string code = make();
        const int reads = server.requestCount("/api/getEncryptedDataForOneTimeSync");
        EXPECT_EQ(apiWord([&] { read(c.tamper(code)); }), c.expected);
        if (std::string(c.name) == "too few parts") {
            EXPECT_EQ(server.requestCount("/api/getEncryptedDataForOneTimeSync"), reads);
        }
    }

    const std::string used = make();
    read(used);
    EXPECT_EQ(apiWord([&] { read(used); }), "already_consumed");

    const std::string late = make();
    server.state().advanceClock(server.state().transferLifetime + std::chrono::seconds(1));
    EXPECT_EQ(runTask(getPhysicalDataTransferStatus(api, late)), PhysicalDataTransferStatus::expired);
    EXPECT_EQ(apiWord([&] { read(late); }), "expired");

    // Status and cancellation name the pairing type whatever the code's type.
    const std::string cancelled = make();
    runTask(cancelPhysicalDataTransfer(api, cancelled));
    EXPECT_NE(server.requests().back().body.find("\"NEW_DEVICE\""), std::string::npos);
    EXPECT_EQ(apiWord([&] { read(cancelled); }), "bad_physical_transfer_id");
    EXPECT_EQ(apiWord([&] { runTask(getPhysicalDataTransferStatus(api, "only")); }),
              "bad_physical_transfer_id");
}

// The vault's first device and a second one paired to it (index 2).
struct TwoDevices {
    TwoDevices()
    {
        b.pair(runTask(pairing.generateDevicePairingCode()).physicalTransferCodes, "Home",
               kSyncVaultPassword);
    }
    FakePersonalServer server;
    ContactVault a{server};
    PairingMethods pairing{*a.sync};
    JoiningDevice b{server};
};

bool refusedAsRevoked(PersoVaultSync& sync)
{
    try {
        runTask(sync.launchDeviceSynchro());
    } catch (const PersoDeviceRevokedException&) {
        return true;
    }
    return false;
}

// A revocation that fails at either step never hides a device the server still serves: the device
// stays listed (and can be revoked again), or the server already refuses it. Once the server refuses
// it the revocation is done: a synchronisation that fails after it is published, not raised, and the
// device leaves the list at once (its removal goes up with the next synchronisation).
TEST(DevicePairing, AFailedRevocationNeverHidesADeviceThatStillSynchronises)
{
    struct Case {
        const char* failingRoute;
        bool stillListed;
    };
    const Case cases[] = {
        {"/api2/update-perso-vault-events", false},
        {"/api2/revoke-device", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failingRoute);
        TwoDevices devices;
        auto& [server, a, pairing, b] = devices;
        a.fullSync();

        server.injectFault(c.failingRoute, FakeFault::errorWord("server_down", 500, "Error"));
        if (c.stillListed) {
            EXPECT_THROW(runTask(pairing.revokeDevice(2)), LockWrenCoreException);
        } else {
            EXPECT_NO_THROW(runTask(pairing.revokeDevice(2)));
            EXPECT_TRUE(synchronizationState().value().isFailure());
            EXPECT_FALSE(deviceIndexes(a.vault()).contains(2));
        }
        a.fullSync();
        EXPECT_EQ(deviceIndexes(a.vault()).contains(2), c.stillListed);
        EXPECT_NE(refusedAsRevoked(*b.sync), c.stillListed);
        EXPECT_TRUE(a.content().eventQueue.empty());

        if (c.stillListed) runTask(pairing.revokeDevice(2));
        a.fullSync();
        EXPECT_EQ(deviceIndexes(a.vault()), (std::set<std::int64_t>{1}));
        EXPECT_TRUE(refusedAsRevoked(*b.sync));
    }
}

TEST(DevicePairing, ARevokedDeviceLeavesThePublishedListAtOnce)
{
    TwoDevices devices;
    auto& [server, a, pairing, b] = devices;
    a.fullSync();
    ASSERT_EQ(deviceIndexes(a.vault()), (std::set<std::int64_t>{1, 2}));

    runTask(pairing.revokeDevice(2));
    // No synchronisation in between: the list a screen shows no longer offers it.
    EXPECT_EQ(deviceIndexes(a.vault()), (std::set<std::int64_t>{1}));
    EXPECT_TRUE(pairing.isCurrentDevice(1));
    EXPECT_FALSE(pairing.isCurrentDevice(2));
}

// A lock asked while the server revokes a device (the automatic lock, a browser's, the quit) waits
// until the device's removal is queued and sent: the server refuses the device from then on, so a
// removal dropped with the content would leave it listed in every device's log for good.
TEST(DevicePairing, ALockDuringARevocationWaitsUntilTheRemovalIsSent)
{
    TwoDevices devices;
    auto& [server, a, pairing, b] = devices;
    a.fullSync();
    EXPECT_TRUE(lockWaitsForHeldRequest(server, "/api2/revoke-device", a.vault(),
                                        [&pairing] { return pairing.revokeDevice(2); }));
    runTask(authWithPassword(a.vault(), kSyncVaultPassword));
    EXPECT_TRUE(a.content().eventQueue.empty());
    a.fullSync();
    EXPECT_EQ(deviceIndexes(a.vault()), (std::set<std::int64_t>{1}));
    EXPECT_EQ(eventsOf<DeviceRemovalEvent>(a.vault()).size(), 1u);
    EXPECT_TRUE(refusedAsRevoked(*b.sync));
}

// An index another device wrote past the int range is revoked by that exact index: narrowed, it would
// be the device of its low bits (2^32 + 1 is device 1, this one). A negative index names no device
// that can have joined: its revocation is refused before the server hears of it. Every real device
// stays.
TEST(DevicePairing, ARevocationNamesTheExactIndexAndANegativeOneIsRefused)
{
    TwoDevices devices;
    auto& [server, a, pairing, b] = devices;
    const std::set<std::int64_t> wide = {(std::int64_t{1} << 32) + 1, (std::int64_t{1} << 32) + 2,
                                         std::int64_t{1} << 31};
    for (const std::int64_t index : wide)
        a.vault().addEvent(addedDevice(index));
    a.vault().addEvent(addedDevice(-1));
    a.fullSync();

    for (const std::int64_t index : wide) {
        SCOPED_TRACE(index);
        ASSERT_TRUE(deviceIndexes(a.vault()).contains(index));
        runTask(pairing.revokeDevice(index));
        EXPECT_FALSE(deviceIndexes(a.vault()).contains(index));
    }
    ASSERT_TRUE(deviceIndexes(a.vault()).contains(-1));
    EXPECT_THROW(runTask(pairing.revokeDevice(-1)), std::invalid_argument);
    EXPECT_EQ(server.requestCount("/api2/revoke-device"), 3);
    EXPECT_EQ(server.state().vaults().at(a.syncId()).revokedDevices, wide);
    EXPECT_TRUE(a.content().eventQueue.empty());
    a.fullSync();
    EXPECT_EQ(deviceIndexes(a.vault()), (std::set<std::int64_t>{-1, 1, 2}));
    EXPECT_FALSE(refusedAsRevoked(*b.sync));
    EXPECT_FALSE(refusedAsRevoked(*a.sync));
}

// A device that joined past the int range (before such a join was refused) keeps that index in its
// vault file. Everything it asks of the server, for its vault, its contacts, its shared vaults and its
// transfers, names it by that exact index: narrowed, 2^32 + 1 would be device 1.
TEST(DevicePairing, ADeviceStoredWithAnIndexPastTheIntsSpeaksWithItsExactIndex)
{
    constexpr std::int64_t kWide = (std::int64_t{1} << 32) + 1;
    FakePersonalServer server;
    SharingDevice ann(server, registerSyncVault(server), kWide, "Ann");
    SharingDevice bob(server, registerSyncVault(server), 1, "Bob");
    ann.restart(); // its index read back from its vault file
    ASSERT_EQ(ann.content().metadata.currentDeviceIndex(), kWide);

    makeSharingContacts(ann, bob);
    const auto team = runTask(ann.shares->createSharedVault("Team", "Ann"));
    runTask(
        ann.shares->inviteConfirmedTrustedContactToShareVault(team + "/0_0", sharingRelationship(ann, bob)));
    ann.fullSync();
    PairingMethods pairing(*ann.sync);
    runTask(pairing.generateDevicePairingCode());
    const auto statuses = runTask(pairing.getDeviceSyncStatuses());

    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_EQ(statuses.front().deviceIndex, kWide);
    EXPECT_TRUE(pairing.isCurrentDevice(statuses.front().deviceIndex));
    std::set<std::string> routes;
    for (const auto& request : server.requests()) {
        const auto body = nlohmann::json::parse(request.body);
        const auto vault =
            body.contains("vaultSyncId") ? body["vaultSyncId"] : body.value("vaultId", nlohmann::json());
        if (vault != ann.identity.syncId || !body.contains("deviceIndex")) continue;
        routes.insert(request.path);
        EXPECT_EQ(body["deviceIndex"], kWide) << request.path;
    }
    for (const char* route :
         {"/api2/get-perso-vault-events", "/api2/update-perso-vault-events",
          "/api2/update-device-sync-status", "/api2/get-device-sync-statuses",
          "/api2/sendEncryptedDataForOneTimeSync", "/api2/create-trusted-contact-relationship",
          "/api2/generate-contact-invitation", "/api2/create-shared-vault",
          "/api2/update-shared-vault-events", "/api2/invite-contact-to-shared-vault"})
        EXPECT_TRUE(routes.contains(route)) << route;
}

// Such a device is revoked by another under that exact index: it leaves the revoking device's list
// and the server's, and the server refuses it from then on, while the device whose index is its low
// bits (1, the revoking one here) stays.
TEST(DevicePairing, ADeviceStoredWithAnIndexPastTheIntsIsRevokedByAnother)
{
    constexpr std::int64_t kWide = (std::int64_t{1} << 32) + 1;
    FakePersonalServer server;
    const SharedIdentity identity = registerSyncVault(server);
    SyncDevice wide(server, identity, kWide);
    SyncDevice other(server, identity, 1);
    wide.restart(); // its index read back from its vault file
    ASSERT_EQ(wide.content().metadata.currentDeviceIndex(), kWide);
    wide.vault().addEvent(addedDevice(kWide));
    wide.syncNow();
    other.vault().addEvent(addedDevice(1));
    other.syncNow();
    PairingMethods pairing(*other.sync);
    ASSERT_EQ(deviceIndexes(other.vault()), (std::set<std::int64_t>{1, kWide}));

    runTask(pairing.revokeDevice(kWide));

    EXPECT_EQ(deviceIndexes(other.vault()), (std::set<std::int64_t>{1}));
    EXPECT_EQ(server.state().vaults().at(identity.syncId).revokedDevices, (std::set<std::int64_t>{kWide}));
    std::set<std::int64_t> listed;
    for (const auto& status : runTask(pairing.getDeviceSyncStatuses()))
        listed.insert(status.deviceIndex);
    EXPECT_EQ(listed, (std::set<std::int64_t>{1}));
    EXPECT_TRUE(refusedAsRevoked(*wide.sync));
    EXPECT_FALSE(refusedAsRevoked(*other.sync));
}

TEST(VaultRestoration, AContactsBackupRebuildsTheVaultFromTheEventsThatStillOpen)
{
    FakePersonalServer server;
    ContactVault a(server);
    addSecureCode(a.vault(), "1_0", "Door");
    a.fullSync();
    const std::int64_t broken = server.state().plantEvent(
        a.syncId(), LockWrenCryptographyV2::encryptWithSecretKey(R"({"T":"removeDevice","index":1})",
                                                                 *base64Decode(randomKeyText())));

    const std::string payload = DataBackupToEncrypt{.syncKey = a.content().metadata.syncKey(),
                                                    .authCode = a.content().metadata.syncAuthCode()}
                                    .toJson()
                                    .dump();
    const std::vector<std::string> ciphertexts{
        runTask(LockWrenCryptographyV2::encryptWithPassword(payload, "old-device-password", false)),
        runTask(LockWrenCryptographyV2::encryptWithPassword(payload, kSyncVaultPassword, false))};
    const DataBackupToRestore backup{.contactSyncID = a.syncId(),
                                     .encryptedDataBackup = Json(ciphertexts).dump()};

    JoiningDevice d(server);
    runTask(d.list.createPersoVault("Taken"));
    EXPECT_THROW(runTask(d.list.createPersoVaultFromBackup("Taken", backup, "wrong")),
                 CannotDecryptBackupData);
    EXPECT_THROW(runTask(d.list.createPersoVaultFromBackup("Taken", backup, kSyncVaultPassword)),
                 VaultNameAlreadyInUseException);
    EXPECT_EQ(d.list.rawVaultList().persoVaultList().size(), 1u);

    const auto restored = runTask(d.list.createPersoVaultFromBackup("Restored", backup, kSyncVaultPassword));
    auto& vault = d.adopt(restored);
    EXPECT_EQ(vault.rawContent()->metadata.currentDeviceIndex(), 2);
    EXPECT_EQ(vault.rawContent()->metadata.syncID(), a.syncId());
    EXPECT_FALSE(vault.rawContent()->eventList.events.contains(broken));
    ASSERT_EQ(vault.value().unlockedState()->secureCodes().size(), 1u);
    EXPECT_EQ(vault.masterPassword(), kSyncVaultPassword);
    EXPECT_TRUE(vault.rawContent()->eventQueue.empty());
    EXPECT_EQ(d.list.rawVaultList().persoVaultList().size(), 2u);
}

} // namespace lockwren::pairing_test
