/*
 * Forwards the two forgotten-password operations to the vault and hands the recovered master
 * password back in guarded memory instead of the plain string it arrives in.
 */
#include "core/migrations/from_v5_to_v6/pro_vault_v5_forgotten_password.h"

#include "core/migrations/from_v5_to_v6/pro_vault_v5.h"

#include <string_view>

namespace lockwren {

SecretBytes takeRetrievedPassword(std::string& password)
{
    // The returned copy is built before this guard runs, so wiping the text does not empty the
    // result.
    WipedAtScopeEnd wipeText(password);
    return SecretBytes::copyOf(std::string_view(password));
}

QCoro::Task<PasswordResetRequestStatus> ProVaultV5ForgottenPassword::requestPasswordReset()
{
    auto asking = vault_.requestPasswordReset();
    const PasswordResetRequestStatus status = co_await std::move(asking);
    co_return status;
}

QCoro::Task<SecretBytes> ProVaultV5ForgottenPassword::verifyResetTokenV5(std::string resetToken)
{
    auto verifying = vault_.verifyResetTokenV5(std::move(resetToken));
    std::string password = co_await std::move(verifying);
    co_return takeRetrievedPassword(password);
}

} // namespace lockwren
