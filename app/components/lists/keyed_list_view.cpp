#include "app/components/lists/keyed_list_view.h"

namespace lockwren {

KeyedListView::KeyedListView(QWidget* parent) : QListView(parent) {}

void KeyedListView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                const QList<int>& roles)
{
    // Rows of one height: the layout cannot change, only what the rows show.
    if (uniformItemSizes() && viewMode() == ListMode) {
        QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
        return;
    }
    QListView::dataChanged(topLeft, bottomRight, roles);
}

} // namespace lockwren
