#pragma once

// The CSV import and export of a professional vault. The import turns a file's rows into folders,
// internet accounts and secure codes of the own document; the export writes the internet accounts
// and secure codes of the own document and of the shared vaults the user manages.

#include "core/errors/error_reporter.h"
#include "core/features/pro_vault/pro_vault_orchestrator.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace lockwren {

// The organisation does not allow its members to export the vault's data.
class ExportNotAllowedError : public std::runtime_error {
public:
    ExportNotAllowedError() : std::runtime_error("The organisation does not allow exports") {}
};

using ProCSVExportItem = std::variant<InternetAccountDTO, SecureCodeDTO>;

// What a professional export writes, in order: the own document's internet accounts, then its
// secure codes (document order, parents unchanged), then for each shared vault the user manages,
// in `sharedVaults` order, its internet accounts and then its secure codes, each with the parent as
// the vault sees it: "sv<id>/<parent>" in a shared vault, and for the item of a one-element shared
// vault the folder in which the document places that shared vault ("0_0" when it places it nowhere).
std::vector<ProCSVExportItem> proCSVExportItems(const RawProVaultContent& document,
                                                const ProVaultOrchestrator::SharedVaultMap& sharedVaults);

class ProImportExportMethods {
public:
    // `reporter` receives the export's failures; may be null.
    ProImportExportMethods(std::shared_ptr<ProVaultOrchestrator> vault,
                           std::shared_ptr<ErrorReporter> reporter);

    // Reads the CSV text (on a worker), then queues, all at once, a "createFolder" for each folder
    // its paths need and the own document lacks, and one creation per row (names, logins and
    // passwords as read), everything in the own document; then the own synchronisation runs and the
    // state is rebuilt (also after a failed synchronisation), under the synchronisation state.
    // Raised to the caller before anything is queued: V5CompatModeUnimplementedException,
    // VaultLockedException (also when the vault is locked while the text is read), CSVEmptyException
    // and CSVWrongFormatException. A failed synchronisation is published only: the imported
    // elements stay pending.
    QCoro::Task<void> importDataFromCSV(std::string text);

    // The CSV text of proCSVExportItems with the published state's folders, written on a worker.
    // Refused with V5CompatModeUnimplementedException in compatibility mode, VaultLockedException
    // when locked and ExportNotAllowedError when the organisation does not allow exports. Every
    // failure is reported, then raised.
    QCoro::Task<std::string> generateExport();

private:
    void report(std::exception_ptr failure) const;

    std::shared_ptr<ProVaultOrchestrator> vault_;
    std::shared_ptr<ErrorReporter> reporter_;
};

} // namespace lockwren
