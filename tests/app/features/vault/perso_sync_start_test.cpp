// The synchronisations a personal vault's screen starts (at its opening, and from the sync button)
// run the vault's contacts and shared vaults too. This device's vault ("Home") shares "Team" with
// Ann, its contact on another device.
#include "app/features/vault/current_vault.h"
#include "tests/app/features/contacts/contact_screens_fixture.h"
#include "tests/core/features/perso_shared_vault/shared_vault_support.h"

#include <QAbstractButton>

#include <algorithm>
#include <functional>

namespace lockwren::testing::perso_sync_start_test {
namespace {

const char* const kDeviceEvents = "/api2/get-perso-vault-events";
const char* const kSharedEvents = "/api2/get-shared-vault-events";
const char* const kContactMessages = "/api2/get-contact-messages";

class PersoSyncStart : public ContactScreenFixture {
protected:
    // Home, unlocked and current but not shown; Ann a confirmed contact and a recipient of Home's
    // shared vault "Team" (Home's local id of it).
    std::string shareTeamWith(SharingDevice& ann)
    {
        const int index =
            static_cast<int>(runTask(core.vaultListOrchestrator().createPersoVault("Home")).index());
        app::currentVaultProvider.set(*container, app::CurrentVault{false, index});
        const std::string code =
            runTask(homeOperations()->contacts.generateTrustedContactInvitation("Home", "Ann", std::nullopt))
                .physicalTransferCodes;
        const auto data = runTask(ann.contacts->retrieveContactDataFromPairingCode(code));
        runTask(ann.contacts->acceptTrustedContactRelationship(data, "Home"));
        runTask(homeOperations()->sync.launchFullSynchro());
        const std::string team = runTask(homeOperations()->shares.createSharedVault("Team", "Home"));
        runTask(homeOperations()->shares.inviteConfirmedTrustedContactToShareVault(
            team + "/0_0", data.contactRelationshipID));
        ann.fullSync();
        return team;
    }
    std::vector<std::string> homeAccountNames(const std::string& team)
    {
        std::vector<std::string> names;
        for (const auto& account : home().value().sharedUnlockedState()->internetAccounts())
            if (account.id().starts_with(team + "/")) names.push_back(account.name());
        return names;
    }
};

TEST_P(PersoSyncStart, TheOpeningAndTheSyncButtonPullTheContactsAndTheSharedVaults)
{
    SharingDevice ann{server, registerSyncVault(server), 1, "Ann"};
    const std::string team = shareTeamWith(ann);
    const std::string annTeam = ann.onlySharedVault();
    core.connectivity().onConnectivityReport(ConnectivityKind::wifi); // online: the button can be pressed

    struct Case {
        const char* account; // what Ann adds to "Team" before the synchronisation
        std::function<void()> start;
    };
    const std::vector<Case> cases{
        {"Mail",
         [&] {
             app::go(app::VaultRoute{}, shell->context());
             ASSERT_TRUE(waitForPage("VaultScreen"));
         }},
        {"Bank",
         [&] {
             ASSERT_TRUE(processEventsUntil([&] {
                 auto* button = find<QAbstractButton>("SyncButton");
                 return button && button->isEnabled();
             }));
             ASSERT_TRUE(tabTo(QStringLiteral("SyncButton")));
             press(Qt::Key_Space);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.account);
        runTask(ann.ops->createInternetAccount(c.account, {"https://example.org"}, "me", "pw", std::nullopt,
                                               std::nullopt, annTeam + "/0_0"));
        const int deviceEvents = server.requestCount(kDeviceEvents);
        const int sharedEvents = server.requestCount(kSharedEvents);
        const int messages = server.requestCount(kContactMessages);
        c.start();
        ASSERT_TRUE(processEventsUntil([&] {
            return server.requestCount(kDeviceEvents) > deviceEvents &&
                   !synchronizationState().value().isSyncing();
        }));
        EXPECT_TRUE(synchronizationState().value().isSuccess());
        EXPECT_GT(server.requestCount(kContactMessages), messages);
        EXPECT_GT(server.requestCount(kSharedEvents), sharedEvents);
        // Ann's credential is in the published state.
        const auto names = homeAccountNames(team);
        EXPECT_NE(std::find(names.begin(), names.end(), c.account), names.end());
    }
    ASSERT_TRUE(idle());
}

INSTANTIATE_TEST_SUITE_P(English, PersoSyncStart, ::testing::Values(Language::en), contactScreenLanguageName);

} // namespace
} // namespace lockwren::testing::perso_sync_start_test
