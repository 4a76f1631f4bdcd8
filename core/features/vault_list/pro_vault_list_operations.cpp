/*
 * Takes professional vaults from enrolment through challenges, unlock and first upload to removal.
 * Enrolment yields the index by which the other operations find the vault; they then work through
 * its orchestrator or that orchestrator's client and leave changes of the list's entries to the
 * list. The list is held by reference across every wait, so it must outlive the returned tasks.
 * C++ forbids co_await inside a catch block, which is why failures are first noted in locals and
 * dealt with after the handler.
 */
#include "core/features/vault_list/pro_vault_list_operations.h"

#include "core/api/lockwren_pro_api/lockwren_pro_api.h"
#include "core/cryptography/lockwren_cryptography.h"
#include "core/cryptography/secret_bytes.h"
#include "core/errors/error_reporter.h"
#include "core/exceptions/core_exceptions.h"
#include "core/utils/string_x.h"

#include <QUuid>

#include <exception>
#include <optional>
#include <stdexcept>

namespace lockwren {

namespace {

// The engine of the professional vault of that index; UnknownVaultIndexError when there is none.
std::shared_ptr<ProVaultOrchestrator> proOrchestrator(const VaultListOrchestrator& list, std::int64_t index)
{
    auto orchestrator = list.proVault(static_cast<int>(index)).orchestrator();
    // A listed vault can still lack an engine: the handle's default orchestrator() returns null,
    // as for a vault that only stays locked.
    if (!orchestrator) throw std::logic_error("The professional vault has no engine");
    return orchestrator;
}

// The result refers to the list's own entry, so a caller copies what it needs before it awaits
// anything or changes the list.
const ProVaultPublicDescription& storedDescription(const VaultListOrchestrator& list, std::int64_t index)
{
    for (const auto& description : list.rawVaultList().proVaultList()) {
        if (description.index() == index) return description;
    }
    throw UnknownVaultIndexError("professional", index);
}

QCoro::Task<void> addLog(std::shared_ptr<ErrorReporter> reporter, std::string line)
{
    // Without a reporter the task completes at once, so callers need no null test of their own.
    if (!reporter) co_return;
    auto adding = reporter->addLog(std::move(line));
    co_await std::move(adding);
}

QCoro::Task<void> report(std::shared_ptr<ErrorReporter> reporter, std::exception_ptr failure)
{
    if (!reporter) co_return;
    auto reporting = reporter->reportException(std::nullopt, std::move(failure));
    co_await std::move(reporting);
}

// The password in guarded memory, the given text wiped.
std::shared_ptr<SecretBytes> guardedCopy(std::string& password)
{
    auto copy = std::make_shared<SecretBytes>(SecretBytes::copyOf(std::string_view(password)));
    // The copy has to be made first, since this overwrites the very buffer it reads from. The
    // string keeps its length; only its characters go.
    wipe(password.data(), password.size());
    return copy;
}

// The frame of the unlocks: the log line first, then `operation`; its failure reaches the error
// reporter, then the caller.
template <typename Operation>
QCoro::Task<LoadFailures> loggedAndReported(std::shared_ptr<ErrorReporter> reporter, std::string logLine,
                                            Operation operation)
{
    auto log = addLog(reporter, std::move(logLine));
    co_await std::move(log);
    // Keeps the failure beyond the handler so that the report can be awaited before the same
    // exception is thrown on to the caller.
    std::exception_ptr failure;
    LoadFailures failures;
    try {
        auto running = operation();
        failures = co_await std::move(running);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        auto reporting = report(reporter, failure);
        co_await std::move(reporting);
        std::rethrow_exception(failure);
    }
    co_return failures;
}

QCoro::Task<LoadFailures> unlockOnline(VaultListOrchestrator& list, std::int64_t index,
                                       std::shared_ptr<SecretBytes> masterPassword,
                                       bool doNotKeepVaultUnlocked)
{
    const auto orchestrator = proOrchestrator(list, index);
    // This empties the shared holder, so the operation can run only once per password. The client
    // needs the password before the reauthentication that follows.
    orchestrator->proApi().setMasterPassword(std::move(*masterPassword));
    auto reauth = orchestrator->proApi().fullReauth();
    co_await std::move(reauth);
    // In this case the password has been checked by a full reauthentication but no vault data is
    // loaded, and the empty result says nothing about the data.
    if (doNotKeepVaultUnlocked) co_return LoadFailures();
    auto load = orchestrator->initVaultData(true);
    LoadFailures failures = co_await std::move(load);
    co_return failures;
}

QCoro::Task<LoadFailures> unlockOffline(VaultListOrchestrator& list, std::int64_t index,
                                        std::shared_ptr<SecretBytes> masterPassword,
                                        bool doNotKeepVaultUnlocked)
{
    const auto orchestrator = proOrchestrator(list, index);
    const auto cache = list.dependencies().pro.offlineCache;
    if (!cache) throw std::logic_error("No offline cache");
    // The password is set before the cache is read, so the client already has it when the content
    // is loaded below.
    orchestrator->proApi().setMasterPassword(std::move(*masterPassword));
    auto reading = cache->readOfflineCache(static_cast<int>(index));
    auto content = co_await std::move(reading);
    if (!content)
        throw UnhandledException("unlockProVaultWithPasswordOffline was called while the cache was empty");
    // Unlike the online unlock, this one does not return early for `doNotKeepVaultUnlocked`: the
    // cached content goes to the orchestrator either way, and the flag goes with it.
    auto load = orchestrator->initVaultDataOffline(std::move(*content), doNotKeepVaultUnlocked);
    LoadFailures failures = co_await std::move(load);
    co_return failures;
}

} // namespace

QCoro::Task<ProEnrolment> initNonValidatedProVault(VaultListOrchestrator& list, std::string email,
                                                   std::string serverUrl, ProVaultConfig config)
{
    const auto& sources = list.dependencies().pro;
    if (!sources.factory || !sources.deviceFacts) throw std::logic_error("No professional vault factory");
    std::optional<std::string> deviceId;
    // Every entry is checked even after a device id was found, because a later one may hold the
    // same e-mail. With one vault on server S under id D, a second e-mail on S reuses D, while the
    // address S with a trailing slash counts as another server and gets a new id.
    for (const auto& vault : list.rawVaultList().proVaultList()) {
        if (vault.serverUrl() != serverUrl) continue;
        if (sameTextIgnoringCase(vault.email(), email)) throw AlreadyRegisteredEmailException();
        if (!deviceId) deviceId = vault.deviceId();
    }
    // The first vault on a server gets a random id of 36 characters, lower-case hex digits and
    // hyphens.
    if (!deviceId) deviceId = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().toStdString();
    const Base64KeyPair backupKeys = LockWrenCryptographyV2::generateEncryptionKeyPair();
    const Base64KeyPair authenticationKeys = LockWrenCryptographyV2::generateSigningKeyPair();
    auto reading = sources.deviceFacts();
    const ProDeviceFacts device = co_await std::move(reading);
    // The index is needed before the server is asked: the description that makes the client
    // contains it, and both key pairs are stored under it later.
    auto allocation = list.getNextVaultIndex();
    const std::int64_t index = co_await std::move(allocation);
    ProVaultPublicDescription description(
        index, *deviceId, email, std::move(config), serverUrl,
        ProVaultDeviceMetadata(device.deviceName, device.osVersion, device.appVersion));
    // The list does not know this vault yet. Until addProVault it is held here, and an exception
    // on the way leaves no entry behind.
    const auto vault = sources.factory->create(std::move(description));
    const auto orchestrator = vault->orchestrator();
    if (!orchestrator) throw std::logic_error("The professional vault has no engine");
    // The new pair is not in the key store at this point, so its public half is passed along
    // explicitly.
    auto request = orchestrator->proApi().requestDeviceAccess(
        device.deviceName, authenticationKeys.publicKey(), device.deviceType, device.osVersion);
    const DeviceAccessRequestResult access = co_await std::move(request);
    auto& persistence = *list.dependencies().persistence;
    // Both pairs are written before the entry is added. A listed vault without its authentication
    // pair would count as revoked in getProVaultChallenges and be deleted there.
    auto storeAuthentication =
        persistence.authenticationKeyPairs.set(static_cast<int>(index), authenticationKeys);
    co_await std::move(storeAuthentication);
    auto storeBackup = persistence.passwordBackupKeyPairs.set(static_cast<int>(index), backupKeys);
    co_await std::move(storeBackup);
    auto adding = list.addProVault(vault);
    co_await std::move(adding);
    co_return ProEnrolment{access, index};
}

QCoro::Task<void> resendEmail(VaultListOrchestrator& list, std::int64_t index)
{
    const auto& sources = list.dependencies().pro;
    const auto orchestrator = proOrchestrator(list, index);
    auto reading = sources.deviceFacts();
    const ProDeviceFacts device = co_await std::move(reading);
    auto readKeys = list.dependencies().persistence->authenticationKeyPairs.get(static_cast<int>(index));
    const auto keys = co_await std::move(readKeys);
    // A missing pair only raises the exception here; the vault stays in the list, whereas
    // getProVaultChallenges would delete it.
    if (!keys) throw ProDeviceRevokedException();
    // Name and OS version come from the stored description, so the request repeats what the list
    // holds for this vault. Only the device type is taken from the facts just read.
    const auto metadata = storedDescription(list, index).deviceMetadata();
    auto request = orchestrator->proApi().requestDeviceAccess(metadata.deviceName(), keys->publicKey(),
                                                              device.deviceType, metadata.osVersion());
    co_await std::move(request);
}

QCoro::Task<AuthenticationChallenges> getProVaultChallenges(VaultListOrchestrator& list, std::int64_t index)
{
    const auto reporter = list.dependencies().pro.reporter;
    auto log = addLog(reporter, "getProVaultChallenges for pro vault with index: " + std::to_string(index));
    co_await std::move(log);
    // With a limit of 3, passes 0, 1 and 2 may each store a new address and ask again. A fourth
    // announcement, on pass 3, ends in the exception, so at most four requests are sent with the
    // flag off.
    for (int emailChanges = 0;; ++emailChanges) {
        // Declared inside the loop so that each pass starts with no outcome noted.
        std::optional<std::string> newEmail;
        bool needsMigration = false;
        bool revoked = false;
        try {
            auto readKeys =
                list.dependencies().persistence->authenticationKeyPairs.get(static_cast<int>(index));
            const auto keys = co_await std::move(readKeys);
            // Thrown inside the try on purpose: a missing key pair takes the same path as a
            // revocation reported by the server.
            if (!keys) throw ProDeviceRevokedException();
            // Looked up on every pass, so that a repeated request uses the engine the list holds
            // after the e-mail update.
            const auto orchestrator = proOrchestrator(list, index);
            auto asking = orchestrator->proApi().getAuthenticationChallenges(false);
            AuthenticationChallenges challenges = co_await std::move(asking);
            co_return challenges;
        } catch (const NewEmailAddressException& changed) {
            newEmail = changed.newEmailAddress();
        } catch (const NeedsMigrationException&) {
            needsMigration = true;
        } catch (const ProDeviceRevokedException&) {
            revoked = true;
        }
        if (revoked) {
            // The deletion is awaited first, so a caller that sees ProDeviceRevokedException can
            // rely on the vault having been removed locally.
            auto deletion = list.deleteProVaultWithoutRevocation(index);
            co_await std::move(deletion);
            throw ProDeviceRevokedException();
        }
        if (needsMigration) {
            const auto orchestrator = proOrchestrator(list, index);
            // The second request differs only in its flag, and its answer may be a v5 challenge.
            // It runs outside the try, so a new e-mail address or a revocation raised by it goes
            // straight to the caller.
            auto asking = orchestrator->proApi().getAuthenticationChallenges(true);
            AuthenticationChallenges challenges = co_await std::move(asking);
            co_return challenges;
        }
        // Tested before the update, so the address that exceeds the limit is not stored.
        if (emailChanges >= kMaxEmailChangesPerChallenge) {
            throw UnhandledException("The professional server keeps announcing new e-mail addresses");
        }
        // `newEmail` is set whenever this line is reached: success has returned, and the other two
        // outcomes have left the loop body above.
        auto update = list.updateProVaultEmail(index, *newEmail);
        co_await std::move(update);
    }
}

QCoro::Task<LoadFailures> unlockProVaultWithPassword(VaultListOrchestrator& list, std::int64_t index,
                                                     std::string masterPassword, bool doNotKeepVaultUnlocked)
{
    // The password text is wiped while the closure is built, before the first wait. The lambda is
    // no coroutine itself: it passes its captures as arguments, and the started unlock keeps its
    // own share of the guarded password.
    auto unlock = [&list, index, password = guardedCopy(masterPassword), doNotKeepVaultUnlocked]() {
        return unlockOnline(list, index, password, doNotKeepVaultUnlocked);
    };
    auto running = loggedAndReported(
        list.dependencies().pro.reporter,
        "unlockProVaultWithPassword for pro vault with index: " + std::to_string(index), std::move(unlock));
    LoadFailures failures = co_await std::move(running);
    co_return failures;
}

QCoro::Task<LoadFailures> unlockProVaultWithPasswordOffline(VaultListOrchestrator& list, std::int64_t index,
                                                            std::string masterPassword,
                                                            bool doNotKeepVaultUnlocked)
{
    // The same frame as the online unlock, so an empty cache or a missing one is also reported
    // before the caller sees it.
    auto unlock = [&list, index, password = guardedCopy(masterPassword), doNotKeepVaultUnlocked]() {
        return unlockOffline(list, index, password, doNotKeepVaultUnlocked);
    };
    auto running = loggedAndReported(list.dependencies().pro.reporter,
                                     "unlockProVaultWithPasswordOffline for pro vault with index: " +
                                         std::to_string(index),
                                     std::move(unlock));
    LoadFailures failures = co_await std::move(running);
    co_return failures;
}

QCoro::Task<void> revokeAndDeleteProVault(VaultListOrchestrator& list, std::int64_t index,
                                          bool revokeWithoutFullAuthentication)
{
    const auto orchestrator = proOrchestrator(list, index);
    // Both ways of revoking get this vault's own device id, including the one that could revoke
    // another device.
    const std::string deviceId = orchestrator->description().deviceId();
    if (revokeWithoutFullAuthentication) {
        auto revocation = orchestrator->proApi().selfRevokeDeviceWhithoutFullAuthentication(deviceId);
        co_await std::move(revocation);
    } else {
        auto revocation = orchestrator->proApi().revokeAnyDeviceWhithFullAuthentication(deviceId);
        co_await std::move(revocation);
    }
    // Reached only when the revocation did not throw. The server has been dealt with by then, so
    // the list has just the local part left to do.
    auto deletion = list.deleteProVaultWithoutRevocation(index);
    co_await std::move(deletion);
}

QCoro::Task<void> createProVaultData(VaultListOrchestrator& list, std::int64_t index,
                                     std::string masterPassword, DeviceChallenge deviceChallenge)
{
    // This path does not use the unlocks' frame: it writes no log line, and a failure reaches the
    // caller without a report from here.
    const auto orchestrator = proOrchestrator(list, index);
    auto setup = orchestrator->setupVirginData(std::move(deviceChallenge), std::move(masterPassword));
    co_await std::move(setup);
}

QCoro::Task<void> updateLocalMetadata(VaultListOrchestrator& list, std::int64_t index, std::string appVersion,
                                      std::string deviceName, std::string osVersion)
{
    // Called only for its exception on an unknown index; the description it returns is ignored.
    storedDescription(list, index);
    auto update =
        list.updateLocalMetadata(index, std::move(appVersion), std::move(deviceName), std::move(osVersion));
    co_await std::move(update);
}

} // namespace lockwren
