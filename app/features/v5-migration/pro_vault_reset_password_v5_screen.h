#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>

#include <memory>

#include "app/features/vault/pro_password_reset_screen.h"
#include "app/routing/screen_context.h"
#include "core/cryptography/secret_bytes.h"
#include "core/migrations/from_v5_to_v6/pro_vault_v5_forgotten_password.h"

class QLabel;
class QLineEdit;

namespace lockwren {
class LockWrenCoreException;
class ObservableFlag;
} // namespace lockwren

namespace lockwren::app {

// The retrieval of a previous-version professional vault's forgotten master password, pushed over
// the current page (it has no location of its own, so it is not in the route table). The vault
// travels in memory with the route.
struct ProVaultResetPasswordV5Route {
    std::shared_ptr<ProVaultV5ForgottenPasswordInterface> vault;

    static constexpr const char* kScreen = "ProVaultResetPasswordV5Screen";
};

// A previous-version professional vault whose master password is forgotten: a reset request, then
// the code the server sent, after which the vault's master password is shown (hidden at first) so
// that the user can type it where it is asked. The password stays in guarded memory; it is wiped
// when a later verification replaces it and when the page goes.
class ProVaultResetPasswordV5Screen : public ResetPasswordPage {
    Q_OBJECT
public:
    ProVaultResetPasswordV5Screen(const ScreenContext& context,
                                  std::shared_ptr<ProVaultV5ForgottenPasswordInterface> vault);
    QCoro::Task<void> requestReset() override;
    QCoro::Task<void> verify() override;

private:
    void showRecovered(std::shared_ptr<const SecretBytes> password);
    void refreshShownPassword();
    void copyPassword();

    std::shared_ptr<ProVaultV5ForgottenPasswordInterface> vault_;
    QWidget* recovered_;
    QLabel* shownPassword_;
    ObservableFlag* hidden_;
    std::shared_ptr<const SecretBytes> password_;
};

// The error toast of a refused code: "Cannot verify reset token : " then the failure's user message
// (`reason`), or, for a device without the previous version's password-backup key, that failure's
// own text, the same in every language.
QString v5ResetTokenFailureText(const LockWrenCoreException& failure, const QString& reason,
                                const AppLocalizations& l10n);

QWidget* buildPage(const ProVaultResetPasswordV5Route& route, const ScreenContext& context);

// Opens the page over the current one.
void openProVaultResetPasswordV5Page(const ScreenContext& context,
                                     std::shared_ptr<ProVaultV5ForgottenPasswordInterface> vault);

} // namespace lockwren::app
