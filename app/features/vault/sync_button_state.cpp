/*
 * Decides what a synchronisation button shows and says, and which failures were already dealt
 * with. The look and the message come from their arguments alone, while SyncFailureRecord
 * remembers the last failure toasted and the last revocation acted on, each by its exception
 * pointer, so two failures are the same only when they share one exception object.
 */
#include "app/features/vault/sync_button_state.h"

#include "app/l10n/exception_messages.h"
#include "core/exceptions/core_exceptions.h"

namespace lockwren::app {

SyncButtonLook syncButtonLook(const SyncState& state, bool online, const AppLocalizations& l10n)
{
    if (!online) return {SyncButtonLook::Kind::offline, false, l10n.no_network_connection()};
    switch (state.kind()) {
    case SyncState::Kind::syncing:
        return {SyncButtonLook::Kind::syncing, false, QString()};
    case SyncState::Kind::success:
        return {SyncButtonLook::Kind::success, true, l10n.synced()};
    case SyncState::Kind::failure:
        break;
    }
    return {SyncButtonLook::Kind::failure, true, l10n.retry_synchronization()};
}

QString syncFailureMessage(std::exception_ptr error, const AppLocalizations& l10n)
{
    try {
        // Rethrowing is how the type held by an exception_ptr is found; a null pointer throws
        // nothing and falls to the general text below.
        if (error) std::rethrow_exception(error);
    } catch (const LockWrenCoreException& exception) {
        return exceptionMessage(exception, l10n).value_or(QString());
    } catch (...) {
    }
    return l10n.sync_error(failureTextForm(error, l10n));
}

bool SyncFailureRecord::takeToast(const SyncState& state)
{
    if (!state.isFailure() || state.error() == lastToasted_) return false;
    lastToasted_ = state.error();
    return true;
}

std::optional<int>
SyncFailureRecord::takeRevocation(const SyncState& state,
                                  const std::function<std::optional<int>(std::exception_ptr)>& vaultOf)
{
    if (!state.isFailure() || state.error() == lastRevocation_) return std::nullopt;
    try {
        std::rethrow_exception(state.error());
    } catch (const ProDeviceRevokedException&) {
    } catch (...) {
        return std::nullopt;
    }
    // Recorded before vaultOf is asked: a revocation that names no vault is used up as well and
    // not looked at again.
    lastRevocation_ = state.error();
    return vaultOf ? vaultOf(state.error()) : std::nullopt;
}

SyncFailureRecord& SyncFailureRecord::shared()
{
    static SyncFailureRecord record;
    return record;
}

} // namespace lockwren::app
