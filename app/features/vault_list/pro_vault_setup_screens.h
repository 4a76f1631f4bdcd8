#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>

#include <functional>
#include <optional>

#include "app/components/page_frame.h"
#include "app/features/vault_list/create_vault_screens.h"
#include "app/routing/screen_context.h"
#include "core/model/vault_description.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

// Enrolling this device in a professional vault: the server's address, the user's professional
// e-mail address, then the code the server e-mailed to confirm the device.
namespace lockwren::app {

// Gives `page` its back control, named `backName`, which calls `onBack`, and `title`; returns the
// frame's scrolling column.
QVBoxLayout* titledPageColumn(PageFrame* page, const ScreenContext& context, const QString& backName,
                              const QString& title, std::function<void()> onBack);

// The professional server's address, typed, pasted or handed over by a set-up link. A link's
// address only fills the field: nothing is asked of any server before the user's Continue.
class CreateProVaultScreen : public CreateVaultScaffold {
    Q_OBJECT
public:
    CreateProVaultScreen(const ScreenContext& context, std::optional<QString> url);
    QCoro::Task<void> submit();
    QLineEdit* field() const { return field_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    ScreenContext context_;
    QLineEdit* field_;
    QLabel* error_;
    QWidget* focusOnArrival_ = nullptr;
    bool running_ = false;
};

// The user's professional e-mail address at the organisation of `config`; the device's access
// request is sent with it.
class ProVaultSetupScreen : public CreateVaultScaffold {
    Q_OBJECT
public:
    ProVaultSetupScreen(const ScreenContext& context, QString serverUrl, ProVaultConfig config);
    QCoro::Task<void> submit();

protected:
    void showEvent(QShowEvent* event) override;

private:
    ScreenContext context_;
    QString serverUrl_;
    ProVaultConfig config_;
    QLineEdit* field_;
    QLabel* error_;
    bool arrived_ = false;
    bool running_ = false;
};

// The code that the server e-mailed for the device of the professional vault `vaultIndex`. A vault
// that leaves the list meanwhile (a revoked device) takes the screen back to the vault list.
class EmailConfirmationScreen : public PageFrame {
    Q_OBJECT
public:
    EmailConfirmationScreen(const ScreenContext& context, int vaultIndex);
    QCoro::Task<void> validate();
    QCoro::Task<void> resend();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showVault(const std::optional<ProVaultPublicDescription>& vault);

    ScreenContext context_;
    int vaultIndex_;
    QLabel* bankName_;
    QLabel* email_;
    QLabel* instruction_;
    QLineEdit* field_;
    QLabel* error_;
    bool arrived_ = false;
    bool leaving_ = false;
    bool running_ = false;
};

} // namespace lockwren::app
