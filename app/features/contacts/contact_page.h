#pragma once

// The frame of the trusted-contact screens: a bar with the back control, the title, a scrolling
// column, and the pieces several of them show (a field with its error line, the code with its QR
// code and copy button, the full-width button).

#include <QString>
#include <QWidget>

#include <optional>

#include "app/components/page_frame.h"
#include "app/components/widgets/buttons.h"
#include "app/routing/page_scope.h"
#include "app/routing/screen_context.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace lockwren::app {

// A contact page: its bar (the back control and the title) over the scrolling column of the frame.
class ContactPage : public PageFrame {
    Q_OBJECT
public:
    ContactPage(const ScreenContext& context, const QString& objectName, const QString& title);

    PageScope scope() { return PageScope(this, context_); }
    const ScreenContext& context() const { return context_; }

    // A full-width button at the end of the column.
    QPushButton* addWideButton(const QString& text, const QString& objectName);
    // A text field under its label, with its error line (hidden until shown).
    struct Field {
        QLineEdit* edit = nullptr;
        QLabel* error = nullptr;
    };
    Field addField(const QString& label, const QString& hint, const QString& objectName);
    // The code in large text with its "Code" copy button (a sensitive value), under its QR code.
    void addCode(const QString& qrText, const QString& code);
    // A wrapped text line of the column.
    QLabel* addText(const QString& text, const QString& objectName);
    // The copy of the vault screens, with its toast.
    CopyAction copyAction() const;

private:
    ScreenContext context_;
};

// Shows the field's error under it, or hides the line.
void showFieldError(const ContactPage::Field& field, const std::optional<QString>& error);

} // namespace lockwren::app
