#pragma once

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

#include "app/components/page_frame.h"
#include "app/routing/app_routes.h"
#include "app/routing/screen_context.h"
#include "core/cryptography/secret_bytes.h"
#include "platform/runtime/observable.h"

class QPushButton;

namespace lockwren::app {

class TransferCodeRow;

// What a recovery code gave: the password backup key the contact sent and, once it opened the
// vault file, the vault's content and key. The server hands a code's transfer out once, so it is
// kept, for the code it came with, until the screen goes or the vault is unlocked: a new password
// given up on can be chosen again without a new code.
struct RecoveredVaultData {
    QString code;
    std::optional<SecretBytes> payload;
    std::optional<SecretBytes> content;
    std::optional<SecretBytes> key;
    bool opened() const { return content && key; }
};

// Where a personal vault whose master password was forgotten is opened again with the recovery
// code a trusted contact made, and given a new master password.
class ForgottenPasswordScreen : public PageFrame {
    Q_OBJECT
public:
    ForgottenPasswordScreen(const ScreenContext& context, int vaultIndex);

    TransferCodeRow* codeRow() const { return code_; }
    QPushButton* validateButton() const { return validate_; }
    // What the screen keeps of the last code read (for the tests of its wiping).
    const RecoveredVaultData* recovered() const { return recovered_.get(); }
    // Whether a submission's flow still runs: a validation meanwhile is ignored. A flow given up on the
    // new-password page ends on a later turn of the event loop.
    bool running() const { return running_; }

    QCoro::Task<void> submit();

private:
    QCoro::Task<void> chooseNewPassword(std::shared_ptr<RecoveredVaultData> data);

    ScreenContext context_;
    int vaultIndex_;
    TransferCodeRow* code_ = nullptr;
    QPushButton* validate_ = nullptr;
    std::shared_ptr<RecoveredVaultData> recovered_;
    bool running_ = false;
    ObserverHandle vaultObserver_;
};

QWidget* buildPage(const ForgottenPasswordRoute& route, const ScreenContext& context);

} // namespace lockwren::app
