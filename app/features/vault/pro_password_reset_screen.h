#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>

#include "app/components/page_frame.h"
#include "app/routing/app_routes.h"
#include "app/routing/screen_context.h"

class QLabel;
class QLineEdit;

namespace lockwren::app {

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
