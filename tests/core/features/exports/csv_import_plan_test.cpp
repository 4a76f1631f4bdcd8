/*
 * Checks the plan that turns parsed CSV rows into creation events for a vault, given the folders
 * it already has. Rows go through planCSVImport with a counting id source and a fixed date, which
 * makes the result repeatable. Events are then compared as short text lines or, where single
 * fields matter, read through their typed form. The plan puts missing folders before the elements
 * and refers to them by their new ids, so both the order of events and the order in which ids are
 * drawn are part of what is tested.
 */
#include "core/features/exports/csv_format.h"
#include "core/features/exports/csv_import_plan.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace lockwren::csvimportplantest {
namespace {

// The name also serves in the address, so every row has one and is never in need of a fallback
// name.
CSVParseResult inFolder(std::string name, std::string path)
{
    return CSVParseResult::internetAccount(std::move(name), "https://" + name + ".example", "me", "pw", "",
                                           std::move(path));
}

FolderState folder(std::string id, std::string name, std::string parentID, bool sharedVault = false)
{
    return FolderState(std::move(id), std::move(name), std::move(parentID), false, sharedVault);
}

// Each event as "<kind> <elId> '<name>' in <parentID>".
std::vector<std::string> describe(const std::vector<LockWrenEvent>& events)
{
    std::vector<std::string> lines;
    for (const LockWrenEvent& event : events) {
        // A key missing from an event's JSON is read as an empty string, so a lost name or parent
        // shows up as a differing line instead of an exception.
        const auto json = event.toJson();
        lines.push_back(std::string(event.kindName()) + " " + json.value("elId", "") + " '" +
                        json.value("name", "") + "' in " + json.value("parentID", ""));
    }
    return lines;
}

std::vector<LockWrenEvent> plan(const std::vector<CSVParseResult>& rows,
                                const std::vector<FolderState>& folders,
                                CSVImportNaming naming = CSVImportNaming::fallbackNames)
{
    // Ids are numbered as they are asked for, so the expected "n1", "n2" also prove that no id is
    // drawn without being used.
    int next = 0;
    return planCSVImport(
        rows, folders, [&] { return "n" + std::to_string(++next); }, naming,
        DateTime::parse("2025-03-04T05:06:07.000"));
}

struct FolderCase {
    const char* name;
    std::vector<CSVParseResult> rows;
    std::vector<FolderState> folders;
    std::vector<std::string> expected;
};

TEST(CSVImportPlan, CreatesEachMissingFolderOnceThenOneElementPerRow)
{
    // Folders are told apart by their full path: for A/B, A/B and A/C the ids are A n1, B n2 and C
    // n3, and the accounts follow from n4, while "Work/Mail" and "Mail" need two folders. Of the
    // existing "Work" folders 7 and 8 at the root the last is taken, and 9 does not count because
    // its parent is "3". The "Team" of a shared vault is passed over along with the "Inner" below
    // it, so both are created anew.
    const std::vector<FolderCase> cases = {
        {"Work, Work and the root",
         {inFolder("a", "Work"), inFolder("b", "Work"), inFolder("c", "")},
         {},
         {"createFolder n1 'Work' in 0_0", "createInternetAccount n2 'a' in n1",
          "createInternetAccount n3 'b' in n1", "createInternetAccount n4 'c' in 0_0"}},
        {"A/B, A/B and A/C",
         {inFolder("a", "A/B"), inFolder("b", "A/B"), inFolder("c", "A/C")},
         {},
         {"createFolder n1 'A' in 0_0", "createFolder n2 'B' in n1", "createFolder n3 'C' in n1",
          "createInternetAccount n4 'a' in n2", "createInternetAccount n5 'b' in n2",
          "createInternetAccount n6 'c' in n3"}},
        {"Work/Mail, Work/Bank, then Mail at the root",
         {inFolder("a", "Work/Mail"), inFolder("b", "Work/Bank"), inFolder("c", "Mail")},
         {},
         {"createFolder n1 'Work' in 0_0", "createFolder n2 'Mail' in n1", "createFolder n3 'Bank' in n1",
          "createFolder n4 'Mail' in 0_0", "createInternetAccount n5 'a' in n2",
          "createInternetAccount n6 'b' in n3", "createInternetAccount n7 'c' in n4"}},
        {"existing folders reused (the last of equal ones), a shared vault's never",
         {inFolder("a", "Work"), inFolder("b", "Team"), inFolder("c", "Work/Sub"),
          inFolder("d", "Team/Inner")},
         {folder("7", "Work", "0_0"), folder("8", "Work", "0_0"), folder("1_5/0_0", "Team", "0_0", true),
          folder("1_5/2_1_1", "Inner", "1_5/0_0"), folder("9", "Work", "3")},
         {"createFolder n1 'Team' in 0_0", "createFolder n2 'Sub' in 8", "createFolder n3 'Inner' in n1",
          "createInternetAccount n4 'a' in 8", "createInternetAccount n5 'b' in n1",
          "createInternetAccount n6 'c' in n2", "createInternetAccount n7 'd' in n3"}},
        {"an existing nested folder is found by its path",
         {inFolder("a", "A/B")},
         {folder("1", "A", "0_0"), folder("2", "B", "1")},
         {"createInternetAccount n1 'a' in 2"}},
        {"names are matched exactly",
         {inFolder("a", "work")},
         {folder("1", "Work", "0_0")},
         {"createFolder n1 'work' in 0_0", "createInternetAccount n2 'a' in n1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(describe(plan(c.rows, c.folders)), c.expected);
    }
}

// The import screen invites editing a file by hand, where a blank after each separator is usual.
TEST(CSVImportPlan, AHandWrittenFileGoesIntoTheVaultsFolderWithItsCellsTrimmed)
{
    // The blanks after the separators are removed by parseCSV. The plan compares folder names
    // exactly, so an untrimmed " Work" would not match folder 7 and would create a second one.
    const auto rows = parseCSV("name, url, username, password, note, folder\n"
                               "Bank, https://bank.test, me, s3cret, , Work\n");
    const auto events = plan(rows, {folder("7", "Work", "0_0")});
    // Folder 7 is reused, so no folder event is made and the account gets the first id.
    EXPECT_EQ(describe(events), std::vector<std::string>{"createInternetAccount n1 'Bank' in 7"});
    ASSERT_EQ(events.size(), 1u);
    const auto* bank = events[0].as<InternetAccountCreationEvent>();
    // Has to be an ASSERT, since the lines after it dereference the pointer.
    ASSERT_TRUE(bank);
    EXPECT_EQ(bank->urls(), std::vector<std::string>{"https://bank.test"});
    EXPECT_EQ(bank->login(), "me");
    EXPECT_EQ(bank->pwd(), "s3cret");
    // The note cell holds a single blank, which is trimmed to nothing and then becomes an absent
    // note, not an empty one.
    EXPECT_EQ(bank->note(), std::nullopt);
}

TEST(CSVImportPlan, PersonalImportsNameWhatHasNoNameProfessionalOnesDoNot)
{
    // The second and fourth rows are equal on purpose, to show how fallback names are numbered.
    const std::vector<CSVParseResult> rows = {
        CSVParseResult::internetAccount("", "https://host.example:8443/login,https://b.example", "me", "p",
                                        "", ""),
        CSVParseResult::internetAccount("", "", "me", "p", "", ""),
        CSVParseResult::secureCode("", "c", "", ""),
        CSVParseResult::internetAccount("", "", "me", "p", "", ""),
        CSVParseResult::internetAccount("", "http://plain.example/x", "", "", "", ""),
        CSVParseResult::internetAccount("Named", "", "me", "", "", ""),
    };
    // A nameless account is named after the host of its first address, keeping the port but not
    // the scheme or the path. Without an address it gets a numbered name: the third row is "Code
    // 3" after its position, while the fourth, equal to the second, gets the second's number
    // again.
    EXPECT_EQ(describe(plan(rows, {})),
              (std::vector<std::string>{"createInternetAccount n1 'host.example:8443' in 0_0",
                                        "createInternetAccount n2 'Compte Internet 2' in 0_0",
                                        "createSecureCode n3 'Code 3' in 0_0",
                                        "createInternetAccount n4 'Compte Internet 2' in 0_0",
                                        "createInternetAccount n5 'plain.example' in 0_0",
                                        "createInternetAccount n6 'Named' in 0_0"}));
    // Same rows and same ids: this mode changes only the names, which stay empty where the file
    // had none.
    EXPECT_EQ(describe(plan(rows, {}, CSVImportNaming::namesAsRead)),
              (std::vector<std::string>{
                  "createInternetAccount n1 '' in 0_0", "createInternetAccount n2 '' in 0_0",
                  "createSecureCode n3 '' in 0_0", "createInternetAccount n4 '' in 0_0",
                  "createInternetAccount n5 '' in 0_0", "createInternetAccount n6 'Named' in 0_0"}));
}

TEST(CSVImportPlan, FieldsAreTakenAsReadWithAddressesSplitAndEmptyNotesAbsent)
{
    // Built directly instead of through parseCSV, so the blanks around the values are still there
    // when the plan sees them.
    const std::vector<CSVParseResult> rows = {
        CSVParseResult::internetAccount("A", "https://a, https://b,,", " me ", " pw ", "", ""),
        CSVParseResult::internetAccount("B", "", "me", "pw", " n ", ""),
        CSVParseResult::secureCode("C", "1234", "", ""),
        CSVParseResult::secureCode("D", "n", "n", ""),
    };
    const auto events = plan(rows, {});
    ASSERT_EQ(events.size(), 4u);
    const auto* a = events[0].as<InternetAccountCreationEvent>();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->urls(), (std::vector<std::string>{"https://a", " https://b", "", ""}));
    EXPECT_EQ(a->login(), " me ");
    EXPECT_EQ(a->pwd(), " pw ");
    EXPECT_EQ(a->note(), std::nullopt);
    EXPECT_EQ(a->totp(), std::nullopt);
    // The date passed to the plan is the one the event carries.
    EXPECT_EQ(a->date(), DateTime::parse("2025-03-04T05:06:07.000"));
    const auto* b = events[1].as<InternetAccountCreationEvent>();
    ASSERT_TRUE(b);
    // An empty address cell gives a list of one empty address, not an empty list.
    EXPECT_EQ(b->urls(), std::vector<std::string>{""});
    EXPECT_EQ(b->note(), " n ");
    const auto* c = events[2].as<SecureCodeCreationEvent>();
    ASSERT_TRUE(c);
    EXPECT_EQ(c->code(), "1234");
    EXPECT_EQ(c->note(), std::nullopt);
    const auto* d = events[3].as<SecureCodeCreationEvent>();
    ASSERT_TRUE(d);
    // A note equal to the code is kept. Such rows are what parseCSV makes from a name and a note
    // alone.
    EXPECT_EQ(d->note(), "n");
}

} // namespace
} // namespace lockwren::csvimportplantest
