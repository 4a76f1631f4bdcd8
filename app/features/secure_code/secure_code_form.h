#pragma once

// The form of a secure code: the explanation, its name and code (both required), the folder field
// when asked, the note (or the "Add a field" button that shows it), and the Save button, which the
// screen pins below its scrolling column. Enter in the name or code field submits too.

#include "app/features/secure_code/secure_code_rules.h"
#include "app/l10n/app_localizations.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace lockwren {
class AddFieldButton;
}

namespace lockwren::app {

class SecureCodeForm : public QWidget {
    Q_OBJECT
public:
    using Submit = std::function<void(SecureCodeFormValues values)>;
    // Builds the folder field; it reports each folder chosen.
    using FolderField = std::function<QWidget*(std::function<void(std::string folderId)> onChanged)>;

    // `code`: the code to edit, none for a new one. Without `folderField` the form has no folder field.
    SecureCodeForm(const AppLocalizations& l10n, const std::optional<SecureCodeState>& code, Submit onSubmit,
                   FolderField folderField = {}, QWidget* parent = nullptr);

    // Save is enabled exactly while the form is, and only then does Enter submit.
    void setFormEnabled(bool enabled);
    // Checks the name and the code, shows their errors, and submits when both are given.
    bool submit();

    QLineEdit* nameField() const { return name_; }
    QLineEdit* codeField() const { return code_; }
    QPlainTextEdit* noteField() const { return note_; }
    AddFieldButton* addFieldButton() const { return addField_; }
    QPushButton* saveButton() const { return save_; }

private:
    void showNote();

    const AppLocalizations& l10n_;
    Submit onSubmit_;
    bool enabled_ = true;
    std::string parentId_;
    QLineEdit* name_ = nullptr;
    QLabel* nameError_ = nullptr;
    QLineEdit* code_ = nullptr;
    QLabel* codeError_ = nullptr;
    QLabel* noteLabel_ = nullptr;
    QPlainTextEdit* note_ = nullptr;
    AddFieldButton* addField_ = nullptr;
    QPushButton* save_ = nullptr;
};

} // namespace lockwren::app
