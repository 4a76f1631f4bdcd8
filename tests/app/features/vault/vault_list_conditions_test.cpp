/*
 * Checks the rules that decide what the vault list shows and where it leads: the migration offer,
 * the first dialog, the duplicated vaults message, the step after a failed challenge and whether a
 * late toast may appear. Each rule is a function of the values passed to it, so the tests call it
 * directly, mostly from tables of cases, without a shell or a server. Two small builders make the
 * entries of the previous version's data that the migration rules and the message rule read. The
 * tests share no changing state and can run in any order.
 */
#include "app/features/vault_list/vault_list_conditions.h"
#include "app/routing/page_scope.h"

#include <gtest/gtest.h>

namespace lockwren::testing::vault_list_conditions_test {
namespace {

using app::FirstDisplay;
using app::PlatformName;

// The later flags default to false, so perso(true) is an entry migrated once and not again. The
// flags are independent: a test can set the third without the second.
PersoVaultPublicDescriptionV5 perso(bool migrated, bool reMigrated = false, bool reReMigrated = false)
{
    return {.id = 1,
            .name = "Home",
            .hasBeenMigrated = migrated,
            .hasBeenReMigrated = reMigrated,
            .hasBeenReReMigrated = reReMigrated};
}

// Takes the same three flags as perso(), so that a test can show that the first alone settles a
// professional entry.
ProVaultPublicDescriptionV5 pro(bool migrated, bool reMigrated = false, bool reReMigrated = false)
{
    return {.id = 2,
            .hasBeenMigrated = migrated,
            .hasBeenReMigrated = reMigrated,
            .hasBeenReReMigrated = reReMigrated};
}

TEST(VaultListConditions, AnEntryIsMigratableUntilTheMigrationIsDoneForItsKind)
{
    struct Case {
        const char* name;
        VaultDescriptionV5 entry;
        bool migratable;
    };
    // A personal entry stays migratable until all three flags are set, so perso(true, false, true)
    // still counts. For a professional one the first flag is enough.
    const Case cases[] = {
        {"personal, never migrated", perso(false), true},
        {"personal, migrated once", perso(true), true},
        {"personal, re-migrated only", perso(true, true, false), true},
        {"personal, re-re-migrated only", perso(true, false, true), true},
        {"personal, all done", perso(true, true, true), false},
        {"personal, flags without the first", perso(false, true, true), true},
        {"professional, never migrated", pro(false), true},
        {"professional, migrated", pro(true), false},
        {"professional, migrated whatever the others", pro(true, false, false), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isMigratable(c.entry), c.migratable);
    }
}

TEST(VaultListConditions, TheOfferNeedsAMigratableEntryOnAPlatformThePreviousVersionRanOn)
{
    // In the first list only the professional entry is migratable, which shows that one such entry
    // is enough; in the second both are finished.
    const std::vector<VaultDescriptionV5> waiting{perso(true, true, true), pro(false)};
    const std::vector<VaultDescriptionV5> done{perso(true, true, true), pro(true)};
    for (const auto platform :
         {PlatformName::android, PlatformName::iOS, PlatformName::macOS, PlatformName::windows}) {
        SCOPED_TRACE(app::platformKey(platform).toStdString());
        EXPECT_TRUE(app::shouldOfferMigration(waiting, platform));
        EXPECT_FALSE(app::shouldOfferMigration(done, platform));
        EXPECT_FALSE(app::shouldOfferMigration({}, platform));
        // The last argument stands for the hidden settings. While it is false, the entry follows
        // the same rule as the offer.
        EXPECT_TRUE(app::showsMigrationEntry(waiting, platform, false));
        EXPECT_FALSE(app::showsMigrationEntry(done, platform, false));
    }
    // The list that was accepted on the four platforms above is refused here, so the platform
    // alone makes the difference.
    EXPECT_FALSE(app::shouldOfferMigration(waiting, PlatformName::linux));
    EXPECT_FALSE(app::showsMigrationEntry(waiting, PlatformName::linux, false));
    // The hidden settings show the entry anywhere, even without data of the previous version.
    EXPECT_TRUE(app::showsMigrationEntry({}, PlatformName::linux, true));
    EXPECT_TRUE(app::showsMigrationEntry(done, PlatformName::windows, true));
}

TEST(VaultListConditions, TheIntegrityWarningWinsOverTheMigrationOffer)
{
    // With both conditions true the warning is shown; the migration dialog needs the first to be
    // false.
    EXPECT_EQ(app::firstDisplay(true, true), FirstDisplay::jailbreakWarning);
    EXPECT_EQ(app::firstDisplay(true, false), FirstDisplay::jailbreakWarning);
    EXPECT_EQ(app::firstDisplay(false, true), FirstDisplay::migrationDialog);
    EXPECT_EQ(app::firstDisplay(false, false), FirstDisplay::nothing);
}

TEST(VaultListConditions, TheDuplicatedVaultsMessage)
{
    // Builds a list of personal vaults numbered from 0 in the order of the names, which are moved
    // out of the lambda's own copy.
    const auto personal = [](std::vector<std::string> names) {
        VaultDescriptionList list;
        std::int64_t index = 0;
        for (auto& name : names)
            list.emplace_back(PersoVaultPublicDescription(index++, std::move(name)));
        return list;
    };
    // One list for each way a personal entry can have been migrated again, and one where it was
    // migrated just once. The second also holds a professional entry, which must not hide the
    // personal one after it.
    const std::vector<VaultDescriptionV5> remigrated{perso(true, true, false)};
    const std::vector<VaultDescriptionV5> reRemigrated{pro(true), perso(true, false, true)};
    const std::vector<VaultDescriptionV5> migratedOnce{perso(true)};
    struct Case {
        const char* name;
        VaultDescriptionList vaults;
        std::vector<VaultDescriptionV5> previous;
        bool shown;
    };
    // The English mark at the end of a name is enough by itself, even with one vault and no
    // previous data. The French one also needs a second personal vault and a personal entry
    // migrated again. A mark followed by more text does not count.
    const Case cases[] = {
        {"an English mark alone", personal({"Home (recovered)"}), {}, true},
        {"an English mark anywhere in the list", personal({"Home", "Home (recovered)"}), migratedOnce, true},
        {"a French mark after a re-migration", personal({"Maison", "Maison (récupéré)"}), remigrated, true},
        {"a French mark after a re-re-migration", personal({"Maison", "Maison (récupéré)"}), reRemigrated,
         true},
        {"a French mark in a single vault", personal({"Maison (récupéré)"}), remigrated, false},
        {"a French mark without re-migration", personal({"Maison", "Maison (récupéré)"}), migratedOnce,
         false},
        {"a French mark without previous data", personal({"Maison", "Maison (récupéré)"}), {}, false},
        {"the mark inside the name", personal({"Home (recovered) old", "Other"}), remigrated, false},
        {"no mark", personal({"Home", "Work"}), remigrated, false},
        {"no vault", {}, remigrated, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(app::showsDuplicatedVaultsMessage(c.vaults, c.previous), c.shown);
    }
    // Professional vaults never count as personal ones.
    VaultDescriptionList mixed = personal({"Maison (récupéré)"});
    // Were this vault taken for a personal one, its English mark would trigger the message, and it
    // would also be the second vault the French mark needs. The false below rules out both.
    mixed.emplace_back(ProVaultPublicDescription(5, "d", "a@corp.test", ProVaultConfig("Corp (recovered)"),
                                                 "https://corp.test", ProVaultDeviceMetadata("", "", "")));
    EXPECT_FALSE(app::showsDuplicatedVaultsMessage(mixed, remigrated));
}

TEST(VaultListConditions, WhereOpeningAProfessionalVaultGoesWhenItsChallengesFailed)
{
    using app::ChallengeFailureStep;
    // The failures are held through a pointer to their base type and passed by reference, so
    // afterChallengeFailure still sees the real kind. A wrong password and a server fault both
    // lead to the offline attempt; an expired licence stops there.
    const struct {
        const char* name;
        std::shared_ptr<const LockWrenCoreException> failure;
        ChallengeFailureStep step;
    } cases[] = {
        {"an expired test licence", std::make_shared<TestExpiredException>(), ChallengeFailureStep::stop},
        {"an enrolment awaiting its e-mail", std::make_shared<PendingAuthorizationException>(),
         ChallengeFailureStep::confirmEmail},
        {"a wrong password", std::make_shared<WrongMasterPasswordException>(),
         ChallengeFailureStep::tryOffline},
        {"a server fault", std::make_shared<ServerBigProblemException>("down"),
         ChallengeFailureStep::tryOffline},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(app::afterChallengeFailure(*c.failure), c.step);
    }
}

// Toasts that end an awaited call follow their policy: while the page exists, while it is the page
// on show, or always.
TEST(PageScope, AToastShowsAsItsPolicySays)
{
    using app::ToastPolicy;
    // The first policy ignores whether the page is on show, the second needs it both alive and on
    // show, and the third ignores both. A page on show but no longer alive is not listed, as that
    // state makes no sense.
    const struct {
        ToastPolicy policy;
        bool alive;
        bool shown;
        bool toast;
    } cases[] = {
        {ToastPolicy::whilePageAlive, true, true, true},
        {ToastPolicy::whilePageAlive, true, false, true},
        {ToastPolicy::whilePageAlive, false, false, false},
        {ToastPolicy::whilePageShown, true, true, true},
        {ToastPolicy::whilePageShown, true, false, false},
        {ToastPolicy::whilePageShown, false, false, false},
        {ToastPolicy::always, true, false, true},
        {ToastPolicy::always, false, false, true},
    };
    for (const auto& c : cases) {
        // The rows have no names, so the trace identifies a failing one by its three inputs, with
        // the policy printed as a number.
        SCOPED_TRACE(::testing::Message() << static_cast<int>(c.policy) << " " << c.alive << " " << c.shown);
        EXPECT_EQ(app::mayShowToast(c.policy, c.alive, c.shown), c.toast);
    }
}

} // namespace
} // namespace lockwren::testing::vault_list_conditions_test
