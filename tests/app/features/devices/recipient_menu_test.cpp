/*
 * Checks the rules behind a shared vault's recipient list as plain function calls, with no window
 * or server. One test feeds role combinations to the menu builder and compares the whole entry
 * list, so order and flags count too. The other covers the search threshold and the reading of
 * vault ids.
 */
#include "app/features/shared_vault/recipient_menu.h"
#include "app/features/shared_vault/recipient_providers.h"

#include <gtest/gtest.h>

namespace lockwren::app::recipient_menu_test {
namespace {

using A = RecipientAction;

TEST(RecipientMenu, OffersEachEntryOnlyUnderItsCondition)
{
    struct Case {
        const char* name;
        RecipientRoles roles;
        std::vector<RecipientMenuEntry> entries;
    };
    // The role flags read: the user is an owner, the only owner, the row is an owner's, the row is
    // the user's own. An entry's second value is false just where the only owner looks at their
    // own row; its third is true where another entry precedes it.
    const Case cases[] = {
        {"not owner, other's row", {false, false, true, false}, {}},
        {"not owner, own row", {false, false, false, true}, {{A::leave, true, false}}},
        {"only owner, own row",
         {true, true, true, true},
         {{A::makeNotOwner, false, false}, {A::leave, false, true}}},
        {"one of two owners, own row",
         {true, false, true, true},
         {{A::makeNotOwner, true, false}, {A::leave, true, true}}},
        {"owner, other owner's row",
         {true, false, true, false},
         {{A::makeNotOwner, true, false}, {A::exclude, true, true}}},
        {"only owner, a recipient's row",
         {true, true, false, false},
         {{A::makeOwner, true, false}, {A::exclude, true, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(recipientMenu(c.roles), c.entries);
    }
    EXPECT_TRUE(isOnlyOwner(true, 1));
    EXPECT_FALSE(isOnlyOwner(true, 2));
    EXPECT_FALSE(isOnlyOwner(false, 1));
}

TEST(RecipientSearch, AsksTheServerFromThreeCharactersAndReadsSharedVaultIds)
{
    EXPECT_FALSE(isSearchable(QString()));
    EXPECT_FALSE(isSearchable(QStringLiteral("ab")));
    EXPECT_TRUE(isSearchable(QStringLiteral("abc")));
    // Two characters outside the basic plane are four code units, still two characters.
    EXPECT_FALSE(isSearchable(QString::fromUcs4(U"\U0001F600\U0001F600")));

    EXPECT_EQ(proSharedVaultIdOf("sv12/3"), std::optional<std::int64_t>(12));
    EXPECT_EQ(proSharedVaultIdOf("sv7/0_0"), std::optional<std::int64_t>(7));
    // The digits must fill the space between "sv" and the slash: "sv12/3" gives 12, while
    // "sv12a/3" gives nothing.
    for (const char* notShared : {"12", "sv/3", "svx/3", "sv12a/3", ""})
        EXPECT_EQ(proSharedVaultIdOf(notShared), std::nullopt) << notShared;
}

} // namespace
} // namespace lockwren::app::recipient_menu_test
