#pragma once

#include "core/api/local_persistors/local_persistence.h"
#include "core/api/lockwren_api/lockwren_api.h"
#include "core/cryptography/lockwren_cryptography.h"
#include "core/errors/initialize_error_reporter.h"
#include "core/features/vault_list/vault_list_orchestrator.h"
#include "tests/support/event_loop.h"
#include "tests/support/test_device.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace lockwren::testing {

// The start-up's error reporter over fixed sources: no proxy, no environment, nothing printed.
inline ErrorReporterSources quietErrorReporterSources()
{
    ErrorReporterSources sources;
    // Captures nothing, so the returned task does not depend on how long this lambda lives.
    sources.proxySettings = []() -> QCoro::Task<std::optional<ProxySettings>> { co_return std::nullopt; };
    sources.environment = [](const char*) -> std::optional<std::string> { return std::nullopt; };
    sources.deviceId = []() -> QCoro::Task<std::string> { co_return "device"; };
    sources.reporterSettings.dsn = "";
    sources.reporterSettings.print = [](const std::string&) {};
    return sources;
}

// A professional vault whose lock state the test sets; counts its synchronisations. With
// `lockFails`, its lock leaves it locked and raises ScriptedLockFailure.
struct ScriptedLockFailure : std::runtime_error {
    // A type of its own lets a test tell this failure from one raised by real storage.
    ScriptedLockFailure() : std::runtime_error("scripted lock failure") {}
};

class ScriptedProVault : public ProVaultHandle {
public:
    explicit ScriptedProVault(ProVaultPublicDescription description) : description_(std::move(description)) {}
    const ProVaultPublicDescription& description() const override { return description_; }
    bool isUnlocked() const override { return unlocked; }
    QCoro::Task<void> lock() override
    {
        // Cleared before the throw, so a failing lock still ends locked. As this is a coroutine,
        // the exception reaches the caller when the task is awaited.
        unlocked = false;
        if (lockFails) throw ScriptedLockFailure();
        co_return;
    }
    QCoro::Task<void> launchFullSynchro(bool onlyIfNeeded) override
    {
        // One entry per call: the size gives the number of synchronisations, the values what each
        // was asked.
        synchros.push_back(onlyIfNeeded);
        co_return;
    }
    QCoro::Task<void> updateDeviceMetadata(std::string, std::string) override { co_return; }

    bool unlocked = false;
    bool lockFails = false;
    std::vector<bool> synchros;

private:
    ProVaultPublicDescription description_;
};

// One installation for the vault list: a files directory, its persistence and a personal-server
// client (a fake server's origin, or a closed port for offline).
struct VaultListInstallation {
    explicit VaultListInstallation(std::string serverOrigin)
        : persistence(
              std::make_shared<LocalPersistence>(LockWrenFiles(LockWrenFiles::fixedDirectory(dir.path())),
                                                 makeInMemorySecretProtector(), nullptr)),
          api(std::make_shared<LockWrenApi>("6.0.0", std::move(serverOrigin)))
    {
        // Waits for the cryptography to be initialised, so a test can create vaults as soon as the
        // installation exists.
        runTask(LockWrenCryptographyV2::init());
    }

    VaultListDependencies dependencies()
    {
        // The factories capture these shared pointers by value instead of `this`, so they keep the
        // parts alive themselves.
        const auto files = persistence;
        const auto client = api;
        const auto errors = reporter;
        const auto extensions = browser;
        return {.persistence = persistence,
                .persoVaultDependencies =
                    [files, errors, extensions]() {
                        // The biometry member is a plain address inside the LocalPersistence,
                        // valid only while something still owns that object, such as this
                        // factory's captured pointer or the installation.
                        return PersoVaultDependencies{.vaultFiles = files->persoVaults,
                                                      .hasPassword = files->hasPassword,
                                                      .reporter = errors,
                                                      .browser = extensions,
                                                      .biometry = &files->biometry};
                    },
                .creationSources =
                    [files, client]() {
                        return PersoVaultCreationSources{
                            .persistence = *files,
                            .api = *client,
                            .deviceName = []() -> QCoro::Task<std::string> { co_return "Desk PC"; },
                            .appVersion = "6.0.0"};
                    }};
    }

    bool hasFile(const QString& name) const { return QFile::exists(QDir(dir.path()).filePath(name)); }
    // WriteOnly replaces earlier content. The one-byte default serves tests where only the file's
    // presence counts.
    void writeFile(const QString& name, const QByteArray& content = "x") const
    {
        QFile file(QDir(dir.path()).filePath(name));
        if (file.open(QIODevice::WriteOnly)) file.write(content);
    }

    // Must stay declared before persistence: members are initialised in declaration order, and the
    // constructor reads dir.path() to build it.
    QTemporaryDir dir;
    std::shared_ptr<LocalPersistence> persistence;
    std::shared_ptr<LockWrenApi> api;
    std::shared_ptr<RecordingReporter> reporter = std::make_shared<RecordingReporter>();
    // Shared by all vaults of the installation, so its count is a total; tests compare it before
    // and after a step.
    std::shared_ptr<CountingBrowserNotifier> browser = std::make_shared<CountingBrowserNotifier>();
};

} // namespace lockwren::testing
