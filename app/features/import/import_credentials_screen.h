#pragma once

#include <QCoro/QCoroTask>
#include <QPushButton>

#include "app/components/page_frame.h"
#include "app/features/import/password_managers.h"
#include "app/routing/screen_context.h"

// The screen that imports a CSV file of saved passwords into the open vault, with the column names
// the import reads and how a few browsers export their saved passwords.
namespace lockwren::app {

// A source's tile: its picture, and its name in bold below, on a flat light-grey card.
class PasswordManagerCard : public QPushButton {
    Q_OBJECT
public:
    PasswordManagerCard(const PasswordManagerData& data, QWidget* parent);
};

class ImportCredentialsScreen : public PageFrame {
    Q_OBJECT
public:
    explicit ImportCredentialsScreen(const ScreenContext& context);

    // The button's flow: choose a file, read it, hand its text to the open vault.
    QCoro::Task<void> importFile();
    QCoro::Task<void> showInstructions(PasswordManager source);

private:
    ScreenContext context_;
};

} // namespace lockwren::app
