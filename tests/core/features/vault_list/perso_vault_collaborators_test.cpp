#include "core/features/vault_list/perso_vault_collaborators.h"
#include "tests/core/features/perso_shared_vault/shared_vault_support.h"
#include "tests/core/features/trusted_contacts/contact_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace lockwren::testing {
namespace {

// The names of the secure codes the state shows inside shared vault `localId`, sorted.
std::vector<std::string> sharedCodeNames(SharingDevice& device, const std::string& localId)
{
    std::vector<std::string> names;
    for (const auto& code : device.state()->secureCodes())
        if (code.id().starts_with(localId + "/")) names.push_back(code.name());
    std::sort(names.begin(), names.end());
    return names;
}

// Three vaults on one server become trusted contacts by real invitations; Ann creates a shared
// vault and hands it to the two others through the contacts' messages; all three edit it, and
// every copy converges, also after a restart that unlocks a vault from its files.
TEST(ContactsAndSharedVaults, ThreeContactsShareAVaultThroughTheirMessagesAndConverge)
{
    FakePersonalServer server;
    SharingDevice ann{server, registerSyncVault(server), 1, "Ann"};
    SharingDevice bob{server, registerSyncVault(server), 1, "Bob"};
    SharingDevice cy{server, registerSyncVault(server), 1, "Cy"};
    makeSharingContacts(ann, bob);
    makeSharingContacts(ann, cy);
    makeSharingContacts(bob, cy);
    for (auto* device : {&ann, &bob, &cy}) {
        SCOPED_TRACE(device->name);
        ASSERT_EQ(device->vault().trustedContacts().size(), 2u);
        for (const auto& contact : device->vault().trustedContacts())
            EXPECT_TRUE(contact.serverVaultID.has_value());
    }

    const auto team = runTask(ann.shares->createSharedVault("Team", "Ann"));
    server.clearRequests();
    for (auto* contact : {&bob, &cy})
        runTask(ann.shares->inviteConfirmedTrustedContactToShareVault(team + "/0_0",
                                                                      sharingRelationship(ann, *contact)));
    EXPECT_EQ(std::count_if(server.requests().begin(), server.requests().end(),
                            [](const auto& request) {
                                return request.path.ends_with("send-message-to-trusted-contact");
                            }),
              2);
    bob.fullSync();
    cy.fullSync();
    ASSERT_EQ(eventsOf<SharedVaultCreationEvent>(bob.vault()).size(), 1u);
    ASSERT_EQ(eventsOf<SharedVaultCreationEvent>(cy.vault()).size(), 1u);
    const auto bobTeam = bob.onlySharedVault();
    const auto cyTeam = cy.onlySharedVault();
    EXPECT_EQ(bob.state()->sharedVaults().find(bobTeam)->name(), "Team");

    runTask(ann.ops->createSecureCode("Door", "1111", std::nullopt, team + "/0_0"));
    runTask(bob.ops->createSecureCode("Gate", "2222", std::nullopt, bobTeam + "/0_0"));
    runTask(cy.ops->createSecureCode("Safe", "3333", std::nullopt, cyTeam + "/0_0"));
    for (int round = 0; round < 2; ++round)
        for (auto* device : {&ann, &bob, &cy})
            EXPECT_TRUE(device->fullSync().empty());

    cy.restart();
    EXPECT_EQ(cy.vault().trustedContacts().size(), 2u);
    const std::vector<std::string> all{"Door", "Gate", "Safe"};
    const auto& log = ann.shared(team)->eventList;
    for (auto [device, localId] : {std::pair{&ann, team}, std::pair{&bob, bobTeam}, std::pair{&cy, cyTeam}}) {
        SCOPED_TRACE(device->name);
        EXPECT_EQ(sharedCodeNames(*device, localId), all);
        EXPECT_EQ(device->shared(localId)->eventList, log);
        EXPECT_TRUE(device->shared(localId)->eventQueue.empty());
    }

    // The export counts the shared vault's elements only for its owner.
    const auto annExport = runTask(ann.operations->csv.generateExport());
    const auto bobExport = runTask(bob.operations->csv.generateExport());
    EXPECT_NE(annExport.find("Gate"), std::string::npos);
    EXPECT_EQ(bobExport.find("Gate"), std::string::npos);
}

} // namespace
} // namespace lockwren::testing
