#pragma once

#include "core/api/lockwren_pro_api/records/authentication_challenges.h"
#include "core/cryptography/secret_bytes.h"
#include "core/features/pro_vault/raw_pro_vault_content.h"
#include "core/migrations/from_v5_to_v6/pro_vault_v5.h"
#include "core/migrations/from_v5_to_v6/pro_vault_v5_forgotten_password.h"

#include <QCoro/QCoroTask>

#include <optional>
#include <string>
#include <vector>

namespace lockwren {

// A professional vault of the previous major version opened without migrating it: the device
// authenticates on that version's server with the key it left in the keychain, downloads and
// decrypts the data and turns it, in memory only, into a current document that a professional
// vault orchestrator shows read-only. Nothing is written to disk or sent to the server beyond the
// challenges, the authentication and the download. Lives for one opening.
//
// Every operation adds "[START] ProVaultV5ReadOnly.<operation>" and "[END] ..." to the error
// reporter's log and hands its failure to the reporter before raising it.
class ProVaultV5ReadOnly final : public ProVaultV5ForgottenPasswordInterface {
public:
    ProVaultV5ReadOnly(ProVaultPublicDescriptionV5 description, LockWrenFiles files,
                       ProVaultV5Services services);

    // The vault as it stands (its address follows the server's moves).
    const ProVaultPublicDescriptionV5& descriptionV5() const { return description_; }

    // Creates the server client and reads the device's keys: UnhandledException without the
    // authentication key; a missing password-backup key only matters to a reset.
    QCoro::Task<void> initVaultForReadOnly();
    // Nothing when the server does not know the user. A new address is recorded and the challenges
    // asked again with it. A revoked device fails with ProDeviceRevokedException, after removing the
    // vault from this device when the user confirmed it here (`askedHere`); a pending authorisation
    // removes nothing.
    QCoro::Task<std::optional<DeviceAndPasswordChallengeV5>>
    getProVaultChallengesV5(RevokedVaultRemoval removal = RevokedVaultRemoval::askedHere);
    // The master password of the previous version's biometric item.
    QCoro::Task<std::string> authenticateWithBiometryV5(std::string prompt, std::string cancelText);
    // Answers both challenges, then holds the password (in guarded memory) for the decryption.
    QCoro::Task<void> tryAuthenticationWithMasterPassword(DeviceAndPasswordChallengeV5 challenge,
                                                          std::string password);
    // The data downloaded and turned into a document. Partner accounts without URL cannot be shown:
    // they are left out and reported once. Shared items that cannot be opened are left out.
    // WrongMasterPasswordException when the held password does not open the data; std::logic_error
    // before an authentication.
    QCoro::Task<RawProVaultContent> applyTemporaryMigrationOnData();

    QCoro::Task<PasswordResetRequestStatus> requestPasswordReset() override;
    QCoro::Task<SecretBytes> verifyResetTokenV5(std::string resetToken) override;

private:
    QCoro::Task<std::optional<DeviceAndPasswordChallengeV5>> askChallenges(RevokedVaultRemoval removal);
    QCoro::Task<RawProVaultContent> documentFromServer();

    ProVaultPublicDescriptionV5 description_;
    ProVaultV5Services services_;
    // Keys, client, biometry and the authentication itself.
    ProVaultV5 access_;
    std::optional<SecretBytes> masterPassword_;
};

} // namespace lockwren
