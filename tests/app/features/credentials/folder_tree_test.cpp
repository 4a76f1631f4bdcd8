/*
 * Small vaults are put together as plain credential lists, built into a folder tree and read back
 * as flat rows, which the tests compare as short strings holding depth, name, count and fold
 * state. From there they cover placement and sorting, filters, search, forced opening and cycles
 * of parents. Further tests go below the tree, to the normalised search keys and the element lists
 * shared between copies. The last two use size: a chain deep enough to exhaust the stack of a
 * recursive walk, and the large fixture vault.
 */
#include "app/features/credentials/folder_tree.h"
#include "app/utils/text_utils.h"
#include "tests/support/credential_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace lockwren::app::folder_tree_tests {
namespace {

// The defaults make an account with a password and a strong rating, so a test spells out just what
// it checks. The strength is independent of the password: an account given an empty password still
// counts as strong unless the test passes {} for it.
InternetAccountState account(std::string id, std::string name, std::string parent,
                             std::string password = "pw", std::vector<std::string> urls = {},
                             std::string login = "", std::optional<Strength> strength = Strength::strong)
{
    return InternetAccountState(std::move(id), std::move(name), std::move(parent), false, std::move(urls),
                                std::move(login), std::move(password), std::nullopt, std::nullopt, strength);
}

FolderState folder(std::string id, std::string name, std::string parent = "0_0")
{
    return FolderState(std::move(id), std::move(name), std::move(parent), false, false);
}

SecureCodeState code(std::string id, std::string name, std::string parent = "0_0")
{
    return SecureCodeState(std::move(id), std::move(name), std::move(parent), false, "1234", std::nullopt);
}

// Copies the lists into a shared_ptr of its own, so a test may go on changing its lists after a
// build without touching the tree it got.
FolderTree build(const CredentialLists& lists, const CredentialFilter& filter = {},
                 const QString& search = {}, FolderTreeBuildReport* report = nullptr)
{
    return buildRawFolderTree("Root folder", std::make_shared<const CredentialLists>(lists), filter, search,
                              {.report = report});
}

// Turns each row into one string that a test can compare whole. A folder "Cards" at depth 1,
// holding one credential and folded, becomes ">Cards • 1 (folded)".
std::vector<std::string> names(const std::vector<CredentialElementWithDepthAndFoldState>& rows)
{
    std::vector<std::string> out;
    // Folder rows show their count and fold state; every row shows whether it is forced open.
    for (const auto& row : rows) {
        // The cast gives null for a credential, which is how folder rows are told apart; just
        // those have a count to show.
        const auto* folderRow = dynamic_cast<const FolderForDisplay*>(row.element.get());
        const std::string name =
            folderRow ? folderRow->nameWithChildrenCount().toStdString() : row.element->name();
        out.push_back(std::string(row.depth, '>') + name + (folderRow && row.isFolded ? " (folded)" : "") +
                      (row.isForcedUnfolded ? " (forced)" : ""));
    }
    return out;
}

// The root is a special case: it has the id "0_0", yet getFolder does not find it and the flat
// list leaves it out. The list of folders does include it, as its first row.
TEST(FolderTree, AnEmptyVaultHasARootWithoutContent)
{
    const auto root = build({});
    EXPECT_EQ(root.id, "0_0");
    EXPECT_EQ(root.name, "Root folder");
    EXPECT_EQ(root.listItemCount(), 0);
    EXPECT_TRUE(root.getFlatListOfFoldersAndItems({}).empty());
    std::vector<CredentialElementWithDepthAndFoldState> folders;
    root.reduceToFlatFoldersList(folders, 0);
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(folders[0].element->id(), "0_0");
    EXPECT_EQ(root.getFolder("0_0"), nullptr);
}

TEST(FolderTree, PlacesSortsAndCounts)
{
    // The names are chosen for the order: "item 9", "Item 9b" and "item 10" need numbers compared
    // as numbers and case ignored, while "b" and "B" are then equal and fall back to their ids, a5
    // before a6. Inside a folder the credentials come before the subfolders.
    CredentialLists lists;
    lists.folders = {folder("f2", "Work"), folder("f1", "bank"), folder("f3", "Cards", "f1"),
                     folder("f4", "Lost", "missing")};
    lists.internetAccounts = {account("a1", "item 10", "f1"), account("a2", "Item 9b", "f1"),
                              account("a3", "item 9", "f1"),  account("a4", "Orphan", "nowhere", ""),
                              account("a5", "b", "0_0"),      account("a6", "B", "0_0")};
    lists.secureCodes = {code("c1", "Pin", "f3")};
    // "bank • 4" is its three accounts plus the code inside Cards, so a count reaches down through
    // subfolders. Folding f3 hides the row of "Pin" but leaves the count of Cards at 1.
    const auto root = build(lists);
    // Unknown parents fall back to the root; folders and names in natural order, ties by id.
    EXPECT_EQ(names(root.getFlatListOfFoldersAndItems({"f3"})),
              (std::vector<std::string>{"b", "B", "Orphan", "bank • 4", ">item 9", ">Item 9b", ">item 10",
                                        ">Cards • 1 (folded)", "Lost", "Work"}));
    // Six accounts and one code make 7 elements; the four folders bring the list items to 11. The
    // root is in neither number.
    EXPECT_EQ(root.listItemCount(), 11);
    EXPECT_EQ(root.elementCount(), 7);
    EXPECT_TRUE(root.hasAtLeastOnePassword());
    EXPECT_FALSE(root.hasAtLeastOneSharedElement());
    // Ids come parent first, in display order: bank, its child Cards, then Lost and Work. The
    // order of the input, which starts with f2, does not matter.
    EXPECT_EQ(root.allSubFolderIds(), (std::vector<std::string>{"f1", "f3", "f4", "f2"}));
    ASSERT_NE(root.getFolder("f3"), nullptr);
    EXPECT_EQ(root.getFolder("f3")->forDisplay().nameWithChildrenCount(), QString::fromUtf8("Cards • 1"));
    // A folder without credentials shows its bare name, not a count of zero.
    EXPECT_EQ(root.getFolder("f2")->forDisplay().nameWithChildrenCount(), QStringLiteral("Work"));
    const auto codes = root.allElementsWhere(
        [](const CredentialElementState& e) { return dynamic_cast<const SecureCodeState*>(&e) != nullptr; });
    ASSERT_EQ(codes.size(), 1u);
    EXPECT_EQ(codes[0]->id(), "c1");

    // The root takes the depth passed in, here 0, so each folder stands one level deeper than in
    // the list above. These rows hold no credentials and are marked as forced open.
    std::vector<CredentialElementWithDepthAndFoldState> folders;
    root.reduceToFlatFoldersList(folders, 0);
    EXPECT_EQ(names(folders),
              (std::vector<std::string>{"Root folder • 7 (forced)", ">bank • 4 (forced)",
                                        ">>Cards • 1 (forced)", ">Lost (forced)", ">Work (forced)"}));
}

// A folder stays in the tree even when a filter empties it, as "Folder" shows in three of the
// cases.
TEST(FolderTree, FiltersApplyToCredentialsOnly)
{
    CredentialLists lists;
    lists.folders = {folder("f1", "Folder")};
    lists.internetAccounts = {account("a1", "Weak root", "0_0", "pw", {}, "", Strength::weak),
                              account("a2", "Strong inside", "f1"),
                              account("a3", "No password", "f1", "", {}, "", {}),
                              account("a4", "Orphan", "gone", "pw", {}, "", Strength::weak)};
    lists.secureCodes = {code("c1", "Root code")};
    struct Case {
        const char* name;
        CredentialFilter filter;
        std::vector<std::string> rows;
    };
    // Hiding root elements goes by the stored parent, not by where a row ends up: "Orphan" names
    // the parent "gone", so it stays though it is shown at the root. The strength filter drops
    // accounts of another strength or none, but lets secure codes through. With the codes filter a
    // single credential is left, hence the forced row.
    const Case cases[] = {
        {"hide root", {.hideRootElements = true}, {"Orphan", "Folder • 2", ">No password", ">Strong inside"}},
        {"weak",
         {.passwordStrengthFilter = {Strength::weak}},
         {"Orphan", "Root code", "Weak root", "Folder"}},
        {"codes",
         {.credentialTypeFilter = CredentialTypeFilter::secureCodes},
         {"Root code (forced)", "Folder"}},
        {"connectors", {.credentialTypeFilter = CredentialTypeFilter::connectorAccounts}, {"Folder"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(names(build(lists, c.filter).getFlatListOfFoldersAndItems({})), c.rows);
    }
    EXPECT_TRUE(CredentialFilter{.hideRootElements = true}.hasFilters());
    EXPECT_FALSE(CredentialFilter::none().hasFilters());
    EXPECT_EQ(toString(CredentialTypeFilter::secureCodes), "CredentialTypeFilter.secureCodes");
    // The strengths already set must survive copyWith, whose argument mentions the root flag
    // alone.
    const auto changed =
        CredentialFilter{.passwordStrengthFilter = {Strength::weak}}.copyWith({.hideRootElements = true});
    EXPECT_EQ(changed, (CredentialFilter{{Strength::weak}, CredentialTypeFilter::none, true}));
}

// A folder whose own name matches keeps all its content; any other folder stays just for the
// matches inside it. Each query runs along three routes that must agree: a fresh build, a search
// in a keyed tree and a search in an earlier result.
TEST(FolderTree, SearchKeepsWhatMatchesAndWholeMatchingFolders)
{
    CredentialLists lists;
    lists.folders = {folder("f1", "École"), folder("f2", "Perso"), folder("f3", "Empty", "f2")};
    lists.internetAccounts = {
        account("a1", "Mail", "f1"), account("a2", "Bank", "f2", "pw", {"https://ma-banque.fr"}),
        account("a3", "Shop", "0_0", "pw", {"http://shop.example:8080/x"}, "jean.dupont@x.fr"),
        account("a4", "Forum", "0_0", "pw", {"ftp://files.example", "not a url at all"})};
    lists.connectorAccounts = {ConnectorAccountState("k1", "Partner", "0_0", false, "https://partner.example",
                                                     "u", "p", std::nullopt, {})};
    lists.secureCodes = {code("c1", "Code d'école", "f2")};
    struct Case {
        const char* search;
        std::vector<std::string> rows;
    };
    // "ecole" matches the folder "École", so "Mail" stays with it. "ma.ban-que" loses its
    // punctuation and finds the host ma-banque. "8080" works because an origin keeps an unusual
    // port, and "files" finds nothing because an ftp address has no origin. "  .-" normalises to
    // an empty query, which keeps everything, the empty folder included.
    const Case cases[] = {
        {"ecole", {"Perso • 1", ">Code d'école", "École • 1", ">Mail"}},
        {"ma.ban-que", {"Perso • 1 (forced)", ">Bank (forced)"}},
        // "http://shop…" normalises to "httpshop…".
        {"https", {"Partner", "Shop", "Perso • 1", ">Bank"}},
        {"8080", {"Shop (forced)"}},
        {"jeandupont", {"Shop (forced)"}},
        {"files", {}},
        {"  .-",
         {"Forum", "Partner", "Shop", "Perso • 2", ">Bank", ">Code d'école", ">Empty", "École • 1", ">Mail"}},
    };
    // The tree as the tab keeps it (unsearched, with its keys), searched into a copy again and again.
    FolderTree keyed = build(lists);
    SearchKeyCache keys;
    // The keys have to be attached before the copy below is taken and before the searches start,
    // as each of those searches reads this one tree.
    attachSearchKeys(keyed, keys);
    const FolderTree unsearched = keyed;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.search);
        const auto root = build(lists, {}, QString::fromUtf8(c.search));
        const auto rows = names(root.getFlatListOfFoldersAndItems({}));
        EXPECT_EQ(rows, c.rows);
        // searched takes a query that is already normalised, whereas the build takes the text as
        // typed.
        const std::string query = searchKey(QString::fromUtf8(c.search));
        const FolderTree copy = keyed.searched(query);
        EXPECT_EQ(names(copy.getFlatListOfFoldersAndItems({})), c.rows);
        // A search must leave its source untouched, or the next case would start from a tree
        // already narrowed.
        EXPECT_TRUE(keyed.sameContentAs(unsearched));
        // A result searched again, as by a query that grew: its lists hold positions in the
        // keyed tree's lists, which the second search picks from again.
        const FolderTree narrowed = keyed.searched(query.substr(0, 1)).searched(query);
        // Narrowing is allowed because whatever contains "ecole" also contains "e": the first,
        // wider result cannot have lost a match of the second.
        EXPECT_EQ(names(narrowed.getFlatListOfFoldersAndItems({})), c.rows);
    }
}

TEST(FolderTree, TheSingleCredentialLeftIsForcedOpenWithItsFolders)
{
    CredentialLists lists;
    lists.folders = {folder("f1", "Outer"), folder("f2", "Inner", "f1"), folder("f3", "Other")};
    lists.internetAccounts = {account("a1", "Only", "f2")};
    // The tree is a temporary that is gone once this statement ends, so the rows need their own
    // hold on the elements that names reads next. All three folders are asked to be folded, yet
    // the two above "Only" open; "Other" is not on that path and stays folded.
    const auto rows = build(lists).getFlatListOfFoldersAndItems({"f1", "f2", "f3"});
    EXPECT_EQ(names(rows), (std::vector<std::string>{"Other (folded)", "Outer • 1 (forced)",
                                                     ">Inner • 1 (forced)", ">>Only (forced)"}));
    // With a second credential nothing is forced any more, so folding f1 works again and hides
    // "Inner" and "Only".
    lists.internetAccounts.push_back(account("a2", "Second", "f3"));
    EXPECT_EQ(names(build(lists).getFlatListOfFoldersAndItems({"f1"})),
              (std::vector<std::string>{"Other • 1", ">Second", "Outer • 1 (folded)"}));
}

// "Ping" and "Pong" name each other as parent and "Self" names itself, so none of them can be
// reached from the root. Moving them there keeps their content visible.
TEST(FolderTree, FoldersInACycleOfParentsAreShownAtTheRootAndReported)
{
    CredentialLists lists;
    lists.folders = {folder("f1", "Ping", "f2"), folder("f2", "Pong", "f1"), folder("f3", "Below", "f1"),
                     folder("f4", "Self", "f4"), folder("f5", "Fine")};
    lists.internetAccounts = {account("a1", "Kept", "f3"), account("a2", "Mine", "f4")};
    FolderTreeBuildReport report;
    const auto root = build(lists, {}, {}, &report);
    // "Below" hangs under "Ping" without being part of the cycle, so it is not reported and keeps
    // its place.
    EXPECT_EQ(report.cycleFolderIds, (std::vector<std::string>{"f1", "f2", "f4"}));
    EXPECT_EQ(
        names(root.getFlatListOfFoldersAndItems({})),
        (std::vector<std::string>{"Fine", "Ping • 1", ">Below • 1", ">>Kept", "Pong", "Self • 1", ">Mine"}));
    EXPECT_EQ(root.elementCount(), 2);
    // The report is emptied by hand first, so the check is just that an empty vault adds no cycle.
    report = {};
    build({}, {}, {}, &report);
    EXPECT_TRUE(report.cycleFolderIds.empty());
}

// Rows are equal by the value of their element, not by its address: two separately made but
// identical codes compare equal, while another depth makes a difference.
TEST(FolderTree, RowsCompareAndPrint)
{
    const auto element = std::make_shared<const SecureCodeState>(code("c1", "Pin"));
    const CredentialElementWithDepthAndFoldState row{element, 1, false, true};
    EXPECT_EQ(row, (CredentialElementWithDepthAndFoldState{
                       std::make_shared<const SecureCodeState>(code("c1", "Pin")), 1, false, true}));
    EXPECT_NE(row, (CredentialElementWithDepthAndFoldState{element, 2, false, true}));
    EXPECT_EQ(row.hash(), (CredentialElementWithDepthAndFoldState{element, 1, false, true}).hash());
    // rfind with position 0 tests for a prefix. Only the start and the end of the text are
    // checked, as the element's own text stands between them.
    EXPECT_EQ(row.toString().rfind("CredentialElementWithDepthAndFoldState{element: ", 0), 0u);
    EXPECT_NE(row.toString().find(", depth: 1, isFolded: false, isForcedUnfolded: true}"), std::string::npos);
}

// The search keys fold texts exactly as prepareForSearchMatch does.
TEST(SearchKeys, FoldLikeTheSharedNormalisation)
{
    // Fixed samples for the awkward cases: ligatures, letters whose lower case is longer than one
    // unit, a text of separators alone, and an emoji that takes two UTF-16 units.
    std::vector<QString> texts = {QString::fromUtf8("École Œuvre Ça ñ ÿ Ä ø ª º æ œ ę İstanbul ẞ ǅ"),
                                  QStringLiteral("  .-"), QString::fromUtf8("日本 😅 é")};
    const char16_t units[] = {u'A',      u'z',      u'9',      u' ',      u'.',      u'\u00c9',
                              u'\u00e9', u'\u0153', u'\u0130', u'\u00df', u'\u01c5', u'\u2126',
                              u'\u00aa', u'\u0119', u'\u0144', u'\u00ff'};
    // A fixed seed gives the same texts on each run, so a failure can be repeated.
    std::mt19937 random(3);
    for (int i = 0; i < 2000; ++i) {
        QString text;
        // Lengths run from 0 to 11, so empty texts are tried too.
        for (unsigned j = random() % 12; j > 0; --j)
            text += QChar(units[random() % std::size(units)]);
        texts.push_back(text);
    }
    for (const auto& text : texts)
        ASSERT_EQ(QString::fromStdString(searchKey(text)), prepareForSearchMatch(text)) << text.toStdString();
    // An origin is scheme and host in lower case. The path and query go, and so does the default
    // port 443, while 8443 stays; a missing scheme is taken as https.
    EXPECT_EQ(urlOrigin("https://Example.org:443/path?q"), QStringLiteral("https://example.org"));
    EXPECT_EQ(urlOrigin("example.org/login"), QStringLiteral("https://example.org"));
    EXPECT_EQ(urlOrigin("http://example.org:8443"), QStringLiteral("http://example.org:8443"));
    EXPECT_EQ(urlOrigin("ftp://example.org"), std::nullopt);
}

// An address is searched by its host as the account writes it: Qt decodes a punycode host only for
// the top-level domains it trusts (com, not fr) and encodes a Unicode one for the others.
TEST(SearchKeys, AnAddressIsSearchedByItsHostAsWritten)
{
    struct Case {
        const char* label;
        std::string url;
        const char* origin;
        const char* search;
    };
    const Case cases[] = {
        {"punycode .com", "https://xn--bcher-kva.com/login", "https://xn--bcher-kva.com", "xn--bcher"},
        {"punycode .fr", "https://xn--cole-9oa.fr/", "https://xn--cole-9oa.fr", "xn--cole"},
        {"unicode .com", "https://b\u00fccher.com/", "https://b\u00fccher.com", "b\u00fccher"},
        {"unicode .fr typed without scheme", "\u00e9cole.fr/inscription", "https://\u00e9cole.fr",
         "\u00e9cole"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(urlOrigin(c.url), QString::fromUtf8(c.origin));
        CredentialLists lists;
        // "Other" has no address and must drop out, which shows that the address alone brought up
        // "Shop".
        lists.internetAccounts = {account("a1", "Shop", "0_0", "pw", {c.url}), account("a2", "Other", "0_0")};
        EXPECT_EQ(names(build(lists, {}, QString::fromUtf8(c.search)).getFlatListOfFoldersAndItems({})),
                  std::vector<std::string>{"Shop (forced)"});
    }
}

// A query matches where it stands in the name, the login or an origin: first, last, the whole key,
// after a false start on the same letters; never beyond a key's end or across two keys.
TEST(SearchKeys, AQueryMatchesAnywhereInsideOneKey)
{
    // The name "aaab" gives the false start: "aab" fails at the first letter and matches from the
    // second. "bu" and "abu" would match if name and login were simply joined, and "users" runs
    // past the end of the login.
    const ElementSearchKeys keys{.name = "aaab", .login = "user", .origins = {"httpsabexample", "x"}};
    struct Case {
        const char* query;
        bool matches;
    };
    const Case cases[] = {
        {"aab", true}, {"aaab", true},   {"b", true},   {"r", true},      {"user", true}, {"example", true},
        {"x", true},   {"aaaab", false}, {"bu", false}, {"users", false}, {"abu", false}, {"exampleb", false},
        {"c", false},  {"ab", true},     {"ba", false}, {"pl", true},     {"xu", false},
    };
    // The same keys as one text, as a search reads them.
    std::string text;
    // The joined text has to keep the keys apart, so that it gives the same answer as matching
    // them one by one.
    appendSearchText(keys, text);
    for (const auto& c : cases) {
        EXPECT_EQ(matchesSearch(keys, c.query), c.matches) << c.query;
        EXPECT_EQ(searchTextMatches(text, c.query), c.matches) << c.query;
    }
    EXPECT_FALSE(matchesSearch(ElementSearchKeys{}, "a"));
}

// Copies of a folder's list and a search's picks from it share the elements: a list changed gets
// its own first, so what the others hold stays as it was.
TEST(FolderTree, ElementListsSharedByCopiesAndPicksStayApartWhenOneChanges)
{
    const auto lists = std::make_shared<CredentialLists>();
    lists->secureCodes = {code("c0", "A"), code("c1", "B"), code("c2", "C"), code("c3", "D")};
    // Each reference points into the vector itself, so secureCodes must not grow or be reordered
    // while the lists below are in use.
    const auto ref = [&](std::size_t i) { return ElementRef(lists, &lists->secureCodes[i]); };
    const auto ids = [](const ElementList& list) {
        std::string out;
        for (const auto& element : list)
            out += element->id() + " ";
        return out;
    };
    ElementList all{ref(0), ref(1), ref(2), ref(3)};
    const ElementList copy = all;
    // Positions count within the list that picked is called on: {1, 3} of c0 to c3 gives c1 and
    // c3, and {1} of that result gives c3, not c1.
    const ElementList odd = all.picked({1, 3});
    const ElementList last = odd.picked({1});
    all.push_back(ref(0));
    // Growing a copy of a picked list is the harder case, since its storage is shared with the
    // picks as well as with the full list.
    ElementList grown = odd;
    grown.push_back(ref(2));
    EXPECT_EQ(ids(all), "c0 c1 c2 c3 c0 ");
    EXPECT_EQ(ids(copy), "c0 c1 c2 c3 ");
    EXPECT_EQ(ids(odd), "c1 c3 ");
    EXPECT_EQ(ids(last), "c3 ");
    EXPECT_EQ(ids(grown), "c1 c3 c2 ");
    // Equality looks at the elements, so a picked list equals one written out directly.
    EXPECT_EQ(odd, (ElementList{ref(1), ref(3)}));
    EXPECT_EQ(last.front(), ref(3));
    EXPECT_NE(odd, last);
    EXPECT_NE(copy, all);
    EXPECT_TRUE(copy.picked({}).empty());
}

// A chain of folders as deep as a shared vault's member may send: every operation walks it without
// nested calls, and the rows share one list of sub-folder ids instead of a copy each.
TEST(FolderTree, AChainOfAHundredThousandFoldersIsBuiltSearchedAndFlattened)
{
    // At this depth one nested call per level could overflow the stack, in building, searching or
    // flattening alike.
    constexpr int kDepth = 100'000;
    CredentialLists lists;
    lists.folders.reserve(kDepth);
    for (int level = 1; level <= kDepth; ++level)
        lists.folders.push_back(folder("f" + std::to_string(level), "level " + std::to_string(level),
                                       level == 1 ? "0_0" : "f" + std::to_string(level - 1)));
    lists.internetAccounts.push_back(account("a", "Bottom", "f" + std::to_string(kDepth)));
    const auto root = build(lists);
    EXPECT_EQ(root.elementCount(), 1);
    EXPECT_EQ(root.listItemCount(), kDepth + 1);
    EXPECT_EQ(root.allSubFolderIds().size(), static_cast<std::size_t>(kDepth));
    ASSERT_NE(root.getFolder("f" + std::to_string(kDepth)), nullptr);

    // The single credential opens every folder above it, folded or not.
    const auto rows = root.getFlatListOfFoldersAndItems({"f1", "f500"});
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(kDepth + 1));
    const auto& top = dynamic_cast<const FolderForDisplay&>(*rows.front().element);
    EXPECT_EQ(top.elementCount(), 1);
    // A folder's ids leave out its own, hence one less than the depth. Separate copies would add
    // up to 99,999 + 99,998 + ... + 0, about five billion ids.
    EXPECT_EQ(top.allSubFolderIds().size(), static_cast<std::size_t>(kDepth - 1));
    EXPECT_EQ(top.allSubFolderIds().back(), "f" + std::to_string(kDepth));
    // Row i holds folder f(i + 1) at depth i, so the deepest folder is at index kDepth - 1 and the
    // account follows it at depth kDepth.
    const auto& deepest = dynamic_cast<const FolderForDisplay&>(*rows[kDepth - 1].element);
    EXPECT_EQ(deepest.id(), "f" + std::to_string(kDepth));
    EXPECT_TRUE(deepest.allSubFolderIds().empty());
    EXPECT_EQ(rows.back().element->name(), "Bottom");
    EXPECT_EQ(rows.back().depth, kDepth);
    EXPECT_TRUE(std::all_of(rows.begin(), rows.end(), [](const auto& row) { return row.isForcedUnfolded; }));

    std::vector<CredentialElementWithDepthAndFoldState> folders;
    root.reduceToFlatFoldersList(folders, 0);
    // One more than the number of folders, because the root has a row here; that also moves the
    // deepest folder to depth kDepth.
    EXPECT_EQ(folders.size(), static_cast<std::size_t>(kDepth + 1));
    EXPECT_EQ(folders.back().depth, kDepth);

    // The search keeps the chain down to what matches; a copy keyed for the search is the same tree.
    EXPECT_EQ(build(lists, {}, QStringLiteral("bottom")).listItemCount(), kDepth + 1);
    FolderTree copy = root;
    SearchKeyCache keys;
    attachSearchKeys(copy, keys);
    EXPECT_TRUE(copy.sameContentAs(root));
    // Unlike searched, applySearch narrows the tree it is called on. With no match, the folders go
    // as well as the account.
    copy.applySearch("nowhere");
    EXPECT_EQ(copy.listItemCount(), 0);
}

// The tree of the fixture: a large vault as the issue describes it.
TEST(FolderTree, LargeVault)
{
    auto base = lockwren::testing::makeCredentialFixture();
    auto lists = std::make_shared<CredentialLists>(*lockwren::testing::withStrengths(base));
    // The fixture gets one more account whose name alone should match "ecole", placed in a nested
    // folder. It must be added before the lists are shared as const and built.
    lists->internetAccounts.emplace_back("e1", "École du quartier", "f123", false, std::vector<std::string>{},
                                         "", "", std::nullopt, std::nullopt);
    const CredentialListsPtr shared = lists;
    const auto root = buildRawFolderTree("Root folder", shared, {}, QString());
    EXPECT_EQ(root.elementCount(), 11001);
    // 11,001 credentials plus 500 folders; the list of folders below has 501 rows because it
    // includes the root.
    EXPECT_EQ(root.listItemCount(), 11501);
    std::vector<CredentialElementWithDepthAndFoldState> folders;
    root.reduceToFlatFoldersList(folders, 0);
    ASSERT_EQ(folders.size(), 501u);
    int deepest = 0;
    for (const auto& row : folders)
        deepest = std::max(deepest, row.depth);
    EXPECT_EQ(deepest, 6);
    // "item 9" < ... "item 100" < "item 197": numbers in natural order.
    std::vector<std::string> items;
    for (const auto& element :
         root.allElementsWhere([](const CredentialElementState& e) { return e.parentID() == "0_0"; }))
        if (element->name().rfind("item ", 0) == 0) items.push_back(element->name());
    // At least three names are needed for the loop to compare more than one pair; with none it
    // would pass without checking anything.
    ASSERT_GE(items.size(), 3u);
    // The number starts after the five characters of "item ". Comparing it as an integer catches
    // an alphabetical order, in which "item 100" would come before "item 99".
    for (std::size_t i = 1; i < items.size(); ++i)
        EXPECT_LT(std::stoi(items[i - 1].substr(5)), std::stoi(items[i].substr(5)));

    // A single hit: forced open with every folder above it, even folded ones.
    const auto searched = buildRawFolderTree("Root folder", shared, {}, QStringLiteral("ecole"));
    EXPECT_EQ(searched.elementCount(), 1);
    // All folder ids are marked as folded, so any row that shows up open owes it to the single
    // hit.
    std::set<std::string> foldedAll;
    for (const auto& row : folders)
        foldedAll.insert(row.element->id());
    const auto rows = searched.getFlatListOfFoldersAndItems(foldedAll);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back().element->name(), "École du quartier");
    for (const auto& row : rows) {
        EXPECT_TRUE(row.isForcedUnfolded) << row.element->name();
        EXPECT_FALSE(row.isFolded);
    }
    // The list counts folders and credentials, the picker's rows count credentials.
    const auto* holder = root.getFolder("f123");
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->forDisplay().elementCount(), holder->elementCount());
    EXPECT_EQ(holder->listItemCount(),
              holder->elementCount() + static_cast<int>(holder->allSubFolderIds().size()));
    for (const auto& row : folders) {
        if (row.element->id() == "f123") {
            EXPECT_EQ(dynamic_cast<const FolderForDisplay&>(*row.element).elementCount(),
                      holder->elementCount());
        }
    }
}

} // namespace
} // namespace lockwren::app::folder_tree_tests
