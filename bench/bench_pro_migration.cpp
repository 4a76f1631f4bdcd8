// The data migration of a previous-version professional vault of 5,000 accounts and 100 shared
// items against the loopback fake server of that version (goal: under 5 s): the password challenge
// and the document's decryption (PBKDF2, 100,000 iterations each), the conversion, one shared vault
// per shared item with its recipient, the password backup and the upload of the document sealed
// with Argon2id. Reported as well as a ratio to one Argon2id derivation measured in the same run.
#include "bench/bench_fake_server_runs.h"
#include "core/api/local_persistors/local_persistence.h"
#include "core/cryptography/v1/format_v1.h"
#include "core/migrations/from_v5_to_v6/pro_vault_v5.h"
#include "tests/core/migrations/pro_v5_test_support.h"
#include "tests/support/event_loop.h"
#include "tests/support/fake_pro_server_v5.h"

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <QTemporaryDir>

#include <memory>
#include <string>

namespace {

using namespace lockwren;
using namespace lockwren::testing;
using Json = nlohmann::ordered_json;

using bench::BM_Argon2idDerivation;
using bench::kBenchDeadlineMs;

// Registered ahead of the migration. The library runs benchmarks in the order of their
// registration, so in a full run the derivation has been timed before the migration's ratio is
// worked out.
BENCHMARK(BM_Argon2idDerivation)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

const std::string kUser = "ann@corp.test";
const std::string kPassword = "ann's password";
const std::string kDevice = "device-1";
// Used in two places that have to agree: the signing key pair is stored under it, and vault()
// gives it to the description as its id.
constexpr int kIndex = 1;
constexpr int kAccounts = 5'000;
constexpr int kSharedItems = 100;

// The previous-version document of `accounts` accounts in 10 folders, its sharing key `sharing`.
Json previousDocument(const RsaKeyPairV5& sharing)
{
    Json categories = Json::array();
    for (int i = 0; i < 10; ++i)
        categories.push_back({{"id", std::to_string(i)}, {"value", "Folder " + std::to_string(i)}});
    Json accounts = Json::array();
    for (int i = 0; i < kAccounts; ++i) {
        const std::string n = std::to_string(i);
        // The 5,000 accounts share 1,000 passwords, five accounts to each, and fill the ten
        // categories with 500 each: account 4,321 has "password-321" and category "1".
        accounts.push_back({{"id", n},
                            {"value",
                             {{"displayedName", "Account " + n},
                              {"url", "https://site" + n + ".example"},
                              {"login", "user" + n},
                              {"password", "password-" + std::to_string(i % 1'000)},
                              {"categoryId", std::to_string(i % 10)}}}});
    }
    // The private key is written nowhere but in this document, while the shared items' key is
    // sealed under the public one. The document therefore has to be decrypted before the shared
    // items can be.
    return {{"categories", categories},
            {"accounts", accounts},
            {"sharingKeyPair", {{"publicKey", sharing.publicKey}, {"privateKey", sharing.privateKey}}}};
}

// One server, device and files directory holding the previous-version data, ready to migrate.
struct MigrationWorld {
    explicit MigrationWorld(const RsaKeyPairV5& sharing, const Json& bobContact)
        : persistence(
              std::make_shared<LocalPersistence>(LockWrenFiles(LockWrenFiles::fixedDirectory(dir.path())),
                                                 makeInMemorySecretProtector(), nullptr))
    {
        server.addUser(kUser, kPassword, kDevice, sharing.publicKey, 7);
        const Base64KeyPair signing = LockWrenCryptographyV2::generateSigningKeyPair();
        // The device keeps the whole pair and the server receives its public half below. Both must
        // come from the same pair for the server to check what the device signs.
        runTask(persistence->authenticationKeyPairs.set(kIndex, signing), kBenchDeadlineMs);
        server.setDeviceSigningKey(kUser, signing.publicKey());
        const std::string document = previousDocument(sharing).dump();
        // Sealed under the password that the timed call passes to the migration. This encryption
        // runs in the constructor, so its own key derivation is not part of the measure.
        server.setV5Data(kUser, v1::encryptToStringWithPassword(document, kPassword), "2024-05-01");
        // The items' key is the Base64 text itself, not the 64 bytes behind it: the same text
        // encrypts the contents and is sealed for the user. One key serves the hundred items, so
        // it is sealed once, before the loop.
        const std::string keyText = base64Encode(std::vector<std::uint8_t>(64, 7));
        const std::string sealedKey = v1::encryptToStringWithPublicKey(keyText, sharing.publicKey);
        for (int i = 0; i < kSharedItems; ++i) {
            const std::int64_t id = 1'000 + i;
            const Json content = {{"password", "shared-" + std::to_string(i)}, {"note", "n"}};
            // The item is managed by the user, belongs to no shared folder and is marked as not
            // migrated yet, so that it is left for the migration to convert.
            server.addSharedItem(kUser,
                                 {{"id", id},
                                  {"type", "ACCOUNT"},
                                  {"name", "Shared " + std::to_string(i)},
                                  {"url", "https://shared" + std::to_string(i) + ".example"},
                                  {"login", "team"},
                                  {"isManager", true},
                                  {"aesEncryptedData", v1::encryptToStringWithKey(content.dump(), keyText)},
                                  {"encryptedAesKey", sealedKey},
                                  {"sharedFolderId", nullptr},
                                  {"sharedFolderName", nullptr},
                                  {"isMigrated", false}});
            server.setItemContacts(id, Json::array({bobContact}));
        }
    }

    // The challenge the vault list hands to the migration.
    DeviceAndPasswordChallengeV5 challenge()
    {
        // The client is a local that the task uses; runTask() waits for the result, so the client
        // is still there while the request runs.
        ProVaultApiV5 client(server.serverUrl(), kUser, kDevice);
        return *runTask(client.getAuthenticationChallenges(), kBenchDeadlineMs);
    }

    std::unique_ptr<ProVaultV5> vault()
    {
        ProVaultPublicDescriptionV5 description;
        description.id = kIndex;
        description.deviceId = kDevice;
        description.email = kUser;
        description.serverUrl = server.serverUrl();
        ProVaultV5Services services;
        // A plain pointer, which does not keep the persistence alive: the world must outlive the
        // vault. The benchmark declares the vault after the world, so it is destroyed first.
        services.persistence = persistence.get();
        return std::make_unique<ProVaultV5>(
            description, LockWrenFiles(LockWrenFiles::fixedDirectory(dir.path())), std::move(services));
    }

    // Declared first because the constructor's initialiser for the persistence reads its path, and
    // members are built in the order of their declaration. It is also destroyed last, so the
    // directory outlives the persistence that works in it.
    QTemporaryDir dir;
    FakeProServerV5 server;
    std::shared_ptr<LocalPersistence> persistence;
};

void BM_ProDataMigrationOfFiveThousandAccountsAndAHundredSharedItems(benchmark::State& state)
{
    ServiceLocator::global().registerAppVersion("6.2.1");
    runTask(LockWrenCryptographyV2::init(), kBenchDeadlineMs);
    LockwrenCorePlatform::setInstance(std::make_shared<ProV5CryptoPlatform>());
    // The sharing pair and the recipient's pair are made once and reused in each round, which
    // keeps the slow RSA generation out of the loop.
    const RsaKeyPairV5 sharing = makeRsaKeyPairV5();
    const Base64KeyPair bob = LockWrenCryptographyV2::generateEncryptionKeyPair();
    const Json bobContact = {{"id", 8},
                             {"is_manager", false},
                             {"sharing_public_key", bob.publicKey()},
                             {"email", "bob@corp.test"}};
    bench::ManualTimes times(state);
    double sharedVaults = 0;
    for (auto _ : state) {
        // A migration changes both the server and the files, so each round needs a new world.
        // Building it, fetching the challenge and creating the vault stay outside times.time(),
        // which covers the migration call alone.
        MigrationWorld world(sharing, bobContact);
        const DeviceAndPasswordChallengeV5 challenge = world.challenge();
        const auto vault = world.vault();
        times.time([&] {
            runTask(vault->migrateDataOnlyFromV5ToV6ForV6Device(kPassword, challenge), kBenchDeadlineMs);
        });
        // Added up over the rounds and reported per run below: with one shared vault for each
        // shared item, the counter should read 100.
        sharedVaults += static_cast<double>(world.server.sharedVaults().size());
    }
    state.counters["shared_vaults"] = times.perRun(sharedVaults);
    bench::countRatioToArgon2id(state, times.meanSeconds());
}
// Manual time reports what `times` measured. The loop's own clock would also count the building of
// each world.
BENCHMARK(BM_ProDataMigrationOfFiveThousandAccountsAndAHundredSharedItems)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return lockwren::bench::runFakeServerBenchmarks(argc, argv);
}
