#pragma once

#include "core/api/local_persistors/local_persistence.h"
#include "core/api/lockwren_api/lockwren_api.h"
#include "core/errors/error_reporter.h"
#include "core/features/perso_vault/browser_refresh_notifier.h"
#include "core/features/perso_vault/perso_vault_orchestrator.h"

#include <QTemporaryDir>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace lockwren::testing {

// Keeps the text form of every failure and log line handed to it.
class RecordingReporter : public ErrorReporter {
public:
    std::vector<std::string> reports;
    std::vector<std::string> logs;

    QCoro::Task<void> initialize(AppFlavor, StartRoutine startRoutine, std::string, std::string) override;
    QCoro::Task<std::string> reportException(std::optional<StackTrace>, std::exception_ptr failure) override;
    QCoro::Task<void> addLog(std::string message) override;
};

class CountingBrowserNotifier : public BrowserRefreshNotifier {
public:
    int refreshes = 0;
    void refreshAllVaultsInBrowserExtensions() override { ++refreshes; }
};

// One device of a test: its own files directory, persistence, personal-server client, reporter and
// engines, so that several devices can run side by side in one test program against one server.
class TestDevice {
public:
    // `serverOrigin`: the personal server the device's client talks to (a fake server's origin).
    // `saver`: how the device's files are written (fault injection); the atomic save when empty.
    explicit TestDevice(std::string serverOrigin = "http://127.0.0.1:9", FileSaver saver = {});

    QString directory() const { return dir_.path(); }
    LocalPersistence& persistence() { return *persistence_; }
    LockWrenApi& api() { return *api_; }

    PersoVaultDependencies persoVaultDependencies();
    // The device's orchestrator of personal vault `index`, made at its first use.
    PersoVaultOrchestrator& persoVault(int index);
    // Forgets the orchestrator, as a restart of the application would.
    void forgetPersoVault(int index) { persoVaults_.erase(index); }

    const std::shared_ptr<RecordingReporter> reporter = std::make_shared<RecordingReporter>();
    const std::shared_ptr<CountingBrowserNotifier> browser = std::make_shared<CountingBrowserNotifier>();
    // The steps the device's personal vaults run (none by default); set before a vault is made.
    std::shared_ptr<PersoVaultSteps> steps;

private:
    QTemporaryDir dir_;
    std::unique_ptr<LocalPersistence> persistence_;
    std::unique_ptr<LockWrenApi> api_;
    std::map<int, std::unique_ptr<PersoVaultOrchestrator>> persoVaults_;
};

} // namespace lockwren::testing
