/*
 * Checks two persistors with a file each: the vault list in v6-vaults.json and the device
 * identifier in v6-uuid. Both create their file when it is first read, but they treat damage
 * differently. A list with stray text behind it is repaired in memory and reported, one beyond
 * repair throws, and a bad identifier is replaced by a new one. New persistor objects are built
 * between steps, so that the values checked come from the disk.
 */
#include "core/api/local_persistors/device_uuid_persistor.h"
#include "core/api/local_persistors/raw_vault_list_persistor.h"
#include "tests/core/api/local_persistors/persistence_fixture.h"

#include <nlohmann/json.hpp>

namespace lockwren::testing {
namespace {

using Json = nlohmann::ordered_json;

class VaultListTest : public PersistenceTest {
protected:
    // Each call gives a new persistor that remembers nothing of earlier reads. In
    // runTask(persistor().read()) the temporary lives to the end of the full expression, so the
    // coroutine finishes before its object goes.
    RawVaultListPersistor persistor()
    {
        return RawVaultListPersistor(files(), [this](const std::string& text) { reports_.push_back(text); });
    }
    std::vector<std::string> reports_;
};

TEST_F(VaultListTest, FirstStartWritesTheDefaultList)
{
    EXPECT_EQ(runTask(persistor().read()), RawVaultList::initial());
    EXPECT_EQ(fileText("v6-vaults.json"), R"({"nextVaultIndex":1,"persoVaultList":[],"proVaultList":[]})");
    EXPECT_TRUE(reports_.empty());
}

TEST_F(VaultListTest, RoundTrip)
{
    const RawVaultList list(
        3, {PersoVaultPublicDescription(1, "Home"), PersoVaultPublicDescription(2, "Family")}, {});
    runTask(persistor().persist(list));
    EXPECT_EQ(runTask(persistor().read()), list);
    const auto stored = Json::parse(*fileText("v6-vaults.json"));
    EXPECT_EQ(stored, list.toJson());
    EXPECT_EQ(stored.begin().key(), "nextVaultIndex");
}

TEST_F(VaultListTest, DamagedTextIsRepairedWithOneReportThatQuotesNothing)
{
    // A complete list followed by an extra brace and stray text, so the repair can keep the whole
    // object and drop the rest.
    const std::string damaged = R"({"nextVaultIndex":2,"persoVaultList":[{"index":1,"name":"Secret name"}],)"
                                R"("proVaultList":[]}}trailing)";
    writeFile("v6-vaults.json", damaged);
    const auto list = runTask(persistor().read());
    EXPECT_EQ(list.nextVaultIndex(), 2);
    ASSERT_EQ(list.persoVaultList().size(), 1u);
    // ASSERT and not EXPECT, because the next lines index reports_[0].
    ASSERT_EQ(reports_.size(), 1u);
    EXPECT_TRUE(reports_[0].starts_with("Vaults file bad format"));
    EXPECT_EQ(reports_[0].find("Secret name"), std::string::npos);
    EXPECT_EQ(fileText("v6-vaults.json"), damaged); // until the next persist
}

TEST_F(VaultListTest, UnreadableTexts)
{
    // In turn: valid JSON without the expected fields, an empty file, and text cut off inside a
    // key.
    for (const char* text : {"{}", "", R"({"nextVaultIndex":2,"persoVa)"}) {
        SCOPED_TRACE(text);
        writeFile("v6-vaults.json", text);
        try {
            runTask(persistor().read());
            ADD_FAILURE() << "read an unreadable list";
        } catch (const VaultListParseException& error) {
            // The whole message is compared, so it cannot carry any text from the file.
            EXPECT_STREQ(error.what(), "Cannot parse vault list");
        }
    }
    // Valid JSON with the index as a string: it must not be converted to 2. The exception type is
    // left open here.
    writeFile("v6-vaults.json", R"({"nextVaultIndex":"2","persoVaultList":[],"proVaultList":[]})");
    EXPECT_ANY_THROW(runTask(persistor().read()));
}

TEST_F(VaultListTest, AFailedPersistKeepsThePreviousList)
{
    runTask(persistor().persist(RawVaultList(5, {}, {})));
    RawVaultListPersistor failing(LockWrenFiles(LockWrenFiles::fixedDirectory(dir_.path()), failingHalfWay()),
                                  nullptr);
    EXPECT_THROW(runTask(failing.persist(RawVaultList(6, {PersoVaultPublicDescription(5, "x")}, {}))),
                 LocalFileException);
    // Index 5 belongs to the first list. Had the failed save touched the file, this would give 6
    // or fail to parse.
    EXPECT_EQ(runTask(persistor().read()).nextVaultIndex(), 5);
}

class DeviceIdTest : public PersistenceTest {};

TEST_F(DeviceIdTest, CreatedOnceAndKept)
{
    const std::string id = runTask(DeviceUUIDPersistor(files()).get());
    EXPECT_EQ(id.size(), 36u);
    EXPECT_TRUE(DeviceUUIDPersistor::isValidDeviceId(id));
    // Eight digits, a hyphen, four digits and another hyphen come first, so position 14 is the
    // first digit of the third group, where a UUID holds its version.
    EXPECT_EQ(id[14], '4');                                     // version 4
    EXPECT_EQ(fileText("v6-uuid"), id);                         // no line end
    EXPECT_EQ(runTask(DeviceUUIDPersistor(files()).get()), id); // another process

    DeviceUUIDPersistor persistor(files());
    std::vector<QCoro::Task<std::string>> running;
    // All ten calls are started on one persistor before the first is awaited, and overlapping
    // calls must agree on the identifier.
    for (int i = 0; i < 10; ++i)
        running.push_back(persistor.get());
    for (auto& task : running)
        EXPECT_EQ(runTask(std::move(task)), id);

    QFile::remove(path("v6-uuid"));
    const std::string next = runTask(DeviceUUIDPersistor(files()).get());
    EXPECT_NE(next, id);
    EXPECT_TRUE(DeviceUUIDPersistor::isValidDeviceId(next));
}

TEST_F(DeviceIdTest, CorruptIdentifiersAreReplaced)
{
    // In turn: empty, one digit short, upper case, a line end after a valid value, a wrong
    // character in place of a hyphen, and a last character that is not hexadecimal.
    for (const char* corrupt :
         {"", "0f8fad5b-d9cb-469f-a165-70867728950", "0F8FAD5B-D9CB-469F-A165-70867728950E",
          "0f8fad5b-d9cb-469f-a165-70867728950e\n", "0f8fad5bxd9cb-469f-a165-70867728950e",
          "0f8fad5b-d9cb-469f-a165-70867728950g"}) {
        SCOPED_TRACE(corrupt);
        writeFile("v6-uuid", corrupt);
        const std::string id = runTask(DeviceUUIDPersistor(files()).get());
        EXPECT_TRUE(DeviceUUIDPersistor::isValidDeviceId(id));
        EXPECT_EQ(fileText("v6-uuid"), id);
    }
    // The well-formed value that the corrupt ones vary: it must be returned as it is, not
    // replaced.
    writeFile("v6-uuid", "0f8fad5b-d9cb-469f-a165-70867728950e");
    EXPECT_EQ(runTask(DeviceUUIDPersistor(files()).get()), "0f8fad5b-d9cb-469f-a165-70867728950e");
}

} // namespace
} // namespace lockwren::testing
