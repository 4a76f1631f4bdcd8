/*
 * Checks the listing and removal of duplicate items in shared vaults. The first test calls the
 * listing function directly on states built by hand, so vault numbers and names can be chosen
 * freely. The other two run whole clean-ups against the fake server: list the duplicates, hand the
 * listed ids to the clean-up, then read both the synchronisation state and what the server still
 * holds. The ids have to come from a listing made on the unlocked vault, since a locked one lists
 * nothing.
 */
#include "tests/core/features/pro_vault/pro_content_fixture.h"

#include <set>

namespace lockwren::provaulttest {
namespace {

using ::testing::ElementsAre;

// Login, password and parent are the same in every account built here, so two of them can differ
// only in id, name, urls and note.
InternetAccountState webAccount(std::string id, std::string name, std::vector<std::string> urls,
                                std::optional<std::string> note = std::nullopt)
{
    return InternetAccountState(std::move(id), std::move(name), "0_0", false, std::move(urls), "me", "pw",
                                std::move(note), std::nullopt);
}

SecureCodeState doorCode(std::string id, std::string name)
{
    return SecureCodeState(std::move(id), std::move(name), "0_0", false, "1234", std::nullopt);
}

TEST(MigrationDuplicates, KeepTheItemOfTheLowestSharedVaultOfEachGroup)
{
    struct Case {
        const char* name;
        std::vector<InternetAccountState> accounts;
        std::vector<SecureCodeState> codes;
        // The account ids come first, then the code ids.
        DuplicateSharedItems listed;
    };
    const std::vector<Case> cases = {
        {"the prefixed account is the later one",
         {webAccount("sv8/1", "[Remigration] Mail", {"a"}), webAccount("sv3/1", "Mail", {"a"})},
         {},
         {{"sv8/1"}, {}}},
        {"the prefixed account is the earlier one",
         {webAccount("sv3/1", "[Remigration] Mail", {"a"}), webAccount("sv8/1", "Mail", {"a"})},
         {},
         {{"sv8/1"}, {}}},
        {"url order does not matter",
         {webAccount("sv3/1", "Mail", {"a", "b"}), webAccount("sv8/1", "Mail", {"b", "a"})},
         {},
         {{"sv8/1"}, {}}},
        {"different notes are different accounts",
         {webAccount("sv3/1", "Mail", {"a"}, "x"), webAccount("sv8/1", "Mail", {"a"})},
         {},
         {}},
        {"a prefix without its blank is part of the name",
         {webAccount("sv3/1", "[Remigration]Mail", {"a"}), webAccount("sv8/1", "Mail", {"a"})},
         {},
         {}},
        {"identical codes", {}, {doorCode("sv8/4", "Door"), doorCode("sv3/2", "Door")}, {{}, {"sv8/4"}}},
        {"own items and unmanaged shared vaults are never listed",
         {webAccount("1", "Mail", {"a"}), webAccount("sv9/1", "Mail", {"a"}),
          webAccount("sv3/1", "Mail", {"a"})},
         {doorCode("2", "Door"), doorCode("sv9/2", "Door")},
         {}},
    };
    // Stands in for the rights check: vault 9 is the one not managed. In the last case that leaves
    // sv3/1 as the only candidate of its group, so nothing is listed.
    const IsManagedSharedItem managed = [](const std::string& id) { return !id.starts_with("sv9/"); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProVaultStateUnlocked state;
        state.internetAccounts = c.accounts;
        state.secureCodes = c.codes;
        EXPECT_EQ(listDuplicateSharedItems(state, managed), c.listed);
    }
    // The prefix goes together with its blank and wherever it stands in the name, not only at the
    // start.
    EXPECT_EQ(withoutRemigrationPrefix("Team [Remigration] Mail"), "Team Mail");
    EXPECT_EQ(withoutRemigrationPrefix("[Remigration]Mail"), "[Remigration]Mail");
}

TEST_F(ProContentTest, TheCleanUpKeepsANewEmptySharedVaultItDidNotCreate)
{
    openAlice();
    const auto bob = openBob();
    auto& events = orchestrator_->events();
    const std::int64_t team = runTask(orchestrator_->sharing().createSharedFolder(std::string("Team")));
    const std::int64_t copy =
        runTask(orchestrator_->sharing().createSharedFolder(std::string("[Remigration] Team")));
    // In the team's vault this account takes id 1 and the code below id 2. The code carries the
    // prefix but has no twin.
    runTask(events.createInternetAccount("Mail", {"https://mail.example.org"}, "me", "pw", std::nullopt,
                                         std::nullopt, stateID(team, "0_0")));
    runTask(events.createSecureCode("[Remigration] Door", "1", std::nullopt, stateID(team, "0_0")));
    runTask(events.createInternetAccount("[Remigration] Mail", {"https://mail.example.org"}, "me", "pw",
                                         std::nullopt, std::nullopt, stateID(copy, "0_0")));
    // Bob's new shared vault, still empty, managed by Alice too.
    const std::int64_t fresh = runTask(bob->sharing().createSharedFolder(std::string("New project")));
    runTask(bob->sharing().inviteRecipientToSharedVault(fresh, kAlice));
    runTask(bob->sharing().updateRecipientRightsOnSharedVault(server_.recipientIdOf(kAlice), fresh, true));
    // Alice reads her vaults again to see the one Bob has just shared with her; the assertion
    // below makes sure she counts as its owner, without which its survival would prove nothing.
    runTask(orchestrator_->initVaultData(false));
    ASSERT_TRUE(orchestrator_->amIOwner(stateID(fresh, "0_0")));
    learnSharedKey(team);

    EXPECT_TRUE(hasSharedCredentialsPrefixedWithRemigratedDueToMigrationBadLogic(*orchestrator_));
    const auto listed = listDuplicateSharedItemsFollowingMigrationBadLogic(*orchestrator_);
    // "Mail" exists in both vaults, and the copy's vault was created second, so its item is the
    // one listed.
    EXPECT_THAT(listed.internetAccountIds, ElementsAre(stateID(copy, "1")));
    EXPECT_TRUE(listed.secureCodeIds.empty());

    runTask(cleanDuplicatesFollowingMigrationBadLogic(orchestrator_, listed.internetAccountIds,
                                                      listed.secureCodeIds));
    EXPECT_TRUE(synchronizationState().value().isSuccess());
    // The copy's vault lost its last item to the clean-up and goes with it. Bob's vault is just as
    // empty, but nothing was removed from it, so it stays.
    EXPECT_FALSE(server_.sharedVaultExists(copy));
    EXPECT_TRUE(server_.sharedVaultExists(fresh));
    EXPECT_TRUE(server_.sharedVaultExists(team));
    // The code without a twin is kept under its id 2 and only loses its prefix.
    EXPECT_THAT(codes(serverSharedDocument(team).secureCodeList()), ElementsAre("2:Door"));
    EXPECT_FALSE(hasSharedCredentialsPrefixedWithRemigratedDueToMigrationBadLogic(*orchestrator_));

    runTask(orchestrator_->lock());
    // Once locked, the two queries differ: the listing comes back empty, while the prefix check
    // throws.
    EXPECT_EQ(listDuplicateSharedItemsFollowingMigrationBadLogic(*orchestrator_), DuplicateSharedItems{});
    EXPECT_THROW(hasSharedCredentialsPrefixedWithRemigratedDueToMigrationBadLogic(*orchestrator_),
                 VaultLockedException);
}

TEST_F(ProContentTest, ACleanUpThatCouldNotDeleteASharedVaultEndsInFailure)
{
    openAlice();
    auto& events = orchestrator_->events();
    const std::int64_t team = runTask(orchestrator_->sharing().createSharedFolder(std::string("Team")));
    const std::int64_t copy = runTask(orchestrator_->sharing().createSharedFolder(std::string("Copy")));
    runTask(events.createSecureCode("Door", "1", std::nullopt, stateID(team, "0_0")));
    runTask(events.createSecureCode("[Remigration] Door", "1", std::nullopt, stateID(copy, "0_0")));
    learnSharedKey(copy);
    const auto listed = listDuplicateSharedItemsFollowingMigrationBadLogic(*orchestrator_);
    ASSERT_THAT(listed.secureCodeIds, ElementsAre(stateID(copy, "1")));

    // Only the deletion of the vault is refused. The item's own deletion still reaches the server,
    // so the vault is left there empty, and the run has to end as a failure with a report.
    server_.failNext("delete-shared-vault", FakeProServer::refusal(500, {{"error", "boom"}}));
    const int reportsBefore = reporter_->reports;
    runTask(cleanDuplicatesFollowingMigrationBadLogic(orchestrator_, {}, listed.secureCodeIds));
    EXPECT_TRUE(synchronizationState().value().isFailure());
    EXPECT_GT(reporter_->reports, reportsBefore);
    EXPECT_TRUE(server_.sharedVaultExists(copy));
    EXPECT_TRUE(serverSharedDocument(copy).secureCodeList().empty());
}

} // namespace
} // namespace lockwren::provaulttest
