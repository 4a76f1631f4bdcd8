#pragma once

#include <QCoro/QCoroTask>
#include <QFrame>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/routing/screen_context.h"
#include "core/cryptography/secret_bytes.h"
#include "core/exceptions/lockwren_core_exception.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace lockwren::app {

// The check of a typed password, handed its own guarded copy: the failure it reports (none when the
// password is accepted); it may also throw a core exception.
using PasswordCheck =
    std::function<QCoro::Task<std::shared_ptr<const LockWrenCoreException>>(SecretBytes password)>;

struct PasswordDialogOptions {
    QString title;
    // Lines naming the vault (one for a personal vault, organisation and e-mail for a professional one).
    std::vector<QString> vaultNameDescriptors;
    PasswordCheck onCheckPassword;
    // A refusal after which another attempt is of no use (the server revoked the device): the
    // dialog closes on it as when cancelled, and the flow that opened it tells the user.
    std::function<bool(const LockWrenCoreException&)> closesOnFailure;
    std::function<void()> onForgotPasswordPressed;
};

// The one dialog that asks for a master password. With a check it stays open until the check
// accepts the password or the user gives up; a blocked account counts down to the next attempt.
class PasswordDialog : public QFrame {
    Q_OBJECT
public:
    PasswordDialog(const ScreenContext& context, PasswordDialogOptions options);
    ~PasswordDialog() override;

    // Submits as the continue button does.
    QCoro::Task<void> submit();
    void setNextRetryDate(std::optional<std::chrono::system_clock::time_point> date);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void setError(const QString& text);
    void showFailure(const LockWrenCoreException& failure);
    void refreshCountdown();
    void close(std::optional<SecretBytes> result);
    void fireAndForgetSubmit();

    ScreenContext context_;
    PasswordDialogOptions options_;
    QLineEdit* field_;
    QLabel* error_;
    QLabel* countdown_;
    QPushButton* continue_;
    QTimer* tick_;
    std::optional<std::chrono::system_clock::time_point> nextRetryDate_;
    bool checking_ = false;
};

// The typed password, in guarded memory, when the dialog closed after acceptance; none when
// cancelled, dismissed (a click outside, the system back, a lock), left through the
// forgotten-password link or closed on a refusal of `closesOnFailure`.
QCoro::Task<std::optional<SecretBytes>> showPasswordDialog(ScreenContext context,
                                                           PasswordDialogOptions options);

// Closes the password dialog that is shown, if any (another flow takes over the screen).
void closePasswordDialogIfShown();

// Closes every open dialog of the window, each answering as dismissed (a lock of the open vault),
// except one that must be answered: a forced update stays over the vault list.
void closeAllDialogs(ui::LayerHost& host);

} // namespace lockwren::app
