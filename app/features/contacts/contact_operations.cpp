#include "app/features/contacts/contact_operations.h"

#include "app/features/vault/current_vault.h"
#include "core/api/lockwren_api/lockwren_api.h"
#include "core/exceptions/core_exceptions.h"
#include "core/features/trusted_contacts/contact_backup_methods.h"
#include "core/features/vault_list/lockwren_core.h"
#include "core/sync/guarded_failure.h"
#include "platform/runtime/service_locator.h"

namespace lockwren::app {

std::shared_ptr<PersoVaultOperations> persoVaultOperations(const ScreenContext& context, int index)
{
    return persoVaultOperations(context.container->read(vaultServicesProvider).facade(), index);
}

std::shared_ptr<PersoVaultOperations> currentPersoVaultOperations(const ScreenContext& context)
{
    return persoVaultOperations(context, context.container->read(currentVaultProvider).vaultIndex);
}

QCoro::Task<void> reportedContactCall(PageScope scope,
                                      std::function<QCoro::Task<void>(PersoVaultOperations&)> call,
                                      QString success, CallToasts::FailureText failure)
{
    const ScreenContext context = scope.context();
    auto running = withOperations<void>(currentPersoVaultOperations(context), std::move(call));
    CallToasts toasts(ToastPolicy::always);
    toasts.success = std::move(success);
    if (failure) toasts.failure = std::move(failure);
    auto waiting = awaitCall(scope, std::move(running), std::move(toasts));
    co_await std::move(waiting);
}

QCoro::Task<void> entrustMasterPasswordBackup(PageScope scope, std::string contactId)
{
    const AppLocalizations* l10n = scope.context().l10n;
    auto call = reportedContactCall(
        scope,
        [contactId](PersoVaultOperations& ops) {
            return ops.backups.initMasterPasswordBackupWithTrustedContact(contactId,
                                                                          GuardedFailure::alsoRaised);
        },
        l10n->forgotten_password_procedure_activated(),
        [l10n](const LockWrenCoreException&, const QString& reason) {
            return std::optional<QString>(l10n->cannot_activate_forgotten_password_procedure(reason));
        });
    co_await std::move(call);
}

} // namespace lockwren::app
