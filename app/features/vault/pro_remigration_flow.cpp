/*
 * Asks the user to confirm a recovery, runs it for one professional vault and tells only of a bad
 * end. offerRemigration waits for the dialog's answer, then for the core's run, and looks at the
 * page again after each wait because it may have gone meanwhile. The outcome goes through
 * remigrationToastText, which decides whether there is anything to say.
 */
#include "app/features/vault/pro_remigration_flow.h"

#include "app/components/dialogs.h"
#include "app/features/vault/current_vault.h"
#include "app/l10n/app_localizations.h"
#include "core/features/vault_list/lockwren_core.h"

#include <utility>

namespace lockwren::app {

std::optional<QString> remigrationToastText(RemigrationOutcome outcome, const AppLocalizations& l10n)
{
    switch (outcome) {
    case RemigrationOutcome::failed:
    case RemigrationOutcome::wrongPassword:
        return l10n.pro_remigration_failed();
    // Both ends are silent: a finished recovery and one that found nothing to do give no text, and
    // offerRemigration then stops.
    case RemigrationOutcome::completed:
    case RemigrationOutcome::nothingToRemigrate:
        return std::nullopt;
    }
    return std::nullopt;
}

QCoro::Task<void> offerRemigration(PageScope scope, int vaultIndex)
{
    const ScreenContext context = scope.context();
    const AppLocalizations& l10n = *context.l10n;
    DialogLabel cancel{l10n.cancel(), std::nullopt};
    DialogLabel recover{l10n.pro_remigration_recover(), std::nullopt};
    auto asking = showConfirmationDialog(context.dialogs(), std::move(cancel),
                                         l10n.pro_remigration_question(), std::move(recover));
    const bool confirmed = co_await std::move(asking);
    // A page destroyed while the question was open counts as a refusal: the recovery does not
    // start.
    if (!confirmed || !scope.alive()) co_return;
    LockWrenCore& core = context.container->read(vaultServicesProvider).facade();
    CallToasts toasts(ToastPolicy::whilePageShown);
    auto running = awaitCall(scope, core.remigrateProVault(vaultIndex), std::move(toasts));
    const auto outcome = co_await std::move(running);
    // The call never raises; a failure that escaped it anyway had its toast from awaitCall.
    if (outcome.isFailure()) co_return;
    const std::optional<QString> text = remigrationToastText(outcome.value(), l10n);
    if (!text || !context.notifications ||
        !mayShowToast(ToastPolicy::whilePageShown, scope.alive(), scope.shown()))
        co_return;
    context.notifications->error(*text);
}

} // namespace lockwren::app
