#include "core/features/browser_extension_channel/browser_extension_vaults.h"
#include "tests/core/features/perso_shared_vault/shared_vault_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

namespace lockwren::testing::shared_lock_writes {
namespace {

constexpr const char* kDeviceFetch = "/api2/get-perso-vault-events";
constexpr const char* kSharedStatus = "/api2/update-shared-vault-device-sync-status";

InternetAccountState accountNamed(SharingDevice& device, const std::string& name)
{
    for (const auto& account : device.state()->internetAccounts())
        if (account.name() == name) return account;
    throw std::runtime_error("no account " + name);
}

// A synchronisation of the shared vault alone; a revocation counts as a failure.
QCoro::Task<void> synchronizeShared(std::shared_ptr<PersoSharedVaultOrchestrator> shared)
{
    auto run = shared->synchronizeSharedVault();
    const bool revoked = co_await std::move(run);
    if (revoked) throw std::runtime_error("the shared vault was revoked");
}

// Ann owns "Team", which Bob receives, and its account "Mail" (password "pw-0").
struct SharedMail {
    SharedMail()
    {
        makeSharingContacts(ann, bob);
        team = runTask(ann.shares->createSharedVault("Team", "Ann"));
        runTask(ann.shares->inviteConfirmedTrustedContactToShareVault(team + "/0_0",
                                                                      sharingRelationship(ann, bob)));
        bob.fullSync();
        runTask(ann.ops->createInternetAccount("Mail", {"https://mail.example"}, "ann", "pw-0", std::nullopt,
                                               std::nullopt, team + "/0_0"));
        mail = accountNamed(ann, "Mail").id();
    }
    void editMail(const std::string& password)
    {
        runTask(ann.ops->editInternetAccountPassword(mail, password));
    }

    FakePersonalServer server;
    SharingDevice ann{server, registerSyncVault(server), 1, "Ann"};
    SharingDevice bob{server, registerSyncVault(server), 1, "Bob"};
    std::string team;
    std::string mail;
};

// An edit of a shared account waits in its shared vault's queue until that shared vault is
// synchronised. When none ran before the lock, the lock writes it to the shared vault's file: the
// next start still has it, and its synchronisation then hands it to the other recipients.
TEST(SharedEditKeptAtLockTest, AnEditNoSynchronisationSentIsInTheSharedVaultAfterTheLock)
{
    struct Case {
        const char* name;
        std::function<void(SharedMail&)> edit;
    };
    const Case cases[] = {
        {"queued, the vault file written, nothing synchronised",
         [](SharedMail& s) {
             s.editMail("pw-1");
             runTask(s.ann.vault().persist());
         }},
        {"the full synchronisation stopped at its device step",
         [](SharedMail& s) {
             s.editMail("pw-1");
             s.server.injectFault(kDeviceFetch,
                                  FakeFault::errorWord("trouble", 500, "Internal Server Error"));
             s.ann.fullSync();
             EXPECT_EQ(s.ann.shared(s.team)->eventQueue.size(), 1u);
         }},
        {"made while the lock waits for a device synchronisation",
         [](SharedMail& s) {
             s.server.injectFault(kDeviceFetch, FakeFault::held());
             auto syncing = start(s.ann.sync->launchDeviceSynchro());
             ASSERT_TRUE(processEventsUntil([&] { return s.server.heldCount() == 1; }));
             auto locking = start(s.ann.vault().lock());
             s.editMail("pw-1");
             s.server.releaseHeld();
             ASSERT_TRUE(processEventsUntil([&] { return syncing->done && locking->done; }));
             EXPECT_FALSE(locking->failure);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SharedMail s;
        c.edit(s);
        if (s.ann.vault().rawContent()) runTask(s.ann.vault().lock());
        s.server.clearFaults();

        s.ann.restart();
        EXPECT_EQ(accountNamed(s.ann, "Mail").password(), "pw-1");
        EXPECT_EQ(s.ann.shared(s.team)->eventQueue.size(), 1u);
        EXPECT_TRUE(s.ann.fullSync().empty());
        s.bob.fullSync();
        EXPECT_EQ(accountNamed(s.bob, "Mail").password(), "pw-1");
    }
}

// The password of the account "Mail" as the device shows it; none once it is deleted.
std::optional<std::string> mailPassword(SharingDevice& device)
{
    for (const auto& account : device.state()->internetAccounts())
        if (account.name() == "Mail") return account.password();
    return std::nullopt;
}

// A field edit of a shared account is in its shared vault's file as soon as the edit returns, and
// what a full synchronisation stopped at its device step (offline) did not send is in it at its end,
// as the vault's own edits are in the vault's file: a crash (no lock) before any synchronisation
// sent them keeps them. The write waits for a synchronisation of that shared vault under way (here
// held at its status report, after its own write) instead of writing beside it.
TEST(SharedEditKeptAtOnceTest, AnEditOfASharedAccountOutlivesACrashBeforeItIsSent)
{
    struct Case {
        const char* name;
        std::function<void(SharedMail&)> edit;
        std::optional<std::string> password = "pw-1"; // none: deleted
    };
    const Case cases[] = {
        {"a screen's edit, its full synchronisation stopped at its device step (offline)",
         [](SharedMail& s) {
             s.server.injectFault(kDeviceFetch,
                                  FakeFault::errorWord("trouble", 500, "Internal Server Error"));
             s.editMail("pw-1");
             s.ann.fullSync();
         }},
        {"a browser's edit, its full synchronisation stopped at its device step (offline)",
         [](SharedMail& s) {
             s.server.injectFault(kDeviceFetch,
                                  FakeFault::errorWord("trouble", 500, "Internal Server Error"));
             s.editMail("pw-1");
             runTask(keepPersoEdit({.methods = s.ann.ops, .sync = s.ann.sync}, s.mail));
             ASSERT_TRUE(processEventsUntil([&] {
                 return !synchronizationState().value().isSyncing() &&
                        s.ann.vault().runningSyncs().running() == 0;
             }));
         }},
        {"made while the shared vault's synchronisation reports its status",
         [](SharedMail& s) {
             s.server.injectFault(kSharedStatus, FakeFault::held());
             auto syncing = start(synchronizeShared(s.ann.shared(s.team)));
             ASSERT_TRUE(processEventsUntil([&] { return s.server.heldCount() == 1; }));
             auto editing = start(s.ann.ops->editInternetAccountPassword(s.mail, "pw-1"));
             processEventsUntil([] { return false; }, 100);
             EXPECT_FALSE(editing->done); // its write waits for the synchronisation
             s.server.releaseHeld();
             ASSERT_TRUE(processEventsUntil([&] { return syncing->done && editing->done; }));
             EXPECT_FALSE(syncing->failure);
             EXPECT_FALSE(editing->failure);
             EXPECT_EQ(s.ann.shared(s.team)->eventQueue.size(), 1u);
         }},
        {"a deletion queued only (as a selection's), its full synchronisation stopped at its device step",
         [](SharedMail& s) {
             s.server.injectFault(kDeviceFetch,
                                  FakeFault::errorWord("trouble", 500, "Internal Server Error"));
             runTask(s.ann.ops->deleteInternetAccount(s.mail, false, false));
             s.ann.fullSync();
         },
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SharedMail s;
        c.edit(s);
        s.server.clearFaults();

        // A crash: the vault goes without a lock.
        s.ann.device.forgetPersoVault(kSyncVaultIndex);
        s.ann.restart();
        EXPECT_EQ(mailPassword(s.ann), c.password);
        EXPECT_TRUE(s.ann.fullSync().empty());
        s.bob.fullSync();
        EXPECT_EQ(mailPassword(s.bob), c.password);
    }
}

// A browser's edit of a shared account is sent to the shared vault's server, as a screen's is.
TEST(SharedEditKeptAtLockTest, ABrowsersEditOfASharedAccountReachesTheOtherRecipients)
{
    SharedMail s;
    s.editMail("pw-browser");
    runTask(keepPersoEdit({.methods = s.ann.ops, .sync = s.ann.sync}, s.mail));
    ASSERT_TRUE(processEventsUntil([&] {
        return s.ann.shared(s.team)->eventQueue.empty() && s.ann.vault().runningSyncs().running() == 0;
    }));
    EXPECT_EQ(accountNamed(s.ann, "Mail").password(), "pw-browser");
    s.bob.fullSync();
    EXPECT_EQ(accountNamed(s.bob, "Mail").password(), "pw-browser");
}

} // namespace
} // namespace lockwren::testing::shared_lock_writes
