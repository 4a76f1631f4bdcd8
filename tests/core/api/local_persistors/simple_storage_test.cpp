/*
 * Checks SimpleStorage, which keeps settings as one JSON map in v6-settings.json, and the small
 * persistors that read and write typed values through it. A persistor works on keys such as
 * VAULT_1_HAS_PASSWORD, gives a default when the key is missing and throws when the stored value
 * has the wrong type. Persistors of a test share one storage, while another makeStorage() call
 * stands for a new process that must read the file again. The biometry tests add a fake platform
 * keychain that holds the password.
 */
#include "core/api/local_persistors/settings_persistors.h"
#include "core/api/local_persistors/simple_storage.h"
#include "core/exceptions/core_exceptions.h"
#include "tests/core/api/local_persistors/fake_keychain_platform.h"
#include "tests/core/api/local_persistors/persistence_fixture.h"
#include "tests/plugin/core_platform_interface/platform_instance_guard.h"

#include <nlohmann/json.hpp>

namespace lockwren::testing {
namespace {

using Json = nlohmann::ordered_json;

class SimpleStorageTest : public PersistenceTest {
protected:
    // Without an argument the saver is empty and files are saved in the normal way;
    // failingHalfWay() makes saves break off. The report callback captures the fixture, so a
    // storage must not outlive its test.
    std::shared_ptr<SimpleStorage> makeStorage(FileSaver saver = {})
    {
        return std::make_shared<SimpleStorage>(
            LockWrenFiles(LockWrenFiles::fixedDirectory(dir_.path()), saver),
            [this](const std::string& text) { reports_.push_back(text); });
    }
    std::vector<std::string> reports_;
};

TEST_F(SimpleStorageTest, NoFileGivesEveryDefaultAndTheFirstSetCreatesIt)
{
    auto storage = makeStorage();
    EXPECT_FALSE(runTask(HasPasswordPersistor(storage).hasPassword(1)));
    EXPECT_TRUE(runTask(FoldingStatePersistor(storage).getFoldingState(1)).empty());
    // The default delay is 1800 seconds, which is 30 minutes.
    EXPECT_EQ(runTask(LockDelayPersistor(storage).getAutolockDelayInSeconds(1)), 1800);
    EXPECT_TRUE(runTask(SecureClipboardPrefPersistor(storage).isSecureClipboardActivated(1)));
    EXPECT_FALSE(runTask(JailbreakWarningPersistor(storage).shouldNotShowJailbreakWarning()));
    // Reading defaults must not write them: the file appears with the first set, and then holds
    // only the key that was set.
    EXPECT_FALSE(fileText("v6-settings.json").has_value());

    runTask(HasPasswordPersistor(storage).setHasPassword(1, true));
    EXPECT_EQ(fileText("v6-settings.json"), R"({"VAULT_1_HAS_PASSWORD":true})");
}

TEST_F(SimpleStorageTest, EveryPersistorWritesItsKeyInOrder)
{
    auto storage = makeStorage();
    runTask(HasPasswordPersistor(storage).setHasPassword(2, true));
    // The second "3_4" is dropped and the rest keep the order of their first appearance, so three
    // entries are stored, unsorted.
    runTask(FoldingStatePersistor(storage).setFoldingState(2, {"3_4", "0_7", "3_4", "sv1/0_0"}));
    runTask(LockDelayPersistor(storage).setAutolockDelayInSeconds(2, 60));
    runTask(SecureClipboardPrefPersistor(storage).toggleSecureClipboard(2, false));
    runTask(JailbreakWarningPersistor(storage).stopShowingJailbreakWarning());
    runTask(HasPasswordPersistor(storage).setHasPassword(2, false)); // keeps its place
    EXPECT_EQ(fileText("v6-settings.json"),
              R"({"VAULT_2_HAS_PASSWORD":false,"VAULT_2_FOLDED_FOLDERS":["3_4","0_7","sv1/0_0"],)"
              R"("VAULT_2_AUTO_LOCK_DELAY_IN_SECONDS":60,"VAULT_2_SHOULD_USE_SECURE_CLIPBOARD":false,)"
              R"("DO_NOT_SHOW_JAILBREAK_WARNING_AGAIN":true})");

    // A new process reads the file back.
    auto reread = makeStorage();
    // This storage has nothing in memory, so the values below can only come from the file.
    EXPECT_EQ(runTask(FoldingStatePersistor(reread).getFoldingState(2)),
              (std::vector<std::string>{"3_4", "0_7", "sv1/0_0"}));
    EXPECT_EQ(runTask(LockDelayPersistor(reread).getAutolockDelayInSeconds(2)), 60);
    EXPECT_FALSE(runTask(SecureClipboardPrefPersistor(reread).isSecureClipboardActivated(2)));
    EXPECT_TRUE(runTask(JailbreakWarningPersistor(reread).shouldNotShowJailbreakWarning()));
}

TEST_F(SimpleStorageTest, ToggleStoresTheGivenValue)
{
    auto storage = makeStorage();
    SecureClipboardPrefPersistor clipboard(storage);
    runTask(clipboard.toggleSecureClipboard(5, true));
    runTask(clipboard.toggleSecureClipboard(5, true));
    EXPECT_TRUE(runTask(clipboard.isSecureClipboardActivated(5)));
}

TEST_F(SimpleStorageTest, DamagedFilesAreRepairedInMemoryWithOneReport)
{
    writeFile("v6-settings.json", R"({"VAULT_1_HAS_PASSWORD":true}"secret stray text)");
    auto storage = makeStorage();
    EXPECT_TRUE(runTask(HasPasswordPersistor(storage).hasPassword(1)));
    // The second read uses the map already repaired in memory, which is why a single report is
    // expected for both.
    EXPECT_TRUE(runTask(HasPasswordPersistor(storage).hasPassword(1)));
    EXPECT_EQ(reports_, std::vector<std::string>{"Settings file bad format"});
    // The file keeps its content until the next write replaces it.
    EXPECT_EQ(fileText("v6-settings.json"), R"({"VAULT_1_HAS_PASSWORD":true}"secret stray text)");
    // A write saves the whole map, so the stray text disappears and the repaired key stays in
    // front of the new one.
    runTask(LockDelayPersistor(storage).setAutolockDelayInSeconds(1, 5));
    EXPECT_EQ(fileText("v6-settings.json"),
              R"({"VAULT_1_HAS_PASSWORD":true,"VAULT_1_AUTO_LOCK_DELAY_IN_SECONDS":5})");
}

TEST_F(SimpleStorageTest, ShortEmptyAndWrongFiles)
{
    writeFile("v6-settings.json", "{}");
    // A map without entries and an empty file both count as having no settings. Neither is damage,
    // so neither is reported.
    EXPECT_FALSE(runTask(makeStorage()->get("X")).has_value());
    writeFile("v6-settings.json", "");
    EXPECT_FALSE(runTask(makeStorage()->get("X")).has_value());
    EXPECT_TRUE(reports_.empty());

    writeFile("v6-settings.json", "[1,2]");
    // Intact JSON of the wrong kind throws instead of being treated as empty, so the content is
    // not silently replaced by defaults.
    EXPECT_THROW(runTask(makeStorage()->get("X")), SettingTypeException);

    // The map itself is sound and only its values have wrong types, so each persistor fails on its
    // own key. The list must hold strings, and 1.5 is not rounded to whole seconds.
    writeFile("v6-settings.json", R"({"VAULT_1_HAS_PASSWORD":"yes","VAULT_1_FOLDED_FOLDERS":[1],)"
                                  R"("VAULT_1_AUTO_LOCK_DELAY_IN_SECONDS":1.5})");
    auto storage = makeStorage();
    EXPECT_THROW(runTask(HasPasswordPersistor(storage).hasPassword(1)), SettingTypeException);
    EXPECT_THROW(runTask(FoldingStatePersistor(storage).getFoldingState(1)), SettingTypeException);
    EXPECT_THROW(runTask(LockDelayPersistor(storage).getAutolockDelayInSeconds(1)), SettingTypeException);
}

TEST_F(SimpleStorageTest, DamagedFilesThatRepairToSomethingElseThanAMapFailWithOneReport)
{
    struct Case {
        const char* text;
        // How many repair reports the text must cause before the read fails.
        std::size_t reports;
    };
    // The first three have stray text after a value, so the repair is reported once before the
    // value turns out not to be a map. The last one parses at once, so nothing is reported.
    for (const auto& c : {Case{"[1,2]x", 1}, Case{"12345x", 1}, Case{R"("text"})", 1}, Case{"[1,2]", 0}}) {
        SCOPED_TRACE(c.text);
        reports_.clear();
        writeFile("v6-settings.json", c.text);
        EXPECT_THROW(runTask(makeStorage()->get("X")), SettingTypeException);
        // Builds a vector of that many equal messages; a count of 0 gives an empty one.
        EXPECT_EQ(reports_, std::vector<std::string>(c.reports, "Settings file bad format"));
    }
}

TEST_F(SimpleStorageTest, DeletingVault3KeepsVault30AndGlobalKeys)
{
    auto storage = makeStorage();
    runTask(storage->set("VAULT_3_HAS_PASSWORD", true));
    runTask(storage->set("VAULT_30_HAS_PASSWORD", true));
    runTask(storage->set("VAULT_3_FOLDED_FOLDERS", Json::array({"1_1"})));
    runTask(storage->set("DO_NOT_SHOW_JAILBREAK_WARNING_AGAIN", true));
    runTask(storage->set("VAULT_300_USES_BIOMETRY", true));
    // Keys are matched with the underscore after the index: "VAULT_3_" takes two of them, while
    // "VAULT_30_" and "VAULT_300_" stay, in their old order.
    runTask(storage->deleteAllSettingsAssociatedWithVault(3));
    EXPECT_EQ(fileText("v6-settings.json"),
              R"({"VAULT_30_HAS_PASSWORD":true,"DO_NOT_SHOW_JAILBREAK_WARNING_AGAIN":true,)"
              R"("VAULT_300_USES_BIOMETRY":true})");
}

TEST_F(SimpleStorageTest, ConcurrentUpdatesLoseNothing)
{
    auto storage = makeStorage();
    constexpr int kTasks = 50;
    std::vector<QCoro::Task<void>> running;
    for (int i = 0; i < kTasks; ++i) {
        running.push_back(storage->set(SimpleStorage::buildKeyForVault(i, "HAS_PASSWORD"), true));
        // A read-modify-write of one counter: each increment must see the one before it.
        running.push_back(
            storage->update("COUNTER", [](std::optional<Json> current) -> QCoro::Task<std::optional<Json>> {
                // The first update finds no value and stores 1. If two updates read the same
                // value, one increment would be lost and the total would end below 50.
                co_return Json(current ? current->get<int>() + 1 : 1);
            }));
    }
    // All 100 operations have been started by now, and only then is the first one awaited.
    for (auto& task : running)
        runTask(std::move(task));
    const auto map = Json::parse(*fileText("v6-settings.json"));
    // 50 vault keys, for indexes 0 to 49, and the one counter.
    EXPECT_EQ(map.size(), kTasks + 1u);
    EXPECT_EQ(map["COUNTER"], kTasks);
}

TEST_F(SimpleStorageTest, AFailedWriteKeepsThePreviousFile)
{
    {
        // The inner scope lets go of this storage before the failing one is made over the same
        // file.
        auto storage = makeStorage();
        runTask(storage->set("VAULT_1_HAS_PASSWORD", true));
    }
    auto failing = makeStorage(failingHalfWay());
    EXPECT_THROW(runTask(failing->set("VAULT_1_HAS_PASSWORD", false)), LocalFileException);
    EXPECT_EQ(fileText("v6-settings.json"), R"({"VAULT_1_HAS_PASSWORD":true})");
    // The change stays visible in this process.
    EXPECT_FALSE(runTask(HasPasswordPersistor(failing).hasPassword(1)));
}

TEST_F(SimpleStorageTest, BiometryThroughThePlatformKeychain)
{
    PlatformInstanceGuard restore;
    auto platform = std::make_shared<FakeKeychainPlatform>();
    LockwrenCorePlatform::setInstance(platform);
    auto storage = makeStorage();
    BiometryPersistor biometry(storage);

    EXPECT_FALSE(runTask(biometry.hasBiometrySetup(4)));
    // The password goes to the keychain under "vault4.PASSWORD", and hasBiometrySetup turns true.
    runTask(biometry.setupBiometry(4, "master"));
    EXPECT_TRUE(runTask(biometry.hasBiometrySetup(4)));
    EXPECT_EQ(platform->items.at("vault4.PASSWORD"), "master");
    EXPECT_EQ(runTask(biometry.getPasswordWithBiometry(4, "Unlock", "Cancel")).itemValue, "master");
    // A cancelled prompt comes back as a status in the result, not as an exception, so callers
    // have to look at the status before using itemValue.
    platform->readStatus = BiometryGetStatus::cancelledByUser;
    EXPECT_EQ(runTask(biometry.getPasswordWithBiometry(4, "Unlock", "Cancel")).status,
              BiometryGetStatus::cancelledByUser);

    runTask(biometry.unsetupBiometry(4));
    EXPECT_FALSE(runTask(biometry.hasBiometrySetup(4)));
    EXPECT_TRUE(platform->items.empty());

    // The keychain now refuses the item. The flag was false after unsetupBiometry and is true
    // after the failed setup, so a true flag does not prove that the keychain holds a password.
    platform->acceptUpserts = false;
    EXPECT_THROW(runTask(biometry.setupBiometry(4, "master")), BiometrySetupException);
    EXPECT_TRUE(runTask(biometry.hasBiometrySetup(4))); // the flag stays true
    // The full list also shows that hasBiometrySetup makes no keychain call, and that the refused
    // upsert was tried once.
    EXPECT_EQ(platform->calls, (std::vector<std::string>{
                                   "upsert vault4.PASSWORD prod", "get vault4.PASSWORD Unlock Cancel prod",
                                   "get vault4.PASSWORD Unlock Cancel prod", "delete vault4.PASSWORD prod",
                                   "upsert vault4.PASSWORD prod"}));
}

TEST_F(SimpleStorageTest, BiometryIsOfferedOnlyWhenAvailableAndEnrolled)
{
    PlatformInstanceGuard restore;
    auto platform = std::make_shared<FakeKeychainPlatform>();
    LockwrenCorePlatform::setInstance(platform);
    using Status = BiometryAvailabilityStatus;
    for (const auto status :
         {Status::availableAndEnrolled, Status::availableButNotEnrolled, Status::notAvailable,
          Status::disabledByPolicy, Status::unimplementedPriorToWindows10, Status::securityUpdateRequired,
          Status::unsupportedAndroidVersion}) {
        platform->availability = status;
        // Only one status may give true. A device that has biometry but nobody enrolled counts as
        // unavailable, like the policy and platform cases.
        EXPECT_EQ(runTask(BiometryPersistor::isBiometryAvailable()), status == Status::availableAndEnrolled);
    }
}

} // namespace
} // namespace lockwren::testing
