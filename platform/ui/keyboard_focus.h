#pragma once

#include <QKeySequence>

#include <vector>

class QKeyEvent;
class QWidget;

// Where the keyboard goes when a page or a dialog appears, and what Enter does on a control.
namespace lockwren::ui {

// The property that marks a control which leaves its page or dialog (a close cross, a back arrow,
// a "Back" or "Cancel" text button of a wizard): it never takes the keyboard on arrival, so an Enter
// typed as a page appears does not leave it.
inline constexpr char kLeavesPage[] = "leavesPage";
void markAsLeaving(QWidget* control);

// The control `root` gives the keyboard to when it appears: the widget its focus proxy names; else
// its first text field; else its default button (QPushButton::isDefault); else its first control
// that does not leave; else `root` itself (so that Tab then reaches the leaving controls).
QWidget* arrivalFocus(QWidget* root);
// Gives the keyboard to arrivalFocus(root).
void focusOnArrival(QWidget* root);
// The controls inside `root` that Tab reaches, in Tab order.
std::vector<QWidget*> tabControls(QWidget* root);

// The system back's keys: Escape and Alt+Left.
std::vector<QKeySequence> systemBackKeys();
bool isSystemBack(const QKeyEvent& key);

// Enter and Return on a focused push or tool button press it, as Space does.
bool pressesOnEnter(const QWidget* focused, const QKeyEvent& key);
// Whether `focused` takes Enter for itself (a text field submits, a list picks); otherwise Enter in
// a dialog runs the dialog's default button.
bool takesEnterItself(const QWidget* focused);
// The enabled, visible default button inside `card`, if any.
QWidget* defaultButtonOf(QWidget* card);

} // namespace lockwren::ui
