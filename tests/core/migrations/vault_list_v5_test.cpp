/*
 * Checks how the version 5 vault list is read from USERS, changed, written back and published,
 * together with the files and keychain items that go when a vault is deleted. The fixture points a
 * list at a temporary directory and records keychain deletions, so a test writes JSON, runs the
 * list's tasks to completion, then compares the file with the list in memory. Most changes need an
 * earlier fetch that succeeded, because marking or deleting on an unread list is expected to
 * throw. The last test needs no files and calls the function that picks keychain items directly.
 */
#include "core/api/local_persistors/atomic_file.h"
#include "core/migrations/from_v5_to_v6/vault_list_v5.h"
#include "core/utils/json_parse.h"
#include "tests/support/event_loop.h"
#include "tests/support/file_modes.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <string>
#include <vector>

namespace lockwren::testing {
namespace v5_list_tests {

// Covers the shapes the reader has to accept: a null flag, an unknown type, a missing type, a PRO
// entry with a single sign-on set-up and one whose set-up is null. The ids run 1, 2, 10, 3, 4, so
// a result in file order differs from one sorted by id, and id 10 catches code that matches
// "user1" as a bare prefix.
const char* const kUsers = R"([
 {"id": 1, "name": "Home", "type": "DEFAULT", "hasBeenMigrated": null},
 {"id": 2, "name": "Work stuff", "type": "OTHER", "hasBeenMigrated": true, "hasBeenReMigrated": false},
 {"id": 10, "name": "Ten"},
 {"id": 3, "deviceId": "dev-3", "type": "PRO", "email": "a@corp.test", "config": {"displayName": "Corp"},
  "serverUrl": "https://corp.test", "deviceMetadata": {"deviceName": "PC", "osVersion": "Win", "appVersion": "5.1"},
  "oidcConfig": {"issuer": "https://id.corp.test", "n": [1, 2]}},
 {"id": 4, "deviceId": "dev-4", "type": "PRO", "email": "b@corp.test", "config": {"displayName": "Other", "isSetupV2": true},
  "serverUrl": "https://other.test", "deviceMetadata": {"deviceName": "PC", "osVersion": "Win", "appVersion": "5.2"},
  "oidcConfig": null, "hasBeenMigrated": true}
])";

// GoogleTest builds a new fixture for each test, so each starts with an empty directory, an unread
// list and no recorded deletions.
class VaultListV5Test : public ::testing::Test {
protected:
    VaultListV5Test()
    {
        // Members are constructed before this body runs, so dir already has its path here. The
        // handler captures this and appends to deletedItems, which lets tests check both which
        // keys were deleted and in what order.
        list.useSources({.files = LockWrenFiles(LockWrenFiles::fixedDirectory(dir.path())),
                         .deleteKeychainItem = [this](std::string key) -> QCoro::Task<void> {
                             deletedItems.push_back(std::move(key));
                             co_return;
                         }});
    }
    QString path(const QString& name) const { return QDir(dir.path()).filePath(name); }
    void write(const QString& name, const std::string& content)
    {
        // The size is passed explicitly, so an empty string produces an existing file of zero
        // bytes, which is a different case from no file.
        saveFileAtomically(path(name),
                           QByteArrayView(content.data(), static_cast<qsizetype>(content.size())));
    }
    Json usersOnDisk() const
    {
        // Reads the file again on each call, so callers see what was really saved and not the
        // list's memory. A missing file gives a null Json.
        const auto content = readWholeFile(path("USERS"));
        return content ? parseJson(content->toStdString()) : Json();
    }
    void fetch(const std::string& content)
    {
        // The file has to be in place before the fetch, since the fetch is what loads it into the
        // list.
        write("USERS", content);
        runTask(list.fetchVaultList());
    }

    QTemporaryDir dir;
    VaultListV5 list;
    std::vector<std::string> deletedItems;
};

TEST_F(VaultListV5Test, ReadsEveryEntryAndWritesItBackInThePreviousForm)
{
    fetch(kUsers);
    const auto& entries = list.value();
    ASSERT_EQ(entries.size(), 5u);
    // The null hasBeenMigrated of id 1 compares equal to the default, so null and absent both read
    // as false.
    EXPECT_EQ(entries[0], VaultDescriptionV5(PersoVaultPublicDescriptionV5{.id = 1, .name = "Home"}));
    EXPECT_EQ(entries[1], VaultDescriptionV5(PersoVaultPublicDescriptionV5{
                              .id = 2, .name = "Work stuff", .hasBeenMigrated = true}));
    EXPECT_EQ(entries[2], VaultDescriptionV5(PersoVaultPublicDescriptionV5{.id = 10, .name = "Ten"}));
    const auto& pro = std::get<ProVaultPublicDescriptionV5>(entries[3]);
    EXPECT_EQ(pro.displayName, "Corp");
    EXPECT_FALSE(pro.isSetupV2);
    EXPECT_TRUE(std::get<ProVaultPublicDescriptionV5>(entries[4]).isSetupV2);

    // Every key written, flags explicit, the single sign-on set-up kept as it was read.
    const Json written = parseJson(encodeVaultListV5(entries));
    // Id 2 came in as type "OTHER" and goes out as "DEFAULT", so a type that is not PRO is treated
    // as personal. Comparing the dumped text also pins the order of the keys.
    EXPECT_EQ(written[1].dump(), R"({"id":2,"name":"Work stuff","type":"DEFAULT","hasBeenMigrated":true,)"
                                 R"("hasBeenReMigrated":false,"hasBeenReReMigrated":false})");
    EXPECT_EQ(written[3].dump(),
              R"({"id":3,"deviceId":"dev-3","type":"PRO","email":"a@corp.test",)"
              R"("config":{"displayName":"Corp","isSetupV2":false},"serverUrl":"https://corp.test",)"
              R"("deviceMetadata":{"deviceName":"PC","osVersion":"Win","appVersion":"5.1"},)"
              R"("oidcConfig":{"issuer":"https://id.corp.test","n":[1,2]},"hasBeenMigrated":false,)"
              R"("hasBeenReMigrated":false,"hasBeenReReMigrated":false})");
    // Encoding and decoding again must give equal entries, so a rewrite loses nothing the list
    // holds.
    EXPECT_EQ(decodeVaultListV5(encodeVaultListV5(entries)), entries);
}

// A list that cannot be read offers no vault and is never rewritten: the changes refuse to run.
TEST_F(VaultListV5Test, AnUnreadableListIsLeftAloneAndOffersNothing)
{
    // Each text breaks one expectation: no content, broken syntax, an object in place of the
    // array, no id, an id as text, a numeric name, a flag as text, a PRO entry with an empty
    // config, and an element that is not an object. One bad entry makes the whole list unreadable;
    // it is not skipped.
    const std::vector<std::string> unreadable = {
        "",
        "{not json",
        R"({"id": 1, "name": "Home"})",
        R"([{"name": "Home"}])",
        R"([{"id": "1", "name": "Home"}])",
        R"([{"id": 1, "name": 5}])",
        R"([{"id": 1, "name": "Home", "hasBeenMigrated": "yes"}])",
        R"([{"id": 3, "type": "PRO", "deviceId": "d", "email": "e", "config": {}, "serverUrl": "s",
            "deviceMetadata": {"deviceName": "n", "osVersion": "o", "appVersion": "a"}}])",
        R"([7])"};
    for (const std::string& content : unreadable) {
        SCOPED_TRACE(content);
        // A new list for each text keeps state from one case out of the next.
        VaultListV5 fresh;
        fresh.useSources({.files = LockWrenFiles(LockWrenFiles::fixedDirectory(dir.path()))});
        write("USERS", content);
        runTask(fresh.fetchVaultList());
        EXPECT_TRUE(fresh.value().empty());
        EXPECT_FALSE(fresh.wasRead());
        // EXPECT_THROW also accepts derived exceptions, so this holds for any kind of
        // std::logic_error.
        EXPECT_THROW(runTask(fresh.markVaultAsMigrated(1)), std::logic_error);
        EXPECT_THROW(runTask(fresh.deleteVaultV5(1)), std::logic_error);
        // The comparison is byte for byte, and for the empty text it also shows that the file
        // still exists.
        EXPECT_EQ(readWholeFile(path("USERS"))->toStdString(), content);
    }
}

TEST_F(VaultListV5Test, NoListFileMeansNoPreviousVaultsAndNoMissingKeychainItem)
{
    runTask(list.fetchVaultList());
    EXPECT_TRUE(list.value().empty());
    EXPECT_FALSE(list.wasRead());
    bool asked = false;
    VaultListV5 checking;
    checking.useSources({.files = LockWrenFiles(LockWrenFiles::fixedDirectory(dir.path())),
                         .hasKeychainItem = [&](std::string) -> QCoro::Task<bool> {
                             asked = true;
                             co_return false;
                         },
                         .checksKeychainItems = true});
    runTask(checking.fetchVaultList());
    EXPECT_FALSE(runTask(checking.hasAnyMissingKeychainItemOnWindows()));
    // The answer must come without a single keychain lookup, as there is no entry to look up.
    EXPECT_FALSE(asked);
}

TEST_F(VaultListV5Test, TheKeychainCheckLooksOnlyAtUntouchedEntries)
{
    // Both vectors are captured by reference and declared before the list, so they outlive the
    // handler, and a change to present takes effect on the next check.
    std::vector<std::string> asked;
    std::vector<std::string> present;
    VaultListV5 checking;
    checking.useSources({.files = LockWrenFiles(LockWrenFiles::fixedDirectory(dir.path())),
                         .hasKeychainItem = [&](std::string key) -> QCoro::Task<bool> {
                             asked.push_back(key);
                             co_return std::find(present.begin(), present.end(), key) != present.end();
                         },
                         .checksKeychainItems = true});
    write("USERS", kUsers);
    runTask(checking.fetchVaultList());
    EXPECT_TRUE(runTask(checking.hasAnyMissingKeychainItemOnWindows()));
    // Nothing is present yet, so the check stops at its first miss, id 1, and never asks about the
    // later entries.
    EXPECT_EQ(asked, std::vector<std::string>{"user1.keySalt"});
    // With these present the check walks the whole list: personal entries are looked up by
    // keySalt, PRO ones by devicePrivateKey. Ids 2 and 4 are already migrated and must not be
    // asked for. The order here matters, because asked is compared with it below.
    present = {"user1.keySalt", "user10.keySalt", "user3.devicePrivateKey"};
    asked.clear();
    EXPECT_FALSE(runTask(checking.hasAnyMissingKeychainItemOnWindows()));
    EXPECT_EQ(asked, present);
}

TEST_F(VaultListV5Test, MarkingMigratedRewritesTheFileOwnerOnlyThenPublishes)
{
    // With a umask of 0 the system strips no permission bits, so the 0600 checked below has to
    // come from the save itself.
    ScopedUmask permissive(0);
    // Dropping the opening bracket of kUsers joins two more entries of id 1 in front of it. That
    // makes seven entries: indexes 0 to 2 are id 1, 3 is id 2, 4 is id 10, 5 is id 3 and 6 is id
    // 4.
    fetch(std::string(R"([{"id": 1, "name": "A"}, {"id": 1, "name": "B"}, )") +
          std::string(kUsers).substr(1));
    std::vector<std::size_t> published;
    // Registered after the fetch, so published counts the changes alone.
    list.addObserver([&](const VaultListV5Entries& entries) {
        EXPECT_EQ(decodeVaultListV5(usersOnDisk().dump()), entries); // never ahead of the disk
        published.push_back(entries.size());
    });
    runTask(list.markVaultAsMigrated(1));
    runTask(list.markVaultAsMigrated(3));
    const Json users = usersOnDisk();
    // Marking a personal vault sets its three flags together, on every entry with that id. Index 3
    // is left out because id 2 started out migrated.
    for (int i : {0, 1, 2, 4}) { // the three entries of id 1, and the one of id 10 left alone
        SCOPED_TRACE(i);
        EXPECT_EQ(users[i]["hasBeenMigrated"], i < 3);
        EXPECT_EQ(users[i]["hasBeenReMigrated"], i < 3);
        EXPECT_EQ(users[i]["hasBeenReReMigrated"], i < 3);
    }
    // For a PRO vault, marking sets hasBeenMigrated but not hasBeenReReMigrated, and it clears the
    // single sign-on set-up that id 3 was read with.
    EXPECT_EQ(users[5]["hasBeenMigrated"], true);
    EXPECT_EQ(users[5]["hasBeenReReMigrated"], false);
    EXPECT_TRUE(users[5]["oidcConfig"].is_null());
    EXPECT_EQ(published, (std::vector<std::size_t>{7, 7}));
    EXPECT_EQ(modeOf(path("USERS")), 0600);

    runTask(list.updateEmail(4, "new@corp.test"));
    EXPECT_EQ(usersOnDisk()[6]["email"], "new@corp.test");
    // Id 1 is in the list but is personal and has no email to change, so the call is refused.
    EXPECT_THROW(runTask(list.updateEmail(1, "x@y.test")), std::invalid_argument);
}

// Changes started together each read the list the previous one wrote: none is lost.
TEST_F(VaultListV5Test, ChangesStartedTogetherAreAllKept)
{
    fetch(kUsers);
    // A QCoro task starts running when it is called, so the four changes are under way before the
    // first one is awaited.
    auto first = list.markVaultAsMigrated(1);
    auto second = list.deleteVaultV5(2);
    auto third = list.updateEmail(3, "moved@corp.test");
    auto fourth = list.markVaultAsMigrated(10);
    runTask([&]() -> QCoro::Task<void> {
        co_await std::move(first);
        co_await std::move(second);
        co_await std::move(third);
        co_await std::move(fourth);
    });
    const Json users = usersOnDisk();
    // Five entries less the deleted id 2 leave ids 1, 10, 3 and 4, in that order.
    ASSERT_EQ(users.size(), 4u);
    EXPECT_EQ(users[0]["hasBeenMigrated"], true);
    EXPECT_EQ(users[1]["id"], 10);
    EXPECT_EQ(users[1]["hasBeenReReMigrated"], true);
    EXPECT_EQ(users[2]["email"], "moved@corp.test");
    EXPECT_EQ(decodeVaultListV5(users.dump()), list.value());
}

TEST_F(VaultListV5Test, DeletingAVaultTakesOnlyItsOwnFilesAndItems)
{
    fetch(kUsers);
    // The names mix files of id 1 with near misses: user10 shares the prefix, "user1" lacks the
    // dot, and the last one only contains a user name. Ownership therefore means starting with
    // "user1." including the dot.
    for (const char* name : {"user1.DATA", "user1.KEY_SALT", "user1.document_7_front", "user10.DATA",
                             "user10.KEY_SALT", "user1", "keychain_user10.keySalt"})
        write(name, "x");
    runTask(list.deleteVaultV5(1));
    // Waits on the recorded count, since keychain deletions may finish after the delete task
    // itself.
    processEventsUntil([&] { return deletedItems.size() == 6; });

    EXPECT_FALSE(QFile::exists(path("user1.DATA")));
    EXPECT_FALSE(QFile::exists(path("user1.KEY_SALT")));
    EXPECT_FALSE(QFile::exists(path("user1.document_7_front")));
    for (const char* kept : {"user10.DATA", "user10.KEY_SALT", "user1", "keychain_user10.keySalt"})
        EXPECT_TRUE(QFile::exists(path(kept))) << kept;
    // No oidcCache here: id 1 is personal, and id 3 still has a single sign-on set-up.
    EXPECT_EQ(deletedItems, (std::vector<std::string>{
                                "user1.PASSWORD", "user1.accessCode", "user1.passwordBackupPrivateKey",
                                "user1.devicePrivateKey", "user1.keySalt", "user1.AES_KEY"}));
    ASSERT_EQ(list.value().size(), 4u);
    EXPECT_EQ(decodeVaultListV5(usersOnDisk().dump()), list.value());

    // An id not in the list still rewrites the list unchanged and clears that id's files.
    write("user77.DATA", "x");
    runTask(list.deleteVaultV5(77));
    EXPECT_FALSE(QFile::exists(path("user77.DATA")));
    EXPECT_EQ(list.value().size(), 4u);
}

TEST(VaultListV5Items, TheSharedSingleSignOnCacheGoesOnlyWithItsLastUser)
{
    const auto pro = [](std::int64_t id, bool oidc) {
        ProVaultPublicDescriptionV5 entry{.id = id};
        // An entry counts as a user of the cache once this field is set, even though "{}" holds no
        // settings.
        if (oidc) entry.oidcConfigJson = "{}";
        return VaultDescriptionV5(entry);
    };
    const VaultDescriptionV5 perso = PersoVaultPublicDescriptionV5{.id = 1, .name = "Home"};
    struct Case {
        const char* what;
        // The list as it stands before the deletion, so it still contains the vault being deleted.
        VaultListV5Entries before;
        std::int64_t deleted;
        bool cacheDeleted;
    };
    // In the last case both entries of id 2 go at once, so neither may count as a remaining user
    // that keeps the cache.
    const std::vector<Case> cases = {
        {"personal vault beside a user of the cache", {perso, pro(2, true)}, 1, false},
        {"professional vault without single sign-on", {pro(2, false), pro(3, true)}, 2, false},
        {"one of two users", {pro(2, true), pro(3, true)}, 2, false},
        {"the last user", {perso, pro(2, true), pro(3, false)}, 2, true},
        {"the last user, listed twice", {pro(2, true), pro(2, true)}, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto items = keychainItemsToDelete(c.before, c.deleted);
        // Counting, not just searching, also catches the cache being named twice when the id is
        // listed twice.
        EXPECT_EQ(std::count(items.begin(), items.end(), "oidcCache"), c.cacheDeleted ? 1 : 0);
        // The vault's own AES_KEY comes last, so oidcCache, when present, has to be placed before
        // it.
        EXPECT_EQ(items.back(), "user" + std::to_string(c.deleted) + ".AES_KEY");
    }
}

} // namespace v5_list_tests
} // namespace lockwren::testing
