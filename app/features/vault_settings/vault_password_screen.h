#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>

#include <optional>

#include "app/components/page_frame.h"
#include "app/routing/app_routes.h"
#include "app/routing/screen_context.h"

class QCheckBox;
class QPushButton;

namespace lockwren::app {

// Which parts of the password screen show, from what the providers hold (an absent biometry value
// is one still loading or failed).
struct VaultPasswordParts {
    bool define = false;
    bool edit = false;
    bool remove = false;
    bool biometry = false;
    bool forgottenPassword = false;
    friend bool operator==(const VaultPasswordParts&, const VaultPasswordParts&) = default;
};
VaultPasswordParts vaultPasswordParts(bool isPro, bool hasPassword, std::optional<bool> biometryAvailable,
                                      std::optional<bool> biometryEnabled);

// How the open vault is locked: its master password changed, removed or defined, and biometric
// unlock switched on or off.
class VaultPasswordScreen : public PageFrame {
    Q_OBJECT
public:
    explicit VaultPasswordScreen(const ScreenContext& context, QWidget* parent = nullptr);

private:
    void refresh();
    QCoro::Task<void> edit();
    QCoro::Task<void> removePassword();
    QCoro::Task<void> changeBiometry(bool wanted);

    ScreenContext context_;
    bool isPro_ = false;
    int vaultIndex_ = -1;
    std::optional<bool> biometryShown_;
    QPushButton* define_ = nullptr;
    QPushButton* edit_ = nullptr;
    QPushButton* remove_ = nullptr;
    QWidget* deviceSpecific_ = nullptr;
    QWidget* biometryRow_ = nullptr;
    QCheckBox* biometrySwitch_ = nullptr;
    QWidget* forgottenPassword_ = nullptr;
};

QWidget* buildPage(const VaultPasswordRoute& route, const ScreenContext& context);

} // namespace lockwren::app
