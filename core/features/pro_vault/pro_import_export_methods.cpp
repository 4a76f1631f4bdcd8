/*
 * Moves a professional vault's accounts and secure codes to and from CSV text, with parsing and
 * encoding on a worker and the vault itself touched only outside it. An import checks the vault,
 * parses, checks again, queues all its events in one stretch, then synchronises and rebuilds under
 * the sync loader. An export copies the items and the published state before handing them to the
 * worker, so the encoding does not depend on later changes to the vault.
 */
#include "core/features/pro_vault/pro_import_export_methods.h"

#include "core/exceptions/core_exceptions.h"
#include "core/features/exports/csv_files.h"
#include "core/features/exports/csv_format.h"
#include "core/features/exports/csv_import_plan.h"
#include "core/model/element_id.h"
#include "core/sync/sync_state.h"
#include "platform/runtime/fire_and_forget.h"
#include "platform/runtime/worker.h"

#include <algorithm>

namespace lockwren {

namespace {

// Both conditions are needed: the callers dereference the document and the unlocked state straight
// after this check, with no await in between.
void requireProCSVUnlocked(const ProVaultOrchestrator& vault, const RawProVaultContent* document)
{
    if (vault.value().isLocked() || !document) throw VaultLockedException(ExceptionError::stack());
}

// Where the document places a one-element shared vault, or the root.
std::string proCSVOneElementParent(const RawProVaultContent& document, std::int64_t sharedVaultId)
{
    // The map's keys are decimal text, so shared vault 42 is looked up as "42". No map, no entry
    // and an empty entry all lead to the root folder.
    const auto& map = document.sharedVaultParentMap();
    if (!map) return std::string(kRootFolderID);
    const std::string key = std::to_string(sharedVaultId);
    const auto placed =
        std::find_if(map->begin(), map->end(), [&](const auto& entry) { return entry.first == key; });
    if (placed == map->end() || placed->second.empty()) return std::string(kRootFolderID);
    return placed->second;
}

} // namespace

std::vector<ProCSVExportItem> proCSVExportItems(const RawProVaultContent& document,
                                                const ProVaultOrchestrator::SharedVaultMap& sharedVaults)
{
    std::vector<ProCSVExportItem> items;
    items.insert(items.end(), document.internetAccountList().begin(), document.internetAccountList().end());
    items.insert(items.end(), document.secureCodeList().begin(), document.secureCodeList().end());
    for (const auto& entry : sharedVaults) {
        const std::int64_t id = entry.first;
        const auto& shared = entry.second;
        // The map may hold a null entry, which is skipped like a shared vault the user does not
        // manage.
        if (!shared || !shared->isManager()) continue;
        const RawProSharedVaultContent& content = shared->content();
        // An unset flag counts as an ordinary shared vault with its own folders.
        const bool oneElement = content.isOneElementVault().value_or(false);
        const std::string placement = oneElement ? proCSVOneElementParent(document, id) : std::string();
        // With shared vault 7, a parent "0_3" becomes "sv7/0_3". For a one-element vault the
        // item's own parent is ignored and the placement in the own document is used as it stands.
        const auto parentOf = [&](const std::string& parentID) {
            return oneElement ? placement : stateID(id, parentID);
        };
        // Each record is rebuilt only to change its parent; its id stays the one it has inside the
        // shared vault.
        for (const InternetAccountDTO& account : content.internetAccountList())
            items.emplace_back(InternetAccountDTO(account.id(), parentOf(account.parentID()), account.name(),
                                                  account.urls(), account.login(), account.password(),
                                                  account.note(), account.totp()));
        for (const SecureCodeDTO& code : content.secureCodeList())
            items.emplace_back(
                SecureCodeDTO(code.id(), parentOf(code.parentID()), code.name(), code.code(), code.note()));
    }
    return items;
}

ProImportExportMethods::ProImportExportMethods(std::shared_ptr<ProVaultOrchestrator> vault,
                                               std::shared_ptr<ErrorReporter> reporter)
    : vault_(std::move(vault)), reporter_(std::move(reporter))
{
    if (!vault_) throw std::invalid_argument("the import and export need their vault");
}

void ProImportExportMethods::report(std::exception_ptr failure) const
{
    if (!reporter_) return;
    // The trace is captured here, before the task starts, so it shows the failing call. The lambda
    // owns the reporter, which may therefore outlive this object.
    fireAndForget([reporter = reporter_, trace = StackTrace::capture(), failure]() {
        return reporter->reportException(trace, failure);
    });
}

QCoro::Task<void> ProImportExportMethods::importDataFromCSV(std::string text)
{
    // A local owner keeps the vault alive through the awaits even if this object is destroyed
    // meanwhile.
    const std::shared_ptr<ProVaultOrchestrator> vault = vault_;
    if (vault->v5CompatMode()) throw V5CompatModeUnimplementedException(ExceptionError::stack());
    requireProCSVUnlocked(*vault, vault->document());
    auto parsing = parseCSVOnWorker(std::move(text));
    const std::vector<CSVParseResult> rows = co_await std::move(parsing);
    // The vault may have been locked while the worker parsed. The reference to the document is
    // taken only after this second check, since one taken before the await could dangle.
    requireProCSVUnlocked(*vault, vault->document());

    // Everything is queued before the next await, so no other operation's event falls in between.
    RawProVaultContent& document = *vault->document();
    // Identifiers are drawn from the document as the plan is made, and the folders come from the
    // state as it is now, not as it was before parsing.
    std::vector<LockWrenEvent> events = planCSVImport(
        rows, vault->value().asUnlocked()->folders, [&document] { return document.nextElementID(); },
        CSVImportNaming::namesAsRead, DateTime::nowLocal());
    for (LockWrenEvent& event : events)
        vault->appendPendingEvent(std::move(event));

    auto synchronise = [vault]() -> QCoro::Task<void> {
        // The failure is held so that the rebuild runs on both paths; rethrowing it afterwards
        // lets the sync loader publish it.
        std::exception_ptr failure;
        try {
            co_await vault->launchProVaultSynchro();
        } catch (...) {
            failure = std::current_exception();
        }
        vault->rebuildFullState();
        if (failure) std::rethrow_exception(failure);
    };
    auto guarded = runWithSyncLoader(synchronise);
    co_await std::move(guarded);
}

QCoro::Task<std::string> ProImportExportMethods::generateExport()
{
    const std::shared_ptr<ProVaultOrchestrator> vault = vault_;
    try {
        if (vault->v5CompatMode()) throw V5CompatModeUnimplementedException(ExceptionError::stack());
        requireProCSVUnlocked(*vault, vault->document());
        if (!vault->allowedToExport()) throw ExportNotAllowedError();
        // The items are copied here, on the event loop; the worker reads them and the published
        // state, which never changes once built.
        auto items = std::make_shared<const std::vector<ProCSVExportItem>>(
            proCSVExportItems(*vault->document(), vault->sharedVaultOrchestrators()));
        // Taken with no await since the lock check, so asUnlocked() cannot be null in the worker,
        // and the folders belong to the same moment as the items. This copy serves the encoding
        // even if the vault is locked meanwhile.
        const ProVaultState published = vault->value();
        auto work = [items, published]() {
            std::vector<CSVExportElement> elements;
            elements.reserve(items->size());
            // The elements only refer to the records, so `items` must outlive encodeCSV; the
            // lambda's shared ownership ensures it.
            for (const ProCSVExportItem& item : *items)
                std::visit([&](const auto& record) { elements.emplace_back(std::cref(record)); }, item);
            return encodeCSV(elements, published.asUnlocked()->folders);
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
