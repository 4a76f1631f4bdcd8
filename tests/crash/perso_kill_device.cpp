// One device of the process-kill run: the real personal vault engine with a files directory of its
// own, against the fake personal server's process. Three modes:
//   --setup  writes the device's vault (the first device registers the vault at the server and
//            writes the shared identity; the second reads it), then ends;
//   (none)   opens the vault, prints "open", then creates and edits secure codes and synchronises
//            until it is killed; after each synchronisation that left the queue empty, the edits it
//            carried are appended to the journal (one line each, written and synced before going on);
//   --final  opens the vault, synchronises, and writes a report of its log, queue and codes next to
//            the server's log (decrypted with the vault's key), then ends.

#include "core/api/local_persistors/atomic_file.h"
#include "core/api/local_persistors/local_persistence.h"
#include "core/api/lockwren_api/lockwren_api.h"
#include "core/cryptography/lockwren_cryptography.h"
#include "core/cryptography/v2_formats.h"
#include "core/features/perso_vault/perso_event_methods.h"
#include "core/features/perso_vault/perso_vault_auth.h"
#include "core/features/perso_vault/perso_vault_creation.h"
#include "core/features/perso_vault/perso_vault_sync.h"
#include "core/model/element_id.h"
#include "core/utils/base64.h"
#include "core/utils/json_parse.h"
#include "platform/runtime/fire_and_forget.h"
#include "tests/crash/perso_kill_checks.h"
#include "tests/support/test_device.h"
#include "tests/support/test_https_certificate.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTimer>

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <iostream>
#include <random>

using namespace lockwren;
using namespace lockwren::testing;

namespace {

const std::string kKillVaultPassword = "Kill-Run-Pwd-7";

enum class DeviceMode { setup, work, final };

struct DeviceOptions {
    std::string server;
    QString directory;
    QString journal;
    QString identity;
    QString report;
    int device = 1;
    std::uint64_t seed = 0;
    int run = 0;
    DeviceMode mode = DeviceMode::work;
};

std::string randomKey()
{
    std::vector<std::uint8_t> bytes(32);
    randombytes_buf(bytes.data(), bytes.size());
    return base64Encode(bytes);
}

void appendToJournal(const QString& path, const AcknowledgedEdit& edit)
{
    const std::string line = journalLine(edit);
    const int fd = ::open(path.toLocal8Bit().constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot open the journal");
    // One write per line: a kill leaves a line whole or absent.
    const bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    if (!written || !synced) throw std::runtime_error("cannot write the journal");
}

std::vector<std::string> ownCodeIds(const PersoVaultOrchestrator& vault, int device)
{
    std::vector<std::string> ids;
    if (const auto* state = vault.value().unlockedState())
        for (const auto& code : state->secureCodes())
            if (killEditSeq(device, code.name())) ids.push_back(code.id());
    return ids;
}

QCoro::Task<void> setUpVault(DeviceOptions options, LockWrenApi* api, PersoVaultOrchestrator* vault)
{
    std::string syncId, authCode, syncKey, backupKey;
    if (options.device == 1) {
        authCode = randomKey();
        syncKey = randomKey();
        backupKey = randomKey();
        auto registration = api->getVaultSyncID(authCode);
        syncId = co_await std::move(registration);
        const std::string shared = syncId + '\n' + authCode + '\n' + syncKey + '\n' + backupKey + '\n';
        saveFileAtomically(options.identity, QByteArray::fromStdString(shared));
    } else {
        QFile file(options.identity);
        if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("no vault identity");
        const QList<QByteArray> lines = file.readAll().split('\n');
        if (lines.size() < 4) throw std::runtime_error("short vault identity");
        syncId = lines[0].toStdString();
        authCode = lines[1].toStdString();
        syncKey = lines[2].toStdString();
        backupKey = lines[3].toStdString();
    }
    vault->setRawContent(newVaultContent(syncId, authCode, syncKey, backupKey, std::nullopt, options.device));
    vault->setMasterPassword(kKillVaultPassword);
    vault->rebuildFullState();
    co_await vault->persist();
}

// Edits and synchronises until the process is killed.
QCoro::Task<void> editUntilKilled(DeviceOptions options, PersoVaultOrchestrator* vault, PersoVaultSync* sync)
{
    PersoEventMethods ops(*sync, [](std::string, std::string, std::string) -> QCoro::Task<DeletionStatus> {
        co_return DeletionStatus::done;
    });
    std::mt19937_64 random(options.seed ^ (static_cast<std::uint64_t>(options.device) << 56) ^
                           static_cast<std::uint64_t>(options.run) * 0x9E3779B97F4A7C15ULL);
    std::vector<AcknowledgedEdit> pending;
    for (std::int64_t n = 0;; ++n) {
        const std::int64_t seq = static_cast<std::int64_t>(options.run) * 1'000'000 + n;
        const std::string name = killEditName(options.device, seq);
        const std::string code = std::to_string(random() % 1'000'000);
        const auto own = ownCodeIds(*vault, options.device);
        std::string id;
        if (own.empty() || random() % 3 != 0) {
            // A creation synchronises on its own; its failure only shows in the sync state.
            auto create = ops.createSecureCode(name, code, std::nullopt, std::string(kRootFolderID));
            co_await std::move(create);
            id = std::to_string(options.device) + "_" +
                 std::to_string(vault->rawContent()->metadata.lastElementIndex());
        } else {
            id = own[random() % own.size()];
            auto rename = ops.editSecureCodeName(id, name);
            co_await std::move(rename);
            auto recode = ops.editSecureCodeCode(id, code);
            co_await std::move(recode);
        }
        pending.push_back({.id = id, .seq = seq, .hash = killEditHash(name, code)});
        try {
            co_await sync->launchDeviceSynchro();
        } catch (...) {
            continue;
        }
        if (!vault->rawContent()->eventQueue.empty()) continue;
        for (const auto& edit : pending)
            appendToJournal(options.journal, edit);
        pending.clear();
    }
}

// The report of --final: the device's log against the server's, its queue and its codes.
QCoro::Task<void> writeReport(DeviceOptions options, LockWrenApi* api, PersoVaultOrchestrator* vault)
{
    const auto& metadata = vault->rawContent()->metadata;
    auto fetch = api->getAllPersoVaultEvents(*metadata.syncID(), metadata.syncAuthCode());
    const auto serverEvents = co_await std::move(fetch);
    const auto& content = *vault->rawContent();
    const auto key = base64Decode(content.metadata.syncKey()).value_or(std::vector<std::uint8_t>{});

    Json serverIndexes = Json::array();
    Json differing = Json::array();
    Json creations = Json::array();
    std::set<std::int64_t> onServer;
    for (const auto& remote : serverEvents) {
        serverIndexes.push_back(remote.eventIndex);
        onServer.insert(remote.eventIndex);
        std::optional<LockWrenEvent> event;
        const auto decrypted = LockWrenCryptographyV2::decryptWithSecretKey(remote.encryptedData, key);
        if (decrypted.authenticationSuccess() && decrypted.value())
            event = LockWrenEvent::fromJsonSafe(parseJson(*decrypted.value()));
        const auto held = content.eventList.events.find(remote.eventIndex);
        if (!event || held == content.eventList.events.end() || !(held->second == *event))
            differing.push_back(remote.eventIndex);
        // Each creation as [index, id, name]: the names tell an id handed out twice from one
        // event uploaded twice.
        if (const auto* code = event ? event->as<SecureCodeCreationEvent>() : nullptr)
            creations.push_back(Json::array({remote.eventIndex, code->elId(), code->name()}));
        else if (const auto* creation = event ? event->as<CreationEvent>() : nullptr)
            creations.push_back(Json::array({remote.eventIndex, creation->elId(), event->kindName()}));
    }
    for (const auto& [index, event] : content.eventList.events)
        if (!onServer.contains(index)) differing.push_back(index);

    Json codes = Json::object();
    for (const auto& code : vault->value().unlockedState()->secureCodes())
        codes[code.id()] = Json::array({code.name(), code.code()});
    Json report = {{"device", options.device},
                   {"queue", content.eventQueue.size()},
                   {"logSize", content.eventList.events.size()},
                   {"serverIndexes", serverIndexes},
                   {"differing", differing},
                   {"creations", creations},
                   {"codes", codes}};
    saveFileAtomically(options.report, QByteArray::fromStdString(report.dump()));
}

QCoro::Task<int> runDevice(DeviceOptions options)
{
    co_await LockWrenCryptographyV2::init();
    LocalPersistence persistence(LockWrenFiles(LockWrenFiles::fixedDirectory(options.directory)),
                                 makeInMemorySecretProtector(), nullptr);
    LockWrenApi api("6.0.0", options.server);
    PersoVaultOrchestrator vault(PersoVaultPublicDescription(0, "Home"),
                                 {.vaultFiles = persistence.persoVaults,
                                  .hasPassword = persistence.hasPassword,
                                  .reporter = std::make_shared<RecordingReporter>(),
                                  .browser = std::make_shared<CountingBrowserNotifier>(),
                                  .biometry = &persistence.biometry});
    if (options.mode == DeviceMode::setup) {
        if (!QDir().mkpath(options.directory) ||
            !QFile::setPermissions(options.directory, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
            throw std::runtime_error("cannot make the files directory");
        co_await setUpVault(options, &api, &vault);
        co_return 0;
    }
    co_await authWithPassword(vault, kKillVaultPassword);
    std::cout << "open" << std::endl;
    PersoVaultSync sync(vault, api);
    if (options.mode == DeviceMode::work) {
        co_await editUntilKilled(options, &vault, &sync);
        co_return 0;
    }
    // A failed synchronisation (a request cut by the server's load) is tried again a few times.
    for (int attempt = 0;; ++attempt) {
        try {
            co_await sync.launchDeviceSynchro();
            break;
        } catch (...) {
            if (attempt == 4) throw;
        }
    }
    vault.rebuildFullState();
    co_await writeReport(options, &api, &vault);
    co_await vault.lock();
    co_return 0;
}

DeviceOptions readOptions(const QCoreApplication& app)
{
    QCommandLineParser parser;
    const QCommandLineOption server("server", "server origin", "origin");
    const QCommandLineOption dir("dir", "files directory", "path");
    const QCommandLineOption device("device", "device index (1 or 2)", "index");
    const QCommandLineOption journal("journal", "journal of acknowledged edits", "path");
    const QCommandLineOption identity("identity", "the vault's shared identity", "path");
    const QCommandLineOption seed("seed", "seed of the edits", "number");
    const QCommandLineOption run("run", "how many times the device started before", "number");
    const QCommandLineOption setup("setup", "write the device's vault and end");
    const QCommandLineOption final("final", "synchronise and write the report", "path");
    parser.addOptions({server, dir, device, journal, identity, seed, run, setup, final});
    parser.process(app);
    DeviceOptions options{.server = parser.value(server).toStdString(),
                          .directory = parser.value(dir),
                          .journal = parser.value(journal),
                          .identity = parser.value(identity),
                          .report = parser.value(final),
                          .device = parser.value(device).toInt(),
                          .seed = parser.value(seed).toULongLong(),
                          .run = parser.value(run).toInt()};
    if (parser.isSet(setup)) options.mode = DeviceMode::setup;
    if (parser.isSet(final)) options.mode = DeviceMode::final;
    return options;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The run is about kills, not the key derivation: the devices write their vault at the least
    // limits, like the test programs (each text names its limits, so reading is unchanged).
    v2format::writeAtLeastLimitsForTests(true);
    const DeviceOptions options = readOptions(app);
    // The server's certificate, trusted for the whole run: its path comes with the environment.
    QFile pem(qEnvironmentVariable("LOCKWREN_KILL_SERVER_CERT"));
    if (!pem.open(QIODevice::ReadOnly)) {
        std::cerr << "no server certificate\n";
        return 2;
    }
    const ScopedTrustedCertificate trust(QSslCertificate(pem.readAll(), QSsl::Pem));
    int exitCode = 1;
    auto body = [&exitCode, options]() -> QCoro::Task<void> {
        try {
            exitCode = co_await runDevice(options);
        } catch (...) {
            std::cerr << "device " << options.device << ": " << describeFailure(std::current_exception())
                      << '\n';
        }
        QCoreApplication::exit(exitCode);
    };
    QTimer::singleShot(0, [&body] { fireAndForget(body); });
    return app.exec();
}
