#pragma once

// The forgotten-password operations of a previous-version professional vault, whichever object
// holds it (a migration or a read-only opening): the screen asks for a reset, then sends the code
// the user received and gets the master password back.

#include "core/api/lockwren_pro_api/records/authentication_challenges.h"
#include "core/cryptography/secret_bytes.h"

#include <QCoro/QCoroTask>

#include <string>

namespace lockwren {

class ProVaultV5;

class ProVaultV5ForgottenPasswordInterface {
public:
    virtual ~ProVaultV5ForgottenPasswordInterface() = default;
    // UnhandledException when the device holds no password-backup key; the server's refusals as
    // their exceptions.
    virtual QCoro::Task<PasswordResetRequestStatus> requestPasswordReset() = 0;
    // The master password the server's backup holds, opened with the device's password-backup key,
    // in guarded memory. A refused code raises the server's refusal.
    virtual QCoro::Task<SecretBytes> verifyResetTokenV5(std::string resetToken) = 0;
};

// The operations of a vault being migrated, which must outlive this object and be initialised.
class ProVaultV5ForgottenPassword final : public ProVaultV5ForgottenPasswordInterface {
public:
    explicit ProVaultV5ForgottenPassword(ProVaultV5& vault) : vault_(vault) {}
    QCoro::Task<PasswordResetRequestStatus> requestPasswordReset() override;
    QCoro::Task<SecretBytes> verifyResetTokenV5(std::string resetToken) override;

private:
    ProVaultV5& vault_;
};

// The password text moved into guarded memory; the text's own bytes are wiped.
SecretBytes takeRetrievedPassword(std::string& password);

} // namespace lockwren
