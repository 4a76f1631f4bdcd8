#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>

#include "app/components/page_frame.h"
#include "app/routing/app_routes.h"
#include "app/routing/page_scope.h"
#include "app/routing/screen_context.h"
#include "core/api/lockwren_pro_api/records/authentication_challenges.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace lockwren::app {

// The first two steps of a forgotten-password reset, added to `column`: a heading, the request
// button and its note; a heading, the code field (its error line hidden while the code is edited)
// and the verify button, in that keyboard order. The page connects the buttons.
struct ResetRequestSteps {
    QPushButton* request;
    QLineEdit* code;
    QLabel* codeError;
    QPushButton* verify;
};
ResetRequestSteps addResetRequestSteps(QVBoxLayout* column, const AppLocalizations& l10n);
// A step's heading.
QLabel* resetStepHeading(const QString& text, const QString& objectName, QWidget* parent);
// Awaits a reset request under the loading overlay, then tells its answer ("Email sent.", "Request
// sent to admin.") or its failure while the page of `scope` is shown.
QCoro::Task<void> tellResetRequest(PageScope scope, QCoro::Task<PasswordResetRequestStatus> request);

// A forgotten master password of the locked professional vault `vaultIndex`, reset with the
// organisation's help: a reset request, the code the server e-mailed, then a new password, after
// which the vault opens without being asked for it again.
class ProVaultResetPasswordScreen : public PageFrame {
    Q_OBJECT
public:
    ProVaultResetPasswordScreen(const ScreenContext& context, int vaultIndex);
    QCoro::Task<void> requestReset();
    QCoro::Task<void> verify();

private:
    QCoro::Task<void> defineNewPassword();

    ScreenContext context_;
    int vaultIndex_;
    QLineEdit* code_;
    QLabel* codeError_;
    bool running_ = false;
};

QWidget* buildPage(const ProVaultResetPasswordRoute& route, const ScreenContext& context);

// Opens the reset page over the current one.
void openProPasswordResetPage(const ScreenContext& context, int vaultIndex);

} // namespace lockwren::app
