/*
 * Follows the backups that Ann entrusts to Bob, her vault data and the key to her master password,
 * through vaults that share a fake server. Ann's calls send a backup and record it as an event in
 * her vault; Bob's vault learns of it when he syncs. To recover, Bob produces a transfer code,
 * which a new installation or Ann's own locked device exchanges for the payload and opens. Guarded
 * calls publish their failure in a shared synchronisation state and raise it when asked to, so
 * tests either check that state after the call or request the raise.
 */
#include "core/exceptions/core_exceptions.h"
#include "core/features/perso_vault/perso_vault_joining.h"
#include "core/features/physical_data_transfer/pairing_methods.h"
#include "core/features/trusted_contacts/contact_backup_methods.h"
#include "core/features/vault_list/vault_list_orchestrator.h"
#include "core/sync/sync_state.h"
#include "core/utils/json_parse.h"
#include "tests/core/features/trusted_contacts/contact_support.h"
#include "tests/core/features/vault_list/vault_list_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <vector>

namespace lockwren::contact_backup_test {

using namespace lockwren::testing;

// The failure of the last run under the synchronisation state, rethrown; nothing on success.
void rethrowSyncFailure()
{
    // The state is shared and a later run replaces its outcome, so call this straight after the
    // operation it should judge. Without it a failed guarded call would pass unnoticed.
    const auto& state = synchronizationState().value();
    if (state.isFailure()) std::rethrow_exception(state.error());
}

// Ann entrusts backups to Bob. Ann's vault holds one secure code.
struct Backups {
    // Declared first because both vaults are built on it, and therefore destroyed last. The backup
    // methods at the end are built on the vaults' sync objects and go before them.
    FakePersonalServer server;
    ContactVault ann{server};
    ContactVault bob{server};
    std::string relationship;
    std::unique_ptr<ContactBackupMethods> annBackups;
    std::unique_ptr<ContactBackupMethods> bobBackups;

    // The steps apply to Ann's vault alone; Bob's keeps its default.
    explicit Backups(ContactVaultSteps annSteps = ContactVaultSteps::contacts) : ann(server, annSteps)
    {
        ann.vault().addEvent(SecureCodeCreationEvent(
            {.elId = "1_0", .name = "Door", .code = "1234", .parentID = "0_0", .note = std::nullopt}));
        // Bob's acceptance yields the relationship id that both sides use from here on. Ann syncs
        // afterwards, so her vault has caught up before her backup methods are made.
        relationship = bob.accept(ann.invite("Ann", "Bob"), "Ann");
        ann.fullSync();
        annBackups = std::make_unique<ContactBackupMethods>(*ann.sync);
        bobBackups = std::make_unique<ContactBackupMethods>(*bob.sync);
    }
    // A failed change is rethrown before the sync, so a test never goes on with the old password
    // by mistake. After a password change the backup already entrusted is made again under the new
    // one.
    void setAnnPassword(const std::string& password)
    {
        runTask(registerPassword(ann.vault(), password));
        rethrowSyncFailure();
        ann.fullSync();
    }
    const std::optional<std::string> heldBackup()
    {
        // Looks at the server's own state, not at either vault, so it shows what is really held.
        // An unknown relationship throws from at(); a known one for which Bob holds nothing gives
        // nullopt.
        const auto& held = server.state().relationships().at(relationship).backupsHeldBy;
        const auto it = held.find(bob.syncId());
        if (it == held.end()) return std::nullopt;
        return it->second;
    }
    // On a device that holds nothing: the code Bob hands over, read and restored under `password`.
    std::int64_t restoreOnNewDevice(const std::string& password, VaultListInstallation& fresh,
                                    VaultListOrchestrator& list)
    {
        // A new code is produced on each call, so a wrong password can be followed by another
        // attempt. The wrong password shows up at the last step, as CannotDecryptBackupData,
        // because the code and the payload do not depend on it.
        const auto code = runTask(bobBackups->sendContactDataBackupToRestore(relationship));
        const auto payload = runTask(checkPhysicalDataTransferCode(*fresh.api, code.physicalTransferCodes,
                                                                   PhysicalDataTransferType::dataRecovery));
        const auto backup = DataBackupToRestore::fromJson(parseJson(payload));
        EXPECT_EQ(backup.contactSyncID, ann.syncId());
        // The index is the restored vault's place in the list, which callers pass to
        // personalVault.
        return runTask(list.createPersoVaultFromBackup("Recovered", backup, password)).index();
    }
};

TEST(ContactBackups, AVaultIsRecoveredThroughItsContactAfterEveryDeviceIsLost)
{
    Backups b;
    // Ann's device still has the built-in password: Bob could open such a backup on his own.
    runTask(b.annBackups->initDataBackupWithTrustedContact(b.relationship));
    try {
        rethrowSyncFailure();
        ADD_FAILURE() << "backup made";
    } catch (const DataBackupNeedsPasswordsError& e) {
        // The error names the devices that still lack a password of their own, here Ann's single
        // one.
        ASSERT_EQ(e.devices().size(), 1u);
        EXPECT_EQ(e.devices()[0].index, 1);
        EXPECT_EQ(e.devices()[0].name, "Device 1");
    }
    // The refusal comes before anything is sent or recorded: neither the server nor Ann's log
    // knows of a backup.
    EXPECT_FALSE(b.heldBackup());
    EXPECT_TRUE(eventsOf<MyDataBackup>(b.ann.vault()).empty());

    b.setAnnPassword("Ann-Pwd-1");
    runTask(b.annBackups->initDataBackupWithTrustedContact(b.relationship));
    rethrowSyncFailure();
    EXPECT_TRUE(b.heldBackup());
    EXPECT_TRUE(b.ann.vault().trustedContacts()[0].hasMyDataBackup);
    // An empty queue without a further sync shows that the call uploaded its own record.
    EXPECT_TRUE(b.ann.content().eventQueue.empty());
    // Bob's vault gets its matching event through his sync, not from Ann's call.
    b.bob.fullSync();
    EXPECT_EQ(eventsOf<ContactDataBackup>(b.bob.vault()).size(), 1u);
    EXPECT_TRUE(b.bob.state().trustedContacts()[0].iHaveHisDataBackup());

    // Every device of Ann's is gone; a new one restores the vault with Bob's code.
    VaultListInstallation fresh(b.server.origin());
    VaultListOrchestrator list(fresh.dependencies());
    runTask(list.fetchVaultList());
    EXPECT_THROW(b.restoreOnNewDevice("not it", fresh, list), CannotDecryptBackupData);
    auto& restored = list.personalVault(static_cast<int>(b.restoreOnNewDevice("Ann-Pwd-1", fresh, list)));
    // Ann's lost device had index 1; the restored vault counts as a further device and takes 2, it
    // does not take over the old index.
    EXPECT_EQ(restored.rawContent()->metadata.currentDeviceIndex(), 2);
    ASSERT_EQ(restored.value().unlockedState()->secureCodes().size(), 1u);
    EXPECT_EQ(restored.value().unlockedState()->secureCodes()[0].name(), "Door");
    EXPECT_EQ(restored.masterPassword(), "Ann-Pwd-1");

    // Withdrawn: Bob has nothing to hand back.
    runTask(b.annBackups->cancelDataBackupWithTrustedContact(b.relationship));
    rethrowSyncFailure();
    // Bob syncs first so that his vault has the withdrawal when he is asked for the backup.
    b.bob.fullSync();
    EXPECT_THROW(runTask(b.bobBackups->sendContactDataBackupToRestore(b.relationship)),
                 NoDataBackupForThisContact);
    EXPECT_FALSE(b.bob.state().trustedContacts()[0].iHaveHisDataBackup());
}

TEST(ContactBackups, AForgottenMasterPasswordIsReplacedThroughTheContact)
{
    Backups b;
    b.setAnnPassword("Ann-Pwd-1");
    // Having Ann as a contact is not enough: until she gives a password backup, Bob has nothing to
    // send.
    EXPECT_THROW(runTask(b.bobBackups->sendContactMasterPasswordBackup(b.relationship)),
                 NoMasterPasswordBackupForThisContact);
    runTask(b.annBackups->initMasterPasswordBackupWithTrustedContact(b.relationship));
    rethrowSyncFailure();
    b.bob.fullSync();
    const auto held = eventsOf<ContactPasswordBackup>(b.bob.vault());
    ASSERT_EQ(held.size(), 1u);
    // What Bob holds is the vault's backup key, not the password itself. That is why the password
    // may change later without a new backup.
    EXPECT_EQ(held[0].passwordBackupKey(), b.ann.vault().getPasswordBackupKey());

    // Ann forgot her password; her device still holds the vault file.
    runTask(b.ann.vault().lock());
    const auto code = runTask(b.bobBackups->sendContactMasterPasswordBackup(b.relationship));
    const auto key = runTask(checkPhysicalDataTransferCode(b.ann.device.api(), code.physicalTransferCodes,
                                                           PhysicalDataTransferType::passwordRecovery));
    // A key that does not fit is refused with an exception instead of returning unreadable
    // content.
    EXPECT_THROW(runTask(retrieveVaultDataFromPasswordBackupKey(b.ann.vault(), randomKeyText())),
                 DecryptionException);
    // Gives back the decrypted content as text together with the key that opened it. Both go into
    // encryptDataWithNewPassword below, which keeps the key valid for the backup Bob already has.
    auto [content, sameKey] = runTask(retrieveVaultDataFromPasswordBackupKey(b.ann.vault(), key));
    EXPECT_NE(content.find("eventList"), std::string::npos);
    runTask(encryptDataWithNewPassword(b.ann.vault(), content, sameKey, "Ann-Pwd-New"));
    rethrowSyncFailure();
    EXPECT_EQ(b.ann.vault().masterPassword(), "Ann-Pwd-New");
    // The change is also logged as an event, the last in the queue and still waiting to be
    // uploaded.
    EXPECT_TRUE(b.ann.content().eventQueue.back().is<MasterPasswordUpdate>());
    runTask(b.ann.vault().lock());
    // Locking again forces both passwords to be tried against the rewritten file: the old one must
    // fail and the new one open it.
    EXPECT_THROW(runTask(authWithPassword(b.ann.vault(), "Ann-Pwd-1")), WrongMasterPasswordException);
    runTask(authWithPassword(b.ann.vault(), "Ann-Pwd-New"));
    // Line 2 still opens with the same key and now holds the new password.
    runTask(b.ann.vault().lock());
    EXPECT_EQ(runTask(retrieveVaultDataFromPasswordBackupKey(b.ann.vault(), key)).second, key);

    // The check above left the vault locked, and a withdrawal has to be recorded in an unlocked
    // one.
    runTask(authWithPassword(b.ann.vault(), "Ann-Pwd-New"));
    runTask(b.annBackups->cancelMasterPasswordBackupWithTrustedContact(b.relationship));
    rethrowSyncFailure();
    b.bob.fullSync();
    EXPECT_THROW(runTask(b.bobBackups->sendContactMasterPasswordBackup(b.relationship)),
                 NoMasterPasswordBackupForThisContact);
}

TEST(ContactBackups, APasswordChangeRefreshesTheBackupsTheContactHolds)
{
    Backups b;
    b.setAnnPassword("Ann-Pwd-1");
    runTask(b.annBackups->initDataBackupWithTrustedContact(b.relationship));
    rethrowSyncFailure();
    // Taken before the change, so that a different text afterwards proves the backup was made
    // again.
    const auto before = b.heldBackup();

    b.setAnnPassword("Ann-Pwd-2");
    // No backup call was made in between; changing the password was enough to replace what Bob
    // holds.
    EXPECT_NE(b.heldBackup(), before);
    VaultListInstallation fresh(b.server.origin());
    VaultListOrchestrator list(fresh.dependencies());
    runTask(list.fetchVaultList());
    EXPECT_THROW(b.restoreOnNewDevice("Ann-Pwd-1", fresh, list), CannotDecryptBackupData);
    auto& restored = list.personalVault(static_cast<int>(b.restoreOnNewDevice("Ann-Pwd-2", fresh, list)));
    EXPECT_EQ(restored.value().unlockedState()->secureCodes().size(), 1u);

    // Back to the built-in password: the backup is not remade (it would open with it), and says so.
    const auto reports = b.ann.device.reporter->reports.size();
    // The backup made under "Ann-Pwd-2", which must still be there once the password is removed.
    const auto remade = b.heldBackup();
    runTask(removePassword(b.ann.vault()));
    // Removing the password succeeds as such. The backup that was not remade goes to the error
    // reporter, whose count must grow, and does not fail the operation.
    rethrowSyncFailure();
    EXPECT_EQ(b.heldBackup(), remade);
    EXPECT_GT(b.ann.device.reporter->reports.size(), reports);
}

// A lock asked while the password changes (the automatic lock, the quit) waits for the change's
// end: the backup Bob holds is made again and the new password's event uploaded before it.
TEST(ContactBackups, ALockWaitsForAPasswordChangeAndItsBackups)
{
    Backups b(ContactVaultSteps::application);
    b.setAnnPassword("Ann-Pwd-1");
    runTask(b.annBackups->initDataBackupWithTrustedContact(b.relationship));
    rethrowSyncFailure();

    // The held route is the one that renews Bob's backup, so the lock is asked for in the middle
    // of the password change. A lock that did not wait would cut the change off between the new
    // password and its upload.
    EXPECT_TRUE(
        lockWaitsForHeldRequest(b.server, "/api2/entrust-contact-with-data-backups", b.ann.vault(), [&] {
            return registerPassword(b.ann.vault(), "Ann-Pwd-2", GuardedFailure::alsoRaised);
        }));

    // The vault is locked by now; that the new password opens it shows the change was completed
    // first.
    runTask(authWithPassword(b.ann.vault(), "Ann-Pwd-2"));
    // Read right after unlocking, with no sync in between: the event had left the queue before the
    // lock.
    EXPECT_TRUE(b.ann.content().eventQueue.empty());
    VaultListInstallation fresh(b.server.origin());
    VaultListOrchestrator list(fresh.dependencies());
    runTask(list.fetchVaultList());
    // The server's copy follows the change too, so the old password no longer opens it and the new
    // one does.
    EXPECT_THROW(b.restoreOnNewDevice("Ann-Pwd-1", fresh, list), CannotDecryptBackupData);
    auto& restored = list.personalVault(static_cast<int>(b.restoreOnNewDevice("Ann-Pwd-2", fresh, list)));
    EXPECT_EQ(restored.value().unlockedState()->secureCodes().size(), 1u);
}

// A backup given to Bob or withdrawn reaches the server (or Bob) before Ann's vault records it: a lock
// asked meanwhile waits until the record is queued and sent, or Ann's log would go on saying what Bob
// no longer holds, or nothing of what he holds (never refreshed at a password change, never withdrawn).
TEST(ContactBackups, ALockDuringABackupOperationWaitsUntilItIsRecorded)
{
    using Operation = std::function<QCoro::Task<void>(ContactBackupMethods&, std::string)>;
    // Stands for a case that needs no preparation.
    const Operation none = [](ContactBackupMethods&, std::string) -> QCoro::Task<void> { co_return; };
    // These operations raise their failures, so a preparation that goes wrong stops the test at
    // its runTask instead of spoiling the check after it.
    const Operation giveData = [](ContactBackupMethods& m, std::string id) {
        return m.initDataBackupWithTrustedContact(std::move(id), GuardedFailure::alsoRaised);
    };
    const Operation withdrawData = [](ContactBackupMethods& m, std::string id) {
        return m.cancelDataBackupWithTrustedContact(std::move(id), GuardedFailure::alsoRaised);
    };
    const Operation givePassword = [](ContactBackupMethods& m, std::string id) {
        return m.initMasterPasswordBackupWithTrustedContact(std::move(id), GuardedFailure::alsoRaised);
    };
    const Operation withdrawPassword = [](ContactBackupMethods& m, std::string id) {
        return m.cancelMasterPasswordBackupWithTrustedContact(std::move(id), GuardedFailure::alsoRaised);
    };
    // The operations are held by reference to the named locals above, which outlive the table. The
    // record is the event kind that must be in Ann's log once the lock has gone through.
    struct Case {
        const char* name;
        const Operation& before;
        const char* heldRoute;
        const Operation& operation;
        EventKind record;
    };
    // Withdrawals first need something to withdraw, hence their preparation. Giving and
    // withdrawing a password backup both travel as a message to the contact and so share a route.
    const Case cases[] = {
        {"data backup given", none, "/api2/entrust-contact-with-data-backups", giveData,
         EventKind::myDataBackup},
        {"data backup withdrawn", giveData, "/api2/stop-trusting-contact-with-data-backups", withdrawData,
         EventKind::cancelMyDataBackup},
        {"password backup given", none, "/api2/send-message-to-trusted-contact", givePassword,
         EventKind::myPasswordBackup},
        {"password backup withdrawn", givePassword, "/api2/send-message-to-trusted-contact", withdrawPassword,
         EventKind::cancelMyPasswordBackup},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Backups b;
        b.setAnnPassword("Ann-Pwd-1");
        // Runs before any request is held. For the withdrawn password backup the preparation uses
        // the very route held next, so the order decides which of the two calls is caught.
        runTask(c.before(*b.annBackups, b.relationship));

        EXPECT_TRUE(lockWaitsForHeldRequest(b.server, c.heldRoute, b.ann.vault(),
                                            [&] { return c.operation(*b.annBackups, b.relationship); }));
        runTask(authWithPassword(b.ann.vault(), "Ann-Pwd-1"));
        EXPECT_TRUE(b.ann.content().eventQueue.empty());
        // Exactly one: zero would mean the lock dropped the record, two that it was written twice.
        // Giving and withdrawing have different kinds, so the preparation's own event is not
        // counted.
        EXPECT_EQ(std::ranges::count_if(b.ann.vault().allVaultEvents(),
                                        [&](const LockWrenEvent& event) { return event.kind() == c.record; }),
                  1);
    }
}

// A device that joined Ann's vault with her password counts with it: Bob can be given a data
// backup, and after a change on Ann's first device the backup he holds opens with the new password.
TEST(ContactBackups, ADeviceJoinedWithAPasswordKeepsTheDataBackupsMade)
{
    using Join = std::function<void(Backups&, VaultListInstallation&, VaultListOrchestrator&)>;
    const std::pair<const char*, Join> joins[] = {
        {"paired",
         [](Backups& b, VaultListInstallation& device, VaultListOrchestrator& list) {
             // Pairing starts from Ann's unlocked vault. The payload fetched with the code is
             // still encrypted under her password, and that password is passed on in the clear so
             // that the new vault can be created with it.
             PairingMethods pairing(*b.ann.sync);
             const auto code = runTask(pairing.generateDevicePairingCode()).physicalTransferCodes;
             const auto payload = runTask(
                 checkPhysicalDataTransferCode(*device.api, code, PhysicalDataTransferType::devicePairing));
             auto data = runTask(decryptPairingDataWithPassword(payload, "Ann-Pwd-1"));
             runTask(list.createPersoVaultByPairing("Joined", std::move(data), std::string("Ann-Pwd-1")));
         }},
        {"restored",
         [](Backups& b, VaultListInstallation& device, VaultListOrchestrator& list) {
             // Entrusts a backup before joining, so in this case the call after the join replaces
             // one that Bob already holds.
             runTask(
                 b.annBackups->initDataBackupWithTrustedContact(b.relationship, GuardedFailure::alsoRaised));
             b.restoreOnNewDevice("Ann-Pwd-1", device, list);
         }},
    };
    for (const auto& [name, join] : joins) {
        SCOPED_TRACE(name);
        Backups b;
        b.setAnnPassword("Ann-Pwd-1");
        VaultListInstallation joining(b.server.origin());
        VaultListOrchestrator joiningList(joining.dependencies());
        runTask(joiningList.fetchVaultList());
        join(b, joining, joiningList);
        // Ann's first device learns of the joined one by syncing. Without that her vault would
        // list a single device and the check below would not concern the new one.
        b.ann.fullSync();
        ASSERT_EQ(b.ann.state().devices().size(), 2u);

        // A joined device counted as still having the built-in password would make this fail with
        // DataBackupNeedsPasswordsError. The raise is requested because a failure that is only
        // published would slip past EXPECT_NO_THROW.
        EXPECT_NO_THROW(runTask(
            b.annBackups->initDataBackupWithTrustedContact(b.relationship, GuardedFailure::alsoRaised)));
        // The change is made on the first device alone; the joined one takes no part, and the
        // renewed backup must still open.
        b.setAnnPassword("Ann-Pwd-2");
        VaultListInstallation fresh(b.server.origin());
        VaultListOrchestrator list(fresh.dependencies());
        runTask(list.fetchVaultList());
        EXPECT_NO_THROW(b.restoreOnNewDevice("Ann-Pwd-2", fresh, list));
    }
}

TEST(ContactBackups, EachDevicesLastPasswordCountsOnce)
{
    FakePersonalServer server;
    ContactVault ann(server);
    // Writes the event straight into the log, so a password can be set for devices that have no
    // vault of their own here.
    auto update = [&](std::int64_t device, const std::string& password) {
        ann.vault().addEvent(MasterPasswordUpdate(
            {.deviceIndex = device, .masterPwd = password, .date = DateTime::nowLocal()}));
    };
    // Device 1 comes with the vault; these two bring the count to three.
    for (std::int64_t device : {2, 3})
        ann.vault().addEvent(DeviceAdditionEvent({.deviceIndex = device,
                                                  .name = "Device " + std::to_string(device),
                                                  .appVersion = "6.0.0",
                                                  .date = DateTime::nowLocal()}));
    // Device 1 changes twice and its later password, "shared", is the one that counts. Device 2
    // has the same password but keeps an entry of its own.
    update(1, "first");
    update(1, "shared");
    update(2, "shared");
    // The added events are read through the rebuilt state, so this is needed before each look at
    // the passwords.
    ann.vault().rebuildFullState();
    auto passwords = devicesMasterPasswords(ann.vault());
    ASSERT_EQ(passwords.size(), 3u);
    EXPECT_EQ(passwords[0].password, "shared");
    EXPECT_EQ(passwords[1].password, "shared");
    // Device 3 has no password event yet, so it is listed as using the built-in password; the
    // event added next clears that mark.
    EXPECT_TRUE(passwords[2].isDefault);
    update(3, "third");
    ann.vault().rebuildFullState();
    passwords = devicesMasterPasswords(ann.vault());
    EXPECT_FALSE(passwords[2].isDefault);
}

// Each relationship call a screen reports on, against a refusal at the step that makes it fail:
// published only by default, also raised when asked, and the state still rebuilt.
TEST(ContactBackups, ARefusedRelationshipCallIsRaisedOnlyWhenAsked)
{
    using Call = std::function<QCoro::Task<void>(Backups&, GuardedFailure)>;
    struct Case {
        const char* name;
        const char* refusedPath;
        // True where the call withdraws a backup, which must have been given before.
        bool entrustFirst;
        Call call;
    };
    // Each path is the request at which the call is refused. A rename has no request of its own to
    // refuse, so there it is the upload of the vault's events.
    const std::vector<Case> cases = {
        {"entrust data", "/api2/entrust-contact-with-data-backups", false,
         [](Backups& b, GuardedFailure f) {
             return b.annBackups->initDataBackupWithTrustedContact(b.relationship, f);
         }},
        {"revoke data", "/api2/stop-trusting-contact-with-data-backups", true,
         [](Backups& b, GuardedFailure f) {
             return b.annBackups->cancelDataBackupWithTrustedContact(b.relationship, f);
         }},
        {"entrust password", "/api2/send-message-to-trusted-contact", false,
         [](Backups& b, GuardedFailure f) {
             return b.annBackups->initMasterPasswordBackupWithTrustedContact(b.relationship, f);
         }},
        {"revoke password", "/api2/send-message-to-trusted-contact", true,
         [](Backups& b, GuardedFailure f) {
             return b.annBackups->cancelMasterPasswordBackupWithTrustedContact(b.relationship, f);
         }},
        {"rename", "/api2/update-perso-vault-events", false,
         [](Backups& b, GuardedFailure f) {
             return b.ann.contacts->editTrustedContact(b.relationship, "Robert", f);
         }},
        {"revoke contact", "/api2/revoke-contact-relationship", false,
         [](Backups& b, GuardedFailure f) {
             return b.ann.contacts->revokeTrustedContact(b.relationship, f);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Backups b;
        b.setAnnPassword("Ann-Pwd-1");
        if (c.entrustFirst) {
            runTask(b.annBackups->initDataBackupWithTrustedContact(b.relationship));
            runTask(b.annBackups->initMasterPasswordBackupWithTrustedContact(b.relationship));
            rethrowSyncFailure();
        }
        const auto fault = FakeFault::errorWord("server_down", 500, "Internal Server Error");
        b.server.injectFault(c.refusedPath, fault);
        // By default the caller sees no exception, and the failure can be found in the shared
        // state alone.
        EXPECT_NO_THROW(runTask(c.call(b, GuardedFailure::publishedOnly)));
        EXPECT_TRUE(synchronizationState().value().isFailure());

        // The fault is set again so that the second call meets a refusal as well.
        b.server.injectFault(c.refusedPath, fault);
        // Raising comes on top of publishing, not in its place: the state must show the failure
        // here too.
        EXPECT_ANY_THROW(runTask(c.call(b, GuardedFailure::alsoRaised)));
        EXPECT_TRUE(synchronizationState().value().isFailure());
        // The contact is still listed as the vault holds it.
        EXPECT_EQ(b.ann.state().trustedContacts().size(), 1u);

        // Without a refusal the same call raises nothing.
        b.server.clearFaults();
        // Shows that the two refusals left nothing behind that blocks the operation, and that a
        // success clears the published failure.
        EXPECT_NO_THROW(runTask(c.call(b, GuardedFailure::alsoRaised)));
        EXPECT_FALSE(synchronizationState().value().isFailure());
    }
}

} // namespace lockwren::contact_backup_test
