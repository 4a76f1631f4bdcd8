#include "core/api/local_persistors/key_pair_persistors.h"
#include "core/api/lockwren_pro_api/lockwren_pro_api.h"
#include "core/cryptography/lockwren_cryptography.h"
#include "core/exceptions/core_exceptions.h"
#include "core/exceptions/handle_exception.h"
#include "core/features/pro_vault/lost_upload_answer.h"
#include "core/features/pro_vault/pro_vault_orchestrator.h"
#include "core/sync/sync_state.h"

#include <exception>
#include <optional>

namespace lockwren {
namespace {

// The failure of a step that follows a new password the server took: returned, not raised, since the
// change stands whatever becomes of the step.
QCoro::Task<LoadFailures> failuresOf(QCoro::Task<void> step)
{
    LoadFailures failures;
    try {
        co_await std::move(step);
    } catch (...) {
        failures.push_back(handleException(std::current_exception()));
    }
    co_return failures;
}

} // namespace

QCoro::Task<PasswordResetRequestStatus> ProVaultOrchestrator::requestPasswordReset()
{
    if (v5CompatMode_) throw V5CompatModeUnimplementedException();
    const auto self = shared_from_this();
    auto request = proApi_->requestPasswordReset();
    const PasswordResetRequestStatus status = co_await std::move(request);
    co_return status;
}

QCoro::Task<void> ProVaultOrchestrator::verifyResetToken(std::string resetToken)
{
    if (v5CompatMode_) throw V5CompatModeUnimplementedException();
    const auto self = shared_from_this();
    auto fetching = proApi_->getPasswordBackup(std::move(resetToken));
    const std::string sealed = co_await std::move(fetching);
    auto reading = passwordBackupKeys_->get(vaultIndex());
    const auto keyPair = co_await std::move(reading);
    if (!keyPair) throw UnhandledException("This device has no password backup key pair for the vault");
    holdMasterPassword(LockWrenCryptographyV2::decryptWithPrivateKey(sealed, *keyPair));
}

QCoro::Task<LoadFailures> ProVaultOrchestrator::updateMasterPasswordFromLockedVault(std::string newPassword)
{
    if (v5CompatMode_) throw V5CompatModeUnimplementedException();
    const auto self = shared_from_this();
    // Signed in and loaded with the retrieved password.
    auto reauth = proApi_->fullReauth();
    co_await std::move(reauth);
    auto load = initVaultData(true);
    LoadFailures failures = co_await std::move(load);
    // As for a change in an open vault: a lock waits for the upload and the backups.
    const auto ticket = beginSynchronisation();
    for (;;) {
        auto encrypting = encryptForPasswordChange(newPassword);
        PasswordChangeUpload upload = co_await std::move(encrypting);
        auto guard = co_await syncMutex_.lock();
        if (!holdsTheServersDocument(upload)) continue;
        auto sending = sendUnderNewPassword(upload.lastUpdatedAt.value_or(std::string()), upload.ciphertext,
                                            upload.stats);
        const std::string token = co_await std::move(sending);
        // The server holds the document under the new password: only now is it the one held.
        holdMasterPassword(std::move(newPassword));
        if (upload.generation == generation_) lastUpdatedAt_ = token;
        auto caching = cacheNewPasswordDocument(token, std::move(upload.ciphertext));
        const LoadFailures cacheFailures = co_await std::move(caching);
        failures.insert(failures.end(), cacheFailures.begin(), cacheFailures.end());
        break;
    }
    // The server holds the new password: what follows no longer fails the reset.
    auto securing = keychainAndBackupsOfNewPassword();
    const LoadFailures afterwards = co_await std::move(securing);
    failures.insert(failures.end(), afterwards.begin(), afterwards.end());
    co_return failures;
}

QCoro::Task<LoadFailures> ProVaultOrchestrator::keychainAndBackupsOfNewPassword()
{
    auto keychain = failuresOf(updateMasterPasswordInKeychain());
    LoadFailures failures = co_await std::move(keychain);
    auto backups = backupsOfNewPassword();
    const LoadFailures backupFailures = co_await std::move(backups);
    failures.insert(failures.end(), backupFailures.begin(), backupFailures.end());
    co_return failures;
}

QCoro::Task<LoadFailures> ProVaultOrchestrator::cacheNewPasswordDocument(std::string token,
                                                                         std::string ciphertext)
{
    auto caching = failuresOf(offlineCache_->updateProVaultOfflineCache(
        allowedOffline_.value_or(false), std::move(token), std::move(ciphertext), vaultIndex()));
    const LoadFailures failures = co_await std::move(caching);
    co_return failures;
}

QCoro::Task<LoadFailures> ProVaultOrchestrator::backupsOfNewPassword()
{
    LoadFailures failures;
    try {
        auto backups = registerPasswordBackups();
        co_await std::move(backups);
    } catch (const LockWrenCoreException& failure) {
        failures.push_back(failure.clone());
    } catch (...) {
        failures.push_back(std::make_shared<PasswordBackupFailedException>(std::current_exception()));
    }
    co_return failures;
}

QCoro::Task<LoadFailures> ProVaultOrchestrator::updateMasterPassword(std::string newPassword,
                                                                     GuardedFailure failure)
{
    if (v5CompatMode_) throw V5CompatModeUnimplementedException();
    requireUnlocked();
    const auto self = shared_from_this();
    auto raised = std::make_shared<std::exception_ptr>();
    auto afterwards = std::make_shared<LoadFailures>();
    auto body = [self, password = std::move(newPassword), raised, afterwards]() -> QCoro::Task<void> {
        try {
            auto changing = self->changeMasterPassword(password);
            *afterwards = co_await std::move(changing);
        } catch (...) {
            *raised = std::current_exception();
        }
        if (*raised) std::rethrow_exception(*raised);
        // Published, though the change itself stands.
        if (!afterwards->empty()) afterwards->front()->raise();
    };
    co_await runWithSyncLoader(body);
    if (*raised && failure == GuardedFailure::alsoRaised) std::rethrow_exception(*raised);
    LoadFailures failures = *afterwards;
    co_return failures;
}

QCoro::Task<LoadFailures> ProVaultOrchestrator::changeMasterPassword(std::string newPassword)
{
    const auto self = shared_from_this();
    // A lock waits for the whole change: one during the upload would otherwise leave the server's
    // document under the new password and the password backups under the old one.
    const auto ticket = beginSynchronisation();
    for (int attempt = 1;; ++attempt) {
        auto encrypting = encryptForPasswordChange(newPassword);
        PasswordChangeUpload upload = co_await std::move(encrypting);
        std::optional<std::string> token;
        LoadFailures failures;
        {
            // No synchronisation between this upload and the new password's being held: it would
            // upload under the old password after the server took the new one.
            auto guard = co_await syncMutex_.lock();
            if (!holdsTheServersDocument(upload)) continue;
            try {
                auto sending = sendUnderNewPassword(upload.lastUpdatedAt.value_or(std::string()),
                                                    upload.ciphertext, upload.stats);
                token = co_await std::move(sending);
            } catch (const OutdatedDataException&) {
                if (attempt >= kMaxPasswordChangeAttempts) throw;
            }
            if (token) {
                if (upload.generation == generation_) lastUpdatedAt_ = *token;
                // The server holds the document under the new password: it is the one held from
                // now on, whatever becomes of the offline copy.
                holdMasterPassword(std::move(newPassword));
                auto caching = cacheNewPasswordDocument(*token, std::move(upload.ciphertext));
                failures = co_await std::move(caching);
            }
        }
        if (!token) {
            // Someone else changed the vault: reloaded with the password still held, the old one.
            auto reload = initVaultData(false);
            co_await std::move(reload);
            continue;
        }
        // The server holds the new password: what follows no longer fails the change, or the user
        // would take the old password for the one that opens the vault.
        auto securing = keychainAndBackupsOfNewPassword();
        const LoadFailures afterwards = co_await std::move(securing);
        failures.insert(failures.end(), afterwards.begin(), afterwards.end());
        co_return failures;
    }
}

QCoro::Task<ProVaultOrchestrator::PasswordChangeUpload>
ProVaultOrchestrator::encryptForPasswordChange(std::string newPassword)
{
    requireUnlocked();
    const auto self = shared_from_this();
    PasswordChangeUpload upload{generation_, lastUpdatedAt_, {}, {}};
    auto encrypting =
        LockWrenCryptographyV2::encryptWithPassword(document_->toJsonText(), std::move(newPassword), true);
    upload.ciphertext = co_await std::move(encrypting);
    auto counting = stats();
    upload.stats = co_await std::move(counting);
    co_return upload;
}

QCoro::Task<std::string> ProVaultOrchestrator::sendUnderNewPassword(std::string lastUpdatedAt,
                                                                    std::string ciphertext, VaultStats stats)
{
    // Every upload is sealed under a fresh salt and nonce: a server copy with this digest is this
    // upload.
    const UploadDigest sent = uploadDigest(ciphertext);
    std::exception_ptr failure;
    try {
        auto sending =
            proApi_->updateVaultData(std::move(lastUpdatedAt), std::move(ciphertext), std::move(stats));
        std::string token = co_await std::move(sending);
        co_return token;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!uploadMayHaveBeenStored(failure)) std::rethrow_exception(failure);
    // The answer was lost, perhaps after the server stored the document under the new password:
    // the old one would then open nothing. The server's copy tells.
    std::optional<std::string> storedToken;
    try {
        auto fetching = proApi_->getVaultData();
        const ProDataResponse data = co_await std::move(fetching);
        if (uploadDigest(data.encryptedData) == sent) storedToken = data.lastUpdatedAt;
    } catch (...) {
        // Still not known: the change fails with the upload's failure, as it would have.
    }
    if (!storedToken) std::rethrow_exception(failure);
    std::string token = std::move(*storedToken);
    co_return token;
}

bool ProVaultOrchestrator::holdsTheServersDocument(const PasswordChangeUpload& upload) const
{
    if (upload.generation != generation_) throw VaultLockedException(ExceptionError::stack());
    // A synchronisation uploaded meanwhile: the text encrypted lacks what it sent.
    return lastUpdatedAt_ == upload.lastUpdatedAt;
}

} // namespace lockwren
