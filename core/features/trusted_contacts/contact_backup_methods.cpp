/*
 * Gives a trusted contact a backup of this vault's data or of its master password, withdraws it,
 * and passes a contact's own backup back for recovery. The entrusting calls send to the server
 * first, add an event to the vault only after that succeeded and, except for the RAW variants,
 * then synchronise and rebuild the state. Two free functions serve the recovery of a vault:
 * retrieveVaultDataFromPasswordBackupKey opens the stored file with the backup key, and
 * encryptDataWithNewPassword can take its result and write the file anew under a new password.
 */
#include "core/features/trusted_contacts/contact_backup_methods.h"

#include "core/build_settings.h"
#include "core/cryptography/lockwren_cryptography.h"
#include "core/cryptography/secret_bytes.h"
#include "core/exceptions/core_exceptions.h"
#include "core/features/perso_vault/perso_vault_auth.h"
#include "core/sync/sync_state.h"
#include "core/utils/base64.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace lockwren {

namespace {

std::string backupDeviceList(const std::vector<DeviceWithoutPassword>& devices)
{
    std::string text;
    for (const auto& device : devices) {
        if (!text.empty()) text += ", ";
        text += device.name + " (" + std::to_string(device.index) + ")";
    }
    return text;
}

struct BackupVaultIdentity {
    std::string syncID;
    std::string syncAuthCode;
    std::int64_t deviceIndex = 0;
};

// Returns copies, so callers can hold the identity across awaits whatever happens to the vault's
// content. Throws when the vault is locked or has no sync id, so calling it first stops the work
// before any request.
BackupVaultIdentity backupIdentity(const PersoVaultOrchestrator& vault)
{
    const auto* content = vault.rawContent();
    if (!content) throw VaultLockedException(ExceptionError::stack());
    const auto& metadata = content->metadata;
    if (!metadata.syncID()) throw CannotRegisterVaultException(ExceptionError::text("no sync id"));
    return {*metadata.syncID(), metadata.syncAuthCode(), metadata.currentDeviceIndex()};
}

// Text that does not decode and a key of any length other than 32 bytes raise the same exception.
// The caller owns the returned bytes and wipes them after use.
std::vector<std::uint8_t> backupKeyBytes(const std::string& base64Key)
{
    auto bytes = base64Decode(base64Key);
    if (!bytes || bytes->size() != 32) throw BadCryptoFormatException(ExceptionError::text("contact key"));
    return std::move(*bytes);
}

// Encrypts the message with the contact's key and sends it under this vault's identity. The key is
// passed by value, so wiping it here does not touch the caller's string.
QCoro::Task<void> sendBackupMessage(PersoVaultOrchestrator& vault, LockWrenApi& api,
                                    std::string relationshipID, std::string contactSecretKey,
                                    TrustedContactMessage message)
{
    const BackupVaultIdentity me = backupIdentity(vault);
    std::string plain = message.toJson().dump();
    auto key = backupKeyBytes(contactSecretKey);
    std::string encrypted = LockWrenCryptographyV2::encryptWithSecretKey(plain, key);
    // Done before the await, so these buffers do not keep their contents while the request is
    // under way.
    wipe(key.data(), key.size());
    wipe(plain.data(), plain.size());
    wipe(contactSecretKey.data(), contactSecretKey.size());
    auto send = api.sendMessageToTrustedContact(me.syncID, me.syncAuthCode, me.deviceIndex, relationshipID,
                                                std::move(encrypted));
    co_await std::move(send);
}

} // namespace

// Starts each device on the built-in password and replays the vault's events over it: a device
// with updates to A and then B ends with B, and one without updates stays default.
std::vector<DevicePassword> devicesMasterPasswords(const PersoVaultOrchestrator& vault)
{
    const auto* state = vault.rawContent() ? vault.value().unlockedState() : nullptr;
    if (!state) throw VaultLockedException(ExceptionError::stack());
    const auto events = vault.allVaultEvents();
    std::vector<DevicePassword> passwords;
    for (const auto& device : state->devices()) {
        DevicePassword entry{.deviceIndex = device.index(),
                             .deviceName = device.name(),
                             .password = std::string(build::kDefaultMasterPassword),
                             .isDefault = true};
        for (const auto& event : events)
            if (const auto* update = event.as<MasterPasswordUpdate>();
                update && update->deviceIndex() == device.index()) {
                entry.password = update->masterPwd();
                // Checked again for every update, so a device set back to the built-in password
                // counts as default.
                entry.isDefault = isDefaultMasterPassword(entry.password);
            }
        passwords.push_back(std::move(entry));
    }
    return passwords;
}

// Builds two layers: the sync key and authentication code are encrypted under each distinct master
// password, then the list of results is sealed with the contact's key. The contact can take off
// the outer layer but needs one of the owner's passwords for the inner one.
QCoro::Task<void> createDataBackupWithContact(PersoVaultOrchestrator& vault, LockWrenApi& api,
                                              std::string contactRelationshipID, std::string contactSecretKey)
{
    const BackupVaultIdentity me = backupIdentity(vault);
    std::vector<DevicePassword> devices = devicesMasterPasswords(vault);
    std::vector<DeviceWithoutPassword> withoutPassword;
    for (const auto& device : devices)
        if (device.isDefault) withoutPassword.push_back({device.deviceIndex, device.deviceName});
    // Such a backup opens with the built-in password, which the contact can find: refused.
    if (!withoutPassword.empty()) {
        const std::string names = backupDeviceList(withoutPassword);
        throw DataBackupNeedsPasswordsError(std::move(withoutPassword), ExceptionError::text(names));
    }

    const auto& metadata = vault.rawContent()->metadata;
    std::string payload =
        DataBackupToEncrypt{.syncKey = metadata.syncKey(), .authCode = metadata.syncAuthCode()}
            .toJson()
            .dump();
    std::vector<std::string> distinct;
    for (auto& device : devices) {
        // Three devices with passwords A, B and A give two entries, so the backup holds one
        // ciphertext per password rather than per device.
        if (std::find(distinct.begin(), distinct.end(), device.password) == distinct.end())
            distinct.push_back(device.password);
        wipe(device.password.data(), device.password.size());
    }
    Json ciphertexts = Json::array();
    for (auto& password : distinct) {
        // Each of these ciphertexts holds the whole payload, so any one of the passwords is enough
        // to open it.
        auto encryption = LockWrenCryptographyV2::encryptWithPassword(payload, password, false);
        ciphertexts.push_back(co_await std::move(encryption));
        wipe(password.data(), password.size());
    }
    wipe(payload.data(), payload.size());
    // A malformed contact key throws here, before the server has been given anything.
    auto key = backupKeyBytes(contactSecretKey);
    wipe(contactSecretKey.data(), contactSecretKey.size());
    std::string sealed = LockWrenCryptographyV2::encryptWithSecretKey(ciphertexts.dump(), key);
    wipe(key.data(), key.size());
    auto entrust = api.entrustContactWithDataBackups(contactRelationshipID, me.syncID, me.syncAuthCode,
                                                     me.deviceIndex, std::move(sealed));
    co_await std::move(entrust);
}

ContactBackupMethods::ContactBackupMethods(PersoVaultSync& sync)
    : sync_(sync), vault_(sync.vault()), contacts_(sync), pairing_(sync)
{}

std::string ContactBackupMethods::contactKey(const std::string& contactRelationshipID) const
{
    const auto* contact = findTrustedContact(vault_.trustedContacts(), contactRelationshipID);
    if (!contact) throw UnknownTrustedContactError();
    return contact->secretKey;
}

// The callers have already added their event, so the contact list and the state are refreshed even
// when synchronisation fails, and only then is the failure passed on.
QCoro::Task<void> ContactBackupMethods::synchroniseAndRebuild(RunningSyncs::Ticket held)
{
    std::exception_ptr failure;
    try {
        auto synchronise = sync_.launchDeviceSynchroUnderTicket(std::move(held));
        co_await std::move(synchronise);
    } catch (...) {
        failure = std::current_exception();
    }
    // The vault can lose its content while the synchronisation is awaited; then there is nothing
    // to rebuild.
    if (vault_.rawContent()) {
        refreshTrustedContactList(vault_);
        vault_.rebuildFullState();
    }
    if (failure) std::rethrow_exception(failure);
}

QCoro::Task<void>
ContactBackupMethods::initDataBackupWithTrustedContactRAW(std::string contactRelationshipID,
                                                          std::optional<std::string> contactSecretKey)
{
    // Held to the end of the call. This variant neither synchronises nor catches: the new event
    // waits for a later synchronisation, and failures go straight to the caller.
    const RunningSyncs::Ticket ticket = vault_.beginSynchronisation();
    auto entrust = entrustDataBackup(std::move(contactRelationshipID), std::move(contactSecretKey));
    co_await std::move(entrust);
}

QCoro::Task<void> ContactBackupMethods::entrustDataBackup(std::string contactRelationshipID,
                                                          std::optional<std::string> contactSecretKey)
{
    // A key given by the caller is used without looking up the contact; otherwise an unknown
    // contact throws here, before any request. Both calls below take the key by value and wipe
    // their own copy, so this one stays good for the second.
    const std::string key = contactSecretKey ? *contactSecretKey : contactKey(contactRelationshipID);
    auto create = createDataBackupWithContact(vault_, sync_.api(), contactRelationshipID, key);
    co_await std::move(create);
    auto send = sendBackupMessage(vault_, sync_.api(), contactRelationshipID, key, DataBackupMessage{});
    co_await std::move(send);
    // Added only when the server has the backup and the contact has been sent the message; a
    // failure in either leaves the vault without a record of the backup.
    vault_.addEvent(MyDataBackup({.contactRelationshipID = contactRelationshipID}));
}

QCoro::Task<void> ContactBackupMethods::initDataBackupWithTrustedContact(std::string contactRelationshipID,
                                                                         GuardedFailure failure)
{
    // A coroutine lambda reads its captures from the lambda object, so the lambda is a named local
    // that lives until the guarded run has been awaited.
    auto body = [this, contactRelationshipID]() -> QCoro::Task<void> {
        const RunningSyncs::Ticket ticket = vault_.beginSynchronisation();
        auto entrust = entrustDataBackup(contactRelationshipID, std::nullopt);
        co_await std::move(entrust);
        // The ticket is copied into the call, so this body still holds its own until the rebuild
        // is over.
        auto synchronise = synchroniseAndRebuild(ticket);
        co_await std::move(synchronise);
    };
    auto run = runContactCallGuarded(vault_, body, failure);
    co_await std::move(run);
}

QCoro::Task<void> ContactBackupMethods::cancelDataBackupWithTrustedContact(std::string contactRelationshipID,
                                                                           GuardedFailure failure)
{
    auto body = [this, contactRelationshipID]() -> QCoro::Task<void> {
        const RunningSyncs::Ticket ticket = vault_.beginSynchronisation();
        const BackupVaultIdentity me = backupIdentity(vault_);
        // The server is told first, then the contact, and the event comes last; a failure on the
        // way leaves no cancellation in the vault.
        auto stop = sync_.api().stopTrustingContactWithDataBackups(contactRelationshipID, me.syncID,
                                                                   me.syncAuthCode, me.deviceIndex);
        co_await std::move(stop);
        auto send = sendBackupMessage(vault_, sync_.api(), contactRelationshipID,
                                      contactKey(contactRelationshipID), DropDataBackupMessage{});
        co_await std::move(send);
        vault_.addEvent(MyDataBackupCancellation({.contactRelationshipID = contactRelationshipID}));
        auto synchronise = synchroniseAndRebuild(ticket);
        co_await std::move(synchronise);
    };
    auto run = runContactCallGuarded(vault_, body, failure);
    co_await std::move(run);
}

QCoro::Task<void> ContactBackupMethods::initMasterPasswordBackupWithTrustedContactRAW(
    std::string contactRelationshipID, std::optional<std::string> contactSecretKey)
{
    const RunningSyncs::Ticket ticket = vault_.beginSynchronisation();
    auto entrust = entrustMasterPasswordBackup(std::move(contactRelationshipID), std::move(contactSecretKey));
    co_await std::move(entrust);
}

// There is no upload as for the data backup: the backup key itself travels in the encrypted
// message. It is the key that opens the master password kept encrypted in the vault file, as
// retrieveVaultDataFromPasswordBackupKey does.
QCoro::Task<void>
ContactBackupMethods::entrustMasterPasswordBackup(std::string contactRelationshipID,
                                                  std::optional<std::string> contactSecretKey)
{
    const std::string passwordBackupKey = vault_.getPasswordBackupKey();
    const std::string key = contactSecretKey ? *contactSecretKey : contactKey(contactRelationshipID);
    auto send = sendBackupMessage(vault_, sync_.api(), contactRelationshipID, key,
                                  MasterPasswordBackupMessage{.passwordBackupKey = passwordBackupKey});
    co_await std::move(send);
    vault_.addEvent(MyPasswordBackup({.contactRelationshipID = contactRelationshipID}));
}

QCoro::Task<void>
ContactBackupMethods::initMasterPasswordBackupWithTrustedContact(std::string contactRelationshipID,
                                                                 GuardedFailure failure)
{
    auto body = [this, contactRelationshipID]() -> QCoro::Task<void> {
        const RunningSyncs::Ticket ticket = vault_.beginSynchronisation();
        auto entrust = entrustMasterPasswordBackup(contactRelationshipID, std::nullopt);
        co_await std::move(entrust);
        auto synchronise = synchroniseAndRebuild(ticket);
        co_await std::move(synchronise);
    };
    auto run = runContactCallGuarded(vault_, body, failure);
    co_await std::move(run);
}

QCoro::Task<void>
ContactBackupMethods::cancelMasterPasswordBackupWithTrustedContact(std::string contactRelationshipID,
                                                                   GuardedFailure failure)
{
    auto body = [this, contactRelationshipID]() -> QCoro::Task<void> {
        const RunningSyncs::Ticket ticket = vault_.beginSynchronisation();
        // No separate server request stops a password backup; the message and the event below are
        // the whole cancellation.
        auto send = sendBackupMessage(vault_, sync_.api(), contactRelationshipID,
                                      contactKey(contactRelationshipID), DropMasterPasswordBackupMessage{});
        co_await std::move(send);
        vault_.addEvent(MyPasswordBackupCancellation({.contactRelationshipID = contactRelationshipID}));
        auto synchronise = synchroniseAndRebuild(ticket);
        co_await std::move(synchronise);
    };
    auto run = runContactCallGuarded(vault_, body, failure);
    co_await std::move(run);
}

QCoro::Task<PhysicalDataTransferDTO>
ContactBackupMethods::sendContactDataBackupToRestore(std::string contactRelationshipID)
{
    const BackupVaultIdentity me = backupIdentity(vault_);
    auto fetch =
        sync_.api().getContactDataBackups(contactRelationshipID, me.syncID, me.syncAuthCode, me.deviceIndex);
    const std::optional<std::string> stored = co_await std::move(fetch);
    if (!stored || stored->empty()) throw NoDataBackupForThisContact(ExceptionError::stack());
    auto key = backupKeyBytes(contactKey(contactRelationshipID));
    // Removes only the outer layer; what comes out is still the contact's list of ciphertexts
    // under their own master passwords.
    const DecryptionResult opened = LockWrenCryptographyV2::decryptWithSecretKey(*stored, key);
    wipe(key.data(), key.size());
    if (!opened.authenticationSuccess() || !opened.value())
        throw CannotDecryptBackupData(ExceptionError::stack());

    // The first confirmation event for the relationship gives the contact's sync id, and the
    // search stops there. Without one the call throws before a transfer is made.
    std::optional<std::string> contactSyncID;
    for (const auto& event : vault_.allVaultEvents())
        if (const auto* confirm = event.as<TrustedContactConfirmationEvent>();
            confirm && confirm->contactRelationshipID() == contactRelationshipID) {
            contactSyncID = confirm->serverId();
            break;
        }
    if (!contactSyncID) throw std::invalid_argument("The trusted contact is not confirmed");
    std::string payload =
        DataBackupToRestore{.contactSyncID = *contactSyncID, .encryptedDataBackup = *opened.value()}
            .toJson()
            .dump();
    auto transfer =
        pairing_.generatePhysicalDataTransferDTO(std::move(payload), PhysicalDataTransferType::dataRecovery);
    PhysicalDataTransferDTO dto = co_await std::move(transfer);
    co_return dto;
}

QCoro::Task<PhysicalDataTransferDTO>
ContactBackupMethods::sendContactMasterPasswordBackup(std::string contactRelationshipID)
{
    // The events are replayed to the end, since the last one for this contact decides: backup with
    // K1, cancellation, backup with K2 gives K2, while backup then cancellation gives none and
    // throws.
    std::optional<std::string> passwordBackupKey;
    for (const auto& event : vault_.allVaultEvents()) {
        if (const auto* backup = event.as<ContactPasswordBackup>();
            backup && backup->contactRelationshipID() == contactRelationshipID)
            passwordBackupKey = backup->passwordBackupKey();
        else if (const auto* cancel = event.as<ContactPasswordBackupCancellation>();
                 cancel && cancel->contactRelationshipID() == contactRelationshipID)
            passwordBackupKey.reset();
    }
    if (!passwordBackupKey) throw NoMasterPasswordBackupForThisContact(ExceptionError::stack());
    auto transfer = pairing_.generatePhysicalDataTransferDTO(*passwordBackupKey,
                                                             PhysicalDataTransferType::passwordRecovery);
    PhysicalDataTransferDTO dto = co_await std::move(transfer);
    co_return dto;
}

// Opens the file in two steps: the backup key decrypts the stored master password, and that
// password decrypts the vault content. The result pairs the content with the same key, the two
// things encryptDataWithNewPassword needs besides the new password.
QCoro::Task<std::pair<std::string, std::string>>
retrieveVaultDataFromPasswordBackupKey(PersoVaultOrchestrator& vault, std::string passwordBackupKey)
{
    auto read = vault.dependencies().vaultFiles.read(vault.index());
    const std::optional<std::string> text = co_await std::move(read);
    // A missing file is told apart from one that will not decrypt, which throws
    // DecryptionException.
    if (!text) throw EmptyVaultDataException(ExceptionError::stack());
    const PersoDataFileContent lines = PersoDataFileContent::parse(*text);
    auto key = base64Decode(passwordBackupKey);
    if (!key || key->size() != 32) throw DecryptionException(ExceptionError::text("password backup key"));
    DecryptionResult password =
        LockWrenCryptographyV2::decryptWithSecretKey(lines.encryptedMasterPasswordBackup, *key);
    wipe(key->data(), key->size());
    if (!password.authenticationSuccess() || !password.value())
        throw DecryptionException(ExceptionError::stack());
    std::string oldPassword = *password.value();
    auto decryption = LockWrenCryptographyV2::decryptWithPassword(lines.encryptedVaultContent, oldPassword);
    wipe(oldPassword.data(), oldPassword.size());
    const DecryptionResult content = co_await std::move(decryption);
    if (!content.authenticationSuccess() || !content.value())
        throw DecryptionException(ExceptionError::stack());
    std::pair<std::string, std::string> result{*content.value(), passwordBackupKey};
    co_return result;
}

QCoro::Task<void> encryptDataWithNewPassword(PersoVaultOrchestrator& vault, std::string content,
                                             std::string passwordBackupKey, std::string newPassword)
{
    auto flag = vault.dependencies().hasPassword.setHasPassword(vault.index(), true);
    co_await std::move(flag);
    auto encryption = LockWrenCryptographyV2::encryptWithPassword(std::move(content), newPassword, false);
    const std::string line1 = co_await std::move(encryption);
    // Checked before the file is written, so a bad key leaves the old file in place.
    auto key = base64Decode(passwordBackupKey);
    if (!key || key->size() != 32) throw DecryptionException(ExceptionError::text("password backup key"));
    // The new password is sealed under the same backup key, so that key keeps opening the vault
    // after the change.
    const std::string line2 = LockWrenCryptographyV2::encryptWithSecretKey(newPassword, *key);
    wipe(key->data(), key->size());
    auto write =
        vault.dependencies().vaultFiles.write(vault.index(), PersoDataFileContent{line1, line2}.toString());
    co_await std::move(write);
    auto unlock = authWithPassword(vault, newPassword);
    co_await std::move(unlock);
    auto adopt = registerPassword(vault, newPassword);
    co_await std::move(adopt);
    // Comes last, since encryption, authentication and registration above all use this string.
    wipe(newPassword.data(), newPassword.size());
}

} // namespace lockwren
