/*
 * Turns a refusal into an exception: each specific failure throws its own class without the
 * refusal's text, and the remaining one passes that text on.
 */
#include "core/api/lockwren_api/api_reply.h"
#include "core/exceptions/core_exceptions.h"

namespace lockwren::api {

void throwRefusal(const ApiRefusal& refusal)
{
    switch (refusal.failure) {
    case ApiFailure::deprecatedApp:
        throw DeprecatedAppException();
    case ApiFailure::persoDeviceRevoked:
        throw PersoDeviceRevokedException();
    case ApiFailure::sharedVaultAccessRevoked:
        throw SharedVaultAccessRevokedException();
    case ApiFailure::revokedContact:
        throw RevokedContactException();
    case ApiFailure::pendingInvitation:
        throw PendingInvitationException();
    case ApiFailure::sharedVaultMissing:
        throw SharedVaultMissingException();
    case ApiFailure::selfInvitation:
        throw SelfInvitationException();
    case ApiFailure::unregisterProVault:
        throw UnregisterProVaultException();
    case ApiFailure::timeOut:
        throw TimeOutAPIException();
    case ApiFailure::proServerNotFound:
        throw ProServerNotFoundException();
    case ApiFailure::other:
        break;
    }
    // Reached for other, for instance with a replaced transfer word as its text. Every path
    // throws, so callers never continue past this function. The switch has no default, which lets
    // compilers warn about an enumerator without a case.
    throw OtherAPIException(ExceptionError::text(refusal.error));
}

} // namespace lockwren::api
