#pragma once

// The list view of the application's lists. Rows all have the height the delegate gives
// (`setUniformItemSizes`), so a change of a row's data never moves another row: the view repaints
// the changed rows and lays nothing out again. A plain QListView lays out every row again on each
// change of data (10,000 rows: most of a millisecond for one changed row).

#include <QListView>

namespace lockwren {

class KeyedListView : public QListView {
    Q_OBJECT
public:
    explicit KeyedListView(QWidget* parent = nullptr);

protected:
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;
};

} // namespace lockwren
