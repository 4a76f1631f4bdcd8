#pragma once

// Backups entrusted to trusted contacts: a data backup (what rebuilds the vault from the server
// after every device is lost) and a master-password backup (the key of line 2 of the vault file),
// the contact's side that hands them back through a one-time code, and the recovery of a master
// password on a device that still holds the vault file.

#include "core/exceptions/core_exceptions.h"
#include "core/features/physical_data_transfer/pairing_methods.h"
#include "core/features/trusted_contacts/data_backup_records.h"
#include "core/features/trusted_contacts/trusted_contact_methods.h"

#include <QCoro/QCoroTask>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace lockwren {

// The master password of each device of the unlocked vault (the last "updateMasterPassword" of that
// device, else the built-in one), each distinct password once, in device-list order. Pure.
struct DevicePassword {
    std::int64_t deviceIndex = 0;
    std::string deviceName;
    std::string password;
    bool isDefault = false;
};
std::vector<DevicePassword> devicesMasterPasswords(const PersoVaultOrchestrator& vault);

// Stores at the server, for the contact, the vault's sync key and code encrypted under every
// device's master password, the list then sealed under the relationship's key (`contactSecretKey`,
// base64). DataBackupNeedsPasswordsError (naming the devices concerned), before anything is sent,
// while a device has no password of its own: the contact could open such a backup on their own.
QCoro::Task<void> createDataBackupWithContact(PersoVaultOrchestrator& vault, LockWrenApi& api,
                                              std::string contactRelationshipID,
                                              std::string contactSecretKey);

class ContactBackupMethods {
public:
    explicit ContactBackupMethods(PersoVaultSync& sync);

    // --- Entrusting side. The four operations without RAW run under the synchronisation state,
    // where their failure ends (it also reaches the caller with GuardedFailure::alsoRaised); the RAW
    // ones neither synchronise nor rebuild, and take the contact's key
    // when given (else from the contact cache). Each reaches the server or the contact before it
    // queues the event that records it, and holds the vault's ticket from before its first request
    // until that event is queued (and sent, for those that synchronise): a lock asked meanwhile
    // waits, and none is started once a lock has begun (VaultLockedException).
    QCoro::Task<void>
    initDataBackupWithTrustedContact(std::string contactRelationshipID,
                                     GuardedFailure failure = GuardedFailure::publishedOnly);
    QCoro::Task<void> initDataBackupWithTrustedContactRAW(std::string contactRelationshipID,
                                                          std::optional<std::string> contactSecretKey);
    QCoro::Task<void>
    cancelDataBackupWithTrustedContact(std::string contactRelationshipID,
                                       GuardedFailure failure = GuardedFailure::publishedOnly);
    QCoro::Task<void>
    initMasterPasswordBackupWithTrustedContact(std::string contactRelationshipID,
                                               GuardedFailure failure = GuardedFailure::publishedOnly);
    QCoro::Task<void>
    initMasterPasswordBackupWithTrustedContactRAW(std::string contactRelationshipID,
                                                  std::optional<std::string> contactSecretKey);
    QCoro::Task<void>
    cancelMasterPasswordBackupWithTrustedContact(std::string contactRelationshipID,
                                                 GuardedFailure failure = GuardedFailure::publishedOnly);

    // --- Contact side: a one-time code that hands the backup back.
    // NoDataBackupForThisContact, CannotDecryptBackupData; std::invalid_argument when the contact is
    // not confirmed.
    QCoro::Task<PhysicalDataTransferDTO> sendContactDataBackupToRestore(std::string contactRelationshipID);
    // NoMasterPasswordBackupForThisContact when the last word of the contact is a withdrawal.
    QCoro::Task<PhysicalDataTransferDTO> sendContactMasterPasswordBackup(std::string contactRelationshipID);

private:
    // The device synchronisation under the ticket its operation holds, then the contacts and the
    // state rebuilt (also after a failure, which is then thrown on).
    QCoro::Task<void> synchroniseAndRebuild(RunningSyncs::Ticket held);
    // The backup handed to the contact, then its event queued, under a ticket the caller holds.
    QCoro::Task<void> entrustDataBackup(std::string contactRelationshipID,
                                        std::optional<std::string> contactSecretKey);
    QCoro::Task<void> entrustMasterPasswordBackup(std::string contactRelationshipID,
                                                  std::optional<std::string> contactSecretKey);
    std::string contactKey(const std::string& contactRelationshipID) const;

    PersoVaultSync& sync_;
    PersoVaultOrchestrator& vault_;
    TrustedContactMethods contacts_;
    PairingMethods pairing_;
};

// --- Master-password recovery on a device that holds the vault file --------------------------

// The vault file opened with the password backup key: the content text and the key.
// EmptyVaultDataException without a file, DecryptionException when a line does not open.
QCoro::Task<std::pair<std::string, std::string>>
retrieveVaultDataFromPasswordBackupKey(PersoVaultOrchestrator& vault, std::string passwordBackupKey);
// Writes the content under the new password (line 2 under the same backup key), unlocks the vault
// with it and registers it as the vault's password (event, backups refreshed, synchronisation).
QCoro::Task<void> encryptDataWithNewPassword(PersoVaultOrchestrator& vault, std::string content,
                                             std::string passwordBackupKey, std::string newPassword);

} // namespace lockwren
