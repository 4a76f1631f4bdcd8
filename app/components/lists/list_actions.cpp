/*
 * Creates one QAction per offered entry and shares it between the view and a context menu.
 * Selection, current-row and row-count signals all lead to updateEnabled, which enables each
 * action by the number of rows it would act on. A triggered action goes through trigger, which
 * gathers ids afresh, checks them against the same rule and calls the handler. The model and its
 * selection model must be in place before construction, since their signals are connected there.
 */
#include "app/components/lists/list_actions.h"

#include "app/components/lists/keyed_list_model.h"

#include <QAbstractItemView>
#include <QAction>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QMenu>

namespace lockwren {

bool listActionEnabled(ListAction action, int targets, int rows)
{
    switch (action) {
    case ListAction::copy:
    case ListAction::edit:
        return targets == 1;
    case ListAction::move:
    case ListAction::remove:
        return targets >= 1;
    case ListAction::selectAll:
        return rows > 0;
    }
    // Reached only by a value outside the enumerators. Without a default case, compilers can warn
    // when a new action is not handled above.
    return false;
}

namespace {

// Edit and move yield an empty sequence, which leaves their actions without a shortcut.
QKeySequence standardKeys(ListAction action)
{
    switch (action) {
    case ListAction::copy:
        return QKeySequence::Copy;
    case ListAction::remove:
        return QKeySequence::Delete;
    case ListAction::selectAll:
        return QKeySequence::SelectAll;
    case ListAction::edit:
    case ListAction::move:
        break;
    }
    return {};
}

} // namespace

ListActions::ListActions(QAbstractItemView& view, const std::vector<Offered>& offered, Handler handler)
    : QObject(&view), view_(view), handler_(std::move(handler))
{
    menu_ = new QMenu(&view);
    menu_->setObjectName(QStringLiteral("listContextMenu"));
    for (const auto& item : offered) {
        auto* action = new QAction(item.text, this);
        action->setShortcut(standardKeys(item.action));
        // The default window-wide context would let two lists in one window compete for the same
        // Copy or Delete key.
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        // Copied because the lambda outlives the caller's `offered` vector.
        const ListAction kind = item.action;
        connect(action, &QAction::triggered, this, [this, kind] { trigger(kind); });
        view.addAction(action);
        menu_->addAction(action);
        byKind_[kind] = action;
        ordered_.append(action);
    }

    view.setContextMenuPolicy(Qt::CustomContextMenu);
    connect(&view, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        QModelIndex index = view_.indexAt(pos);
        // A right click inside a selection keeps it, so the menu acts on all its rows; on an
        // unselected row, that row becomes current first.
        if (index.isValid() && !view_.selectionModel()->isSelected(index)) view_.setCurrentIndex(index);
        if (!index.isValid()) index = view_.currentIndex();
        if (!index.isValid() && targetIds().isEmpty()) return;
        // Opened from the keyboard, the menu shows at the current row.
        const QPoint at = view_.indexAt(pos).isValid() ? pos : view_.visualRect(index).center();
        // A model update told as a layout change sends none of the row signals connected below, so
        // the state is worked out again before the menu shows.
        updateEnabled();
        menu_->popup(view_.viewport()->mapToGlobal(at));
    });

    auto* model = view.model();
    Q_ASSERT(model);
    connect(view.selectionModel(), &QItemSelectionModel::selectionChanged, this, &ListActions::updateEnabled);
    connect(view.selectionModel(), &QItemSelectionModel::currentChanged, this, &ListActions::updateEnabled);
    connect(model, &QAbstractItemModel::rowsInserted, this, &ListActions::updateEnabled);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &ListActions::updateEnabled);
    connect(model, &QAbstractItemModel::modelReset, this, &ListActions::updateEnabled);
    updateEnabled();
}

QAction* ListActions::action(ListAction action) const
{
    const auto found = byKind_.find(action);
    return found == byKind_.end() ? nullptr : found->second;
}

QStringList ListActions::targetIds() const
{
    QStringList ids;
    auto selected = view_.selectionModel()->selectedRows();
    // The selection model gives rows in no promised order: rows picked as 5 then 2 are handed on
    // as 2, 5.
    std::sort(selected.begin(), selected.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    for (const auto& index : selected)
        ids << index.data(KeyedListModel::IdRole).toString();
    const QModelIndex current = view_.currentIndex();
    if (ids.isEmpty() && current.isValid()) ids << current.data(KeyedListModel::IdRole).toString();
    return ids;
}

QStringList ListActions::allIds() const
{
    QStringList ids;
    const auto* model = view_.model();
    const int rows = model->rowCount();
    ids.reserve(rows);
    for (int row = 0; row < rows; ++row)
        ids << model->index(row, 0).data(KeyedListModel::IdRole).toString();
    return ids;
}

void ListActions::updateEnabled()
{
    const int targets = int(targetIds().size());
    const int rows = view_.model()->rowCount();
    for (const auto& [kind, action] : byKind_)
        action->setEnabled(listActionEnabled(kind, targets, rows));
}

// Select all passes every id to the handler and leaves the view's selection as it is. Copy with
// two selected rows stops at the check, since it needs exactly one.
void ListActions::trigger(ListAction action)
{
    const QStringList ids = action == ListAction::selectAll ? allIds() : targetIds();
    if (!listActionEnabled(action, int(ids.size()), view_.model()->rowCount())) return;
    if (handler_) handler_(action, ids);
}

} // namespace lockwren
