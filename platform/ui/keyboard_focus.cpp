/*
 * Decides which control gets the keyboard when a page or dialog appears, and how Enter and the
 * back keys are interpreted. Arrival focus and the layer host's Tab wrapping both rest on one walk
 * of Qt's focus chain, so they agree on what Tab reaches. The key tests only answer questions; the
 * layer host acts on the answers.
 */
#include "platform/ui/keyboard_focus.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QToolButton>

#include <algorithm>

namespace lockwren::ui {
namespace {

// Visibility is judged relative to `root`, so this works before `root` itself is shown. A widget
// with a focus proxy is left out because it never becomes the focus widget, which Tab wrapping
// compares with the list's ends.
bool takesTabFocus(const QWidget* widget, const QWidget* root)
{
    return (widget->focusPolicy() & Qt::TabFocus) && widget->isEnabled() && widget->isVisibleTo(root) &&
           !widget->focusProxy();
}

bool isTextField(const QWidget* widget)
{
    return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget) ||
           qobject_cast<const QPlainTextEdit*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget);
}

bool leaves(const QWidget* widget)
{
    return widget->property(kLeavesPage).toBool();
}

} // namespace

void markAsLeaving(QWidget* control)
{
    control->setProperty(kLeavesPage, true);
}

std::vector<QWidget*> tabControls(QWidget* root)
{
    std::vector<QWidget*> controls;
    // The focus chain is a ring through the whole window, hence the ancestor test and the stop on
    // returning to `root`.
    for (QWidget* at = root->nextInFocusChain(); at && at != root; at = at->nextInFocusChain())
        if (root->isAncestorOf(at) && takesTabFocus(at, root)) controls.push_back(at);
    return controls;
}

QWidget* arrivalFocus(QWidget* root)
{
    if (root->focusProxy()) {
        QWidget* proxy = root->focusProxy();
        while (proxy->focusProxy())
            proxy = proxy->focusProxy();
        return proxy;
    }
    QWidget* firstField = nullptr;
    QWidget* defaultButton = nullptr;
    QWidget* firstControl = nullptr;
    for (QWidget* at : tabControls(root)) {
        if (!firstField && isTextField(at)) firstField = at;
        if (auto* button = qobject_cast<QPushButton*>(at); !defaultButton && button && button->isDefault())
            defaultButton = button;
        if (!firstControl && !leaves(at)) firstControl = at;
    }
    if (firstField) return firstField;
    if (defaultButton) return defaultButton;
    if (firstControl) return firstControl;
    return root;
}

void focusOnArrival(QWidget* root)
{
    QWidget* target = arrivalFocus(root);
    // The Tab reason makes a line edit select its text, so typing replaces it.
    target->setFocus(target == root ? Qt::OtherFocusReason : Qt::TabFocusReason);
}

std::vector<QKeySequence> systemBackKeys()
{
    return {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::ALT | Qt::Key_Left)};
}

bool isSystemBack(const QKeyEvent& key)
{
    // Arrow keys may carry the keypad modifier: Alt+Keypad+Left becomes Alt+Left and matches,
    // while Shift+Escape does not.
    const QKeySequence pressed(QKeyCombination(key.modifiers() & ~Qt::KeypadModifier, Qt::Key(key.key())));
    const std::vector<QKeySequence> keys = systemBackKeys();
    return std::find(keys.begin(), keys.end(), pressed) != keys.end();
}

bool pressesOnEnter(const QWidget* focused, const QKeyEvent& key)
{
    if (key.key() != Qt::Key_Return && key.key() != Qt::Key_Enter) return false;
    if ((key.modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
    // The layer host casts `focused` to QAbstractButton once this returns true, so accept only
    // classes derived from it.
    return focused && focused->isEnabled() &&
           (qobject_cast<const QPushButton*>(focused) || qobject_cast<const QToolButton*>(focused));
}

bool takesEnterItself(const QWidget* focused)
{
    return isTextField(focused) || qobject_cast<const QComboBox*>(focused) ||
           qobject_cast<const QAbstractItemView*>(focused);
}

QWidget* defaultButtonOf(QWidget* card)
{
    // The search covers nested children; a disabled default button is passed over.
    for (QPushButton* button : card->findChildren<QPushButton*>())
        if (button->isDefault() && button->isEnabled() && button->isVisibleTo(card)) return button;
    return nullptr;
}

} // namespace lockwren::ui
