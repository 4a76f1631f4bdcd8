/*
 * Checks how ratings and folder trees are derived from a set of credential lists. Lists go into a
 * fixture source, a CredentialListsState rates the passwords in them, and a CredentialTreeState
 * combines the rated lists with a filter and a search text. The caching holders are compared with
 * results computed from scratch on the same input, so a stale cache shows up as a difference.
 * Smaller tests cover the strength bar, the filter choices and a hint that toggles.
 */
#include "app/features/credentials/credential_lists_state.h"
#include "app/features/credentials/strength_statistics.h"
#include "app/l10n/app_localizations.h"
#include "tests/support/credential_fixture.h"
#include "tests/support/event_loop.h"
#include "tests/support/test_device.h"

#include <gtest/gtest.h>

#include <random>

namespace lockwren::app::credential_lists_tests {
namespace {

using lockwren::testing::FixtureVaultContent;
using lockwren::testing::makeCredentialFixture;

// The login is the same for each account, so cases differ by id, name, password and folder alone.
// The default parent "0_0" is the root.
InternetAccountState account(std::string id, std::string name, std::string password,
                             std::string parent = "0_0")
{
    return InternetAccountState(std::move(id), std::move(name), std::move(parent), false, {}, "login",
                                std::move(password), std::nullopt, std::nullopt);
}

// A rating that records what it was asked: weak above one duplicate, else by password length.
struct RecordingRating {
    // Held by shared pointer because the lambda from rating() is handed away and outlives the
    // call: its copy of the pointer still writes to the vector the test reads.
    std::shared_ptr<std::vector<std::pair<std::string, int>>> asked =
        std::make_shared<std::vector<std::pair<std::string, int>>>();
    StrengthRating rating() const
    {
        return [asked = asked](const InternetAccountState& account, int duplicateCount) {
            // Recorded before the decision, so accounts rated weak for their duplicates are logged
            // as well.
            asked->emplace_back(account.id(), duplicateCount);
            if (duplicateCount > 1) return Strength::weak;
            // Seven characters are needed for strong: "long-password" has 13 and passes, while
            // "shared" has 6 and would be medium if it were not duplicated.
            return account.password().size() > 6 ? Strength::strong : Strength::medium;
        };
    }
};

TEST(CredentialListsState, RatesEachPasswordWithItsDuplicatesAndCounts)
{
    auto lists = std::make_shared<CredentialLists>();
    // One password of its own, one used three times and one empty: the three situations the state
    // must tell apart.
    lists->internetAccounts = {account("a1", "Alone", "long-password"), account("a2", "One", "shared"),
                               account("a3", "Two", "shared"), account("a4", "Three", "shared"),
                               account("a5", "Empty", "")};
    FixtureVaultContent source(lists);
    RecordingRating rating;
    CredentialListsState state(source, rating.rating());
    const auto rated = state.lists();
    ASSERT_EQ(rated->internetAccounts.size(), 5u);
    EXPECT_EQ(rated->internetAccounts[0].strength(), Strength::strong);
    EXPECT_EQ(rated->internetAccounts[1].strength(), Strength::weak);
    // An empty password gets no strength at all, and a5 is absent from the recorded questions
    // below because the rating is not consulted for it.
    EXPECT_EQ(rated->internetAccounts[4].strength(), std::nullopt);
    // The duplicate count leaves out the account itself: "shared" is used by three accounts, so
    // each is asked with 2, and the lone password with 0.
    EXPECT_EQ(*rating.asked,
              (std::vector<std::pair<std::string, int>>{{"a1", 0}, {"a2", 2}, {"a3", 2}, {"a4", 2}}));
    EXPECT_EQ(state.accountCount(Strength::strong), 1);
    EXPECT_EQ(state.accountCount(Strength::weak), 3);
    EXPECT_EQ(state.accountCount(Strength::medium), 0);
    // The account without a strength is not counted as unknown either; the counts add up to 4 for
    // 5 accounts.
    EXPECT_EQ(state.accountCount(Strength::unknown), 0);
    // The argument is the unrated account from the source lists, so the strength has to come from
    // the state and not from the object passed in.
    EXPECT_EQ(state.internetAccountStrength(lists->internetAccounts[1]), Strength::weak);
}

// After an edit only what the edit changed is rated again, and the lists equal a fresh holder's.
TEST(CredentialListsState, KeepsStrengthsAcrossStatesAndMatchesAFreshComputation)
{
    auto lists = std::make_shared<CredentialLists>(
        *makeCredentialFixture({.accounts = 2000, .codes = 10, .folders = 20}));
    FixtureVaultContent source(lists);
    RecordingRating rating;
    CredentialListsState cached(source, rating.rating());
    // The first call fills the cache, so that the rounds below measure what an edit costs and not
    // the initial rating.
    cached.lists();
    const int first = cached.lastRatingCount();
    EXPECT_GT(first, 0);

    // A fixed seed picks the same accounts on each run, so a failing round can be reproduced.
    std::mt19937 random(11);
    for (int round = 0; round < 5; ++round) {
        // Edits go to a copy, since the source and the state may still hold the current lists.
        auto edited = std::make_shared<CredentialLists>(*source.lists());
        auto& target = edited->internetAccounts[random() % edited->internetAccounts.size()];
        target = target.copyWith({.password = "edited-" + std::to_string(round)});
        // Overwrites a random account with a copy of the first under a new id. This removes one
        // id, adds another, and changes how many accounts use the passwords involved.
        edited->internetAccounts[random() % edited->internetAccounts.size()] =
            edited->internetAccounts[0].copyWith({.id = "new" + std::to_string(round)});
        source.set(edited);
        const auto kept = cached.lists();
        // An edit may also rate again the accounts that share a touched password, hence a bound
        // and not an exact number; 20 is still far below the 2000 accounts.
        EXPECT_LT(cached.lastRatingCount(), 20) << round;

        FixtureVaultContent again(edited);
        RecordingRating freshRating;
        // This holder has seen no earlier lists, so nothing it returns can come from a kept
        // strength.
        CredentialListsState fresh(again, freshRating.rating());
        const auto expected = fresh.lists();
        ASSERT_EQ(kept->internetAccounts.size(), expected->internetAccounts.size());
        for (std::size_t i = 0; i < kept->internetAccounts.size(); ++i)
            ASSERT_EQ(kept->internetAccounts[i].strength(), expected->internetAccounts[i].strength()) << i;
        for (const auto strength : {Strength::weak, Strength::medium, Strength::strong})
            EXPECT_EQ(cached.accountCount(strength), fresh.accountCount(strength));
    }
}

// The tree holder's tree is the tree built from scratch, through changes of lists, filter and text.
TEST(CredentialTreeState, FollowsListsFilterAndSearchLikeAFreshBuild)
{
    auto lists = makeCredentialFixture({.accounts = 3000, .codes = 300, .folders = 80});
    FixtureVaultContent source(lists);
    RecordingRating rating;
    CredentialListsState listsState(source, rating.rating());
    CredentialFilterState filter;
    CredentialSearchQuery search;
    std::vector<std::vector<std::string>> cycles;
    CredentialTreeState tree(listsState, filter, search, QStringLiteral("Root folder"),
                             [&cycles](const std::vector<std::string>& ids) { cycles.push_back(ids); });
    int changes = 0;
    QObject::connect(&tree, &CredentialTreeState::changed, [&changes] { ++changes; });

    const auto expectFresh = [&](const char* step) {
        SCOPED_TRACE(step);
        const auto expected =
            buildRawFolderTree("Root folder", listsState.lists(), filter.value(), search.value());
        // The filtered tree must match a build using the filter and text in force at this step.
        EXPECT_TRUE(tree.filteredTree()->sameContentAs(expected));
        std::vector<CredentialElementWithDepthAndFoldState> rows;
        // The flat folder list is compared with a build without filter or text: narrowing the tree
        // must not remove folders from it.
        buildRawFolderTree("Root folder", listsState.lists(), {}, {}).reduceToFlatFoldersList(rows, 0);
        EXPECT_EQ(*tree.flatFolderList(), rows);
    };
    expectFresh("start");
    search.setValue(QStringLiteral("acc"));
    expectFresh("search");
    // Extends the previous text "acc", so the new matches are a subset of the old ones; an
    // implementation that reuses the previous result must still agree with a full build.
    search.setValue(QStringLiteral("account 12"));
    expectFresh("narrower search");
    filter.setFilter({.passwordStrengthFilter = std::set<Strength>{Strength::weak}});
    expectFresh("strength filter");
    filter.setFilter({.hideRootElements = true});
    // Setting another field leaves the strength filter in place: setFilter merges into the current
    // value.
    EXPECT_EQ(filter.value().passwordStrengthFilter, std::set<Strength>{Strength::weak});
    expectFresh("root hidden");
    auto edited = std::make_shared<CredentialLists>(*lists);
    // The new name still contains the search text "account 12", so the edit touches an element
    // that the text keeps matching.
    edited->internetAccounts[5] = edited->internetAccounts[5].copyWith({.name = "account 1299 renamed"});
    // Two folders that name each other as parent. Neither can be reached from the root, so the
    // build has to detect the loop to end.
    edited->folders.emplace_back("cyc1", "Loop", "cyc2", false, false);
    edited->folders.emplace_back("cyc2", "Loop too", "cyc1", false, false);
    source.set(edited);
    expectFresh("edited");
    EXPECT_EQ(cycles, (std::vector<std::vector<std::string>>{{"cyc1", "cyc2"}}));
    search.setValue(QString());
    filter.resetFilter();
    expectFresh("cleared");
    // The rebuild after clearing the text and filter meets the same loop again but does not report
    // it a second time.
    EXPECT_EQ(cycles.size(), 1u);
    // Seven inputs changed: the text three times, the filter three times and the lists once.
    EXPECT_GE(changes, 7);
}

TEST(CredentialTreeState, ACycleOfFoldersGoesToTheReportersTrail)
{
    auto lists = std::make_shared<CredentialLists>();
    // The shortest possible cycle, a folder that is its own parent.
    lists->folders = {FolderState("x1", "Secret name", "x1", false, false)};
    FixtureVaultContent source(lists);
    CredentialListsState listsState(source);
    CredentialFilterState filter;
    CredentialSearchQuery search;
    auto reporter = std::make_shared<lockwren::testing::RecordingReporter>();
    CredentialTreeState tree(listsState, filter, search, QStringLiteral("Root folder"),
                             folderCycleReportTo(reporter));
    // The folder is still shown under the root despite its cycle, so the user does not lose it.
    EXPECT_EQ(tree.filteredTree()->subFolders.size(), 1u);
    // The report may arrive after the tree is built, so events are processed until it does, with a
    // limit for when it does not.
    lockwren::testing::processEventsUntil([&] { return !reporter->logs.empty(); }, 1000);
    ASSERT_EQ(reporter->logs.size(), 1u);
    EXPECT_NE(reporter->logs[0].find("x1"), std::string::npos);
    // The trail carries folder ids but no names, because a name is the user's own content.
    EXPECT_EQ(reporter->logs[0].find("Secret"), std::string::npos);
}

TEST(CredentialTreeState, ALockedVaultGivesOnlyTheRoot)
{
    // Built without lists, which is how the source represents a locked vault.
    FixtureVaultContent source;
    CredentialListsState listsState(source);
    CredentialFilterState filter;
    CredentialSearchQuery search;
    CredentialTreeState tree(listsState, filter, search, QStringLiteral("Dossier racine"));
    EXPECT_EQ(tree.filteredTree()->listItemCount(), 0);
    ASSERT_EQ(tree.flatFolderList()->size(), 1u);
    // The root takes the name given to the constructor, here a French one, and does not depend on
    // the vault's content.
    EXPECT_EQ(tree.flatFolderList()->front().element->name(), "Dossier racine");
    EXPECT_EQ(listsState.accountCount(Strength::weak), 0);
}

TEST(StrengthStatistics, SplitsTheBarAndNamesEachPart)
{
    const auto en = lookupAppLocalizations(QStringLiteral("en"));
    const auto fr = lookupAppLocalizations(QStringLiteral("fr"));
    EXPECT_TRUE(strengthBarParts(0, 0, 0, *en).empty());
    const auto parts = strengthBarParts(1, 1, 1, *en);
    ASSERT_EQ(parts.size(), 3u);
    // Weights are whole percentages rounded down: 1 of 3 gives 33, so the three parts add up to 99
    // and not 100.
    for (const auto& part : parts)
        EXPECT_EQ(part.weight, 33);
    EXPECT_EQ(parts[0].strength, Strength::weak);
    EXPECT_EQ(parts[0].color, 0xFFB00020u);
    EXPECT_EQ(parts[0].tooltip, QStringLiteral("1 weak password"));
    // Arguments run from strong to weak while the parts run from weak to strong. With 9 accounts,
    // 2 weak give 22 and 7 strong give 77; the empty middle part stays in the list with weight 0.
    const auto uneven = strengthBarParts(7, 0, 2, *fr);
    EXPECT_EQ(uneven[0].weight, 22);
    EXPECT_EQ(uneven[1].weight, 0);
    EXPECT_EQ(uneven[2].weight, 77);
    EXPECT_EQ(uneven[0].tooltip, QStringLiteral("2 mots de passe faibles"));
    EXPECT_EQ(uneven[1].tooltip, QStringLiteral("Pas de mot de passe moyen"));
    // The filter's choices have wording of their own: medium reads "Weak passwords" here, whereas
    // the bar's tooltip uses "weak" for Strength::weak.
    EXPECT_EQ(strengthChoiceLabel(Strength::medium, 4, *en), QStringLiteral("Weak passwords (4)"));
    EXPECT_EQ(strengthChoiceLabel(Strength::weak, 0, *fr), QString::fromUtf8("Mot de passe très faible (0)"));
}

TEST(StrengthStatistics, FilterChoicesKeepTypeAndStrengthsTogether)
{
    CredentialFilterState state;
    state.setFilter(typeChoice(CredentialTypeFilter::secureCodes));
    // Strengths apply to internet accounts, so switching one on replaces the secure code type
    // chosen before.
    state.setFilter(strengthToggle(state.value(), Strength::medium, true));
    EXPECT_EQ(state.value().credentialTypeFilter, CredentialTypeFilter::internetAccounts);
    state.setFilter(typeChoice(CredentialTypeFilter::internetAccounts));
    EXPECT_EQ(state.value().passwordStrengthFilter, std::set<Strength>{Strength::medium});
    // Removing the last strength also drops the type, which brings the filter back to its neutral
    // value.
    state.setFilter(strengthToggle(state.value(), Strength::medium, false));
    EXPECT_EQ(state.value(), CredentialFilter::none());
    state.setFilter(strengthToggle(state.value(), Strength::weak, true));
    // Choosing no type clears the strengths too, since they have no meaning without it.
    state.setFilter(typeChoice(CredentialTypeFilter::none));
    EXPECT_EQ(state.value(), CredentialFilter::none());
}

TEST(SafetyHint, TogglesItsAnswer)
{
    SafetyHint hint;
    EXPECT_FALSE(hint.answerShown());
    hint.toggle();
    EXPECT_TRUE(hint.answerShown());
    hint.toggle();
    EXPECT_FALSE(hint.answerShown());
    const auto fr = lookupAppLocalizations(QStringLiteral("fr"));
    // French puts a no-break space before the question mark, so the expected ending must contain
    // that character and not a plain space.
    EXPECT_TRUE(SafetyHint::question(*fr).endsWith(QString::fromUtf8("ici\u00a0?")));
}

} // namespace
} // namespace lockwren::app::credential_lists_tests
