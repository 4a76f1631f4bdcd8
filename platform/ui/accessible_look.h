#pragma once

// How a screen reader sees a widget where Qt's view of the widget's class says something else: a
// text button that is a link, a segment that is a tab, a row that is a list item, a card that is a
// dialog. The look replaces the widget's accessible interface; children hidden on purpose (shown
// later, or never on this platform) stay out of the tree.

#include <QAccessible>
#include <QWidget>
#include <functional>
#include <optional>

namespace lockwren::ui {

struct AccessibleLook {
    // The role announced; none keeps the one Qt gives the widget's class.
    std::optional<QAccessible::Role> role;
    // The name read; none reads the accessible name, else the button's or label's text, else the
    // tooltip.
    std::function<QString()> name;
    // For tabs and list items: whether this one is the selected one.
    std::function<bool()> selected;
    // Which children the tree shows besides the hidden ones it always leaves out; none shows all.
    std::function<bool(const QWidget* child)> showsChild;
};

// Gives `widget` the look; its name and state are read each time a client asks. Qt keeps the
// interface for the class the object has when it is made: set the look in the constructor of the
// widget's last class, or later, never in a base class's constructor.
void setAccessibleLook(QWidget* widget, AccessibleLook look);
inline void setAccessibleRole(QWidget* widget, QAccessible::Role role)
{
    setAccessibleLook(widget, AccessibleLook{role, {}, {}, {}});
}

// Tells assistive technologies to read `widget` now: a message that appeared (a toast, a field's
// error line) with the alert role.
void announce(QWidget* widget);

// A message line (a field's error): an alert, announced each time it shows.
void announceWhenShown(QWidget* widget);

} // namespace lockwren::ui
