/*
 * Checks how local files are named, found, deleted and saved. LockWrenFiles turns a bare name into
 * a path in its directory, with "v6-" in front for current files and nothing for the previous
 * version, and refuses names that could lead elsewhere. Lookups and deletions for a vault match
 * the start of a name, so several cases set an index against a longer one with the same first
 * digits. The last tests cover atomic saving and the file modes that are tightened when a
 * directory is opened.
 */
#include "core/api/local_persistors/file_naming.h"
#include "core/api/local_persistors/lockwren_files.h"
#include "core/exceptions/core_exceptions.h"
#include "tests/core/api/local_persistors/fake_keychain_platform.h"
#include "tests/core/api/local_persistors/persistence_fixture.h"
#include "tests/plugin/core_platform_interface/platform_instance_guard.h"
#include "tests/support/file_modes.h"

namespace lockwren::testing {
namespace {

class LockWrenFilesTest : public PersistenceTest {};

TEST_F(LockWrenFilesTest, BuildsCurrentAndPreviousVersionNames)
{
    EXPECT_EQ(LockWrenFiles::fileName(runTask(files().getV6File("settings.json"))), "v6-settings.json");
    EXPECT_EQ(runTask(files().getV6File("vault3.DATA.txt")), path("v6-vault3.DATA.txt"));
    EXPECT_EQ(runTask(files().getV5File("user12.KEY_SALT")), path("user12.KEY_SALT"));
    // Refused are the empty name, path separators, two dots in a row, and a dot at either end. A
    // single dot inside a name is fine, as in "settings.json".
    for (std::string_view bad :
         {"", ".", "..", "../settings.json", "a/b", "vault3..DATA", ".hidden", "name."}) {
        SCOPED_TRACE(std::string(bad));
        EXPECT_THROW(runTask(files().getV6File(bad)), std::invalid_argument);
        EXPECT_THROW(runTask(files().getV5File(bad)), std::invalid_argument);
    }
}

TEST_F(LockWrenFilesTest, TheDirectoryComesFromThePlatformForTheProdFlavor)
{
    PlatformInstanceGuard restore;
    auto platform = std::make_shared<FakeKeychainPlatform>();
    LockwrenCorePlatform::setInstance(platform);
    const LockWrenFiles platformFiles(LockWrenFiles::platformDirectory());
    // The platform has no directory to give yet. Building platformFiles did not fail; the error
    // comes when a path is asked for.
    EXPECT_THROW(runTask(platformFiles.getV6File("uuid")), ReadFilesDirectoryException);
    platform->filesDir = dir_.path().toStdString();
    EXPECT_EQ(runTask(platformFiles.getV6File("uuid")), path("v6-uuid"));
    // One call for each getV6File: the failure was not remembered, so the second request asked the
    // platform again and found the directory.
    EXPECT_EQ(platform->calls, (std::vector<std::string>{"getFilesDir prod", "getFilesDir prod"}));
}

TEST_F(LockWrenFilesTest, FileNamesOfEveryPersistor)
{
    using namespace file_naming;
    EXPECT_EQ(persoVaultFileName(3), "vault3.DATA.txt");
    EXPECT_EQ(persoSharedVaultFileName(3, "2_17"), "vault3.sharedVault2_17.txt");
    EXPECT_EQ(offlineCacheFileName(30), "vault30.OFFLINE_CACHE.json");
    EXPECT_EQ(deviceAuthenticationKeyPairFileName(4), "vault4.deviceAuthenticationKeyPair.txt");
    EXPECT_EQ(devicePasswordBackupKeyPairFileName(4), "vault4.devicePasswordBackupKeyPair.txt");
    EXPECT_EQ(vaultListFileName(), "vaults.json");
    EXPECT_EQ(settingsFileName(), "settings.json");
    EXPECT_EQ(deviceUuidFileName(), "uuid");
    // Shared vault identifiers come from vault data: nothing but a plain identifier reaches a name.
    for (std::string_view bad :
         {std::string_view(""), std::string_view("../x"), std::string_view("a/b"), std::string_view("a.b"),
          std::string_view("sv1/0_0"), std::string_view("a b"), std::string_view("a\0b", 3)}) {
        SCOPED_TRACE(std::string(bad));
        // The last case gives its length, 3, because a view made from the literal alone would end
        // at the NUL and test just "a".
        EXPECT_THROW(persoSharedVaultFileName(3, bad), std::invalid_argument);
    }
    EXPECT_TRUE(isValidOutsideId("2f9c-41_A"));
    // The character is an allowed one, so it is the length of 129 that is refused.
    EXPECT_FALSE(isValidOutsideId(std::string(129, 'a')));
}

TEST_F(LockWrenFilesTest, VaultIndexTestMatchesTheDotAfterTheIndex)
{
    EXPECT_FALSE(runTask(files().hasFileAssociatedWithVaultIndex(1))); // empty directory
    writeFile("v6-vault10.DATA.txt", "x");
    // A folder named exactly like the data file of vault 3, so only its type can tell it apart.
    ASSERT_TRUE(QDir(dir_.path()).mkdir("v6-vault3.DATA.txt"));
    // For index 1 the name must go on with "vault1."; "vault10." differs at the character after
    // the 1.
    EXPECT_FALSE(runTask(files().hasFileAssociatedWithVaultIndex(1)));
    EXPECT_TRUE(runTask(files().hasFileAssociatedWithVaultIndex(10)));
    EXPECT_FALSE(runTask(files().hasFileAssociatedWithVaultIndex(3))); // a folder does not count
}

TEST_F(LockWrenFilesTest, DeletesOnlyTheFilesOfThePrefix)
{
    // Two files match "v6-vault2." and one matches "user5.". The others are near misses: a longer
    // index, a longer user number, and a vault 2 file without the version prefix.
    for (const char* name : {"v6-vault2.DATA.txt", "v6-vault2.sharedVault7.txt", "v6-vault20.DATA.txt",
                             "vault2.DATA.txt", "user5.KEY_SALT", "user55.KEY_SALT", "v6-settings.json"})
        writeFile(name, "x");
    ASSERT_TRUE(QDir(dir_.path()).mkdir("v6-vault2.folder"));
    // The link's name matches the prefix too, yet neither the link nor the file it points at may
    // be removed.
    ASSERT_TRUE(QFile::link(path("v6-settings.json"), path("v6-vault2.link")));

    // The flag chooses the version: true looks for "v6-vault2.", false takes "user5." as it
    // stands. That is why "vault2.DATA.txt" survives.
    runTask(files().deleteAllFilesStartingWith("vault2.", true));
    runTask(files().deleteAllFilesStartingWith("user5.", false));

    // QDir::Files lists a link to a file as well, but not folders, so the folder needs its own
    // check below.
    EXPECT_EQ(fileNames(), (QStringList{"user55.KEY_SALT", "v6-settings.json", "v6-vault2.link",
                                        "v6-vault20.DATA.txt", "vault2.DATA.txt"}));
    EXPECT_TRUE(QDir(path("v6-vault2.folder")).exists());
    EXPECT_TRUE(fileText("v6-settings.json").has_value()); // the link's target is untouched
}

TEST_F(LockWrenFilesTest, RefusesPrefixesWithoutTheirSeparator)
{
    writeFile("v6-vault20.DATA.txt", "x");
    // A prefix has to end with a single dot after a name. Plain "vault2" would also match the
    // vault 20 file written above.
    for (std::string_view bad : {"", ".", "vault2", "vault2..", "../vault2."}) {
        SCOPED_TRACE(std::string(bad));
        EXPECT_THROW(runTask(files().deleteAllFilesStartingWith(bad, true)), std::invalid_argument);
    }
    EXPECT_EQ(fileNames(), QStringList{"v6-vault20.DATA.txt"});
}

TEST_F(LockWrenFilesTest, NoFilesDirectoryIsReported)
{
    const LockWrenFiles none(LockWrenFiles::fixedDirectory(QString()));
    // A null directory is accepted at construction, and each operation that needs the directory
    // then throws.
    EXPECT_THROW(runTask(none.getV6File("uuid")), ReadFilesDirectoryException);
    EXPECT_THROW(runTask(none.hasFileAssociatedWithVaultIndex(1)), ReadFilesDirectoryException);
}

TEST_F(LockWrenFilesTest, AtomicSaveReplacesWholeAndSurvivesAFailingDisk)
{
    saveFileAtomically(path("v6-a.txt"), QByteArray("first content"));
    // Shorter than the first content, so an overwrite in place without truncation would leave the
    // end of the old text visible.
    saveFileAtomically(path("v6-a.txt"), QByteArray("second"));
    EXPECT_EQ(fileText("v6-a.txt"), "second");

    const QByteArray big(300 * 1024, 'z');
    // The saver writes half of the first piece and fails on the next call, so part of the content
    // has already gone to the temporary file when the save is given up.
    EXPECT_THROW(failingHalfWay()(path("v6-a.txt"), big), LocalFileException);
    EXPECT_EQ(fileText("v6-a.txt"), "second");
    EXPECT_EQ(fileNames(), QStringList{"v6-a.txt"}); // no temporary file left behind
}

TEST_F(LockWrenFilesTest, OpeningTheDirectoryTakesAwayTheAccessOfOthers)
{
    // What an earlier build left under the usual umask: every local user could copy the vaults.
    const ScopedUmask usualUmask(022);
    setMode(dir_.path(), 0755);
    // The modes are set explicitly after writing, so the starting point does not depend on how the
    // files were created.
    writeFile("v6-vaults.json", "{}");
    writeFile("v6-vault1.DATA.txt", "vault");
    setMode(path("v6-vaults.json"), 0644);
    setMode(path("v6-vault1.DATA.txt"), 0640);
    // A link in the folder is not followed: what it points at is not ours to change.
    QTemporaryDir elsewhere;
    const QString outside = elsewhere.filePath("shared.txt");
    // Opened only to create the file; the unnamed QFile closes it at the end of the statement.
    ASSERT_TRUE(QFile(outside).open(QIODevice::WriteOnly));
    setMode(outside, 0644);
    ASSERT_TRUE(QFile::link(outside, path("v6-link")));

    const auto opened = files();
    EXPECT_EQ(runTask(opened.getV6File("uuid")), path("v6-uuid"));
    EXPECT_EQ(modeOf(dir_.path()), 0700);
    EXPECT_EQ(modeOf(path("v6-vaults.json")), 0600);
    EXPECT_EQ(modeOf(path("v6-vault1.DATA.txt")), 0600);
    // chmod follows links, so tightening "v6-link" like an ordinary file would have changed this
    // one to 0600.
    EXPECT_EQ(modeOf(outside), 0644);

    // Done once per directory: a file made readable afterwards is left to its next save.
    setMode(path("v6-vaults.json"), 0644);
    runTask(opened.hasFileAssociatedWithVaultIndex(1));
    EXPECT_EQ(modeOf(path("v6-vaults.json")), 0644);
}

} // namespace
} // namespace lockwren::testing
