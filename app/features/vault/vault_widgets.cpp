#include "app/features/vault/vault_widgets.h"

#include <QKeyEvent>

#include "app/theme/theme.h"

namespace lockwren::app {
namespace {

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
        button->animateClick();
        return true;
    }
};

} // namespace

void pressOnEnter(QAbstractButton* button)
{
    button->installEventFilter(new EnterPresses(button));
}

QLabel* makeHeading(const QString& text, const QString& objectName, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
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

QLineEdit* makeField(const QString& objectName, bool password, QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    field->setObjectName(objectName);
    if (password) {
        field->setEchoMode(QLineEdit::Password);
        field->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText |
                                   Qt::ImhNoAutoUppercase);
    } else {
        field->setInputMethodHints(Qt::ImhNoPredictiveText);
    }
    field->setProperty("vaultField", true);
    return field;
}

QString vaultPageStyle(const QString& pageName)
{
    return QStringLiteral(
               "QWidget#%1 { background: white; }"
               "QLabel[heading=\"true\"] { font-size: 22px; font-weight: 600; color: %3; }"
               "QLabel[section=\"true\"] { font-size: 17px; font-weight: 600; }"
               "QLineEdit[vaultField=\"true\"] { font-size: 15px; padding: 6px; border: none;"
               " border-bottom: 2px solid %3; background: #F5F5F5; }"
               "QLineEdit[vaultField=\"true\"]:focus { border-bottom: 2px solid %4; }"
               "QFrame#setupCard { background: %5; border-radius: 8px; border: 2px solid transparent; }"
               "QFrame#setupCard[selected=\"true\"] { border: 2px solid %3; }"
               "QLabel#choiceLabel { background: %3; color: white; font-weight: bold; font-size: 12px;"
               " padding: 2px 6px; border-radius: 4px; }"
               "QLabel#choiceLabel[pro=\"true\"] { background: %2; }")
        .arg(pageName, theme::orange.name(), theme::primary.name(), theme::secondary.name(),
             theme::surface.name());
}

QWidget* makePage(const QString& objectName)
{
    auto* page = new QWidget();
    page->setObjectName(objectName);
    page->setAttribute(Qt::WA_StyledBackground);
    page->setStyleSheet(vaultPageStyle(objectName));
    return page;
}

void keepSpaceWhenHidden(QWidget* widget)
{
    QSizePolicy policy = widget->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    widget->setSizePolicy(policy);
}

} // namespace lockwren::app
