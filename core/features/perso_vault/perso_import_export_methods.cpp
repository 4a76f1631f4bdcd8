/*
 * Brings CSV rows into a vault as queued events and encodes the vault's elements back into CSV.
 * Both directions hand the text work to a worker, while the vault is changed only outside it. The
 * import checks for a lock on each side of that wait, queues its events, then synchronises and
 * rebuilds the state. The export works from one shared snapshot and sends its failures to the
 * reporter before raising them.
 */
#include "core/features/perso_vault/perso_import_export_methods.h"

#include "core/exceptions/core_exceptions.h"
#include "core/features/exports/csv_files.h"
#include "core/features/exports/csv_format.h"
#include "core/features/exports/csv_import_plan.h"
#include "core/model/element_id.h"
#include "core/sync/sync_state.h"
#include "platform/runtime/fire_and_forget.h"
#include "platform/runtime/worker.h"

namespace lockwren {

PersoImportExportMethods::PersoImportExportMethods(PersoEventMethods& elements, PersoVaultSync& sync,
                                                   OwnershipCheck amIOwner)
    : elements_(elements), sync_(sync), vault_(sync.vault()), amIOwner_(std::move(amIOwner))
{
    if (!amIOwner_) amIOwner_ = [](const std::string& elementId) { return !ElementIDX::isShared(elementId); };
}

void PersoImportExportMethods::checkUnlocked() const
{
    if (vault_.value().isLocked() || !vault_.rawContent())
        throw VaultLockedException(ExceptionError::stack());
}

void PersoImportExportMethods::report(std::exception_ptr failure) const
{
    const auto& reporter = vault_.dependencies().reporter;
    if (!reporter) return;
    // The lambda captures the reporter, trace and exception by value and not `this`, so the
    // reporting may outlast this object; the trace is taken here, before the task starts.
    fireAndForget([reporter, trace = StackTrace::capture(), failure]() {
        return reporter->reportException(trace, failure);
    });
}

QCoro::Task<void> PersoImportExportMethods::importDataFromCSV(std::string text)
{
    checkUnlocked();
    auto parsing = parseCSVOnWorker(std::move(text));
    const std::vector<CSVParseResult> rows = co_await std::move(parsing);
    checkUnlocked();

    // Everything is queued before the next await, so no other operation's event falls in between.
    const auto state = vault_.value().sharedUnlockedState();
    std::vector<LockWrenEvent> events = planCSVImport(
        rows, state->folders(), [this] { return elements_.nextElementID(); }, CSVImportNaming::fallbackNames,
        DateTime::nowLocal());
    for (LockWrenEvent& event : events)
        vault_.addEvent(std::move(event));

    auto synchronise = [this]() -> QCoro::Task<void> {
        std::exception_ptr failure;
        try {
            co_await sync_.launchDeviceSynchro();
        } catch (...) {
            failure = std::current_exception();
        }
        // The vault may have been locked during the synchronisation, which leaves no raw content
        // to rebuild from. The exception is held in `failure` so that the rebuild comes first
        // either way.
        if (vault_.rawContent()) vault_.rebuildFullState();
        if (failure) std::rethrow_exception(failure);
    };
    auto guarded = runWithSyncLoader(synchronise);
    co_await std::move(guarded);
}

QCoro::Task<std::string> PersoImportExportMethods::generateExport()
{
    try {
        const auto state = vault_.value().sharedUnlockedState();
        if (!state) throw VaultLockedException(ExceptionError::stack());
        // Ownership is read here, on the event loop; the worker only reads the immutable state.
        std::vector<CSVExportElement> selected;
        selected.reserve(state->internetAccounts().size() + state->secureCodes().size());
        for (const InternetAccountState& account : state->internetAccounts())
            if (amIOwner_(account.id())) selected.emplace_back(std::cref(account));
        for (const SecureCodeState& code : state->secureCodes())
            if (amIOwner_(code.id())) selected.emplace_back(std::cref(code));
        // The selected elements are references into the state, so the closure takes the shared
        // state too: a newer state published meanwhile cannot free them under the worker.
        auto work = [state, selected = std::move(selected)]() {
            return encodeCSV(selected, state->folders());
        };
        auto encoding = runOnWorker(std::move(work));
        std::string text = co_await std::move(encoding);
        co_return text;
    } catch (...) {
        report(std::current_exception());
        throw;
    }
}

} // namespace lockwren
