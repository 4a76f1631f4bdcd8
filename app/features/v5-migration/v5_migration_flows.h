#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <cstdint>
#include <optional>

#include "app/components/loading_notifier.h"
#include "app/l10n/app_localizations.h"
#include "app/routing/page_scope.h"
#include "core/exceptions/lockwren_core_exception.h"

// What the personal and the professional tabs of the migration screen share.
namespace lockwren::app {

// The blocking overlay of one migration: shown with a text, hidden while a dialog asks the user,
// and never left shown when the flow ends, whichever way.
class FlowOverlay {
public:
    explicit FlowOverlay(LoadingNotifier& loading) : loading_(loading) {}
    ~FlowOverlay() { hide(); }
    FlowOverlay(const FlowOverlay&) = delete;
    FlowOverlay& operator=(const FlowOverlay&) = delete;

    void show(const std::optional<QString>& message);
    void hide();

private:
    LoadingNotifier& loading_;
    std::optional<LoadingNotifier::RunId> run_;
};

// The user's text for a failure of a migration step: the catalogue's message of its kind.
QString migrationFailureText(const LockWrenCoreException& failure, const AppLocalizations& l10n);

// Asks with the deletion confirmation and `prompt`, then deletes the previous-version vault `id`
// from this device under the overlay, telling how it went while `scope`'s page exists.
QCoro::Task<void> deleteVaultV5AfterConfirmation(PageScope scope, QString prompt, std::int64_t id);

} // namespace lockwren::app
