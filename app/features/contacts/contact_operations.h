#pragma once

// The trusted-contact operations of a personal vault for the screens: built for one call on the
// vault the call names, and kept alive by the call until it ends.

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "app/features/vault/perso_vault_operations.h"
#include "app/routing/page_scope.h"
#include "app/routing/screen_context.h"
#include "core/features/vault_list/perso_vault_collaborators.h"

namespace lockwren::app {

// The operations of the personal vault at `index`.
std::shared_ptr<PersoVaultOperations> persoVaultOperations(const ScreenContext& context, int index);
// Those of the current vault (a personal one: the contact screens live in personal vaults only).
std::shared_ptr<PersoVaultOperations> currentPersoVaultOperations(const ScreenContext& context);

// Runs `call(operations)` and keeps the operations until it ends.
template <typename T, typename Call>
QCoro::Task<T> withOperations(std::shared_ptr<PersoVaultOperations> operations, Call call)
{
    auto task = call(*operations);
    if constexpr (std::is_void_v<T>) {
        co_await std::move(task);
    } else {
        T result = co_await std::move(task);
        co_return result;
    }
}

// The engine call of an action on the current vault that only reports its end: the success text,
// or the failure text (the translated message by default). The toast belongs to the window.
QCoro::Task<void> reportedContactCall(PageScope scope,
                                      std::function<QCoro::Task<void>(PersoVaultOperations&)> call,
                                      QString success, CallToasts::FailureText failure = {});

// Entrusts the contact `contactId` with a backup of the current vault's master password, with its
// toast either way.
QCoro::Task<void> entrustMasterPasswordBackup(PageScope scope, std::string contactId);

} // namespace lockwren::app
