// Synchronising a professional vault of 10,000 elements after 100 edits, against the fake
// professional server over loopback: the pending events applied, the document re-encrypted under
// the master password, the statistics, the upload and the offline cache write. Reported as a ratio
// to one Argon2id derivation at the same limits, measured in the same run, with and without the
// time the fake server spends serving the upload (its parse of the body), which runs on the same
// thread. The upload's derivation is prepared between rounds, as between a user's edits: each round
// waits for it to be ready before measuring its own derivation, so that the two never overlap.
#include "core/api/local_persistors/key_pair_persistors.h"
#include "core/api/local_persistors/lockwren_files.h"
#include "core/api/local_persistors/secret_protector.h"
#include "core/api/local_persistors/vault_file_persistors.h"
#include "core/api/lockwren_pro_api/lockwren_pro_api.h"
#include "core/cryptography/lockwren_cryptography.h"
#include "core/errors/error_reporter.h"
#include "core/features/pro_vault/pro_vault_orchestrator.h"
#include "platform/runtime/service_locator.h"
#include "tests/support/event_loop.h"
#include "tests/support/fake_pro_server.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace lockwren;
using lockwren::testing::runTask;

// Together 10,000 elements, as in the document benchmark, but created here through events, one at
// a time.
constexpr int kFolders = 1'000;
constexpr int kAccounts = 6'000;
constexpr int kCodes = 1'500;
constexpr int kConnectors = 500;
constexpr int kCards = 500;
constexpr int kIbans = 500;
constexpr int kEdits = 100;
const std::string kEmail = "alice@example.org";
const std::string kPassword = "correct horse battery staple";
const DateTime kDate = DateTime::parse("2025-06-01T10:00:00.000");

// Stands in for the application's reporter and writes nothing: logs are dropped, and a reported
// exception is answered with a fixed id and not shown. When a run misbehaves, look at the tasks
// themselves, since nothing will appear here.
class QuietReporter : public ErrorReporter {
public:
    QCoro::Task<void> initialize(AppFlavor, StartRoutine start, std::string, std::string) override
    {
        // The start routine is handed to the reporter to run, so even a silent one must await it,
        // or whatever it starts would never start.
        co_await start();
    }
    QCoro::Task<std::string> reportException(std::optional<StackTrace>, std::exception_ptr) override
    {
        co_return "id";
    }
    QCoro::Task<void> addLog(std::string) override { co_return; }
};

// Builds the document by applying creation events, each with an id the document itself gives out.
// The folders come first, because the later elements name them as parents by those ids.
RawProVaultContent tenThousandElements(const std::string& deviceId)
{
    // Two separate pairs: of the first, the public half alone goes into the document and the
    // private half is dropped here; the second is kept whole.
    auto document =
        RawProVaultContent::empty(deviceId, LockWrenCryptographyV2::generateEncryptionKeyPair().publicKey(),
                                  LockWrenCryptographyV2::generateEncryptionKeyPair());
    std::vector<std::string> folders;
    for (int i = 0; i < kFolders; ++i) {
        folders.push_back(document.nextElementID());
        document.applyEvent(FolderCreationEvent({folders.back(), "Folder " + std::to_string(i), "0_0"}));
    }
    // One element in five goes under "0_0", the others under the folder at their rank modulo
    // 1,000: i = 1,007 gives folders[7]. It refers to `folders` without copying it, so the loop
    // above must have filled the list before the first call.
    const auto folderOf = [&](int i) { return i % 5 == 0 ? std::string("0_0") : folders[i % kFolders]; };
    for (int i = 0; i < kAccounts; ++i) {
        const auto n = std::to_string(i);
        // The passwords all differ, since the multiplier and the modulus are distinct primes and i
        // stays below the modulus: i = 1 gives "pw-7919-Xk9!". One account in three has a note.
        document.applyEvent(
            InternetAccountCreationEvent({document.nextElementID(),
                                          "Account " + n,
                                          {"https://site" + n + ".example.org/login"},
                                          "user" + n + "@example.org",
                                          "pw-" + std::to_string(i * 7919 % 100'003) + "-Xk9!",
                                          i % 3 == 0 ? std::optional<std::string>("a note") : std::nullopt,
                                          std::nullopt,
                                          folderOf(i),
                                          kDate}));
    }
    for (int i = 0; i < kCodes; ++i)
        document.applyEvent(
            SecureCodeCreationEvent({document.nextElementID(), "Code " + std::to_string(i),
                                     std::to_string(100'000 + i), folderOf(i), std::nullopt}));
    for (int i = 0; i < kConnectors; ++i) {
        // Made anew for each connector account, because the event below takes it by move.
        Json accountData = Json::array();
        accountData.push_back(Json::object({{"branch", i}}));
        document.applyEvent(ConnectorAccountCreationEvent(
            {document.nextElementID(), "Bank " + std::to_string(i), "https://bank.example", "client",
             "secret", std::nullopt, folderOf(i), kDate, std::move(accountData)}));
    }
    for (int i = 0; i < kCards; ++i)
        document.applyEvent(
            CreditCardCreationEvent({document.nextElementID(), "Card " + std::to_string(i), "4970123",
                                     "A. Person", kDate, "75001", std::string("123")}));
    for (int i = 0; i < kIbans; ++i)
        document.applyEvent(IbanCreationEvent(
            {document.nextElementID(), "Iban " + std::to_string(i), "FR76123", "BNPAFRPP", "A. Person"}));
    return document;
}

// One professional vault, enrolled, created on the fake server and unlocked.
struct Setup {
    // The server and the directory are declared before the objects that use them, so they are
    // destroyed after them.
    lockwren::testing::FakeProServer server;
    QTemporaryDir dir;
    std::shared_ptr<LockWrenProApi> api;
    std::shared_ptr<ProVaultOrchestrator> orchestrator;
    std::vector<std::string> accountIds;

    Setup()
    {
        server.addUser(kEmail, kPassword);
        server.setEnrolment(lockwren::testing::FakeProServer::Enrolment::authorized);
        const LockWrenFiles files(LockWrenFiles::fixedDirectory(dir.path()));
        const auto protector =
            std::make_shared<SealingSecretProtector>(std::make_shared<InMemoryWrappingKeyStore>());
        const auto authKeys = std::make_shared<ProDeviceAuthenticationKeyPairPersistor>(files, protector);
        const auto backupKeys = std::make_shared<ProDevicePasswordBackupKeyPairPersistor>(files, protector);
        // A copy of the standard bounds with another Argon2id floor, passed to this client alone.
        // The other bounds stay as they are.
        auto bounds = v2format::ChallengeCostBounds::standard();
        bounds.argon2idFloor = {1, 8192};
        api = std::make_shared<LockWrenProApi>(
            ProVaultPublicDescription(1, "device-1", kEmail, ProVaultConfig("Org"), server.serverUrl(),
                                      ProVaultDeviceMetadata("Laptop", "Linux", "6.2.1")),
            authKeys, bounds);
        const auto signing = LockWrenCryptographyV2::generateSigningKeyPair();
        // Stored under 1, the id in the description above, and before the access request that
        // announces the public half to the server.
        runTask(authKeys->set(1, signing));
        runTask(api->requestDeviceAccess("Laptop", signing.publicKey(), "linux", "Debian 12"));
        const auto challenges = runTask(api->getAuthenticationChallenges(false));
        // The signature proves the device to the server when the vault is created below. std::get
        // throws if the challenges hold another alternative than the device's own, so an
        // unexpected answer stops the setup here.
        const auto signature = LockWrenCryptographyV2::signWithPrivateKey(
            std::get<DeviceChallenge>(challenges).deviceChallenge, signing.privateKey());
        const auto document = tenThousandElements("device-1");
        // The ids were chosen by the document, which ends with this constructor. They are kept so
        // that the benchmark can edit accounts that exist.
        for (const auto& account : document.internetAccountList())
            accountIds.push_back(account.id());
        const auto ciphertext =
            runTask(LockWrenCryptographyV2::encryptWithPassword(document.toJson().dump(), kPassword, true));
        runTask(api->addProVaultData(signature, ciphertext, document.sharingKeyPair().publicKey()));
        // Must come before the load below, which opens the ciphertext just uploaded under this
        // same password.
        api->setMasterPassword(kPassword);
        const auto cache =
            std::make_shared<ProVaultOfflineCache>(std::make_shared<ProVaultOfflineCachePersistor>(files));
        orchestrator = std::make_shared<ProVaultOrchestrator>(
            api->description(), ProVaultOrchestratorDependencies{api, cache, backupKeys, authKeys, {}});
        // The load registers this device's password backup, which uploads once: every estimate is
        // made there, as after any unlock.
        runTask(orchestrator->initVaultData(false));
    }
};

// Built at the first call and shared afterwards. A global object would be built before main() has
// created the Qt application and initialised the cryptography, both of which the constructor
// needs.
Setup& setup()
{
    static Setup instance;
    return instance;
}

// The text encrypted is two characters long, so nearly all of the time is the key derivation. It
// is wall time, up to the end of the task.
double oneDerivationSeconds()
{
    const auto start = std::chrono::steady_clock::now();
    runTask(LockWrenCryptographyV2::encryptWithPassword("{}", kPassword, false));
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One Argon2id derivation at the interactive limits (an encryption of a tiny text).
void BM_Argon2idDerivation(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(
            runTask(LockWrenCryptographyV2::encryptWithPassword("{}", kPassword, false)));
}
// Wall time, because this thread waits for the task, and its own processor time need not include
// work done on another thread.
BENCHMARK(BM_Argon2idDerivation)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ProSync10000Elements100Edits(benchmark::State& state)
{
    auto& s = setup();
    int round = 0;
    double derivations = 0;
    double synchronisations = 0;
    int measured = 0;
    // The server's serving time is a running total that already holds what the setup uploaded. The
    // total before the rounds is taken away at the end.
    const auto servedBefore = s.server.servingTime("update-vault-data");
    for (auto _ : state) {
        state.PauseTiming();
        ++round;
        for (int i = 0; i < kEdits; ++i) {
            // Each round edits the next hundred accounts: round 1 takes indexes 100 to 199, round
            // 10 takes 1,000 to 1,099. Ten rounds thus touch a thousand different accounts, and
            // the modulo would wrap for the first time in round 60. The new password holds both
            // numbers, so none is repeated.
            const auto& id = s.accountIds[(round * kEdits + i) % s.accountIds.size()];
            s.orchestrator->appendPendingEvent(InternetAccountPasswordEditionEvent(
                {id, "new-" + std::to_string(round) + "-" + std::to_string(i) + "-Qz7!", kDate}));
        }
        // Waits by processing events, because this thread also runs the fake server. It comes
        // after the edits are queued and before the clock restarts, so the wait is not counted.
        lockwren::testing::processEventsUntil(
            [&] { return s.orchestrator->nextUploadEncryption().isReady(); }, 600'000);
        // A derivation in the same conditions, right before the synchronisation it compares with.
        derivations += oneDerivationSeconds();
        ++measured;
        state.ResumeTiming();
        // A second clock beside the library's: the product ratio below needs the total in seconds
        // inside this function.
        const auto start = std::chrono::steady_clock::now();
        runTask(s.orchestrator->launchProVaultSynchro());
        synchronisations += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double perDerivation = derivations / std::max(1, measured);
    // The time spent serving uploads over all rounds together, like `synchronisations`, so that
    // one can be subtracted from the other.
    const double served =
        std::chrono::duration<double>(s.server.servingTime("update-vault-data") - servedBefore).count();
    state.counters["derivation_ms"] = perDerivation * 1000.0;
    state.counters["server_serving_ms"] = served * 1000.0 / std::max(1, measured);
    // Without the server's share: with 10 rounds, 5 s of synchronisation, 1 s of serving and 0.2 s
    // per derivation, (5 - 1) / (0.2 * 10) = 2. The lower bounds keep the division from meeting a
    // zero.
    state.counters["product_ratio_to_argon2id"] =
        (synchronisations - served) / std::max(1e-9, perDerivation * std::max(1, measured));
    // The library divides a rate by the measured time, and the inversion turns the result over,
    // which leaves the time divided by this value. With the same numbers, 5 / (0.2 * 10) = 2.5,
    // the server's share included.
    state.counters["ratio_to_argon2id"] =
        benchmark::Counter(perDerivation * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// The ratio counter is computed from the time chosen here, so it needs real time to compare with
// the derivations, which are measured by wall clock. The fixed count keeps the rounds, and so the
// accounts edited, the same in each run.
BENCHMARK(BM_ProSync10000Elements100Edits)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

} // namespace

// Written out in place of the library's main because order matters: the Qt application first,
// since tasks are waited for on its event loop, then the registered services, then the
// cryptography, and the benchmarks last, as their setup uses all of these.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The runTask() calls in this file pass no deadline, so this comes before the first of them.
    lockwren::testing::waitWithoutLimit();
    ServiceLocator::global().registerSingleton<ErrorReporter>(std::make_shared<QuietReporter>());
    ServiceLocator::global().registerAppVersion("6.2.1");
    runTask(LockWrenCryptographyV2::init());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
