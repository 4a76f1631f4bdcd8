/*
 * Checks how authorized socket clients are kept in v6-settings.json, with their secrets sealed in
 * the file and plain again when read. The fixture chains a key store, a protector built on it and
 * one storage, and persistor() makes a new persistor over the current protector and storage. Tests
 * change the outcome by swapping parts of that chain: a new key store loses the old key, and a
 * reset storage_ is rebuilt over a file written by hand. storedList looks at the file behind the
 * persistor's back.
 */
#include "core/api/local_persistors/authorization_socket_clients_persistor.h"
#include "core/api/local_persistors/secret_protector.h"
#include "tests/core/api/local_persistors/persistence_fixture.h"

#include <nlohmann/json.hpp>

namespace lockwren::testing {
namespace {

using Json = nlohmann::ordered_json;

class ClientsTest : public PersistenceTest {
protected:
    ClientsTest()
        : keyStore_(std::make_shared<InMemoryWrappingKeyStore>()),
          protector_(std::make_shared<SealingSecretProtector>(keyStore_))
    {}

    AuthorizationSocketClientsPersistor persistor()
    {
        // Made at first use and then shared, so the persistors made in one test work on the same
        // storage until storage_ is reset.
        if (!storage_) storage_ = std::make_shared<SimpleStorage>(files(), nullptr);
        return AuthorizationSocketClientsPersistor(storage_, protector_);
    }

    // The secret and the date are the same for every client, so the id and the vault index tell
    // them apart.
    static AuthorizedSocketClient client(std::string id, std::int64_t vault)
    {
        return {id, "c2VjcmV0LSIgKyBpZA==", "Browser " + id, DateTime::parse("2024-03-05T14:07:09.120"),
                vault};
    }

    // Parses the file itself, so a test sees the sealed secret and not the opened one from
    // getClients. The file must exist by then, since its optional text is dereferenced.
    Json storedList() { return Json::parse(*fileText("v6-settings.json"))["AUTHORIZED_SOCKET_CLIENTS"]; }

    // Declared before protector_, which the constructor builds from it: members are initialised in
    // the order of their declaration.
    std::shared_ptr<InMemoryWrappingKeyStore> keyStore_;
    std::shared_ptr<SecretProtector> protector_;
    std::shared_ptr<SimpleStorage> storage_;
};

TEST_F(ClientsTest, RoundTripWithTheSecretProtectedAtRest)
{
    // Before anything is stored the list is empty, not an error.
    EXPECT_TRUE(runTask(persistor().getClients()).empty());
    runTask(persistor().addClient(client("a", 1)));
    runTask(persistor().addClient(client("b", 2)));
    EXPECT_EQ(runTask(persistor().getClients()), (std::vector{client("a", 1), client("b", 2)}));

    const Json stored = storedList();
    ASSERT_EQ(stored.size(), 2u);
    std::vector<std::string> keys;
    for (const auto& [key, value] : stored[0].items())
        keys.push_back(key);
    // ordered_json keeps the keys as they stand in the file, so this pins their order as well as
    // their names.
    EXPECT_EQ(keys, (std::vector<std::string>{"authorizationId", "secretKeyBase64", "name", "creationDate",
                                              "authorizerVaultIndex"}));
    EXPECT_EQ(stored[0]["creationDate"], "2024-03-05T14:07:09.120");
    const std::string atRest = stored[0]["secretKeyBase64"];
    EXPECT_TRUE(SecretProtector::isProtectedForm(atRest));
    EXPECT_EQ(fileText("v6-settings.json")->find("c2VjcmV0LSIgKyBpZA=="), std::string::npos);
}

TEST_F(ClientsTest, PlainEntriesOfEarlierBuildsReadAndAreProtectedAtTheNextWrite)
{
    Json entry = client("old", 3).toMap();
    // Written before the first call to persistor(), so no storage object exists yet.
    writeFile("v6-settings.json", Json{{"AUTHORIZED_SOCKET_CLIENTS", Json::array({entry})}}.dump());
    EXPECT_EQ(runTask(persistor().getClients()), std::vector{client("old", 3)});

    runTask(persistor().addClient(client("new", 4)));
    // Adding one client writes the whole list again, which seals the old plain entry together with
    // the new one.
    for (const auto& stored : storedList())
        EXPECT_TRUE(SecretProtector::isProtectedForm(stored["secretKeyBase64"].get<std::string>()));
    EXPECT_EQ(runTask(persistor().getClients()), (std::vector{client("old", 3), client("new", 4)}));
}

TEST_F(ClientsTest, RemovalsByIdAndByVault)
{
    for (auto [id, vault] : {std::pair{"a", 1}, {"b", 2}, {"a", 3}, {"c", 2}})
        runTask(persistor().addClient(client(id, vault)));
    // Takes out both entries with this id, those of vaults 1 and 3.
    runTask(persistor().removeClient("a"));
    EXPECT_EQ(runTask(persistor().getClients()), (std::vector{client("b", 2), client("c", 2)}));

    const auto before = fileText("v6-settings.json");
    runTask(persistor().removeForVaultIndex(1)); // authorised nothing: the file is not rewritten
    EXPECT_EQ(fileText("v6-settings.json"), before);
    runTask(persistor().removeForVaultIndex(2));
    EXPECT_TRUE(runTask(persistor().getClients()).empty());
    // The setting stays in the file as an empty list once its last client is gone.
    EXPECT_EQ(storedList(), Json::array());
}

TEST_F(ClientsTest, ConcurrentAdditionsAllSurvive)
{
    auto clients = persistor();
    std::vector<QCoro::Task<void>> running;
    // QCoro tasks start when called, so the additions are begun before the first one is waited
    // for. An addition that wrote back a list read too early would lose another's entry and leave
    // fewer than 40.
    for (int i = 0; i < 40; ++i)
        running.push_back(clients.addClient(client(std::to_string(i), i % 3)));
    // Matches no client, as i % 3 gives only 0 to 2.
    running.push_back(clients.removeForVaultIndex(7));
    for (auto& task : running)
        runTask(std::move(task));
    EXPECT_EQ(runTask(clients.getClients()).size(), 40u);
}

TEST_F(ClientsTest, WithoutProtectedStorageNothingIsWritten)
{
    runTask(persistor().addClient(client("a", 1)));
    const auto before = fileText("v6-settings.json");
    keyStore_->setAvailable(false);
    // A fresh protector must reach the store for its key, which no longer answers.
    protector_ = std::make_shared<SealingSecretProtector>(keyStore_);
    EXPECT_THROW(runTask(persistor().addClient(client("b", 1))), SecretProtectionException);
    // The entry of client a is sealed, so reading needs the key just as writing does.
    EXPECT_THROW(runTask(persistor().getClients()), SecretProtectionException);
    EXPECT_EQ(fileText("v6-settings.json"), before);
}

TEST_F(ClientsTest, UnreadableEntriesFailTheRead)
{
    // Fields missing, an object in place of the list, and a date that does not parse: getClients
    // fails as a whole and returns no partial list.
    for (const char* bad :
         {R"({"AUTHORIZED_SOCKET_CLIENTS":[{"authorizationId":"a"}]})",
          R"({"AUTHORIZED_SOCKET_CLIENTS":{"a":1}})",
          R"({"AUTHORIZED_SOCKET_CLIENTS":[{"authorizationId":"a","secretKeyBase64":"k","name":"n",)"
          R"("creationDate":"yesterday","authorizerVaultIndex":1}]})"}) {
        SCOPED_TRACE(bad);
        writeFile("v6-settings.json", bad);
        storage_.reset();
        EXPECT_ANY_THROW(runTask(persistor().getClients()));
    }
}

// Each entry the channel skips is reported at its place in the stored list, whether its record or
// only its key cannot be read.
TEST_F(ClientsTest, SkippedEntriesAreReportedAtTheirStoredPositions)
{
    runTask(persistor().addClient(client("lost", 1)));
    const Json sealedUnderALostKey = storedList()[0];
    // The new store does not hold the old key, so the entry sealed above can no longer be opened,
    // although its record still reads.
    keyStore_ = std::make_shared<InMemoryWrappingKeyStore>();
    protector_ = std::make_shared<SealingSecretProtector>(keyStore_);
    const Json badRecord = Json{{"authorizationId", 5}};
    // Its secret is in plain form, so it reads whatever the key.
    const Json good = client("good", 2).toMap();
    struct Case {
        Json list;
        std::vector<std::size_t> reported;
    };
    // Records are checked before keys are opened: in the second case the bad record at 2 is
    // reported first, then the lost key at 1. Positions refer to the stored list, skipped entries
    // included.
    for (const auto& [list, reported] :
         {Case{Json::array({badRecord, sealedUnderALostKey, good}), {0, 1}},
          Case{Json::array({good, sealedUnderALostKey, badRecord}), {2, 1}},
          Case{Json::array({sealedUnderALostKey, good, sealedUnderALostKey}), {0, 2}}}) {
        SCOPED_TRACE(list.dump());
        writeFile("v6-settings.json", Json{{"AUTHORIZED_SOCKET_CLIENTS", list}}.dump());
        storage_.reset();
        std::vector<std::size_t> positions;
        const auto readable = runTask(
            persistor().getReadableClients([&](std::size_t position) { positions.push_back(position); }));
        EXPECT_EQ(readable, std::vector{client("good", 2)});
        EXPECT_EQ(positions, reported);
    }
}

} // namespace
} // namespace lockwren::testing
