/*
 * Pins down the CSV format in both directions: how text is cut into cells, how rows become
 * accounts or codes, and how elements and their folder paths are written out again. Reading is
 * tested at two levels: robustParse picks the separator and line end and returns raw cells, while
 * parseCSV matches columns by header name, trims, classifies rows and reports failures by row
 * number. Writing is tested through encodeCSV and generatePath, which turns a folder id into the
 * path put in the folder cell. A round trip then joins the two sides and shows which changes, such
 * as trimmed blanks, are expected.
 */
#include "core/exceptions/core_exceptions.h"
#include "core/features/exports/csv_format.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace lockwren::csvformattest {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// The arguments are all strings, so the compiler cannot notice two that are swapped. The order is
// name, address, login, password, note, path, which is not the order of the arguments of the DTO
// and state constructors used further down.
CSVParseResult account(std::string name, std::string url, std::string login, std::string password,
                       std::string note = {}, std::string path = {})
{
    return CSVParseResult::internetAccount(std::move(name), std::move(url), std::move(login),
                                           std::move(password), std::move(note), std::move(path));
}

CSVParseResult code(std::string name, std::string code, std::string note = {}, std::string path = {})
{
    return CSVParseResult::secureCode(std::move(name), std::move(code), std::move(note), std::move(path));
}

// The parent id "0_0" is the root: a folder under it starts a path, with nothing written before
// its name.
FolderState folder(std::string id, std::string name, std::string parentID)
{
    return FolderState(std::move(id), std::move(name), std::move(parentID), false, false);
}

// --- Reading -------------------------------------------------------------------------------------

struct ReadCase {
    const char* name;
    std::string input;
    Rows expected;
};

TEST(CSVRobustParse, ChoosesTheSeparatorAndLineEndAndReadsQuotedCells)
{
    // A separator is right when it cuts the header into several cells: in "name;url\nA;x,y" a
    // comma would leave the header whole, so the semicolon is taken and "x,y" stays one cell. A
    // final line end adds no row, but an empty line in the middle gives a row of one empty cell.
    // In the last case CR LF would leave a header without rows, so the text is cut at the CR and
    // the LF becomes a row of its own.
    const std::vector<ReadCase> cases = {
        {"comma, LF", "name,url\nA,https://a", {{"name", "url"}, {"A", "https://a"}}},
        {"comma, CR LF with a final line end",
         "name,url\r\nA,https://a\r\n",
         {{"name", "url"}, {"A", "https://a"}}},
        {"comma, CR only", "name,url\rA,https://a\r", {{"name", "url"}, {"A", "https://a"}}},
        {"semicolon, LF", "name;url\nA;x,y", {{"name", "url"}, {"A", "x,y"}}},
        {"semicolon, CR only", "name;url\rA;b", {{"name", "url"}, {"A", "b"}}},
        {"tab, CR LF", "name\turl\r\nA\tb", {{"name", "url"}, {"A", "b"}}},
        {"quoted separators and line breaks",
         "name,note\n\"A,B\",\"line1\r\nline2\"\n",
         {{"name", "note"}, {"A,B", "line1\r\nline2"}}},
        {"doubled quotes", "name,note\n\"say \"\"hi\"\"\",x", {{"name", "note"}, {"say \"hi\"", "x"}}},
        {"quoted cells in a semicolon file", "a;b\n\"x;y\";\"1\n2\"", {{"a", "b"}, {"x;y", "1\n2"}}},
        {"an empty line in the middle", "a,b\n\nc,d\n", {{"a", "b"}, {""}, {"c", "d"}}},
        {"trailing separators", "a,b,\nc,d,", {{"a", "b", ""}, {"c", "d", ""}}},
        {"a quote inside an unquoted cell is text", "a,b\nx\"y,z", {{"a", "b"}, {"x\"y", "z"}}},
        {"text after a closing quote is kept", "a,b\n\"x\"y,z", {{"a", "b"}, {"xy", "z"}}},
        {"a lone CR inside a LF file is text", "a,b\nx\ry,z", {{"a", "b"}, {"x\ry", "z"}}},
        {"a header alone ending in CR LF is read with CR", "name,url\r\n", {{"name", "url"}, {"\n"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(robustParse(c.input), c.expected);
    }
}

TEST(CSVRobustParse, FailsWhenNoSeparatorGivesATable)
{
    // A header that splits but has no row after it counts as an empty file, a different failure
    // from finding no usable separator.
    EXPECT_THROW(robustParse("a,b"), CSVEmptyException);
    EXPECT_THROW(robustParse("a,b\n"), CSVEmptyException);
    // Two inputs have a single column, and in the other the quote never closes, so no choice of
    // separator and line end can read them.
    for (const std::string input : {"abc\ndef", "a,b\n\"never closed", "x\ny\nz"}) {
        SCOPED_TRACE(input);
        try {
            robustParse(input);
            // Without this line an input that is read without a failure would pass the test
            // unnoticed.
            ADD_FAILURE() << "no failure";
        } catch (const CSVReadError& e) {
            EXPECT_EQ(std::string(e.what()), kNoSuitableDelimiter);
        }
    }
}

// --- Import --------------------------------------------------------------------------------------

struct ParseCase {
    const char* name;
    std::string input;
    std::vector<CSVParseResult> expected;
};

TEST(CSVParse, RecognisesColumnsByNameAndClassifiesRows)
{
    // A row with an address or a login is an account. Without either, a name with a password makes
    // a code, and a name with only a note makes a code whose value is that note, kept as its note
    // too: "Wifi,,abc" gives "abc" twice. Anything else is dropped, such as ",,,pw". Header names
    // match whatever their case, so "url" and "URL" are the same column. Where several aliases are
    // present, their rank decides and not their place in the file: "name" beats the "title" before
    // it, even with an empty cell.
    const std::vector<ParseCase> cases = {
        {"an export of this system",
         "\xEF\xBB\xBFname,url,username,password,note,folder\r\n"
         "Mail,\"https://a,https://b\",me,p,,Work/Mail\r\nDoor,,,1234,front,\r\n",
         {account("Mail", "https://a,https://b", "me", "p", "", "Work/Mail"), code("Door", "1234", "front")}},
        {"semicolons, mixed-case aliases",
         "Title;Login Name;Web Site;Comments\nMail;me;https://m;hi",
         {account("Mail", "https://m", "me", "", "hi")}},
        {"tabs, folder first, login_ aliases",
         "folder\tname\tlogin_uri\tlogin_username\tlogin_password\tnotes\nWork\tBank\thttps://b\tme\tpw\tn",
         {account("Bank", "https://b", "me", "pw", "n", "Work")}},
        {"account, login, pwd and comments",
         "account,login,pwd,comments\nShop,me,secret,\n",
         {account("Shop", "", "me", "secret")}},
        {"a name and a password make a code, zeros kept", "name,password\nSafe,0042", {code("Safe", "0042")}},
        {"a name and a note make a code of the note",
         "name,password,note\nWifi,,abc",
         {code("Wifi", "abc", "abc")}},
        {"rows that are neither are dropped", "name,url,username,password\n,,,pw\nLonely,,,\n", {}},
        {"every cell trimmed",
         " Name , URL ,username,password,note\n  Bank  , https://b ,  me  , pw  ,  n  \n",
         {account("Bank", "https://b", "me", "pw", "n")}},
        {"a file written by hand with a blank after each separator",
         "name, url, username, password, note, folder\nBank, https://bank.test, me, s3cret, , Work\n",
         {account("Bank", "https://bank.test", "me", "s3cret", "", "Work")}},
        {"a password of blanks makes no code", "name,password\nSafe,   \n", {}},
        {"CR LF leaves no CR in the last cell", "name,password\r\nSafe, 12 \r\n", {code("Safe", "12")}},
        {"blank rows are skipped",
         "name,url,username\nA,https://a,\n\n , ,\nB,https://b,x\n",
         {account("A", "https://a", "", ""), account("B", "https://b", "x", "")}},
        {"a leading blank is dropped", " name,url\nA,https://a", {account("A", "https://a", "", "")}},
        {"cells past the header are ignored",
         "name,url\nA,https://a,extra",
         {account("A", "https://a", "", "")}},
        {"of two equal header names the later wins",
         "name,url,URL\nA,https://a,https://b",
         {account("A", "https://b", "", "")}},
        {"CR-only line ends", "name,url\rA,https://a\r", {account("A", "https://a", "", "")}},
        {"a byte-order mark before a semicolon file",
         "\xEF\xBB\xBFname;url\nA;https://a",
         {account("A", "https://a", "", "")}},
        {"the first alias present wins, even empty",
         "title,name,url\nOther,,https://a",
         {account("", "https://a", "", "")}},
        {"folder paths trimmed at their ends only",
         "name,url,folder\nA,https://a, Dossier / Sous ",
         {account("A", "https://a", "", "", "", "Dossier / Sous")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseCSV(c.input), c.expected);
    }
}

// A path of n folders has n names and n - 1 slashes: depth 3 gives "a/a/a", five characters.
std::string folderPathOfDepth(std::size_t depth)
{
    std::string path = "a";
    for (std::size_t level = 1; level < depth; ++level)
        path += "/a";
    return path;
}

TEST(CSVParse, AFolderPathUpToTheDepthLimitIsRead)
{
    const auto rows = parseCSV("name,url,folder\nA,https://a," + folderPathOfDepth(kMaxCSVFolderDepth));
    ASSERT_EQ(rows.size(), 1u);
    // With n names of one character and n - 1 slashes the length is 2n - 1. Checking it shows that
    // a path at the limit is read whole and not cut.
    EXPECT_EQ(rows.front().path().size(), 2 * kMaxCSVFolderDepth - 1);
}

TEST(CSVParse, ReportsEmptyAndUnreadableFiles)
{
    // "name,url\r\n" is the odd one: robustParse returns a second row holding only a line feed.
    // That row is blank once trimmed, so the file must still be reported as empty.
    for (const std::string input : {"", "\xEF\xBB\xBF", "name,url\n", "name,url\r\n", "name,url\n\n \n"}) {
        SCOPED_TRACE(input);
        EXPECT_THROW(parseCSV(input), CSVEmptyException);
    }
    struct Unreadable {
        std::string input;
        std::string error;
    };
    const std::vector<Unreadable> cases = {
        {"name,url,username\nA,https://a", "Row 2 has 2 cells where the header has 3"},
        {"name\nA", std::string(kNoSuitableDelimiter)},
        {"name,url\n\"A,https://a", std::string(kNoSuitableDelimiter)},
        {"name,url\n\nA,https://a,x\nB", "Row 4 has 1 cells where the header has 2"},
        {"name,url,folder\nA,https://a,x\nB,https://b," + folderPathOfDepth(kMaxCSVFolderDepth + 1),
         "Row 3 has a folder path of more than 1000 folders"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        try {
            parseCSV(c.input);
            ADD_FAILURE() << "no failure";
        } catch (const CSVWrongFormatException& e) {
            // The exact text matters: it carries the row number, or the message of the lower-level
            // reader when no separator fits.
            EXPECT_EQ(e.error().textValue(), c.error);
        }
    }
}

// --- Export --------------------------------------------------------------------------------------

TEST(CSVEncode, WritesTheHeaderAndOneRowPerElementQuotingWhereNeeded)
{
    const std::vector<FolderState> folders = {folder("f1", "Work", "0_0"), folder("f2", "Mail", "f1")};
    const InternetAccountDTO mail("1", "f2", "Mail", {"https://a", "https://b"}, "me", "p,w",
                                  "line1\nsays \"hi\"", std::nullopt);
    // The state types take the name before the parent id, the DTO types the parent id before the
    // name. Both are strings, so a mix-up compiles and shows only in the name and folder cells.
    const InternetAccountState bank("2", "Bank", "0_0", false, {"https://bank"}, "you", "plain", std::nullopt,
                                    std::nullopt);
    const SecureCodeDTO door("3", "f1", "Door", "0042", std::nullopt);
    // No folder has the id "unknown", so the folder cell of this row stays empty, as for an
    // element at the root.
    const SecureCodeState safe("4", "Safe", "unknown", false, "12", "n");
    // The list holds references, so the four objects above must live until encodeCSV has returned.
    const std::vector<CSVExportElement> elements = {std::cref(mail), std::cref(bank), std::cref(door),
                                                    std::cref(safe)};
    // Cells holding a comma, a quote or a line break are quoted, with inner quotes doubled. A code
    // goes into the password column with address and username left empty, which is what lets
    // parseCSV tell it from an account. Line ends stand between rows, and none follows the last.
    EXPECT_EQ(encodeCSV(elements, folders),
              "\xEF\xBB\xBF"
              "name,url,username,password,note,folder\r\n"
              "Mail,\"https://a,https://b\",me,\"p,w\",\"line1\nsays \"\"hi\"\"\",Work/Mail\r\n"
              "Bank,https://bank,you,plain,,\r\n"
              "Door,,,0042,,Work\r\n"
              "Safe,,,12,n,");
    // With nothing to export the header is still written, and it too has no line end.
    EXPECT_EQ(encodeCSV({}, {}), "\xEF\xBB\xBFname,url,username,password,note,folder");
}

TEST(CSVEncode, FolderPathsEndOnMissingAncestorsAndCycles)
{
    // The list holds each awkward shape: "y" under a parent that is not there, "p" and "q" under
    // each other, "s" under itself, and a second folder with the id "a".
    const std::vector<FolderState> folders = {
        folder("a", "A", "0_0"),  folder("b", "B", "a"), folder("c", "C", "b"),
        folder("y", "Y", "gone"), folder("z", "Z", "y"), folder("p", "P", "q"),
        folder("q", "Q", "p"),    folder("s", "S", "s"), folder("a", "Dup", "0_0"),
    };
    // A missing ancestor leaves an empty name in front, hence "/Y", whereas an unknown starting id
    // gives an empty path. In a cycle the climb ends at the first folder met again: from "p" it
    // meets P, then Q, then "p" once more, and gives "Q/P". Of two folders with the same id the
    // first counts, so "a" is "A" and not "Dup".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"0_0", ""}, {"nope", ""},  {"a", "A"},   {"b", "A/B"}, {"c", "A/B/C"},
        {"y", "/Y"}, {"z", "/Y/Z"}, {"p", "Q/P"}, {"q", "P/Q"}, {"s", "S"},
    };
    for (const auto& [parent, path] : cases) {
        SCOPED_TRACE(parent);
        EXPECT_EQ(generatePath(parent, folders), path);
    }
    EXPECT_EQ(generatePath("a", {}), "");
}

TEST(CSVEncode, AFolderCycleDoesNotHangTheExport)
{
    // Two devices each moved one folder into the other: every folder of the cycle is written once.
    const std::vector<FolderState> folders = {folder("p", "P", "q"), folder("q", "Q", "p"),
                                              folder("r", "R", "q")};
    const InternetAccountDTO inP("1", "p", "In P", {"https://p"}, "", "", std::nullopt, std::nullopt);
    const SecureCodeDTO inR("2", "r", "In R", "c", std::nullopt);
    const std::vector<CSVExportElement> elements = {std::cref(inP), std::cref(inR)};
    const auto text = encodeCSV(elements, folders);
    // From "r" the climb meets R, Q and P, then "q" again, where it ends: "P/Q/R". An endless
    // climb would show as a test that never finishes.
    EXPECT_EQ(parseCSV(text),
              (std::vector{account("In P", "https://p", "", "", "", "Q/P"), code("In R", "c", "", "P/Q/R")}));
}

TEST(CSVRoundTrip, ExportThenImportGivesTheSameContent)
{
    // The names hold what could break a cell: a comma, quotes and letters outside ASCII. None
    // holds a slash, which separates folders in a path.
    const std::vector<FolderState> folders = {folder("f1", "Dossier é", "0_0"),
                                              folder("f2", "Sous, dossier", "f1"),
                                              folder("f3", "\"Quoted\"", "0_0")};
    // Each secret as exported, then as read back: the reader trims every cell of surrounding blanks.
    struct Secret {
        // The field order matters, since the loop below unpacks a secret by position.
        std::string password, note, readPassword, readNote;
    };
    // Only blanks at the ends are lost, line breaks included: "cr\rlf\ncrlf\r\n" comes back
    // without its last CR LF but keeps the breaks inside.
    const std::vector<Secret> secrets = {
        {" edge spaces ", "note with\r\nCR LF, commas; semicolons", "edge spaces",
         "note with\r\nCR LF, commas; semicolons"},
        {"quote\"inside", "\"fully quoted\"", "quote\"inside", "\"fully quoted\""},
        {"comma,semi;colon", "", "comma,semi;colon", ""},
        {"cr\rlf\ncrlf\r\n", " leading and trailing \n", "cr\rlf\ncrlf", "leading and trailing"},
        {"ünïcødé 密码 🔑", "nöte ✓", "ünïcødé 密码 🔑", "nöte ✓"},
        {"\ttab\t", ";", "tab", ";"},
    };
    std::vector<InternetAccountDTO> accounts;
    std::vector<CSVParseResult> expected;
    // Parents and paths run in step with the secrets, so a new secret needs an entry in both.
    // "0_0" and "unknown" both give an empty path.
    const std::vector<std::string> parents = {"f2", "0_0", "f3", "f1", "f2", "unknown"};
    const std::vector<std::string> paths = {"Dossier é/Sous, dossier", "", "\"Quoted\"", "Dossier é",
                                            "Dossier é/Sous, dossier", ""};
    for (std::size_t i = 0; i < secrets.size(); ++i) {
        const auto& [password, note, readPassword, readNote] = secrets[i];
        const std::string name = "Compte " + std::to_string(i) + " ü";
        accounts.emplace_back(
            std::to_string(i), parents[i], name,
            std::vector<std::string>{"https://a.example/" + std::to_string(i), "https://b.example"},
            "login" + std::to_string(i), password,
            note.empty() ? std::nullopt : std::optional<std::string>(note), std::nullopt);
        // The two addresses come back as one comma-joined string: parseCSV does not split them,
        // the import plan does.
        expected.push_back(account(name, "https://a.example/" + std::to_string(i) + ",https://b.example",
                                   "login" + std::to_string(i), readPassword, readNote, paths[i]));
    }
    const SecureCodeState pin("9", "PIN ☎", "f3", false, " 0042 ", "line\nbreak");
    std::vector<CSVExportElement> elements;
    // The references are taken only once the vector is complete, as a later emplace_back could
    // move the accounts and leave them dangling.
    for (const auto& a : accounts)
        elements.emplace_back(std::cref(a));
    elements.emplace_back(std::cref(pin));
    expected.push_back(code("PIN ☎", "0042", "line\nbreak", "\"Quoted\""));

    EXPECT_EQ(parseCSV(encodeCSV(elements, folders)), expected);
}

TEST(CSVParseResult, ComparesHashesAndHidesSecretsInItsTextForm)
{
    const auto a = account("Mail", "https://m", "me", "pw", "note", "Work");
    EXPECT_EQ(a, account("Mail", "https://m", "me", "pw", "note", "Work"));
    EXPECT_NE(a, account("Mail", "https://m", "me", "pw2", "note", "Work"));
    // Name and secret are the same here, so only the kind of row can make the two differ.
    EXPECT_NE(code("A", "x"), account("A", "", "", "x"));
    EXPECT_EQ(a.hash(), account("Mail", "https://m", "me", "pw", "note", "Work").hash());
    // The text form shows name, address, login and path but masks password and note, so that a
    // printed row does not reveal them.
    EXPECT_EQ(a.toString(), "CSVParseResult.internetAccount(displayName: Mail, url: https://m, login: me, "
                            "password: <hidden>, note: <hidden>, path: Work)");
    // An empty note is shown as empty and not as hidden, so the text still tells whether there was
    // one.
    EXPECT_EQ(code("Door", "1234").toString(),
              "CSVParseResult.secureCode(displayName: Door, code: <hidden>, note: <empty>, path: )");
    // The first handler takes any arguments because it must not be called for a code. The second
    // joins its arguments, so "Door1234np" proves both the choice of handler and the order name,
    // code, note, path.
    const std::string seen =
        code("Door", "1234", "n", "p")
            .when([](auto&&...) { return std::string("account"); },
                  [](const std::string& name, const std::string& c, const std::string& note,
                     const std::string& path) { return name + c + note + path; });
    EXPECT_EQ(seen, "Door1234np");
}

} // namespace
} // namespace lockwren::csvformattest
