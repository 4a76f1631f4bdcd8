// The browser-extension channel: the vault list for extensions over a vault of 5,000 internet
// accounts in 200 folders (tree, strengths, JSON and first-generation encryption of the answer),
// warm (strengths known) and cold (every strength estimated); and the round trip of a small request
// over the loopback web socket, p50 of many.
#include "bench/bench_event_loop.h"
#include "core/api/local_persistors/local_persistence.h"
#include "core/cryptography/lockwren_cryptography.h"
#include "core/cryptography/v1/format_v1.h"
#include "core/features/browser_extension_channel/browser_extension_channel.h"
#include "core/features/browser_extension_channel/browser_extension_requests.h"
#include "core/utils/base64.h"
#include "core/utils/json_parse.h"
#include "plugin/core_platform_interface/lockwren_core_platform.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <sodium.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QWebSocket>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace lockwren;
using Clock = std::chrono::steady_clock;

using lockwren::bench::runSync;

class InProcessCryptoPlatform : public LockwrenCorePlatform {
public:
    QCoro::Task<std::string> encryptToStringWithKey(std::string message, PlatformBytes key) override
    {
        co_return v1::encryptToStringWithKey(message, base64Encode(key));
    }
    QCoro::Task<DecryptionResult> decryptStringWithKey(std::string encryptedMessage,
                                                       PlatformBytes key) override
    {
        co_return v1::decryptStringWithKey(encryptedMessage, base64Encode(key));
    }
};

std::string newKey()
{
    std::string bytes(64, '\0');
    randombytes_buf(bytes.data(), bytes.size());
    return base64Encode(bytes);
}

// One unlocked personal vault: 200 folders (half at the root, half one level down) and 5,000
// accounts spread over them and the root.
class BigVault : public BrowserExtensionVaults {
public:
    BigVault()
    {
        for (int i = 0; i < 200; ++i) {
            const std::string parent = i < 100 ? "0_0" : "1_" + std::to_string(i - 100);
            folders.emplace_back("1_" + std::to_string(i), "Folder " + std::to_string(i), parent, false,
                                 false);
        }
        for (int i = 0; i < 5000; ++i) {
            const std::string parent = i % 21 == 0 ? "0_0" : "1_" + std::to_string(i % 200);
            accounts.emplace_back("1_" + std::to_string(1000 + i), "Site " + std::to_string(i), parent, false,
                                  std::vector<std::string>{"https://site" + std::to_string(i) + ".example"},
                                  "user" + std::to_string(i) + "@mail.example",
                                  "Pw-" + std::to_string(i * 7919) + "-horse-battery", std::nullopt,
                                  std::nullopt);
        }
    }
    std::vector<VaultPublicDescription> vaultList() const override
    {
        return {PersoVaultPublicDescription(0, "Home"), PersoVaultPublicDescription(1, "Work")};
    }
    std::optional<UnlockedVaultView> findUnlockedVault(std::int64_t index) const override
    {
        if (index != 0) return std::nullopt;
        return UnlockedVaultView{0, false, nullptr, &folders, &accounts};
    }
    std::optional<UnlockedVaultView> vaultToList() const override { return findUnlockedVault(0); }
    QCoro::Task<void> createInternetAccount(UnlockedVaultView, NewInternetAccount) override { co_return; }
    QCoro::Task<void> editInternetAccountLogin(UnlockedVaultView, std::string, std::string) override
    {
        co_return;
    }
    QCoro::Task<void> editInternetAccountPassword(UnlockedVaultView, std::string, std::string) override
    {
        co_return;
    }

    std::vector<FolderState> folders;
    std::vector<InternetAccountState> accounts;
};

// The answer to "getVaultListContent" as it leaves: computed, written and encrypted.
std::size_t listAndEncrypt(BigVault& vault, BrowserExtensionEventStream& events,
                           const std::shared_ptr<StrengthCache>& strengths, const std::string& key)
{
    BrowserExtensionRequestContext context{vault, events, {}, strengths};
    const Json request = {{"request", "getVaultListContent"}};
    const std::function<void()> refresh = [] {};
    const std::string answer = runSync(handleBrowserExtensionMessagesAsText(request, refresh, context));
    return v1::encryptToStringWithKey(answer, key).size();
}

void BM_VaultListWarm(benchmark::State& state)
{
    BigVault vault;
    BrowserExtensionEventStream events;
    const auto strengths = std::make_shared<StrengthCache>();
    const std::string key = newKey();
    listAndEncrypt(vault, events, strengths, key);
    for (auto _ : state)
        benchmark::DoNotOptimize(listAndEncrypt(vault, events, strengths, key));
}
BENCHMARK(BM_VaultListWarm)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_VaultListCold(benchmark::State& state)
{
    BigVault vault;
    BrowserExtensionEventStream events;
    const std::string key = newKey();
    for (auto _ : state)
        benchmark::DoNotOptimize(listAndEncrypt(vault, events, std::make_shared<StrengthCache>(), key));
}
BENCHMARK(BM_VaultListCold)->Unit(benchmark::kMillisecond)->Iterations(3);

// A request of an authorised browser and its answer, over the loopback socket; p50 and p90 of
// 2,000 round trips per iteration.
void BM_SmallRequestRoundTrip(benchmark::State& state)
{
    QTemporaryDir dir;
    auto persistence = std::make_shared<LocalPersistence>(
        LockWrenFiles(LockWrenFiles::fixedDirectory(dir.path())), makeInMemorySecretProtector(), nullptr);
    const std::string key = newKey();
    runSync(persistence->socketClients.addClient({"bench", key, "Bench", DateTime::nowLocal(), 0}));
    BigVault vault;
    BrowserExtensionEventStream events;
    auto strengths = std::make_shared<StrengthCache>();
    BrowserExtensionChannel channel(
        std::shared_ptr<AuthorizationSocketClientsPersistor>(persistence, &persistence->socketClients),
        [&](Json request) -> QCoro::Task<std::string> {
            BrowserExtensionRequestContext context{vault, events, {}, strengths};
            auto handle = handleBrowserExtensionMessagesAsText(
                std::move(request), [] {}, context);
            std::string answer = co_await std::move(handle);
            co_return answer;
        },
        BrowserExtensionChannelOptions{.console = [](const std::string&) {}});
    runSync(channel.startServerSocker());
    if (!channel.value().usedPort) {
        state.SkipWithError("no free port");
        return;
    }
    QWebSocket socket;
    int received = 0;
    QObject::connect(&socket, &QWebSocket::textMessageReceived, [&](const QString&) { ++received; });
    socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(*channel.value().usedPort)));
    while (received == 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    Json frame = {
        {"authorizationId", "bench"},
        {"encryptedRequest", v1::encryptToStringWithKey(R"({"request":"generateStrongPassword"})", key)},
        {"requestId", 1}};
    const QString text = QString::fromStdString(frame.dump());
    std::vector<double> micros;
    for (auto _ : state) {
        for (int i = 0; i < 2000; ++i) {
            const int before = received;
            const auto start = Clock::now();
            socket.sendTextMessage(text);
            while (received == before)
                QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
            micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        }
    }
    std::sort(micros.begin(), micros.end());
    state.counters["p50_us"] = micros[micros.size() / 2];
    state.counters["p90_us"] = micros[micros.size() * 9 / 10];
}
BENCHMARK(BM_SmallRequestRoundTrip)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    runSync(LockWrenCryptographyV2::init());
    LockwrenCorePlatform::setInstance(std::make_shared<InProcessCryptoPlatform>());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
