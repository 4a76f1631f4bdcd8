/*
 * Builds the form that creates or edits a secure code and turns its fields into one value for the
 * submit callback. The constructor lays out the fields, fills them from the given code and wires
 * the button and the Enter key to the same submit routine, which checks both required texts before
 * calling back. The chosen folder is held in a member that the folder field's callback updates.
 * The save button is made here but left out of the column, for the owner to place.
 */
#include "app/features/secure_code/secure_code_form.h"

#include "app/components/widgets/misc_views.h"
#include "app/features/credentials/folder_tree.h"
#include "app/features/vault/vault_widgets.h"
#include "app/theme/icons.h"
#include "app/theme/theme.h"
#include "platform/ui/accessible_look.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace lockwren::app {

namespace {

// The error of a required text, shown under its field; true when the text is given.
bool codeFormFieldGiven(const QString& text, QLabel* error, const AppLocalizations& l10n)
{
    // Only an empty text counts as missing. Nothing is trimmed, so a single space is accepted.
    error->setText(l10n.required_field());
    error->setVisible(text.isEmpty());
    return !text.isEmpty();
}

} // namespace

// `l10n` is kept by reference and must outlive the form. The parent folder starts as the edited
// code's own, or the root for a new code, so a form without a folder field still submits a parent.
SecureCodeForm::SecureCodeForm(const AppLocalizations& l10n, const std::optional<SecureCodeState>& code,
                               Submit onSubmit, FolderField folderField, QWidget* parent)
    : QWidget(parent), l10n_(l10n), onSubmit_(std::move(onSubmit)),
      parentId_(code ? code->parentID() : std::string(FolderTree::kRootId))
{
    setObjectName(QStringLiteral("secureCodeForm"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto* hint = new QLabel(l10n.secure_code_new_hint(), this);
    hint->setObjectName(QStringLiteral("secureCodeHint"));
    hint->setWordWrap(true);
    column->addWidget(hint);
    column->addSpacing(8);

    name_ = makeField(QStringLiteral("secureCodeNameField"), false, this);
    name_->setPlaceholderText(l10n.secure_code_title_hint());
    name_->setAccessibleName(l10n.secure_code_title());
    name_->setInputMethodHints(Qt::ImhNoPredictiveText);
    if (code) name_->setText(QString::fromStdString(code->name()));
    column->addWidget(makeFieldLabel(l10n.secure_code_title(), name_, this));
    column->addWidget(name_);
    nameError_ = makeFieldError(QStringLiteral("secureCodeNameError"), this);
    column->addWidget(nameError_);

    code_ = makeField(QStringLiteral("secureCodeValueField"), false, this);
    code_->setPlaceholderText(l10n.secure_code_value_hint());
    code_->setAccessibleName(l10n.secure_code_value());
    // The code has to be kept as typed, so the keyboard is asked neither to predict words nor to
    // begin with a capital.
    code_->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    if (code) code_->setText(QString::fromStdString(code->code()));
    column->addWidget(makeFieldLabel(l10n.secure_code_value(), code_, this));
    column->addWidget(code_);
    codeError_ = makeFieldError(QStringLiteral("secureCodeValueError"), this);
    column->addWidget(codeError_);

    if (folderField) {
        // Until the field reports a choice, the parent set at construction stands.
        QWidget* folder = folderField([this](std::string id) { parentId_ = std::move(id); });
        folder->setParent(this);
        column->addWidget(makeFieldLabel(l10n.create_in_folder(), folder, this));
        column->addWidget(folder);
    }

    note_ = new QPlainTextEdit(this);
    note_->setObjectName(QStringLiteral("secureCodeNoteField"));
    note_->setAccessibleName(l10n.note());
    // Tab moves on to the next control instead of typing a tab into the note.
    note_->setTabChangesFocus(true);
    note_->setInputMethodHints(Qt::ImhNoPredictiveText);
    note_->setMinimumHeight(96);
    noteLabel_ = makeFieldLabel(l10n.note(), note_, this);
    column->addWidget(noteLabel_);
    column->addWidget(note_);
    addField_ = new AddFieldButton(l10n, {MenuEntry{l10n.note(), [this] { showNote(); }}}, this);
    pressOnEnter(addField_);
    column->addWidget(addField_, 0, Qt::AlignLeft);
    // An absent note and an empty one look the same here: the field is hidden and the button to
    // add it is offered.
    const bool noteShown = code && code->note() && !code->note()->empty();
    if (noteShown) {
        note_->setPlainText(QString::fromStdString(*code->note()));
        addField_->hide();
    } else {
        noteLabel_->hide();
        note_->hide();
    }
    column->addStretch(1);

    save_ = makeButton(l10n.save(), QStringLiteral("saveButton"), this);
    save_->setIcon(makeIcon(Icon::check, Qt::white, 20));
    save_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    pressOnEnter(save_);
    connect(save_, &QPushButton::clicked, this, [this] { submit(); });
    // Disabling the form disables just the button, so the text fields still send Enter and need
    // this check.
    const auto submitOnEnter = [this] {
        if (enabled_) submit();
    };
    connect(name_, &QLineEdit::returnPressed, this, submitOnEnter);
    connect(code_, &QLineEdit::returnPressed, this, submitOnEnter);
    // `textEdited` fires for the user's typing, not for `setText`. The error goes at the first
    // change and isn't worked out again until the next submit.
    connect(name_, &QLineEdit::textEdited, nameError_, &QWidget::hide);
    connect(code_, &QLineEdit::textEdited, codeError_, &QWidget::hide);
    setFocusProxy(name_);
}

void SecureCodeForm::setFormEnabled(bool enabled)
{
    enabled_ = enabled;
    save_->setEnabled(enabled);
}

// True means the values passed the check and were handed on, not that anything was saved.
bool SecureCodeForm::submit()
{
    if (!enabled_) return false;
    // Both checks run before either result is tested, so two empty fields show two errors at once.
    const bool nameGiven = codeFormFieldGiven(name_->text(), nameError_, l10n_);
    const bool codeGiven = codeFormFieldGiven(code_->text(), codeError_, l10n_);
    if (!nameGiven || !codeGiven) return false;
    // `isHidden` tells whether the note itself was hidden. `isVisible` would also be false while a
    // parent isn't shown, and would lose the text.
    SecureCodeFormValues values{.name = name_->text().toStdString(),
                                .code = code_->text().toStdString(),
                                .note =
                                    note_->isHidden() ? std::string() : note_->toPlainText().toStdString(),
                                .parentId = parentId_};
    if (onSubmit_) onSubmit_(std::move(values));
    return true;
}

// One way: the add button goes, and the note stays shown for the life of the form.
void SecureCodeForm::showNote()
{
    noteLabel_->show();
    note_->show();
    addField_->hide();
    note_->setFocus();
}

} // namespace lockwren::app
