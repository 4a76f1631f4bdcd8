/*
 * Writes old personal vaults into a temporary directory and opens them again through PersoVaultV5:
 * by password, by biometry or without a password. The file access and the test platform are both
 * given that directory, so changing a file or a biometric item there sets up the next case. Each
 * attempt uses a newly built object whose content and password can be read once its authentication
 * task has run. The document test goes on from there, since the export follows the opening of the
 * vault.
 */
#include "core/exceptions/core_exceptions.h"
#include "core/migrations/from_v5_to_v6/perso_vault_v5.h"
#include "core/utils/base64.h"
#include "core/utils/json_parse.h"
#include "tests/plugin/core_platform_interface/platform_instance_guard.h"
#include "tests/support/event_loop.h"
#include "tests/support/v5_files.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace lockwren::testing {
namespace v5_vault_tests {

// Each document tests one part of the export: 17 has a title with a space and parentheses that
// must not reach the file name, 18 has no title, and "../x" is an id that would climb out of the
// target directory.
const char* const kContent = R"json({"accounts": [{"id": "1", "value": {"displayedName": "Mail"}}],
                                 "documents": [{"id": "17", "value": {"title": "ID card (2019)"}},
                                               {"id": "18", "value": {}}, {"id": "../x", "value": {"title": "x"}}]})json";

class PersoVaultV5Test : public ::testing::Test {
protected:
    // Members are built before this body runs, so guard already exists when the platform instance
    // is replaced.
    PersoVaultV5Test() { LockwrenCorePlatform::setInstance(platform); }
    // Gives a new object on the same files, so nothing an earlier attempt left in memory can help
    // or spoil the next one.
    PersoVaultV5 vault(std::int64_t id)
    {
        return PersoVaultV5(PersoVaultPublicDescriptionV5{.id = id, .name = "Home"},
                            LockWrenFiles(LockWrenFiles::fixedDirectory(dir.path())));
    }
    QString path(const QString& name) const { return QDir(dir.path()).filePath(name); }

    QTemporaryDir dir;
    // Kept apart from dir so that the listing of the export holds exported files only.
    QTemporaryDir exportDir;
    PlatformInstanceGuard guard;
    // Must stay declared below dir: members are initialised in declaration order, and this
    // initialiser reads dir.path().
    std::shared_ptr<V5FilesPlatform> platform = std::make_shared<V5FilesPlatform>(dir.path());
};

// Whatever the layout of the data file and wherever the salt lies, the password opens the vault
// and a wrong one is a wrong password (never a platform failure, which would end the dialog).
TEST_F(PersoVaultV5Test, ThePasswordOpensEveryLayoutAndAWrongOneIsSaidSo)
{
    struct Case {
        const char* what;
        bool legacy;
        bool saltInKeychain;
    };
    // Each layout gets its own vault id, 1 to 4, so a salt or data file from an earlier case
    // cannot serve a later one.
    std::int64_t id = 1;
    for (const Case& c :
         {Case{"formatK001, salt in keychain", false, true}, Case{"formatK001, salt file", false, false},
          Case{"legacy layout", true, true}, Case{"legacy layout, salt file", true, false}}) {
        SCOPED_TRACE(c.what);
        writeV5Vault(dir.path(), {.id = id,
                                  .password = "correct horse",
                                  .data = parseJson(kContent),
                                  .legacyLayout = c.legacy,
                                  .saltInKeychain = c.saltInKeychain});
        PersoVaultV5 wrong = vault(id);
        // Differs from the real password only in the case of its first letter.
        EXPECT_THROW(runTask(wrong.authenticateWithPasswordV5("Correct horse")),
                     WrongMasterPasswordException);
        EXPECT_FALSE(wrong.jsonMap().has_value());
        EXPECT_FALSE(wrong.hasMasterPassword());
        PersoVaultV5 right = vault(id);
        runTask(right.authenticateWithPasswordV5("correct horse"));
        ASSERT_TRUE(right.jsonMap().has_value());
        EXPECT_EQ((*right.jsonMap()->accounts)[0]->value->displayedName, "Mail");
        EXPECT_TRUE(right.masterPassword().holds("correct horse"));
        EXPECT_TRUE(right.hasDocuments());
        ++id;
    }
    // No vault 99 was written: absent data has its own exception and is not taken for a wrong
    // password.
    EXPECT_THROW(runTask(vault(99).authenticateWithPasswordV5("x")), FileDoesNotExistException);
    // A salt nowhere: the keychain's own error.
    writeV5Vault(dir.path(), {.id = 50, .password = "p", .saltInKeychain = false});
    QFile::remove(path("user50.KEY_SALT"));
    EXPECT_THROW(runTask(vault(50).authenticateWithPasswordV5("p")), ReadKeyChainItemException);
}

TEST_F(PersoVaultV5Test, AVaultWithoutPasswordOpensWithoutAPromptOnlyWithItsExactMarker)
{
    writeV5Vault(dir.path(), {.id = 3, .data = parseJson(kContent)});
    PersoVaultV5 free = vault(3);
    runTask(free.authenticateWithoutPasswordV5());
    EXPECT_TRUE(free.jsonMap().has_value());

    // This vault has a password. Its marker file is overwritten with near misses: a trailing
    // newline, a trailing space, lower case. Each is refused, so the marker is compared without
    // trimming or case folding.
    writeV5Vault(dir.path(), {.id = 4, .password = "secret"});
    for (const char* marker : {"NO_PASSWORD\n", "NO_PASSWORD ", "no_password"}) {
        SCOPED_TRACE(marker);
        QFile file(path("user4.ENCRYPTION_DEROGATION"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(marker);
        file.close();
        EXPECT_THROW(runTask(vault(4).authenticateWithoutPasswordV5()), WrongMasterPasswordException);
    }
    QFile::remove(path("user4.ENCRYPTION_DEROGATION"));
    EXPECT_THROW(runTask(vault(4).authenticateWithoutPasswordV5()), WrongMasterPasswordException);

    // Content that opens but is not a vault: corrupted, and the password is kept.
    writeV5Vault(dir.path(), {.id = 5, .password = "p", .data = Json::array()});
    PersoVaultV5 corrupted = vault(5);
    EXPECT_THROW(runTask(corrupted.authenticateWithPasswordV5("p")), CorruptedVaultDataException);
    EXPECT_TRUE(corrupted.hasMasterPassword());
}

TEST_F(PersoVaultV5Test, DocumentsAreExportedUnderPlainNamesOnly)
{
    // The same key goes into the vault content and into the writing of the document files, so the
    // export has to take it from the opened vault.
    const std::string key = newV5DocumentKey();
    Json content = parseJson(kContent);
    content["bigStuffAesKey"] = key;
    writeV5Vault(dir.path(), {.id = 3, .password = "p", .data = content});
    writeV5Document(dir.path(), 3, "17", "front", key, "front-jpeg");
    writeV5Document(dir.path(), 3, "17", "back", key, "back-jpeg", true);
    writeV5Document(dir.path(), 3, "18", "back", key, "untitled-jpeg");
    PersoVaultV5 opened = vault(3);
    runTask(opened.authenticateWithPasswordV5("p"));
    // The refused entry keeps its place as an empty optional, so the list still counts three.
    ASSERT_EQ(opened.jsonMap()->documents->size(), 3u);
    EXPECT_FALSE((*opened.jsonMap()->documents)[2].has_value()); // "../x" is refused when read

    runTask(opened.getDocuments(exportDir.path()));
    const QDir out(exportDir.path());
    // A name is built from stem, vault id, document id and side: "ID card (2019)" in vault 3 gives
    // IDcard2019_3_17_back.jpg. Document 18 falls back on "document", and a side that was not
    // written gives no file. Sorting by name is case-sensitive, which puts "I" before "d".
    EXPECT_EQ(
        out.entryList(QDir::Files, QDir::Name),
        (QStringList{"IDcard2019_3_17_back.jpg", "IDcard2019_3_17_front.jpg", "document_3_18_back.jpg"}));
    QFile front(out.filePath("IDcard2019_3_17_front.jpg"));
    ASSERT_TRUE(front.open(QIODevice::ReadOnly));
    EXPECT_EQ(front.readAll(), QByteArray("front-jpeg"));
    QFile back(out.filePath("IDcard2019_3_17_back.jpg"));
    ASSERT_TRUE(back.open(QIODevice::ReadOnly));
    EXPECT_EQ(back.readAll(), QByteArray("back-jpeg"));
    // Looks in the parent of the export directory, where an unfiltered title or id could have put
    // a file.
    EXPECT_FALSE(QFile::exists(QDir(exportDir.path()).filePath("../x_3_.._x_front.jpg")));

    EXPECT_EQ(documentFileStem(std::nullopt), "document");
    // Nothing is left of this title once parentheses and spaces are gone, so it ends like an
    // absent one.
    EXPECT_EQ(documentFileStem("((  ))"), "document");
    EXPECT_FALSE(runTask(opened.hasPasswordBackup()));
}

TEST_F(PersoVaultV5Test, BiometryOpensWithTheStoredPasswordAndRemembersItWasUsed)
{
    writeV5Vault(dir.path(),
                 {.id = 6, .password = "bio pass", .data = parseJson(kContent), .biometrics = true});
    writeV5Vault(dir.path(), {.id = 7, .password = "other"});
    // Vault 7 was written without biometrics, which is reported differently from a prompt that
    // fails.
    EXPECT_THROW(runTask(vault(7).authenticateWithBiometryV5("Unlock vault", "Cancel")),
                 BiometryNotUsedException);

    platform->biometricItems["user6.PASSWORD"] =
        BiometryGetResult{.status = BiometryGetStatus::cancelledByUser};
    PersoVaultV5 cancelled = vault(6);
    EXPECT_THROW(runTask(cancelled.authenticateWithBiometryV5("Unlock vault", "Cancel")),
                 BiometricCancelledByUserException);
    // Cancelling leaves the vault closed but does not change the fact that biometry was in use.
    EXPECT_TRUE(cancelled.biometryEnabledInV5());
    EXPECT_FALSE(cancelled.jsonMap().has_value());

    platform->biometricItems["user6.PASSWORD"] =
        BiometryGetResult{.status = BiometryGetStatus::ok, .itemValue = "bio pass"};
    PersoVaultV5 opened = vault(6);
    runTask(opened.authenticateWithBiometryV5("Unlock vault", "Cancel"));
    EXPECT_TRUE(opened.biometryEnabledInV5());
    EXPECT_TRUE(opened.masterPassword().holds("bio pass"));
}

} // namespace v5_vault_tests
} // namespace lockwren::testing
