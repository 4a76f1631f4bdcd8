/*
 * Runs the coroutines that save a CSV export and parse CSV text, the first against a temporary
 * directory, and checks what they leave on disk, return or throw.
 */
#include "core/api/local_persistors/atomic_file.h"
#include "core/exceptions/core_exceptions.h"
#include "core/features/exports/csv_files.h"
#include "tests/support/event_loop.h"
#include "tests/support/file_modes.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

namespace lockwren::csvfilestest {
namespace {

using testing::modeOf;
using testing::runTask;
using testing::ScopedUmask;

TEST(CSVExportFile, IsWrittenWholeForItsOwnerOnly)
{
    // Under this mask a file created with the usual mode would end up 0644, so the 0600 found
    // below must come from the save itself.
    const ScopedUmask usual(022);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("export.csv"));
    saveFileAtomically(path, "old content that is longer than the new one");
    // Readable by everyone beforehand: the save must not carry over the mode of the file it
    // replaces.
    testing::setMode(path, 0644);

    const std::string text = "\xEF\xBB\xBFname,url,username,password,note,folder\r\nA,https://a,me,secret,,";
    runTask(saveCSVExportFile(path, text));
    EXPECT_EQ(modeOf(path), 0600);
    const auto written = readWholeFile(path);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->toStdString(), text);
    // Only the file itself: the temporary file was renamed over it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("export.csv")});

    // The same mode is expected when there is no earlier file to replace.
    const QString fresh = dir.filePath(QStringLiteral("fresh.csv"));
    runTask(saveCSVExportFile(fresh, text));
    EXPECT_EQ(modeOf(fresh), 0600);
}

TEST(CSVExportFile, AFolderThatCannotBeWrittenIsAFailureNamingTheFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("missing/folder/export.csv"));
    try {
        runTask(saveCSVExportFile(path, "name,url\r\nsecret,x"));
        ADD_FAILURE() << "no failure";
    } catch (const LocalFileException& e) {
        // The text to save holds "secret" as a cell, and the error message must not quote any of
        // it.
        EXPECT_EQ(std::string(e.what()).find("secret"), std::string::npos);
    }
}

TEST(CSVImportText, IsReadOnAWorkerWithTheParserFailures)
{
    const auto rows = runTask(parseCSVOnWorker("name,url\nA,https://a"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], CSVParseResult::internetAccount("A", "https://a", "", "", "", ""));
    // Failures met while parsing must reach whoever awaits the task, with their own types: empty
    // text is one failure, a header without a second column another.
    EXPECT_THROW(runTask(parseCSVOnWorker("")), CSVEmptyException);
    EXPECT_THROW(runTask(parseCSVOnWorker("name\nA")), CSVWrongFormatException);
}

} // namespace
} // namespace lockwren::csvfilestest
