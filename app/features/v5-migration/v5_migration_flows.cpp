/*
 * Holds the steps shared by the migration tabs: an overlay tied to a scope, the failure text, and
 * a confirmed deletion that checks that its page still exists before it starts.
 */
#include "app/features/v5-migration/v5_migration_flows.h"

#include <utility>

#include "app/components/dialogs.h"
#include "app/features/vault/current_vault.h"
#include "app/l10n/exception_messages.h"
#include "core/features/vault_list/lockwren_core.h"
#include "core/migrations/from_v5_to_v6/vault_list_v5.h"

namespace lockwren::app {

void FlowOverlay::show(const std::optional<QString>& message)
{
    // Ending the earlier run first means that run_ holds the id of the one overlay still to be
    // closed, so a second show() replaces the text without leaving a run open.
    hide();
    run_ = loading_.show(message);
}

void FlowOverlay::hide()
{
    // run_ is emptied before the call, so a repeated hide(), such as the destructor's, does
    // nothing.
    if (run_) loading_.hide(*std::exchange(run_, std::nullopt));
}

QString migrationFailureText(const LockWrenCoreException& failure, const AppLocalizations& l10n)
{
    return exceptionMessage(failure, l10n).value_or(QString());
}

QCoro::Task<void> deleteVaultV5AfterConfirmation(PageScope scope, QString prompt, std::int64_t id)
{
    const ScreenContext context = scope.context();
    auto asking = showDeletionConfirmationDialog(context.dialogs(), std::move(prompt));
    const bool confirmed = co_await std::move(asking);
    // The page may go while the dialog is open; nothing is deleted then, even if the user
    // confirmed.
    if (!confirmed || !scope.alive()) co_return;
    CallToasts toasts(ToastPolicy::whilePageAlive);
    toasts.success = context.l10n->vault_delete_success();
    toasts.failure = [l10n = context.l10n](const LockWrenCoreException&, const QString&) {
        return std::optional<QString>(l10n->vault_delete_error());
    };
    LockWrenCore& core = context.container->read(vaultServicesProvider).facade();
    auto deleting = awaitCall(scope, core.vaultListV5().deleteVaultV5(id), std::move(toasts));
    co_await std::move(deleting);
}

} // namespace lockwren::app
