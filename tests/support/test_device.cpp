/*
 * Builds a self-contained device for tests, with files in a temporary directory and secrets
 * protected in memory, and a reporter that stores what it is given. Vault orchestrators are made
 * on demand from the device's shared parts and kept by index.
 */
#include "tests/support/test_device.h"

#include "core/cryptography/lockwren_cryptography.h"
#include "core/exceptions/lockwren_core_exception.h"
#include "tests/support/event_loop.h"

namespace lockwren::testing {

QCoro::Task<void> RecordingReporter::initialize(AppFlavor, StartRoutine startRoutine, std::string,
                                                std::string)
{
    // Runs the start routine and leaves the other arguments unused.
    co_await startRoutine();
}

QCoro::Task<std::string> RecordingReporter::reportException(std::optional<StackTrace>,
                                                            std::exception_ptr failure)
{
    reports.push_back(describeFailure(failure));
    co_return "report-id";
}

QCoro::Task<void> RecordingReporter::addLog(std::string message)
{
    logs.push_back(std::move(message));
    co_return;
}

TestDevice::TestDevice(std::string serverOrigin, FileSaver saver)
    : persistence_(std::make_unique<LocalPersistence>(
          LockWrenFiles(LockWrenFiles::fixedDirectory(dir_.path()), std::move(saver)),
          makeInMemorySecretProtector(), nullptr)),
      api_(std::make_unique<LockWrenApi>("6.0.0", std::move(serverOrigin)))
{
    // A constructor cannot co_await, so the cryptography's initialization goes through runTask.
    runTask(LockWrenCryptographyV2::init());
}

PersoVaultDependencies TestDevice::persoVaultDependencies()
{
    return {.vaultFiles = persistence_->persoVaults,
            .hasPassword = persistence_->hasPassword,
            .reporter = reporter,
            .browser = browser,
            .biometry = &persistence_->biometry,
            .steps = steps};
}

PersoVaultOrchestrator& TestDevice::persoVault(int index)
{
    // An unknown index creates an empty slot, filled just below. The returned reference holds
    // until forgetPersoVault() erases it; the next call then builds a new orchestrator.
    auto& slot = persoVaults_[index];
    if (!slot)
        slot = std::make_unique<PersoVaultOrchestrator>(
            PersoVaultPublicDescription(index, "Vault " + std::to_string(index)), persoVaultDependencies());
    return *slot;
}

} // namespace lockwren::testing
