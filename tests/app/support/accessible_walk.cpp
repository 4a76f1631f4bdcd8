/*
 * Turns a widget's accessible tree into a flat list and judges that list. walkAccessibleTree makes
 * the one pass over Qt's interfaces and copies what it needs into AccessibleNode values.
 * accessibilityFaults, countActionable and describeAccessibleTree then work on the list alone, so
 * one walk can serve them all and their results describe the moment of the walk. A parent stands
 * before its children in the list, and a node refers to its parent by position.
 */
#include "tests/app/support/accessible_walk.h"

#include <QAccessibleActionInterface>

#include <set>

namespace lockwren::testing {
namespace {

// Adds `iface` and then its subtree. `insideDialog` is handed down from the parent, and `group` is
// the parent's index in `nodes`.
void walkAccessibleFrom(QAccessibleInterface* iface, int depth, bool insideDialog, int group,
                        std::vector<AccessibleNode>& nodes)
{
    // Covers a root or child without an interface: it adds nothing, so a null root gives an empty
    // list.
    if (!iface || !iface->isValid()) return;
    const QAccessible::State state = iface->state();
    // Returns before the children are visited, which is what leaves out the content of a hidden
    // object.
    if (state.invisible) return;
    AccessibleNode node;
    node.role = iface->role();
    node.name = iface->text(QAccessible::Name);
    node.state = state;
    if (auto* actions = iface->actionInterface()) node.actions = actions->actionNames();
    // An accessible object need not be a widget. One that isn't keeps an empty objectName and
    // can't be a dialog card.
    auto* widget = qobject_cast<QWidget*>(iface->object());
    if (widget) {
        node.objectName = widget->objectName();
        node.dialogCard =
            widget->parentWidget() && widget->parentWidget()->objectName() == QLatin1String("dialogBarrier");
    }
    // The card counts as inside its own dialog, so it isn't reported as reachable behind it.
    node.insideDialog = insideDialog || node.dialogCard;
    node.depth = depth;
    node.siblingGroup = group;
    // Taken before the push, so it is this node's own index. The root is 0 and its children get
    // siblingGroup 0, while the root itself has -1.
    const int self = static_cast<int>(nodes.size());
    // The list gets a copy and the loop goes on reading the local node, because pushes in the
    // recursion may move the vector's elements.
    nodes.push_back(node);
    for (int i = 0; i < iface->childCount(); ++i)
        walkAccessibleFrom(iface->child(i), depth + 1, node.insideDialog, self, nodes);
}

std::string accessibleRoleName(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::Button:
        return "button";
    case QAccessible::CheckBox:
        return "check box";
    case QAccessible::RadioButton:
        return "radio button";
    case QAccessible::Link:
        return "link";
    case QAccessible::PageTab:
        return "page tab";
    case QAccessible::PageTabList:
        return "page tab list";
    case QAccessible::ListItem:
        return "list item";
    case QAccessible::List:
        return "list";
    case QAccessible::Dialog:
        return "dialog";
    case QAccessible::AlertMessage:
        return "alert";
    case QAccessible::EditableText:
        return "text field";
    case QAccessible::StaticText:
        return "text";
    case QAccessible::Grouping:
        return "group";
    case QAccessible::ButtonMenu:
        return "menu button";
    default:
        // Roles without a word here keep their number, so two different ones can still be told
        // apart in a fault.
        return "role " + std::to_string(static_cast<int>(role));
    }
}

std::string accessibleWhere(const AccessibleNode& node)
{
    return accessibleRoleName(node.role) + " '" + node.objectName.toStdString() + "'";
}

} // namespace

bool AccessibleNode::actionable() const
{
    return state.focusable || actions.contains(QAccessibleActionInterface::pressAction()) ||
           actions.contains(QAccessibleActionInterface::toggleAction());
}

std::vector<AccessibleNode> walkAccessibleTree(QWidget* root)
{
    std::vector<AccessibleNode> nodes;
    walkAccessibleFrom(QAccessible::queryAccessibleInterface(root), 0, false, -1, nodes);
    return nodes;
}

std::vector<std::string> accessibilityFaults(const std::vector<AccessibleNode>& nodes,
                                             const std::map<QString, QAccessible::Role>& expectedRoles)
{
    std::vector<std::string> faults;
    // Found out before the main loop, because objects behind the dialog may come earlier in the
    // list than the card.
    const bool dialogOpen =
        std::any_of(nodes.begin(), nodes.end(), [](const AccessibleNode& node) { return node.dialogCard; });
    // Keyed by siblingGroup, so tabs under different parents are counted as separate rows.
    std::map<int, std::pair<int, int>> tabsByRow; // tabs, selected ones
    std::set<QString> expectedSeen;
    for (const AccessibleNode& node : nodes) {
        // Trimmed, so a name made of spaces counts as no name.
        if (node.actionable() && node.name.trimmed().isEmpty())
            faults.push_back("no name: " + accessibleWhere(node));
        if (dialogOpen && node.actionable() && !node.insideDialog)
            faults.push_back("reachable behind the dialog: " + accessibleWhere(node));
        if (const auto expected = expectedRoles.find(node.objectName); expected != expectedRoles.end()) {
            // Marked as seen even if the role is wrong, so a wrong role isn't also reported as
            // missing.
            expectedSeen.insert(node.objectName);
            if (node.role != expected->second)
                faults.push_back("not a " + accessibleRoleName(expected->second) + ": " +
                                 accessibleWhere(node));
        }
        if (node.role == QAccessible::PageTab) {
            // A disabled tab may refuse the focus without being a fault.
            if (!node.state.focusable && !node.state.disabled)
                faults.push_back("a tab without the keyboard: " + accessibleWhere(node));
            auto& row = tabsByRow[node.siblingGroup];
            ++row.first;
            if (node.state.selected) ++row.second;
        }
        if (node.dialogCard && (node.role != QAccessible::Dialog || !node.state.modal || node.name.isEmpty()))
            faults.push_back("not a modal dialog named by its title: " + accessibleWhere(node));
        if (node.role == QAccessible::AlertMessage && node.name.trimmed().isEmpty())
            faults.push_back("an alert without text: " + accessibleWhere(node));
    }
    // Judged after the loop, when the rows are complete. Three tabs with none selected give "tabs
    // with 0 selected of 3"; two selected are a fault as well.
    for (const auto& [row, tabs] : tabsByRow)
        if (tabs.second != 1)
            faults.push_back("tabs with " + std::to_string(tabs.second) + " selected of " +
                             std::to_string(tabs.first));
    // An expected object that is hidden is reported here too, since the walk left it out.
    for (const auto& [name, role] : expectedRoles)
        if (!expectedSeen.count(name)) faults.push_back("not in the tree: " + name.toStdString());
    return faults;
}

AccessibleCounts countActionable(const std::vector<AccessibleNode>& nodes)
{
    AccessibleCounts counts;
    for (const AccessibleNode& node : nodes) {
        if (!node.actionable()) continue;
        ++counts.actionable;
        // Uses the same test for a missing name as accessibilityFaults, so this count equals the
        // number of its "no name" lines.
        if (node.name.trimmed().isEmpty()) ++counts.unnamed;
    }
    return counts;
}

std::string describeAccessibleTree(const std::vector<AccessibleNode>& nodes)
{
    std::string text;
    for (const AccessibleNode& node : nodes) {
        // Two spaces per level: a node at depth 3 is indented by six.
        text += std::string(static_cast<size_t>(node.depth) * 2, ' ') + accessibleRoleName(node.role) +
                " \"" + node.name.toStdString() + "\" (" + node.objectName.toStdString() + ")";
        if (node.actionable()) text += " actionable";
        if (node.state.selected) text += " selected";
        if (node.state.checked) text += " checked";
        if (node.state.modal) text += " modal";
        text += "\n";
    }
    return text;
}

} // namespace lockwren::testing
