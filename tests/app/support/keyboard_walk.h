#pragma once

// The window as a keyboard user meets it: Tab pressed from the focused control until the focus
// comes back, each stop noted with whether its focus shows, and the controls never reached.

#include <QPointer>
#include <QString>
#include <QWidget>

#include <string>
#include <vector>

namespace lockwren::testing {

struct KeyboardStop {
    QPointer<QWidget> widget;
    QString name; // class and object name
    bool focusShown = false;
};

struct KeyboardWalk {
    std::vector<KeyboardStop> stops;
    // The focus came back to the first stop.
    bool cycled = false;
    // Controls under the root a keyboard user should reach (shown, enabled, taking Tab) that were
    // never reached.
    std::vector<QString> unreached;
    // Stops whose focus does not show.
    std::vector<QString> unseen;
    // Stops outside the root (a page or widget behind the one walked).
    std::vector<QString> outside;

    bool reached(const QString& objectName) const;
    // One line per fault; empty when the walk found none.
    std::string faults() const;
};

// Whether the keyboard focus on `widget` shows: text fields and editors show it with their border,
// a list with its current row; any other control is ringed by the theme's focus ring.
bool focusShows(QWidget* widget);

// Presses Tab from the focused control (one key per turn of the event loop) until the focus comes
// back to where it started, at most `maxSteps` times. When LOCKWREN_SHOTS_DIR is set, each stop's
// window is saved there as "<shotPrefix>-<stop>.png".
KeyboardWalk walkKeyboard(QWidget* root, int maxSteps = 150, const QString& shotPrefix = {});

} // namespace lockwren::testing
