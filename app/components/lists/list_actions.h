#pragma once

// The actions of a list (copy, edit, move, delete, select all), created once per list view and
// shared by its context menu, a selection bar (`QToolButton::setDefaultAction`) and the keyboard:
// Copy, Delete and SelectAll have their standard keys, active while the list has the keyboard.
// Each action is enabled by the rows it would act on and hands their ids to the screen.

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <vector>

class QAbstractItemView;
class QAction;
class QMenu;

namespace lockwren {

enum class ListAction { copy, edit, move, remove, selectAll };

// Whether `action` applies to `targets` rows of a list of `rows` rows: copy and edit take one row,
// move and delete one or more, select all needs a row.
bool listActionEnabled(ListAction action, int targets, int rows);

class ListActions : public QObject {
    Q_OBJECT
public:
    // What the screen does when an action is triggered, with the ids of the rows it acts on.
    using Handler = std::function<void(ListAction action, const QStringList& ids)>;
    struct Offered {
        ListAction action;
        QString text; // catalogue text shown in menus and read by screen readers
    };

    // The view's model must be set (ids are read from KeyedListModel::IdRole); the actions are
    // added to the view, which owns this object.
    ListActions(QAbstractItemView& view, const std::vector<Offered>& offered, Handler handler);

    // The action, or nullptr when the list does not offer it.
    QAction* action(ListAction action) const;
    // The offered actions, in the order given.
    QList<QAction*> actions() const { return ordered_; }
    // The menu the list shows on a right click or the menu key; it holds the same action objects.
    QMenu* contextMenu() const { return menu_; }

    // The rows an action acts on: the selected rows in row order, else the current row.
    QStringList targetIds() const;
    // Every row's id, in row order (what select all acts on).
    QStringList allIds() const;

private:
    void updateEnabled();
    void trigger(ListAction action);

    QAbstractItemView& view_;
    Handler handler_;
    std::map<ListAction, QAction*> byKind_;
    QList<QAction*> ordered_;
    QMenu* menu_ = nullptr;
};

} // namespace lockwren
