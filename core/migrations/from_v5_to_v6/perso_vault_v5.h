#pragma once

#include "core/api/local_persistors/lockwren_files.h"
#include "core/cryptography/secret_bytes.h"
#include "core/migrations/from_v5_to_v6/perso_data_v5.h"
#include "core/migrations/from_v5_to_v6/perso_migration_journal.h"
#include "core/migrations/from_v5_to_v6/vault_description_v5.h"
#include "platform/runtime/async_mutex.h"
#include "plugin/core_platform_interface/platform_result_types.h"

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lockwren {

// The text of the previous-version file `name` of the files directory: FileDoesNotExistException
// when it is missing, ReadFileException when it cannot be read.
QCoro::Task<std::string> getFileContentV5(LockWrenFiles files, std::string name);

// The stem of a document's exported image files: its title without any character outside A-Z,
// a-z and 0-9; "document" when nothing is left (no title, or one of other characters only).
std::string documentFileStem(const std::optional<std::string>& title);

// How a previous-version vault reaches that version's keychain; by default the platform's.
struct PersoVaultV5Keychain {
    std::function<QCoro::Task<KeychainGetResult>(std::string key)> getItem;
    std::function<QCoro::Task<BiometryGetResult>(std::string key, std::string prompt, std::string cancel)>
        getBiometricItem;
};

// The keychain with every access left unset taken from the platform.
PersoVaultV5Keychain withPlatformKeychain(PersoVaultV5Keychain keychain);

class VaultListOrchestrator;
class VaultListV5;

// Where a migration puts the new vault, and the previous version's list it marks.
struct PersoMigrationTarget {
    VaultListOrchestrator& vaultList;
    VaultListV5& vaultListV5;
    // Called as each step begins; what it raises ends the run there (tests inject faults with it).
    std::function<void(PersoMigrationStep)> beforeStep = {};
};

// One personal vault of the previous major version, opened to be migrated. It only reads that
// version's files and keychain items.
class PersoVaultV5 {
public:
    PersoVaultV5(PersoVaultPublicDescriptionV5 description, LockWrenFiles files,
                 PersoVaultV5Keychain keychain = {});

    const PersoVaultPublicDescriptionV5& descriptionV5() const { return description_; }
    // Set once a password authentication succeeded.
    const std::optional<PersoDataV5Json>& jsonMap() const { return jsonMap_; }
    bool hasMasterPassword() const { return masterPassword_.has_value(); }
    const SecretBytes& masterPassword() const { return *masterPassword_; }
    bool biometryEnabledInV5() const { return biometryEnabledInV5_; }

    // WrongMasterPasswordException for a wrong password, whatever the layout of the data file;
    // CorruptedVaultDataException when it opens to something that is not the vault's content.
    QCoro::Task<void> authenticateWithPasswordV5(std::string password);
    // For a vault that had no master password; WrongMasterPasswordException otherwise.
    QCoro::Task<void> authenticateWithoutPasswordV5();
    // BiometryNotUsedException when the vault did not use biometry; the prompt's failures by kind.
    QCoro::Task<void> authenticateWithBiometryV5(std::string prompt, std::string cancelText);

    bool hasDocuments() const;
    // Writes each document side that decrypts into `directory`, as
    // <stem>_<vault id>_<document id>_front.jpg / _back.jpg.
    QCoro::Task<void> getDocuments(QString directory);
    QCoro::Task<bool> hasPasswordBackup();

    // Makes the vault a new personal vault named `name`: registered at the server (under the
    // previous version's synchronisation identity when it had one), holding the previous version's
    // elements, contacts and backups, synchronised, written, listed and locked; then the entry is
    // marked migrated. Each step is recorded in a journal beside the previous version's list, and a
    // run after a failure resumes after the last recorded step, so nothing is registered, uploaded or
    // listed twice; once a run completed, migrating again gives the vault it made while that vault is
    // listed. A run that resumes after the listing and finds that vault deleted since neither opens
    // nor makes it again: it marks the entry and completes. A call while a run is under way gets that
    // run's outcome. std::logic_error before an authentication; the first failure met otherwise (the
    // elements that cannot be converted fail it before anything is made).
    QCoro::Task<void> migrateData(std::string name, PersoMigrationTarget target);
    bool isMigrating() const { return isMigrating_; }

private:
    QCoro::Task<void> runMigration(std::string name, PersoMigrationTarget target);
    QCoro::Task<std::optional<std::string>> readEncryptedFile(std::string name,
                                                              std::vector<std::uint8_t> key);
    // Whether the vault's marker file of that suffix holds exactly `expected` (false when unreadable).
    QCoro::Task<bool> hasMarker(std::string suffix, std::string expected);
    std::string fileName(std::string_view suffix) const;

    PersoVaultPublicDescriptionV5 description_;
    LockWrenFiles files_;
    PersoVaultV5Keychain keychain_;
    std::optional<PersoDataV5Json> jsonMap_;
    std::optional<SecretBytes> masterPassword_;
    bool biometryEnabledInV5_ = false;
    bool isMigrating_ = false;
    AsyncMutex migrationRun_;
    std::exception_ptr migrationFailure_;
};

} // namespace lockwren
