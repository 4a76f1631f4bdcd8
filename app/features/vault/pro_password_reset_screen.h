#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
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

class ResetPageCall;

// What the forgotten-password reset pages share: the title with its back button, the first two
// steps (a page adds its own below them in `column_`), and one call at a time.
class ResetPasswordPage : public PageFrame {
    Q_OBJECT
public:
    virtual QCoro::Task<void> requestReset() = 0;
    virtual QCoro::Task<void> verify() = 0;

protected:
    ResetPasswordPage(const QString& objectName, const QString& backButtonName, const ScreenContext& context);
    // The start of a request: refused while a call runs; else the code typed before and its error go.
    ResetPageCall beginRequest();
    // The start of a verification: refused while a call runs, or with the code's error shown when it
    // is missing.
    ResetPageCall beginVerify();

    ScreenContext context_;
    QVBoxLayout* column_ = nullptr;
    ResetRequestSteps steps_{};

private:
    friend class ResetPageCall;
    bool running_ = false;
};

// One call of a reset page (a request or a verification): the page runs no other until it goes, or
// the page does. An empty one was refused: another call runs, or the code to verify is missing.
class ResetPageCall {
public:
    explicit ResetPageCall(ResetPasswordPage* page);
    ~ResetPageCall();
    ResetPageCall(const ResetPageCall&) = delete;
    ResetPageCall& operator=(const ResetPageCall&) = delete;
    explicit operator bool() const { return started_; }

private:
    QPointer<ResetPasswordPage> page_;
    bool started_;
};

// A forgotten master password of the locked professional vault `vaultIndex`, reset with the
// organisation's help: a reset request, the code the server e-mailed, then a new password, after
// which the vault opens without being asked for it again.
class ProVaultResetPasswordScreen : public ResetPasswordPage {
    Q_OBJECT
public:
    ProVaultResetPasswordScreen(const ScreenContext& context, int vaultIndex);
    QCoro::Task<void> requestReset() override;
    QCoro::Task<void> verify() override;

private:
    QCoro::Task<void> defineNewPassword();

    int vaultIndex_;
};

QWidget* buildPage(const ProVaultResetPasswordRoute& route, const ScreenContext& context);

// Opens the reset page over the current one.
void openProPasswordResetPage(const ScreenContext& context, int vaultIndex);

} // namespace lockwren::app
