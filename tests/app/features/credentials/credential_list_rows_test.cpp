/*
 * Checks the rules that turn vault elements and screen state into the rows of the credentials tab,
 * without a vault, a server or a window. Most tests are tables: each case names a situation, feeds
 * it to one function and compares the answer, and the name is printed when a check fails. The
 * first tests cover what the tab shows and which folders are folded, including when the folded set
 * may be saved. The later ones build elements with small helpers and follow them through the look
 * of a row, its shield and finally the assembled list.
 */
#include "app/features/credentials/credential_list_rows.h"
#include "tests/app/qstring_print.h"

#include <gtest/gtest.h>

namespace lockwren::testing::credential_list_rows_test {
namespace {

using app::CredentialRowKind;
using app::CredentialRowLook;
using app::RowMenu;
using app::RowShield;
using app::TabContent;

TEST(CredentialsTabContent, FollowsTheTreeTheSearchAndTheFilter)
{
    // Holds the inputs in the order tabContentFor takes them: the item count, the search text,
    // whether a filter is on and whether the tab serves autofill.
    struct Case {
        const char* what;
        int items;
        QString search;
        bool filters;
        bool autofill;
        TabContent expected;
    };
    // Elements always give the list. With none, a search or filter gives noResult, so 0 items with
    // "zzz" ends there; with neither, the vault counts as empty, except under autofill, which
    // keeps the list. The search text is not trimmed, so two spaces over 0 items give noResult and
    // not emptyState.
    const Case cases[] = {
        {"an empty vault", 0, {}, false, false, TabContent::emptyState},
        {"an empty vault picked for autofill", 0, {}, false, true, TabContent::list},
        {"a vault with elements", 5, {}, false, false, TabContent::list},
        {"a search that matches", 2, QStringLiteral("acc"), false, false, TabContent::list},
        {"a search that matches nothing", 0, QStringLiteral("zzz"), false, false, TabContent::noResult},
        {"a filter that keeps nothing", 0, {}, true, false, TabContent::noResult},
        {"spaces only are a search", 0, QStringLiteral("  "), false, false, TabContent::noResult},
        {"spaces only over elements", 3, QStringLiteral("  "), false, false, TabContent::list},
    };
    for (const auto& c : cases)
        EXPECT_EQ(app::tabContentFor(c.items, c.search, c.filters, c.autofill), c.expected) << c.what;
}

TEST(CredentialsTabFolding, SearchIgnoresTheFoldedSetAndTapsToggle)
{
    const std::set<std::string> folded{"f1", "f2"};
    // A null text means no search, and the stored folding then applies unchanged.
    EXPECT_EQ(app::foldedSetForRows(folded, QString()), folded);
    // During a search the answer is the empty set, so that no folder hides a match; a single space
    // is already enough.
    EXPECT_TRUE(app::foldedSetForRows(folded, QStringLiteral("a")).empty());
    EXPECT_TRUE(app::foldedSetForRows(folded, QStringLiteral(" ")).empty());

    // The input is const and the result is a new set: "f1" is folded, so it leaves, whereas "f3"
    // is not, so it joins the other two.
    EXPECT_EQ(app::toggledFolder(folded, "f1"), (std::set<std::string>{"f2"}));
    EXPECT_EQ(app::toggledFolder(folded, "f3"), (std::set<std::string>{"f1", "f2", "f3"}));

    // One tile open at a time: a second tap closes it, another tile's tap replaces it.
    EXPECT_EQ(app::openAfterHeaderTap(std::nullopt, "a1"), std::optional<std::string>("a1"));
    EXPECT_EQ(app::openAfterHeaderTap(std::string("a1"), "a1"), std::nullopt);
    EXPECT_EQ(app::openAfterHeaderTap(std::string("a1"), "a2"), std::optional<std::string>("a2"));
}

TEST(CredentialsTabFolding, TheStoredSetIsWrittenBackOnlyAfterARead)
{
    using Ids = std::vector<std::string>;
    // One event in the life of the folded set. The stored ids matter only to a successful read and
    // the folder only to a toggle; the other kinds leave them empty.
    struct Step {
        enum Kind { readOk, readFails, toggle } kind;
        Ids stored;
        std::string folder;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        // No value means that nothing may be written, which is different from an empty list, as
        // that would be written and erase the stored one.
        std::optional<Ids> written;
        std::set<std::string> shown;
    };
    // In the second case {"f9", "f1", "f9"} is written back as {"f9", "f1"}: the first occurrence
    // keeps its place. In the third, {"f1", "f2"} gains "f3" at the end and then loses "f1", which
    // gives {"f2", "f3"}.
    const Case cases[] = {
        {"still reading: nothing, and taps wait for the read", {{Step::toggle, {}, "f1"}}, std::nullopt, {}},
        {"stored order kept, doubles once, unknown folders kept",
         {{Step::readOk, {"f9", "f1", "f9"}, {}}},
         Ids{"f9", "f1"},
         {"f1", "f9"}},
        {"folds after the read go last, unfolds leave",
         {{Step::readOk, {"f1", "f2"}, {}}, {Step::toggle, {}, "f3"}, {Step::toggle, {}, "f1"}},
         Ids{"f2", "f3"},
         {"f2", "f3"}},
        {"a failed read: all unfolded, folds work but are never written",
         {{Step::readFails, {}, {}}, {Step::toggle, {}, "f1"}},
         std::nullopt,
         {"f1"}},
        {"a late answer after a failure changes nothing",
         {{Step::readFails, {}, {}}, {Step::readOk, {"f1"}, {}}},
         std::nullopt,
         {}},
    };
    for (const auto& c : cases) {
        // A new object for each case, since a read result settles it for good: after a failure, a
        // later success is ignored.
        app::FoldedFolders folded;
        for (const auto& step : c.steps) {
            if (step.kind == Step::readOk) folded.readSucceeded(step.stored);
            if (step.kind == Step::readFails) folded.readFailed();
            if (step.kind == Step::toggle) folded.toggle(step.folder);
        }
        // What is shown and what is written are checked apart because they differ after a failed
        // read: "f1" is shown folded, yet writing it would replace a stored set that was never
        // seen.
        EXPECT_EQ(folded.toWrite(), c.written) << c.what;
        EXPECT_EQ(folded.set(), c.shown) << c.what;
    }
}

// The id decides whether the folder counts as lying inside a shared vault, while the flag marks
// the root of one.
app::ElementRef folder(std::string id, bool sharedVault)
{
    return std::make_shared<app::FolderForDisplay>(std::move(id), "Folder", "0_0", sharedVault, 1,
                                                   std::vector<std::string>{});
}

app::ElementRef account(std::string id, std::string password, std::optional<Strength> strength,
                        bool sharedAlone = false)
{
    InternetAccountState state(std::move(id), "Site", "0_0", sharedAlone, std::vector<std::string>{}, "me",
                               std::move(password), std::nullopt, std::nullopt);
    // The constructor takes no strength, so a rating is added through a copy. Without one the
    // state stays unrated, a case the shield table keeps apart from Strength::unknown.
    if (strength) state = state.copyWith({.strength = *strength});
    return std::make_shared<InternetAccountState>(state);
}

// A secure code has no password to rate, which makes it the plain counterpart of the accounts
// above.
app::ElementRef code(std::string id)
{
    return std::make_shared<SecureCodeState>(std::move(id), "Door", "0_0", false, "1234", std::nullopt);
}

TEST(CredentialRowLook, ControlsFollowOwnershipModeAndSharing)
{
    struct Case {
        const char* what;
        app::ElementRef element;
        bool owner;
        bool selectionMode;
        // One column for two conditions, as the loop runs each case once as read-only and once as
        // autofill.
        bool readOnlyOrAutofill;
        RowMenu menu;
        bool accesses;
        bool sharedMark;
        bool tickBox;
    };
    // Ids tell where an element lives: "a1" is the user's own, "sv/a2" lies in a shared vault and
    // "sv/0_0" is its root. Own elements get their menu even when the ownership answer is false,
    // whereas "sv/a2" needs it to be true. An account shared alone has its own menu and its access
    // button without ownership, and can still be ticked while selecting.
    const Case cases[] = {
        {"own folder", folder("f1", false), false, false, false, RowMenu::folder, false, false, false},
        {"own folder, read-only or autofill", folder("f1", false), true, false, true, RowMenu::none, false,
         false, false},
        {"shared vault root, not owner", folder("sv/0_0", true), false, false, false, RowMenu::sharedFolder,
         true, false, false},
        {"shared vault root, read-only", folder("sv/0_0", true), true, false, true, RowMenu::none, false,
         false, false},
        {"folder inside a shared vault, not owner", folder("sv/f2", false), false, false, false,
         RowMenu::none, false, false, false},
        {"folder inside a shared vault, owner", folder("sv/f2", false), true, false, false,
         RowMenu::sharedFolder, false, false, false},
        {"own account", account("a1", "pw", Strength::strong), false, false, false, RowMenu::credential,
         false, false, false},
        {"own account while selecting", account("a1", "pw", Strength::strong), false, true, false,
         RowMenu::none, false, false, true},
        {"shared account, not owner", account("sv/a2", "pw", std::nullopt), false, false, false,
         RowMenu::none, false, true, false},
        {"shared account, not owner, while selecting", account("sv/a2", "pw", std::nullopt), false, true,
         false, RowMenu::none, false, true, false},
        {"shared account, owner", account("sv/a2", "pw", std::nullopt), true, false, false,
         RowMenu::credential, false, true, false},
        {"account shared alone", account("sv/a3", "pw", std::nullopt, true), false, false, false,
         RowMenu::sharedCredential, true, false, false},
        {"account shared alone while selecting", account("sv/a3", "pw", std::nullopt, true), false, true,
         false, RowMenu::none, true, false, true},
        {"account shared alone, read-only", account("sv/a3", "pw", std::nullopt, true), true, false, true,
         RowMenu::none, true, false, false},
    };
    for (const auto& c : cases) {
        app::CredentialRowContext context;
        context.readOnly = c.readOnlyOrAutofill;
        context.selectionMode = c.selectionMode;
        // Gives the same answer for every id, so a case depends on its owner column alone; the
        // captured case outlives the context built in this loop.
        context.amIOwner = [&c](const std::string&) { return c.owner; };
        const CredentialRowLook look = app::credentialRowLook({c.element, 1, false, false}, context);
        EXPECT_EQ(look.menu, c.menu) << c.what;
        EXPECT_EQ(look.accesses, c.accesses) << c.what;
        EXPECT_EQ(look.sharedMark, c.sharedMark) << c.what;
        EXPECT_EQ(look.tickBox, c.tickBox) << c.what;
        // Autofill hides the same controls as a read-only vault.
        context.readOnly = false;
        // The condition moves from one flag to the other and the whole look is compared, so a
        // control that reacts to only one of the two would show up.
        context.forAutofill = c.readOnlyOrAutofill;
        EXPECT_EQ(app::credentialRowLook({c.element, 1, false, false}, context), look) << c.what;
    }
}

TEST(CredentialRowLook, ShieldsTicksAndOpenTiles)
{
    struct Case {
        const char* what;
        app::ElementRef element;
        RowShield shield;
        CredentialRowKind kind;
    };
    // An empty password wins over the rating: "" rated strong has no shield. A password without a
    // rating and one rated unknown both get the unknown shield.
    const Case cases[] = {
        {"weak", account("a1", "pw", Strength::weak), RowShield::weak, CredentialRowKind::internetAccount},
        {"medium", account("a1", "pw", Strength::medium), RowShield::medium,
         CredentialRowKind::internetAccount},
        {"strong", account("a1", "pw", Strength::strong), RowShield::strong,
         CredentialRowKind::internetAccount},
        {"not rated", account("a1", "pw", std::nullopt), RowShield::unknown,
         CredentialRowKind::internetAccount},
        {"rated unknown", account("a1", "pw", Strength::unknown), RowShield::unknown,
         CredentialRowKind::internetAccount},
        {"no password", account("a1", "", Strength::strong), RowShield::none,
         CredentialRowKind::internetAccount},
        {"secure code", code("c1"), RowShield::none, CredentialRowKind::secureCode},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(app::shieldOf(*c.element), c.shield) << c.what;
        EXPECT_EQ(app::kindOf(*c.element), c.kind) << c.what;
    }

    app::CredentialRowContext context;
    // Names one open tile. The second row opens by its id, the first through the last flag of its
    // entry although its id differs, and the third has neither and stays closed.
    context.open = "a2";
    context.selectionMode = true;
    // Only "a2" counts as selected, so the rows next to it show that ticks are worked out for each
    // element.
    context.isSelected = [](const CredentialElementState& element) { return element.id() == "a2"; };
    const auto rows = app::credentialListRows({{account("a1", "pw", Strength::weak), 0, true, true},
                                               {account("a2", "pw", Strength::weak), 2, true, false},
                                               {account("a3", "pw", Strength::weak), 2, true, false},
                                               {folder("f1", false), 0, true, false}},
                                              context);
    // Stops here on a wrong size, because the checks below index the rows directly.
    ASSERT_EQ(rows.size(), 4u);
    // The look travels inside a QVariant, which yields a default look if it holds another type;
    // the checks that expect true would then fail.
    const auto lookOf = [&rows](int i) { return rows[i].extra.value<CredentialRowLook>(); };
    EXPECT_TRUE(lookOf(0).open) << "forced open";
    EXPECT_TRUE(lookOf(1).open);
    EXPECT_FALSE(lookOf(2).open);
    EXPECT_TRUE(lookOf(1).ticked);
    EXPECT_FALSE(lookOf(2).ticked);
    // The depth given with the entry arrives unchanged in the look.
    EXPECT_EQ(lookOf(1).depth, 2);
    EXPECT_TRUE(lookOf(3).folded);
    EXPECT_EQ(rows[3].id, QStringLiteral("f1"));
    // The title is the name that the account helper gives to its elements.
    EXPECT_EQ(rows[1].title, QStringLiteral("Site"));
}

} // namespace
} // namespace lockwren::testing::credential_list_rows_test
