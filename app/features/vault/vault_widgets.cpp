/*
 * Makes the labels, fields, buttons and pages that the vault screens are put together from. Each
 * maker sets an object name and often a dynamic property, which style rules can select by, so the
 * look is kept out of this code. Buttons also get a key filter that turns Enter into a click.
 */
#include "app/features/vault/vault_widgets.h"

#include <QKeyEvent>

#include "app/components/page_frame.h"
#include "app/components/widgets/plain_text.h"
#include "app/theme/theme.h"
#include "platform/ui/accessible_look.h"

namespace lockwren::app {
namespace {

// Answering true stops the key here; answering false lets the button handle it as usual, which is
// what happens to other keys, to Enter with Ctrl or Shift, and to a disabled button.
class EnterPresses : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) ||
            key->modifiers() != Qt::NoModifier)
            return false;
        auto* button = qobject_cast<QAbstractButton*>(watched);
        if (!button || !button->isEnabled()) return false;
        // The button goes down now and is released a moment later by a timer, so the handlers of
        // its click run after this filter has returned.
        button->animateClick();
        return true;
    }
};

} // namespace

void pressOnEnter(QAbstractButton* button)
{
    // The button is the filter's parent, so the filter is deleted with it.
    button->installEventFilter(new EnterPresses(button));
}

QLabel* makeHeading(const QString& text, const QString& objectName, QWidget* parent)
{
    auto* label = plainLabel(text, parent);
    label->setObjectName(objectName);
    label->setWordWrap(true);
    label->setProperty("heading", true);
    return label;
}

QPushButton* makeButton(const QString& text, const QString& objectName, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setCursor(Qt::PointingHandCursor);

    pressOnEnter(button);
    return button;
}

QLabel* makeFieldLabel(const QString& text, QWidget* buddy, QWidget* parent)
{
    auto* label = plainLabel(text, parent);
    label->setObjectName(QStringLiteral("fieldLabel"));
    label->setBuddy(buddy);
    return label;
}

QLabel* makeFieldError(const QString& objectName, QWidget* parent)
{
    auto* error = plainLabel(parent);
    error->setObjectName(objectName);
    error->setWordWrap(true);
    error->setProperty("fieldError", true);
    // An explicit hide keeps the line hidden when its parent is shown later.
    error->hide();
    ui::announceWhenShown(error);
    return error;
}

QLineEdit* makeField(const QString& objectName, bool password, QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    field->setObjectName(objectName);
    if (password) {
        field->setEchoMode(QLineEdit::Password);
        // This call replaces the whole set of hints, so the hidden text hint has to be in it too.
        field->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText |
                                   Qt::ImhNoAutoUppercase);
    } else {
        field->setInputMethodHints(Qt::ImhNoPredictiveText);
    }
    field->setProperty("vaultField", true);
    return field;
}

QWidget* makePage(const QString& objectName)
{
    auto* page = new QWidget();
    page->setObjectName(objectName);
    setPageLook(page, PageFrame::Look::vault);
    return page;
}

void keepSpaceWhenHidden(QWidget* widget)
{
    QSizePolicy policy = widget->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    widget->setSizePolicy(policy);
}

} // namespace lockwren::app
