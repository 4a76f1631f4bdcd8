#pragma once

// The CSV import and export of a personal vault. The import turns a file's rows into folders,
// internet accounts and secure codes of the vault itself (ordinary creation events); the export
// writes the vault's internet accounts and secure codes, with their folder paths, as CSV text.

#include "core/features/perso_vault/perso_event_methods.h"
#include "core/features/perso_vault/perso_vault_sync.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <string>

namespace lockwren {

class PersoImportExportMethods {
public:
    // Whether the vault owns the store of an element: its own elements, or those of a shared
    // vault it owns.
    using OwnershipCheck = std::function<bool(const std::string& elementId)>;

    // `amIOwner` empty: only the vault's own elements (ids without "/") count as owned.
    PersoImportExportMethods(PersoEventMethods& elements, PersoVaultSync& sync, OwnershipCheck amIOwner = {});

    // Reads the CSV text (on a worker), then queues, all at once, a "createFolder" for each folder
    // its paths need and the vault lacks, and one creation per row, everything in the vault itself;
    // then the device synchronisation runs and the state is rebuilt (also after a failed
    // synchronisation), under the synchronisation state. Raised to the caller before anything is
    // queued: VaultLockedException (also when the vault is locked while the text is read),
    // CSVEmptyException and CSVWrongFormatException. A failed synchronisation is published only:
    // the imported elements stay queued and shown.
    QCoro::Task<void> importDataFromCSV(std::string text);

    // The CSV text of the vault's internet accounts, then its secure codes, in the published
    // state's order, of the vault itself and of the shared vaults it owns. Written on a worker.
    // Every failure (VaultLockedException for a locked vault) is reported, then raised.
    QCoro::Task<std::string> generateExport();

private:
    void checkUnlocked() const;
    void report(std::exception_ptr failure) const;

    PersoEventMethods& elements_;
    PersoVaultSync& sync_;
    PersoVaultOrchestrator& vault_;
    OwnershipCheck amIOwner_;
};

} // namespace lockwren
