#pragma once

// The window as a screen reader reaches it: its accessible tree walked offscreen through Qt's
// accessibility interfaces (no bus needed), and the faults a screen reader user would meet there.

#include <QAccessible>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <map>
#include <string>
#include <vector>

namespace lockwren::testing {

struct AccessibleNode {
    QAccessible::Role role = QAccessible::NoRole;
    QString name;
    QAccessible::State state;
    QStringList actions;
    QString objectName;      // of the widget, to name it in a fault
    bool dialogCard = false; // a card the layer host opened as a dialog
    bool insideDialog = false;
    int depth = 0;
    int siblingGroup = 0; // the parent's position in the walk

    // What a screen reader offers to act on: focusable, or with a press or toggle action.
    bool actionable() const;
};

// The shown objects under `root`, depth first; an invisible object and what it holds are left out.
std::vector<AccessibleNode> walkAccessibleTree(QWidget* root);

// The faults, one line each: an actionable object without a name; an object of `expectedRoles`
// (by object name) with another role; a tab that takes no focus, or tabs of one row not exactly one
// selected; a dialog card that is not a modal dialog named by its title; an actionable object
// outside the dialog while one is open; an alert without text.
std::vector<std::string> accessibilityFaults(const std::vector<AccessibleNode>& nodes,
                                             const std::map<QString, QAccessible::Role>& expectedRoles = {});

struct AccessibleCounts {
    int actionable = 0;
    int unnamed = 0;
};
AccessibleCounts countActionable(const std::vector<AccessibleNode>& nodes);

// One line per object: indentation, role, name, object name and the states that matter.
std::string describeAccessibleTree(const std::vector<AccessibleNode>& nodes);

} // namespace lockwren::testing
