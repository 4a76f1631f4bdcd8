/*
 * Tests the step before CSV parsing, where a path becomes either text or a refusal, and the texts
 * that guide the user through an export. The reading tests write real files to a temporary
 * directory and pass them to readCsvImportFile, with a small cap where the limit itself is tested.
 * The text tests build localizations directly and compare the password manager list and column
 * names with expected tables, without opening a screen.
 */
#include "app/features/import/csv_import_file.h"
#include "app/features/import/password_managers.h"
#include "app/l10n/app_localizations.h"
#include "tests/app/qstring_print.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fstream>
#include <gtest/gtest.h>
#include <string>

// The chosen file's reading (cap, encoding, file faults) and what the import screen explains.
namespace lockwren::testing::csv_import_file_test {
namespace {

using app::CsvImportFile;
using app::readCsvImportFile;

// Returning destroys the QFile, which flushes and closes it, so the bytes are on disk before the
// path is used. The open is checked with EXPECT because ASSERT needs a function that returns void.
QString writeFile(const QTemporaryDir& dir, const char* name, const QByteArray& bytes)
{
    const QString path = dir.filePath(QString::fromLatin1(name));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

// Bytes this process read from files and sockets so far (the kernel's count).
long long bytesReadByProcess()
{
    // This Linux file holds "key: value" pairs, so the extracted key keeps its colon. The result
    // is -1 when the file can't be opened or lacks the key.
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return -1;
}

TEST(CsvImportFileRead, TextIsReadOnlyWhenItIsWholeUtf8UnderTheCap)
{
    QTemporaryDir dir;
    struct Case {
        const char* name;
        QByteArray bytes;
        qint64 cap;
        bool read;
    };
    // The refused bytes are each a different fault: E9 alone is Latin-1, C0 AF spells "/" in two
    // bytes, ED A0 80 encodes the surrogate U+D800, and E2 82 lacks its third byte. The cap is
    // inclusive, so 16 bytes pass a cap of 16 and 17 don't. When adding rows, mind that a \x
    // escape swallows following hex digits; here a non-hex character or the literal's end stops
    // each one.
    const Case cases[] = {
        {"plain UTF-8 with accents", QByteArray("name;url\nCaf\xC3\xA9;https://a\n"), 1024, true},
        {"a byte-order mark stays for the reader", QByteArray("\xEF\xBB\xBFname,url\nA,b"), 1024, true},
        {"an empty file reads as empty text", QByteArray(), 1024, true},
        {"Latin-1 accents are refused", QByteArray("name;url\nCaf\xE9;https://a\n"), 1024, false},
        {"an overlong form is refused", QByteArray("name\n\xC0\xAF"), 1024, false},
        {"a UTF-16 surrogate written as UTF-8 is refused", QByteArray("name\n\xED\xA0\x80"), 1024, false},
        {"a sequence cut at the end is refused", QByteArray("name\n\xE2\x82"), 1024, false},
        {"exactly at the cap", QByteArray(16, 'a'), 16, true},
        {"one byte over the cap", QByteArray(17, 'a'), 16, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The counter gives each case its own file name, "1", "2" and so on, so no case reads
        // another's bytes.
        const QString path = writeFile(dir, QByteArray::number(++n).constData(), c.bytes);
        const CsvImportFile file = readCsvImportFile(path, c.cap);
        EXPECT_EQ(file.status == CsvImportFile::Status::read, c.read);
        // Accepted text must match byte for byte, including a byte-order mark, and a refusal must
        // leave the text empty so that no partial content gets through.
        EXPECT_EQ(file.text, c.read ? c.bytes.toStdString() : std::string());
    }
}

TEST(CsvImportFileRead, PathsThatAreNoReadableFileAreRefused)
{
    QTemporaryDir dir;
    const QString unreadable = writeFile(dir, "locked.csv", "name\nA");
    // Clearing every permission bit makes the open fail for an ordinary user.
    QFile::setPermissions(unreadable, QFileDevice::Permissions());
    // A missing file, a directory and a null path must end in the same status.
    const QString paths[] = {dir.filePath(QStringLiteral("missing.csv")), dir.path(), QString()};
    for (const QString& path : paths) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(readCsvImportFile(path).status, CsvImportFile::Status::unreadable);
    }
    // Root reads a file whatever its mode: the case counts only where the mode is enforced.
    if (!QFile(unreadable).open(QIODevice::ReadOnly)) {
        EXPECT_EQ(readCsvImportFile(unreadable).status, CsvImportFile::Status::unreadable);
    }
}

// A file past the real cap is refused from its size: its content is never read (a sparse file of
// 64 MiB and one byte costs no disk).
TEST(CsvImportFileRead, AFileOverTheCapIsRefusedBeforeItIsRead)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("huge.csv"));
    {
        // The inner scope closes the file before it is read. Resizing sets the length without
        // writing any content.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(app::kMaxCsvImportBytes + 1));
    }
    // The count covers the whole process, so it is taken right around the call.
    const long long before = bytesReadByProcess();
    // Without this check a missing counter would give -1 both times, and the difference of 0 would
    // pass unnoticed.
    ASSERT_GE(before, 0);
    const CsvImportFile file = readCsvImportFile(path);
    EXPECT_EQ(file.status, CsvImportFile::Status::unreadable);
    // The 1 MiB allowance covers incidental reads, such as reading the counter itself, yet stays
    // far below the 64 MiB a full read would add.
    EXPECT_LT(bytesReadByProcess() - before, 1024 * 1024);
}

TEST(ImportScreenTexts, SourcesInOrderWithTheirInstructions)
{
    const auto english = makeAppLocalizations(Language::en);
    // The reference borrows from the object above, which must stay alive for the whole test.
    const AppLocalizations& l10n = *english;
    using Kind = app::InstructionItem::Kind;
    struct Expected {
        const char* name;
        std::vector<Kind> items;
        const char* address; // the copy button's, or nullptr
        std::optional<Icon> menuIcon;
    };
    const Expected expected[] = {
        {"Chrome (Desktop)",
         {Kind::paragraph, Kind::copyButton, Kind::paragraph},
         app::kChromePasswordsAddress,
         std::nullopt},
        {"Chrome (Mobile)", {Kind::paragraph, Kind::paragraph}, nullptr, Icon::moreVert},
        {"Brave",
         {Kind::paragraph, Kind::copyButton, Kind::paragraph},
         app::kBravePasswordsAddress,
         Icon::moreVert},
        {"Safari (MacOS)", {Kind::paragraph}, nullptr, std::nullopt},
        {"Firefox",
         {Kind::paragraph, Kind::copyButton, Kind::paragraph},
         app::kFirefoxPasswordsAddress,
         Icon::moreHoriz},
        {"Edge",
         {Kind::paragraph, Kind::copyButton, Kind::paragraph},
         app::kEdgePasswordsAddress,
         Icon::moreHoriz},
        {"Opera",
         {Kind::paragraph, Kind::copyButton, Kind::paragraph},
         app::kOperaPasswordsAddress,
         Icon::moreVert},
    };
    const auto sources = app::getPasswordManagersMap(l10n);
    // The loop indexes the expected table by the source's position, so a size mismatch has to stop
    // the test here.
    ASSERT_EQ(sources.size(), std::size(expected));
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const auto& [key, data] = sources[i];
        const Expected& e = expected[i];
        SCOPED_TRACE(e.name);
        // The enum's values must follow the display order from 0, so a new source goes in the same
        // place in the enum, the list and this table.
        EXPECT_EQ(static_cast<std::size_t>(key), i);
        EXPECT_EQ(data.displayName, QString::fromLatin1(e.name));
        EXPECT_TRUE(iconForAsset(data.iconAsset).has_value());
        std::vector<Kind> kinds;
        std::optional<Icon> menuIcon;
        QString address;
        for (const auto& item : data.instructions) {
            kinds.push_back(item.kind);
            // A later copy button would overwrite an earlier address; the comparison of kinds
            // below is what catches an extra button.
            if (item.kind == Kind::copyButton) address = item.text;
            if (item.trailingIcon) menuIcon = item.trailingIcon;
            EXPECT_FALSE(item.text.isEmpty());
        }
        EXPECT_EQ(kinds, e.items);
        EXPECT_EQ(address, e.address ? QString::fromLatin1(e.address) : QString());
        EXPECT_EQ(menuIcon, e.menuIcon);
    }
}

TEST(ImportScreenTexts, ColumnNamesMarkTheOptionalOnesInTheLanguage)
{
    struct Case {
        Language language;
        const char* optional;
    };
    for (const Case c : {Case{Language::en, "optional"}, Case{Language::fr, "optionnel"}}) {
        const auto texts = makeAppLocalizations(c.language);
        const AppLocalizations& l10n = *texts;
        // The marker becomes " (optional)" or " (optionnel)". It follows name, note and folder;
        // the column names themselves are the same in both languages.
        const QString tail = QStringLiteral(" (%1)").arg(QString::fromLatin1(c.optional));
        EXPECT_EQ(app::importColumnLines(l10n),
                  (QStringList{QStringLiteral("- url"), QStringLiteral("- username"),
                               QStringLiteral("- password"), QStringLiteral("- name") + tail,
                               QStringLiteral("- note") + tail, QStringLiteral("- folder") + tail}));
    }
    // French puts a no-break space before its closing question marks and colons.
    const auto frenchTexts = makeAppLocalizations(Language::fr);
    const AppLocalizations& french = *frenchTexts;
    for (const QString& text :
         {french.import_credentials_not_working(), french.import_credentials_columns(),
          french.import_credentials_dialog_title(), french.import_credentials_firefox()})
        EXPECT_TRUE(text.endsWith(QChar(0x00A0) + QStringLiteral("?")) ||
                    text.endsWith(QChar(0x00A0) + QStringLiteral(":")))
            << text.toStdString();
}

} // namespace
} // namespace lockwren::testing::csv_import_file_test
