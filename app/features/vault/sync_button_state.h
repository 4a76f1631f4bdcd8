#pragma once

#include <QString>

#include <exception>
#include <functional>
#include <optional>

#include "app/l10n/app_localizations.h"
#include "core/sync/sync_state.h"

namespace lockwren::app {

// What the synchronisation button shows.
struct SyncButtonLook {
    enum class Kind { offline, syncing, success, failure };
    Kind kind = Kind::offline;
    bool enabled = false;
    QString tooltip;
    friend bool operator==(const SyncButtonLook&, const SyncButtonLook&) = default;
};

// Offline wins over every state; syncing is disabled; success and failure start a synchronisation.
SyncButtonLook syncButtonLook(const SyncState& state, bool online, const AppLocalizations& l10n);

// The toast of a failure: the core exception's message, or "Synchronization error: " and the text
// of any other error (the network-failure text for a request without an answer).
QString syncFailureMessage(std::exception_ptr error, const AppLocalizations& l10n);

// Process-wide record of what the synchronisation buttons already did about failures, shared by
// every button, so that rebuilds never repeat a toast or an action.
class SyncFailureRecord {
public:
    // True once per failure state (a new failure object is news even with the same error).
    bool takeToast(const SyncState& state);
    // The professional vault whose device a revoked-device failure asks to remove, once per failure,
    // and only when the failure names its vault; none otherwise.
    std::optional<int> takeRevocation(const SyncState& state,
                                      const std::function<std::optional<int>(std::exception_ptr)>& vaultOf);
    // The record shared by every button of the process.
    static SyncFailureRecord& shared();

private:
    std::exception_ptr lastToasted_;
    std::exception_ptr lastRevocation_;
};

} // namespace lockwren::app
