/*
 * Runs the bulk move and the bulk deletion against personal vaults on a fake server held in the
 * process, with a scripted user interface in place of the dialogs. Each test fills a vault, takes
 * a snapshot of its lists from a content source, selects elements out of that snapshot and hands
 * the selection to the operation through a bulk target. It then compares the notices, the
 * selection and a fresh snapshot with what is expected. The sharing tests use two devices, Ann and
 * Bob, while the deletion test uses a single device and a partner server.
 */
#include "app/features/credentials/credential_bulk_actions.h"
#include "app/features/credentials/vault_content_source.h"
#include "app/l10n/app_localizations.h"
#include "core/api/partner_connector/partner_connector_api.h"
#include "tests/app/features/credentials/bulk_action_doubles.h"
#include "tests/core/features/perso_shared_vault/shared_vault_support.h"
#include "tests/support/event_loop.h"
#include "tests/support/fake_partner_server.h"

#include <gtest/gtest.h>

namespace lockwren::testing::bulk_shared {
namespace {

using app::bulk_doubles::ScriptedUi;

// Gives each test a fresh server with two devices already made contacts of each other, plus an
// empty selection and a scripted interface.
class PersoBulkSharedTest : public ::testing::Test {
protected:
    PersoBulkSharedTest() { makeSharingContacts(ann, bob); }

    // Builds the picker's answer for the root of a shared vault: a local id "x" becomes the folder
    // id "x/0_0", and the flag after the parent marks it as a shared vault.
    static app::FolderForDisplay sharedRoot(const std::string& localId)
    {
        return app::FolderForDisplay(localId + "/0_0", "Shared", "0_0", true, 0, {});
    }

    // Must stay declared before the devices: members are built in declaration order, and both
    // devices are given this server in their initialisers.
    FakePersonalServer server;
    SharingDevice ann{server, registerSyncVault(server), 1, "Ann"};
    SharingDevice bob{server, registerSyncVault(server), 1, "Bob"};
    std::unique_ptr<AppLocalizations> l10n = lookupAppLocalizations(QStringLiteral("en"));
    app::SelectedCredentials selection;
    ScriptedUi ui;
};

// With the vault's shared-vault operations, the bulk move refuses a shared vault the vault does not
// own and moves into one it owns (across the boundary: copied there, deleted here).
TEST_F(PersoBulkSharedTest, MovesIntoAnOwnedSharedVaultAndRefusesAnother)
{
    const auto bobs = runTask(bob.shares->createSharedVault("Bob's", "Bob"));
    runTask(
        bob.shares->inviteConfirmedTrustedContactToShareVault(bobs + "/0_0", sharingRelationship(bob, ann)));
    // Ann learns of the vault she was invited to only by synchronising, and the next line expects
    // exactly that one shared vault, so her own "Team" is created afterwards.
    ann.fullSync();
    const auto guest = ann.onlySharedVault();
    const auto team = runTask(ann.shares->createSharedVault("Team", "Ann"));
    runTask(ann.ops->createInternetAccount("Mail", {"https://mail.example"}, "me", "pw", std::nullopt,
                                           std::nullopt, "0_0"));
    runTask(ann.ops->createSecureCode("Door", "1234", std::nullopt, "0_0"));

    app::PersoVaultContentSource source(ann.vault());
    // The snapshot is kept, because each selected reference points at an element inside it and
    // shares its ownership; the selection thus stays valid when the vault publishes a new state.
    const auto lists = source.lists();
    selection.select(app::ElementRef(lists, &lists->internetAccounts.at(0)));
    selection.select(app::ElementRef(lists, &lists->secureCodes.at(0)));
    app::PersoCredentialBulkTarget target(ann.vault(), *ann.ops, *ann.moves, *ann.sync);
    // Checks the ownership answers first, so that a failure further down points at the move and
    // not at the setup.
    EXPECT_FALSE(target.amIOwner(guest + "/0_0"));
    EXPECT_TRUE(target.amIOwner(team + "/0_0"));

    ui.folder = sharedRoot(guest);
    runTask(app::moveSelectedCredentials(selection, target, ui, *l10n));
    EXPECT_EQ(ui.notices.back().first, QStringLiteral("You do not have write access to this shared vault"));
    EXPECT_TRUE(ann.sharedAccountNames(guest).empty());
    // The refusal leaves both elements selected, and the second move below reuses this very
    // selection.
    EXPECT_EQ(selection.count(), 2u);

    ui.folder = sharedRoot(team);
    // Drops the refusal notice, since the comparison below is against the whole list.
    ui.notices.clear();
    runTask(app::moveSelectedCredentials(selection, target, ui, *l10n));
    // The synchronisation may still be running when the task returns, so the event loop is run
    // until it has ended; the checks on the shared vault and its queue need the settled state.
    lockwren::testing::processEventsUntil([&] { return !synchronizationState().value().isSyncing(); });
    EXPECT_EQ(ui.notices,
              (std::vector<std::pair<QString, app::BulkNotice>>{{"Items moved", app::BulkNotice::success}}));
    EXPECT_FALSE(selection.selectionModeEnabled());
    EXPECT_EQ(ann.sharedAccountNames(team), std::vector<std::string>{"Mail"});
    const auto now = source.lists();
    // One account and one code show that nothing is listed twice: the copies in the shared vault
    // have replaced the originals.
    ASSERT_EQ(now->internetAccounts.size(), 1u);
    ASSERT_EQ(now->secureCodes.size(), 1u);
    EXPECT_TRUE(now->secureCodes[0].id().starts_with(team + "/"));
    EXPECT_TRUE(ann.shared(team)->eventQueue.empty());
}

// A credential shared alone is placed in another folder through the shared-vault operations.
TEST_F(PersoBulkSharedTest, MovesACredentialSharedAlone)
{
    // The new folder is the only one in the vault, so the first entry is it.
    const auto folder = [&] {
        runTask(ann.ops->createFolder("Work", "0_0"));
        return ann.state()->folders().at(0).id();
    }();
    runTask(ann.ops->createSecureCode("Door", "1234", std::nullopt, "0_0"));
    runTask(
        ann.moves->setupSharedVaultWithUniqueSecureCode(ann.state()->secureCodes().at(0).id(), "0_0", "Ann"));
    app::PersoVaultContentSource source(ann.vault());
    const auto lists = source.lists();
    // Makes sure that the setup really produced an element shared alone, without which the move
    // would take the ordinary path.
    ASSERT_TRUE(lists->secureCodes.at(0).isOneElementSharedVault());
    selection.select(app::ElementRef(lists, &lists->secureCodes.at(0)));
    app::PersoCredentialBulkTarget target(ann.vault(), *ann.ops, *ann.moves, *ann.sync);
    ui.folder = app::FolderForDisplay(folder, "Work", "0_0", false, 0, {});
    runTask(app::moveSelectedCredentials(selection, target, ui, *l10n));
    lockwren::testing::processEventsUntil([&] { return !synchronizationState().value().isSyncing(); });
    EXPECT_EQ(source.lists()->secureCodes.at(0).parentID(), folder);
    EXPECT_EQ(ui.notices.back().second, app::BulkNotice::success);
    // The picker was opened once, and for this selection shared folders were not on offer.
    EXPECT_EQ(ui.pickerAllowedShared, std::vector<bool>{false});
}

// A move the server does not let through reaches the bulk move: the error is shown, the move that
// went through stays (one rebuild shows it), nothing is synchronised and the selection stays.
TEST_F(PersoBulkSharedTest, AMoveTheServerDropsIsReportedAndTheOtherStays)
{
    const auto team = runTask(ann.shares->createSharedVault("Team", "Ann"));
    runTask(ann.ops->createFolder("Inner", team + "/0_0"));
    const auto inner = ann.state()->folders().at(0).id();
    // Door starts inside Team, so its move stays within that shared vault, whereas Mail starts in
    // Ann's own root and has to cross the boundary. Only the crossing is stopped by the dropped
    // request.
    runTask(ann.ops->createSecureCode("Door", "1234", std::nullopt, inner));
    runTask(ann.ops->createInternetAccount("Mail", {"https://mail.example"}, "me", "pw", std::nullopt,
                                           std::nullopt, "0_0"));
    app::PersoVaultContentSource source(ann.vault());
    const auto lists = source.lists();
    selection.select(app::ElementRef(lists, &lists->internetAccounts.at(0)));
    selection.select(app::ElementRef(lists, &lists->secureCodes.at(0)));
    app::PersoCredentialBulkTarget target(ann.vault(), *ann.ops, *ann.moves, *ann.sync);
    int publications = 0;
    // Connected after the setup, so that only states published by the move are counted.
    QObject::connect(&source, &app::VaultContentSource::changed, [&publications] { ++publications; });
    FakeFault dropped = FakeFault::drop();
    dropped.times = -1;
    server.injectFault("/api2/get-shared-vault-events", dropped);
    // Taken after the setup uploads and just before the move, so that an equal count afterwards
    // means the move sent none.
    const auto uploads = server.requestCount("/api2/update-perso-vault-events");

    ui.folder = sharedRoot(team);
    runTask(app::moveSelectedCredentials(selection, target, ui, *l10n));
    server.clearFaults();
    EXPECT_EQ(ui.notices, (std::vector<std::pair<QString, app::BulkNotice>>{
                              {"Cannot move selected item(s)", app::BulkNotice::error}}));
    EXPECT_EQ(selection.count(), 2u);
    EXPECT_EQ(publications, 1);
    EXPECT_EQ(server.requestCount("/api2/update-perso-vault-events"), uploads);
    const auto now = source.lists();
    // Door has reached the root of Team, while Mail still has the id it had in the first snapshot.
    EXPECT_EQ(now->secureCodes.at(0).parentID(), team + "/0_0");
    EXPECT_EQ(now->internetAccounts.at(0).id(), lists->internetAccounts.at(0).id());
}

// Each deletion that fails (here a partner that refuses its connector account) is listed under its
// name after the success text; the others are deleted and synchronised once.
TEST(PersoBulkDeletionFailures, AreListedOneByOne)
{
    FakePersonalServer server;
    FakePartnerServer partner;
    // The partner knows "u1" only, so of the two connector accounts created below, deleting "u2"
    // is the one it refuses.
    partner.addAccount("u1", "cp");
    SyncDevice device(server, registerSyncVault(server), 1, &PartnerConnectorApi::deleteAccountAndData);
    runTask(device.ops->createConnectorAccount(JsonObjectList(), "u1", "Known", "cp", partner.baseUrl()));
    runTask(device.ops->createConnectorAccount(JsonObjectList(), "u2", "Unknown", "cp", partner.baseUrl()));
    runTask(device.ops->createSecureCode("Door", "1234", std::nullopt, "0_0"));
    app::PersoVaultContentSource source(device.vault());
    const auto lists = source.lists();
    app::SelectedCredentials selection;
    // The address of each element is taken, so the loop must go by reference; a copy would leave
    // the selection pointing at a dead local.
    for (const auto& connector : lists->connectorAccounts)
        selection.select(app::ElementRef(lists, &connector));
    selection.select(app::ElementRef(lists, &lists->secureCodes.at(0)));
    app::PersoCredentialBulkTarget target(device.vault(), *device.ops, *device.sync);
    ScriptedUi ui;
    const auto l10n = lookupAppLocalizations(QStringLiteral("en"));
    runTask(app::deleteSelectedCredentials(selection, target, ui, *l10n));

    // Three elements were selected and one failed, which gives one success notice followed by one
    // error, in that order.
    ASSERT_EQ(ui.notices.size(), 2u);
    EXPECT_EQ(ui.notices[0],
              (std::pair<QString, app::BulkNotice>{"Items deleted", app::BulkNotice::success}));
    EXPECT_EQ(ui.notices[1].second, app::BulkNotice::error);
    // Only the start is compared, because the reason after the line break comes from the failure
    // itself.
    EXPECT_TRUE(ui.notices[1].first.startsWith(QStringLiteral("Cannot delete credential Unknown:\n")));
    // Selection mode ends even though one deletion failed.
    EXPECT_FALSE(selection.selectionModeEnabled());
    EXPECT_FALSE(partner.hasAccount("u1"));
    const auto left = source.lists();
    ASSERT_EQ(left->connectorAccounts.size(), 1u);
    EXPECT_EQ(left->connectorAccounts[0].name(), "Unknown");
    EXPECT_TRUE(left->secureCodes.empty());
    // An empty queue shows that no deletion is left waiting to be sent.
    EXPECT_TRUE(device.content().eventQueue.empty());
}

} // namespace
} // namespace lockwren::testing::bulk_shared
