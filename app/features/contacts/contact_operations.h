#pragma once

// The trusted-contact operations of a personal vault for the screens: built for one call on the
// vault the call names, and kept alive by the call until it ends.

#include <QCoro/QCoroTask>

#include <memory>
#include <utility>

#include "app/features/vault/perso_vault_operations.h"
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

} // namespace lockwren::app
