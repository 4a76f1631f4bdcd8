/*
 * Checks the rules that decide what the credential and folder menus offer, using hand-built
 * elements and no vault, server or window. Most tests walk a table of cases and name the failing
 * one in the message. An element's id tells where it lies: a part before a slash is a shared
 * vault, and a small ownership function turns that id into the user's right. For menus, the kind
 * is worked out first from the element and the right, and the entries then follow from that kind.
 * Later tests cover folder sharing, the folder picker, refused moves, the selection bar and the
 * recipients badge.
 */
#include "app/features/credentials/credential_menu_rules.h"

#include <gtest/gtest.h>

namespace lockwren::app::menu_rules_tests {
namespace {

// A credential shared alone carries a shared vault's id but may have a parent in the own vault, as
// with "sv1/1" in folder "4". One inside a shared folder has both ids in the same vault, as with
// "sv1/3" in "sv1/0_0".
ElementRef codeAt(std::string id, std::string parent, bool sharedAlone = false)
{
    return std::make_shared<const SecureCodeState>(std::move(id), "Door", std::move(parent), sharedAlone,
                                                   "1234", std::nullopt);
}

// The last argument lists the ids of the folders below this one, which the check on moving a
// folder needs.
FolderForDisplay folderAt(std::string id, std::string parent, bool sharedVault = false,
                          std::vector<std::string> below = {})
{
    return FolderForDisplay(std::move(id), "F", std::move(parent), sharedVault, 0, std::move(below));
}

// Who owns what: the own vault, and shared vault "sv1"; not "sv2".
bool owns(const std::string& id)
{
    // "4" has no slash and is owned, "sv1/3" matches the prefix, and "sv2/3" does neither. The
    // slash in the prefix keeps an id such as "sv10/1" from passing as "sv1".
    return id.find('/') == std::string::npos || id.starts_with("sv1/");
}

TEST(CredentialMenus, EntriesFollowWhereTheCredentialLiesAndTheRight)
{
    using E = CredentialMenuEntry;
    struct Case {
        const char* what;
        ElementRef credential;
        bool selected;
        CredentialMenuKind kind;
        // Compared as a vector, so the order of the entries counts as well as their presence.
        std::vector<E> entries;
    };
    // Being selected only swaps select for unselect. A recipient of a credential shared alone may
    // still move and leave it, but gets no edit, unshare or remove.
    const std::vector<Case> cases{
        {"own vault",
         codeAt("1", "0_0"),
         false,
         CredentialMenuKind::credential,
         {E::edit, E::move, E::select, E::share, E::remove}},
        {"own vault, selected",
         codeAt("1", "0_0"),
         true,
         CredentialMenuKind::credential,
         {E::edit, E::move, E::unselect, E::share, E::remove}},
        {"shared folder owned: no share",
         codeAt("sv1/3", "sv1/0_0"),
         false,
         CredentialMenuKind::credential,
         {E::edit, E::move, E::select, E::remove}},
        {"shared folder not owned: no menu", codeAt("sv2/3", "sv2/0_0"), false, CredentialMenuKind::none, {}},
        {"shared alone, owner",
         codeAt("sv1/1", "4", true),
         false,
         CredentialMenuKind::sharedCredential,
         {E::edit, E::move, E::select, E::unshare, E::remove}},
        {"shared alone, recipient",
         codeAt("sv2/1", "4", true),
         true,
         CredentialMenuKind::sharedCredential,
         {E::move, E::unselect, E::leave}},
    };
    for (const auto& c : cases) {
        // The same right goes into both calls, as the kind and the entries each depend on it:
        // "sv2/3" gives no menu at all, while "sv2/1" shared alone gives a shorter one.
        const bool owner = owns(c.credential->id());
        const auto kind = credentialMenuKind(*c.credential, owner);
        EXPECT_EQ(kind, c.kind) << c.what;
        EXPECT_EQ(credentialMenuEntries(kind, *c.credential, owner, c.selected), c.entries) << c.what;
    }
}

TEST(FolderMenus, EntriesFollowWhereTheFolderLiesAndTheRight)
{
    using E = FolderMenuEntry;
    struct Case {
        const char* what;
        FolderForDisplay folder;
        // Matters only for an own folder. There a false value keeps the share entry in its place
        // but marks it false; the shared folder cases list no share entry.
        bool canShare;
        FolderMenuKind kind;
        std::vector<FolderMenuItem> entries;
    };
    const std::vector<Case> cases{
        {"own folder",
         folderAt("2", "0_0"),
         true,
         FolderMenuKind::folder,
         {{E::rename}, {E::move}, {E::share}, {E::remove}}},
        {"own folder holding a credential shared alone",
         folderAt("2", "0_0"),
         false,
         FolderMenuKind::folder,
         {{E::rename}, {E::move}, {E::share, false}, {E::remove}}},
        {"shared vault's root, owner",
         folderAt("sv1/0_0", "0_0", true),
         false,
         FolderMenuKind::sharedFolder,
         {{E::move}, {E::rename}, {E::remove}}},
        {"shared vault's root, recipient",
         folderAt("sv2/0_0", "0_0", true),
         false,
         FolderMenuKind::sharedFolder,
         {{E::move}, {E::leave}}},
        {"inside a shared vault, owner",
         folderAt("sv1/5", "sv1/0_0"),
         false,
         FolderMenuKind::sharedFolder,
         {{E::move}, {E::rename}, {E::remove}}},
        {"inside a shared vault, recipient", folderAt("sv2/5", "sv2/0_0"), false, FolderMenuKind::none, {}},
    };
    for (const auto& c : cases) {
        const bool owner = owns(c.folder.id());
        const auto kind = folderMenuKind(c.folder, owner);
        EXPECT_EQ(kind, c.kind) << c.what;
        EXPECT_EQ(folderMenuEntries(kind, owner, c.canShare), c.entries) << c.what;
    }
}

TEST(FolderMenus, AFolderIsSharedOnlyOutsideSharedVaultsAndWithoutACredentialSharedAlone)
{
    FolderTree tree = FolderTree::initRoot("Root");
    FolderTree plain = FolderTree::initFolder(FolderState("2", "Plain", "0_0", false, false));
    FolderTree holding = FolderTree::initFolder(FolderState("3", "Holding", "0_0", false, false));
    FolderTree inner = FolderTree::initFolder(FolderState("4", "Inner", "3", false, false));
    // Filled from the inside out. Each folder is moved into its parent, so anything added to the
    // local variable afterwards would not reach the tree.
    inner.elements.push_back(codeAt("sv1/1", "4", true));
    holding.subFolders.push_back(std::move(inner));
    tree.subFolders.push_back(std::move(plain));
    tree.subFolders.push_back(std::move(holding));

    EXPECT_TRUE(folderCanBeShared(folderAt("2", "0_0"), tree));
    // The credential shared alone lies in "4", a subfolder of "3", so the search has to go below
    // the folder's own elements.
    EXPECT_FALSE(folderCanBeShared(folderAt("3", "0_0"), tree));
    EXPECT_TRUE(folderCanBeShared(folderAt("9", "0_0"), tree)) << "not in the shown tree";
    // This folder is missing from the tree just like "9", yet it is refused: lying in a shared
    // vault decides, even an owned one.
    EXPECT_FALSE(folderCanBeShared(folderAt("sv1/5", "sv1/0_0"), tree));
}

TEST(FolderPicker, RefusesTheGivenFoldersSharedOnesWhenAskedAndThoseNotOwned)
{
    std::vector<CredentialElementWithDepthAndFoldState> rows;
    // Two rows of the own vault, two of the owned sv1 and two of sv2, whose root is placed in the
    // own folder "2".
    for (const auto& folder :
         {folderAt("0_0", ""), folderAt("2", "0_0"), folderAt("sv1/0_0", "0_0", true),
          folderAt("sv1/5", "sv1/0_0"), folderAt("sv2/0_0", "2", true), folderAt("sv2/6", "sv2/0_0")})
        rows.push_back({std::make_shared<const FolderForDisplay>(folder), 0});
    struct Case {
        bool canPickShared;
        std::set<std::string> given;
        std::set<std::string> refused;
    };
    // With shared folders allowed, only sv2 is refused for lack of ownership. Giving "2" adds that
    // id to the refused ones. With shared folders not allowed, the owned sv1 rows are refused too.
    const std::vector<Case> cases{
        {true, {}, {"sv2/0_0", "sv2/6"}},
        {true, {"2"}, {"2", "sv2/0_0", "sv2/6"}},
        {false, {}, {"sv1/0_0", "sv1/5", "sv2/0_0", "sv2/6"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pickerDisabledIds(rows, c.given, c.canPickShared, owns), c.refused) << c.canPickShared;
    // Four rows are the two of sv1 and the two of sv2, refused although shared folders may be
    // picked: without a check, ownership cannot be shown.
    EXPECT_EQ(pickerDisabledIds(rows, {}, true, OwnerCheck()).size(), 4u)
        << "no owner check: every shared one";
}

TEST(Moves, ARefusedDestinationChangesNothing)
{
    struct Case {
        const char* what;
        std::string moved;
        std::string parent;
        FolderForDisplay picked;
        MoveRefusal refusal;
    };
    // A move is unchanged when the picked id equals either the present parent or the moved element
    // itself. Otherwise the right is needed at both ends: sv2 as destination gives noWriteAccess,
    // and as origin noMoveOut.
    const std::vector<Case> cases{
        {"to its own folder", "1", "2", folderAt("2", "0_0"), MoveRefusal::unchanged},
        {"a folder into itself", "2", "0_0", folderAt("2", "0_0"), MoveRefusal::unchanged},
        {"into a shared vault not owned", "1", "0_0", folderAt("sv2/0_0", "0_0", true),
         MoveRefusal::noWriteAccess},
        {"into a folder of it", "1", "0_0", folderAt("sv2/6", "sv2/0_0"), MoveRefusal::noWriteAccess},
        {"out of a shared vault not owned", "sv2/7", "sv2/0_0", folderAt("2", "0_0"), MoveRefusal::noMoveOut},
        {"into an owned shared vault", "1", "0_0", folderAt("sv1/0_0", "0_0", true), MoveRefusal::none},
        {"out of an owned one", "sv1/7", "sv1/0_0", folderAt("0_0", ""), MoveRefusal::none},
    };
    for (const auto& c : cases)
        EXPECT_EQ(moveRefusal(c.moved, c.parent, c.picked, owns), c.refusal) << c.what;
    // A folder cannot go to its present parent "0_0", into itself or into "3" and "4" below it,
    // which would make a loop.
    EXPECT_EQ(folderMoveDisabledIds(folderAt("2", "0_0", false, {"3", "4"})),
              (std::set<std::string>{"0_0", "2", "3", "4"}));
}

TEST(SelectionBar, ButtonsFollowTheCountAndTheCredentialsSharedAlone)
{
    struct Case {
        const char* what;
        // No value means selection mode is off, while an empty vector means it is on with nothing
        // chosen. Both give the same state and disable all three buttons.
        std::optional<std::vector<ElementRef>> selection;
        SelectionBarState state;
        bool unselectAll, move, remove;
    };
    // A single credential shared alone blocks deletion for the whole selection but not moving.
    // "sv1/3" lies in a shared folder and is not shared alone, so it leaves deletion enabled.
    const std::vector<Case> cases{
        {"mode off", std::nullopt, {0, false}, false, false, false},
        {"nothing selected", std::vector<ElementRef>{}, {0, false}, false, false, false},
        {"two",
         std::vector<ElementRef>{codeAt("1", "0_0"), codeAt("sv1/3", "sv1/0_0")},
         {2, false},
         true,
         true,
         true},
        {"one shared alone",
         std::vector<ElementRef>{codeAt("1", "0_0"), codeAt("sv1/1", "0_0", true)},
         {2, true},
         true,
         true,
         false},
    };
    for (const auto& c : cases) {
        const auto state = selectionBarState(c.selection);
        EXPECT_EQ(state, c.state) << c.what;
        EXPECT_EQ(state.unselectAllEnabled(), c.unselectAll) << c.what;
        EXPECT_EQ(state.moveEnabled(), c.move) << c.what;
        EXPECT_EQ(state.deleteEnabled(), c.remove) << c.what;
    }
}

} // namespace
} // namespace lockwren::app::menu_rules_tests

#include "app/features/credentials/credential_menus.h"

namespace lockwren::app::menu_rules_tests {
namespace {

// The owner sees the "!" badge while nobody else receives the shared vault, and "+" with the number
// of the other recipients; a recipient sees the icon alone.
TEST(CredentialAccesses, BadgeAndCountFollowTheRecipients)
{
    struct Case {
        bool owner;
        int recipients;
        bool badge;
        const char* count;
    };
    // The recipients include the owner, so the number shown is one less: 3 recipients give "+2",
    // and 1 gives the badge with no number.
    for (const Case& c : {Case{true, 1, true, ""}, Case{true, 2, false, "+1"}, Case{true, 3, false, "+2"},
                          Case{false, 1, false, ""}, Case{false, 3, false, ""}}) {
        EXPECT_EQ(CredentialAccessesButton::showsBadge(c.owner, c.recipients), c.badge) << c.recipients;
        EXPECT_EQ(CredentialAccessesButton::countText(c.owner, c.recipients), QString::fromLatin1(c.count));
    }
}

} // namespace
} // namespace lockwren::app::menu_rules_tests
