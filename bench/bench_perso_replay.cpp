// Personal vaults of 1,000, 10,000 and 50,000 elements as created, and the vault of 10,000 elements
// grown by edits to 100,000 events: the replay into its state, and an unlock from its vault file
// end to end (read, Argon2id, decrypt, parse, replay, publish) set against one bare Argon2id
// derivation of the same run, in this process and as the first unlock of a process of its own; the
// resident memory that an unlocked vault holds.
#include "bench/bench_event_loop.h"
#include "bench/bench_statistics.h"
#include "bench/bench_vault_fixture.h"
#include "core/api/local_persistors/local_persistence.h"
#include "core/cryptography/lockwren_cryptography.h"
#include "core/cryptography/v2_formats.h"
#include "core/features/perso_vault/perso_vault_auth.h"
#include "core/features/perso_vault/perso_vault_orchestrator.h"
#include "core/utils/base64.h"
#include "platform/runtime/memory_allocator.h"
#include "platform/runtime/worker.h"
#include "tests/support/peak_memory.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <exception>
#include <latch>
#include <limits>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace lockwren;
using Clock = std::chrono::steady_clock;

constexpr int kElements = bench::kVaultElements;
constexpr int kEvents = 100'000;
const DateTime kDate = bench::fixtureDate();

using lockwren::bench::runSync;

// The vault of `elements` elements (its password backup key first), then edits of names,
// passwords, notes and moves spread over its accounts until the log holds `total` events.
std::vector<LockWrenEvent> vaultLog(int elements, int total)
{
    std::vector<LockWrenEvent> events;
    events.reserve(static_cast<std::size_t>(total));
    events.push_back(
        PasswordBackupKeyGenerationEvent({.passwordBackupKey = base64Encode(std::string(32, 'k'))}));
    for (auto& event : bench::vaultElementEvents("1_", elements))
        events.push_back(std::move(event));
    const auto id = [](int n) { return bench::fixtureElementId("1_", n); };
    const int folders = bench::fixtureFolderCount(elements);
    const int firstAccount = 2 * folders;
    for (int n = 0; static_cast<int>(events.size()) < total; ++n) {
        const std::string account = id(firstAccount + (n * 37) % (elements - firstAccount));
        switch (n % 4) {
        case 0:
            events.push_back(InternetAccountPasswordEditionEvent(
                {.elId = account, .pwd = "new-" + std::to_string(n) + "-Zz9", .date = kDate}));
            break;
        case 1:
            events.push_back(InternetAccountNameEditionEvent(
                {.elId = account, .name = "Renamed " + std::to_string(n), .date = kDate}));
            break;
        case 2:
            events.push_back(
                InternetAccountMoveEvent({.elId = account, .parentID = id(n % folders), .date = kDate}));
            break;
        default:
            events.push_back(InternetAccountNoteEditionEvent(
                {.elId = account, .note = "n" + std::to_string(n), .date = kDate}));
            break;
        }
    }
    return events;
}

// The log of a benchmark's arguments: range(0) elements, range(1) events.
const std::vector<LockWrenEvent>& log(const benchmark::State& state)
{
    static std::map<std::pair<std::int64_t, std::int64_t>, std::vector<LockWrenEvent>> logs;
    const std::pair key{state.range(0), state.range(1)};
    auto found = logs.find(key);
    if (found == logs.end())
        found = logs.emplace(key, vaultLog(static_cast<int>(key.first), static_cast<int>(key.second))).first;
    return found->second;
}

const std::vector<LockWrenEvent>& log()
{
    static const auto events = vaultLog(kElements, kEvents);
    return events;
}

// Each vault as created (its elements and the password backup key), then the vault of 10,000
// elements after 90,000 edits.
void sizes(benchmark::internal::Benchmark* benchmark)
{
    for (const int elements : {1'000, 10'000, 50'000})
        benchmark->Args({elements, elements + 1});
    benchmark->Args({kElements, kEvents});
    benchmark->Unit(benchmark::kMillisecond);
}

void BM_ReplayPersonalLog(benchmark::State& state)
{
    const std::span<const LockWrenEvent> events(log(state));
    for (auto _ : state) {
        auto replayed = PersoVaultStateUnlocked::initWithEvents(events, {});
        benchmark::DoNotOptimize(replayed);
    }
    state.counters["events"] = static_cast<double>(events.size());
}
BENCHMARK(BM_ReplayPersonalLog)->Apply(sizes);

void BM_ParseContent(benchmark::State& state)
{
    RawPersoVaultContent content;
    const auto& events = log(state);
    for (std::size_t i = 0; i < events.size(); ++i)
        content.eventList.events.emplace(static_cast<std::int64_t>(i), events[i]);
    const std::string text = content.toJsonText();
    for (auto _ : state)
        benchmark::DoNotOptimize(RawPersoVaultContent::fromJsonText(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseContent)->Apply(sizes);

void BM_SerializeContent(benchmark::State& state)
{
    RawPersoVaultContent content;
    for (std::size_t i = 0; i < log().size(); ++i)
        content.eventList.events.emplace(static_cast<std::int64_t>(i), log()[i]);
    for (auto _ : state)
        benchmark::DoNotOptimize(content.toJsonText());
}
BENCHMARK(BM_SerializeContent)->Unit(benchmark::kMillisecond);

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

constexpr char kMasterPassword[] = "a master password";

// The vault of the files in `folder`, locked.
struct VaultOnFiles {
    explicit VaultOnFiles(const QString& folder)
        : persistence{LockWrenFiles(LockWrenFiles::fixedDirectory(folder)), makeInMemorySecretProtector(),
                      nullptr}
    {}

    LocalPersistence persistence;
    PersoVaultDependencies deps{.vaultFiles = persistence.persoVaults,
                                .hasPassword = persistence.hasPassword,
                                .reporter = nullptr,
                                .browser = std::make_shared<BrowserRefreshNotifier>()};
    PersoVaultOrchestrator vault{PersoVaultPublicDescription(1, "Bench"), deps};
};

// A locked vault whose file holds the log of the benchmark's arguments.
struct LockedVault {
    explicit LockedVault(const benchmark::State& state)
    {
        RawPersoVaultContent content;
        const auto& events = log(state);
        for (std::size_t i = 0; i < events.size(); ++i)
            content.eventList.events.emplace(static_cast<std::int64_t>(i), events[i]);
        content.metadata = PersoVaultMetadata(1, "sync", "auth", base64Encode(std::string(32, 's')), 10'000);
        vault.setRawContent(std::move(content));
        vault.setMasterPassword(kMasterPassword);
        runSync(vault.persist());
        runSync(vault.lock());
    }

    QTemporaryDir dir;
    VaultOnFiles files{dir.path()};
    PersoVaultOrchestrator& vault = files.vault;
};

// One phase of an unlock over several runs: its time in milliseconds and its page faults (pages
// touched for the first time: their cost on a virtual machine does not move with its load, unlike
// the milliseconds).
struct Phase {
    double ms = 0;
    // The shortest run: what the phase costs when the machine's other work leaves it alone.
    double bestMs = std::numeric_limits<double>::infinity();
    std::int64_t faults = 0;

    void add(double runMs, std::int64_t runFaults)
    {
        ms += runMs;
        bestMs = std::min(bestMs, runMs);
        faults += runFaults;
    }
    template <typename Work> void measure(Work&& work)
    {
        const auto faultsBefore = lockwren::testing::processPageFaults();
        const auto start = Clock::now();
        work();
        add(millisecondsSince(start), lockwren::testing::processPageFaults() - faultsBefore);
    }
};

// The phases of one unlock, as the benchmarks count them.
struct UnlockPhases {
    Phase open, parse, publish;

    void unlock(PersoVaultOrchestrator& vault)
    {
        std::string json;
        const std::uint64_t unlockGeneration = vault.lockGeneration();
        open.measure([&] { json = runSync(vault.openVaultFile(kMasterPassword, unlockGeneration)); });
        parse.measure([&] { runSync(vault.loadContent(std::move(json), unlockGeneration)); });
        publish.measure([&] { vault.rebuildFullState(); });
    }
    double totalMs() const { return open.ms + parse.ms + publish.ms; }
};

// Where an unlock's memory comes from. The application gives the free pages back once an unlock is
// published (malloc_trim): an unlock that starts from memory given back so writes to pages new to
// the process. Reusing the pages that the previous unlock freed shows the unlock's own work without
// that cost. The first unlock after the application's start, on heaps never written to, is
// BM_FirstUnlockAfterStart. Given back is the unlock behind biometry, which asks for no password;
// the password dialog prepares the opening while it is shown (prepareOpening: the file read, the
// heaps written to), and its unlock starts once that is done, from memory given back.
enum class StartMemory { givenBack, reused, preparedWhileAsked };

// What the program's first write to a page costs here, in microseconds, the page new to the process
// or, if `populated`, already written by the kernel (MADV_POPULATE_WRITE): on a virtual machine it
// can cost more than the work done on it, and it is most of a derivation's 64 MiB. With several
// `threads`, each writing pages of its own at the same time, it is the time they all took over all
// their pages: what a page costs a reading spread over that many threads.
double firstWriteMicroseconds(bool populated, std::size_t threads = 1)
{
    constexpr std::size_t kPages = 4096;
    const auto pageSize = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t bytes = kPages * pageSize;
    std::vector<char*> blocks;
    const auto unmapAll = [&blocks, bytes] {
        for (char* block : blocks)
            munmap(block, bytes);
    };
    for (std::size_t t = 0; t < threads; ++t) {
        void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED) {
            unmapAll();
            return 0;
        }
        blocks.push_back(static_cast<char*>(block));
        if (populated && madvise(block, bytes, MADV_POPULATE_WRITE) != 0) {
            unmapAll();
            return 0;
        }
    }
    std::latch start(static_cast<std::ptrdiff_t>(threads) + 1);
    const auto writePages = [&start, pageSize](char* block) {
        start.arrive_and_wait();
        auto* pages = static_cast<volatile char*>(block);
        for (std::size_t page = 0; page < kPages; ++page)
            pages[page * pageSize] = 1;
    };
    Clock::time_point begin;
    {
        std::vector<std::jthread> writers;
        for (char* block : blocks)
            writers.emplace_back(writePages, block);
        start.arrive_and_wait();
        begin = Clock::now();
    }
    const double microseconds = std::chrono::duration<double, std::micro>(Clock::now() - begin).count();
    unmapAll();
    return microseconds / static_cast<double>(kPages * threads);
}

// One bare Argon2id derivation at the limits of the vault's password: the yardstick.
void bareDerivation()
{
    static const std::vector<std::uint8_t> salt(16, 7);
    benchmark::DoNotOptimize(v2format::derivePasswordKey(kMasterPassword, salt, v2format::interactiveLimits(),
                                                         v2format::PasswordHashAlgorithm::argon2id13));
}

// The counters of the unlock benchmarks: each phase's mean, faults and the ratios to the derivation.
void reportUnlock(benchmark::State& state, const UnlockPhases& phases, const Phase& argon,
                  std::vector<double> pairRatios)
{
    const auto& [open, parse, publish] = phases;
    const double n = static_cast<double>(state.iterations());
    state.counters["read_argon2id_decrypt_ms"] = open.ms / n;
    state.counters["parse_ms"] = parse.ms / n;
    state.counters["replay_publish_ms"] = publish.ms / n;
    state.counters["bare_argon2id_ms"] = argon.ms / n;
    // What the opening adds to its derivation: the read, the box's decoding and its deciphering.
    state.counters["open_above_argon2id_ms"] = (open.ms - argon.ms) / n;
    state.counters["open_faults"] = static_cast<double>(open.faults) / n;
    state.counters["parse_faults"] = static_cast<double>(parse.faults) / n;
    state.counters["publish_faults"] = static_cast<double>(publish.faults) / n;
    state.counters["argon2id_faults"] = static_cast<double>(argon.faults) / n;
    state.counters["ratio"] = (open.ms + parse.ms + publish.ms) / argon.ms;
    // The same of the shortest runs, which the load of a shared machine moves less.
    state.counters["best_parse_ms"] = parse.bestMs;
    state.counters["best_ratio"] = (open.bestMs + parse.bestMs + publish.bestMs) / argon.bestMs;
    state.counters["median_pair_ratio"] = lockwren::bench::p50(std::move(pairRatios));
    state.counters["fresh_page_us"] = firstWriteMicroseconds(false);
    // Where the guest's page tables are shadowed by the host, the kernel's populating leaves the
    // host's part of the fault to the program's first write (see HACKING).
    state.counters["populated_page_us"] = firstWriteMicroseconds(true);
    // The host serves a process's faults largely one at a time: the reading's threads share them out
    // without dividing their cost by their number.
    state.counters["populated_page_us_all_readers"] = firstWriteMicroseconds(true, readingThreads());
}

// One unlock: open the file (read, Argon2id, decrypt), read the content, replay and publish; then
// one bare Argon2id derivation at the same limits.
void BM_UnlockEndToEnd(benchmark::State& state, StartMemory memory)
{
    LockedVault locked(state);
    auto& vault = locked.vault;
    const auto giveBackIfAsked = [memory] {
        if (memory != StartMemory::reused) malloc_trim(0);
    };
    giveBackIfAsked();
    UnlockPhases phases;
    Phase argon;
    // Each unlock over the derivation measured right after it: a pair sees the same load, so the
    // median of the pairs' ratios moves less with a shared machine than the ratio of the means.
    std::vector<double> pairRatios;
    // What the preparation takes while the password is typed, and the memory it holds while the
    // dialog is shown.
    double preparedMs = 0;
    double preparedBytes = 0;
    std::shared_ptr<PreparedOpening> prepared;
    const auto prepareIfAsked = [&] {
        if (memory != StartMemory::preparedWhileAsked) return;
        const auto begin = Clock::now();
        const auto residentBefore = lockwren::testing::residentBytes();
        prepared = runSync(vault.prepareOpening());
        if (prepared) prepared->heaps->waitUntilWritten();
        preparedMs += std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
        preparedBytes += static_cast<double>(lockwren::testing::residentBytes() - residentBefore);
    };
    prepareIfAsked();
    for (auto _ : state) {
        const double unlockMsBefore = phases.totalMs();
        const double argonMsBefore = argon.ms;
        phases.unlock(vault);

        state.PauseTiming();
        // As the application does once an unlock is published.
        prepared.reset();
        if (memory != StartMemory::reused) runSync(vault.giveBackFreePages());
        runSync(vault.lock());
        argon.measure(bareDerivation);
        giveBackIfAsked();
        prepareIfAsked();
        state.ResumeTiming();
        pairRatios.push_back((phases.totalMs() - unlockMsBefore) / (argon.ms - argonMsBefore));
    }
    reportUnlock(state, phases, argon, std::move(pairRatios));
    if (memory == StartMemory::preparedWhileAsked) {
        const auto preparations = static_cast<double>(state.iterations() + 1);
        state.counters["prepared_ms"] = preparedMs / preparations;
        state.counters["prepared_mib"] = preparedBytes / preparations / (1024.0 * 1024.0);
    }
}
BENCHMARK_CAPTURE(BM_UnlockEndToEnd, as_the_application, StartMemory::givenBack)
    ->Apply(sizes)
    ->Iterations(10);
BENCHMARK_CAPTURE(BM_UnlockEndToEnd, reusing_freed_pages, StartMemory::reused)->Apply(sizes)->Iterations(10);
BENCHMARK_CAPTURE(BM_UnlockEndToEnd, prepared_while_asked, StartMemory::preparedWhileAsked)
    ->Apply(sizes)
    ->Iterations(10);

// The option that makes this program one unlock of the vault in the given folder, as a process
// started to unlock it finds its memory: it prints the phases (milliseconds, then faults) and ends.
// With kPreparedOption after the folder, the opening is prepared first, as while the password
// dialog is shown.
constexpr char kFirstUnlockOption[] = "--first-unlock-in";
constexpr char kPreparedOption[] = "--prepared";

int firstUnlockInThisProcess(const char* folder, bool prepared)
{
    VaultOnFiles files(QString::fromLocal8Bit(folder));
    UnlockPhases phases;
    const auto residentBefore = lockwren::testing::residentBytes();
    std::shared_ptr<PreparedOpening> preparation;
    if (prepared) preparation = runSync(files.vault.prepareOpening());
    if (preparation) preparation->heaps->waitUntilWritten();
    phases.unlock(files.vault);
    // What the unlocked vault keeps once the free pages are given back, as the application does
    // after publishing.
    runSync(files.vault.giveBackFreePages());
    const auto growth = lockwren::testing::residentBytes() - residentBefore;
    std::printf("%f %f %f %lld %lld %lld %lld\n", phases.open.ms, phases.parse.ms, phases.publish.ms,
                static_cast<long long>(phases.open.faults), static_cast<long long>(phases.parse.faults),
                static_cast<long long>(phases.publish.faults), static_cast<long long>(growth));
    return 0;
}

// The first unlock of a process started for it, as the application's first unlock after its start
// (its heaps new, none given back yet): each run starts this program again with
// kFirstUnlockOption, then derives once itself for the pair's ratio. The process's start is not
// counted. `resident_bytes_per_element` is that process's resident growth from before the unlock to
// the published vault once the free pages are given back: unlike BM_UnlockResidentGrowth's, it
// does not depend on what earlier unlocks of the process left in its heaps.
void BM_FirstUnlockAfterStart(benchmark::State& state, bool preparedWhileAsked)
{
    LockedVault locked(state);
    UnlockPhases phases;
    Phase argon;
    std::vector<double> pairRatios;
    double growth = 0;
    QStringList arguments{QString::fromLatin1(kFirstUnlockOption), locked.dir.path()};
    if (preparedWhileAsked) arguments.append(QString::fromLatin1(kPreparedOption));
    for (auto _ : state) {
        QProcess unlock;
        unlock.start(QCoreApplication::applicationFilePath(), arguments);
        // Never a deadline: a loaded machine slows a benchmark and never fails it.
        if (!unlock.waitForFinished(-1) || unlock.exitStatus() != QProcess::NormalExit ||
            unlock.exitCode() != 0) {
            state.SkipWithError("the unlocking process failed");
            return;
        }
        std::istringstream printed(unlock.readAllStandardOutput().toStdString());
        double openMs = 0, parseMs = 0, publishMs = 0;
        std::int64_t openFaults = 0, parseFaults = 0, publishFaults = 0, growthBytes = 0;
        if (!(printed >> openMs >> parseMs >> publishMs >> openFaults >> parseFaults >> publishFaults >>
              growthBytes)) {
            state.SkipWithError("the unlocking process printed no phases");
            return;
        }
        const double unlockMsBefore = phases.totalMs();
        const double argonMsBefore = argon.ms;
        phases.open.add(openMs, openFaults);
        phases.parse.add(parseMs, parseFaults);
        phases.publish.add(publishMs, publishFaults);
        growth += static_cast<double>(growthBytes);
        argon.measure(bareDerivation);
        pairRatios.push_back((phases.totalMs() - unlockMsBefore) / (argon.ms - argonMsBefore));
    }
    reportUnlock(state, phases, argon, std::move(pairRatios));
    state.counters["resident_bytes_per_element"] =
        growth / static_cast<double>(state.iterations()) / static_cast<double>(state.range(0));
}
// Behind biometry the password comes without a dialog, and nothing is prepared.
BENCHMARK_CAPTURE(BM_FirstUnlockAfterStart, behind_biometry, false)
    ->Apply(sizes)
    ->Iterations(6)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_FirstUnlockAfterStart, prepared_while_asked, true)
    ->Apply(sizes)
    ->Iterations(6)
    ->UseRealTime();

// The resident memory that an unlocked vault holds: the growth from the locked vault (once the
// allocator has given back what it had free, the free ends of the threads' heaps too, where the
// previous unlock's values were) to the vault as the unlock with its password leaves it.
void BM_UnlockResidentGrowth(benchmark::State& state)
{
    LockedVault locked(state);
    auto& vault = locked.vault;
    double growth = 0;
    std::int64_t faults = 0;
    for (auto _ : state) {
        malloc_trim(0);
        giveBackHeapEnds(2 * readingThreads(), std::size_t{64} << 20);
        const auto before = lockwren::testing::residentBytes();
        const auto faultsBefore = lockwren::testing::processPageFaults();
        runSync(authWithPassword(vault, "a master password"));
        faults += lockwren::testing::processPageFaults() - faultsBefore;
        growth += static_cast<double>(lockwren::testing::residentBytes() - before);
        state.PauseTiming();
        runSync(vault.lock());
        state.ResumeTiming();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["growth_MiB"] = growth / n / (1024.0 * 1024.0);
    state.counters["bytes_per_element"] = growth / n / static_cast<double>(state.range(0));
    // An unlock as the application runs it starts from trimmed memory: every page it touches is new.
    state.counters["unlock_faults"] = static_cast<double>(faults) / n;
}
BENCHMARK(BM_UnlockResidentGrowth)->Apply(sizes)->Iterations(3);

// Where the opening of the file goes: the read on a worker; the steps of the unlock each alone on
// this thread (the box's decoding, which runs beside the derivation, and the deciphering, which
// waits for it); the decryption in one go (Argon2id, then the box) on a worker and on this thread.
void BM_OpenPhases(benchmark::State& state)
{
    QTemporaryDir dir;
    PersoVaultPersistor files(LockWrenFiles(LockWrenFiles::fixedDirectory(dir.path())));
    RawPersoVaultContent content;
    const auto& events = log(state);
    for (std::size_t i = 0; i < events.size(); ++i)
        content.eventList.events.emplace(static_cast<std::int64_t>(i), events[i]);
    const std::string line1 =
        runSync(LockWrenCryptographyV2::encryptWithPassword(content.toJsonText(), "pw", false));
    runSync(files.write(1, line1 + "\nline2"));
    double read = 0, decode = 0, decipher = 0, decrypt = 0, direct = 0, argonWorker = 0, argonHere = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        const auto text = runSync(files.read(1));
        read += millisecondsSince(start);
        const auto lines = PersoDataFileContent::parse(*text);
        start = Clock::now();
        auto decoded = v2format::decodePasswordTextInPlace(lines.encryptedVaultContent);
        decode += millisecondsSince(start);
        auto key = v2format::derivePasswordTextKey(*decoded.header, "pw");
        start = Clock::now();
        benchmark::DoNotOptimize(v2format::openDecodedPasswordText(std::move(decoded), std::move(key)));
        decipher += millisecondsSince(start);
        start = Clock::now();
        benchmark::DoNotOptimize(
            runSync(LockWrenCryptographyV2::decryptWithPassword(lines.encryptedVaultContent, "pw")));
        decrypt += millisecondsSince(start);
        start = Clock::now();
        benchmark::DoNotOptimize(v2format::openPasswordText(lines.encryptedVaultContent, "pw"));
        direct += millisecondsSince(start);
        start = Clock::now();
        const std::vector<std::uint8_t> salt(16, 7);
        auto argon = [&salt]() {
            return v2format::derivePasswordKey("pw", salt, v2format::interactiveLimits(),
                                               v2format::PasswordHashAlgorithm::argon2id13)
                .size();
        };
        benchmark::DoNotOptimize(runSync(runOnWorker(argon)));
        argonWorker += millisecondsSince(start);
        start = Clock::now();
        benchmark::DoNotOptimize(argon());
        argonHere += millisecondsSince(start);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["argon_worker_ms"] = argonWorker / n;
    state.counters["argon_here_ms"] = argonHere / n;
    state.counters["read_ms"] = read / n;
    state.counters["decode_ms"] = decode / n;
    state.counters["decipher_ms"] = decipher / n;
    state.counters["decrypt_on_worker_ms"] = decrypt / n;
    state.counters["decrypt_here_ms"] = direct / n;
}
BENCHMARK(BM_OpenPhases)
    ->Args({1'000, 1'001})
    ->Args({10'000, 10'001})
    ->Args({50'000, 50'001})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

} // namespace

int main(int argc, char** argv)
{
    // As the application starts.
    lockwren::tuneMemoryAllocator();
    QCoreApplication app(argc, argv);
    runSync(LockWrenCryptographyV2::init());
    if ((argc == 3 || argc == 4) && std::string_view(argv[1]) == kFirstUnlockOption)
        return firstUnlockInThisProcess(argv[2], argc == 4 && std::string_view(argv[3]) == kPreparedOption);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
