#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>

#include "app/features/vault_list/create_vault_screens.h"
#include "app/routing/screen_context.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace lockwren::app {

// Gives the keyboard focus to `widget` once the page it is on has been shown.
void focusOnceShown(QWidget* widget);

// A form's red error line under its field, hidden until it has a text; `showFieldError` shows the
// error, or hides the line for none.
QLabel* fieldErrorLine(const QString& objectName, QWidget* parent);
void showFieldError(QLabel* label, const std::optional<QString>& error);

// Clears a screen's running flag when its flow ends, if the screen is still there.
template <typename Screen> struct RunningFlag {
    QPointer<Screen> screen;
    bool Screen::*flag;
    ~RunningFlag()
    {
        if (screen) (*screen).*flag = false;
    }
};

// The scan button and the one-time code field of a form, with the field's error line. The scan
// button needs the platform's camera scanner: where there is none it is shown disabled.
class TransferCodeRow : public QWidget {
    Q_OBJECT
public:
    TransferCodeRow(const ScreenContext& context, const char* linkHost, QWidget* parent);
    QLineEdit* field() const { return field_; }
    QPushButton* scanButton() const { return scan_; }
    QString code() const;
    // Shows the field's error; false when the code cannot be sent.
    bool validate();
    // A scanned text: its code replaces the field's text when it is a link of this form's kind.
    bool acceptScan(const QString& scanned);

private:
    const AppLocalizations* l10n_;
    const char* linkHost_;
    QPushButton* scan_;
    QLineEdit* field_;
    QLabel* error_;
};

// A one-time code read from the server, kept while the code stays the same: the server gives a
// transfer out once, so a flow given up after the read (a dismissed dialog, a refused creation) can
// run again without the code.
struct FetchedTransfer {
    QString code;
    std::string payload;
};

// A personal vault of another device on this one, from that device's pairing code. The code may
// come with the route (a link): it fills the field and waits for Continue.
class VaultPairingScreen : public CreateVaultScaffold {
    Q_OBJECT
public:
    VaultPairingScreen(const ScreenContext& context, std::optional<QString> code);
    QCoro::Task<void> submit();

protected:
    void showEvent(QShowEvent* event) override;

private:
    ScreenContext context_;
    TransferCodeRow* code_;
    std::optional<FetchedTransfer> fetched_;
    bool running_ = false;
    QWidget* focusOnArrival_ = nullptr;
};

// A personal vault rebuilt from the data backup a trusted contact hands back with a recovery code.
class RecoverVaultScreen : public CreateVaultScaffold {
    Q_OBJECT
public:
    explicit RecoverVaultScreen(const ScreenContext& context);
    QCoro::Task<void> submit();

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool validate();
    bool arrived_ = false;

    ScreenContext context_;
    QLineEdit* name_;
    QLabel* nameError_;
    TransferCodeRow* code_;
    std::optional<FetchedTransfer> fetched_;
    bool running_ = false;
};

} // namespace lockwren::app
