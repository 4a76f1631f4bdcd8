#pragma once

// The row look of the application's lists, painted for a KeyedListModel: a bold title over a grey
// subtitle, a hover and a selection tint, a ring around the current row while the list has the
// keyboard, and an optional trailing glyph button. Every row has the same height, so a view can
// lay out thousands of rows from the first one (`setUniformItemSizes`).

#include <QColor>
#include <QStyledItemDelegate>

class QListView;

namespace lockwren {

class ListRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit ListRowDelegate(int rowHeight = 60, QObject* parent = nullptr);

    // A glyph painted at the end of each row, clickable, with its tooltip (a "remove" sign...).
    void setTrailingButton(const QString& glyph, const QColor& colour, const QString& toolTip);

    int rowHeight() const { return rowHeight_; }
    // Where the trailing button of a row painted in `rowRect` lies (empty without one).
    QRect trailingRect(const QRect& rowRect) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

Q_SIGNALS:
    // The trailing button of the row was clicked.
    void trailingClicked(const QModelIndex& index);

protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    // The background of a row: hover, selection and the keyboard's ring.
    virtual void paintBackground(QPainter* painter, const QStyleOptionViewItem& option) const;
    // The title and subtitle, in `textRect`.
    virtual void paintTexts(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index,
                            const QRect& textRect) const;

private:
    int rowHeight_;
    QString trailingGlyph_;
    QColor trailingColour_;
    QString trailingToolTip_;
};

// Sets up `view` for the lists of the application: no frame, uniform rows, per-pixel scrolling,
// one row selected at a time unless `multiple`, the keyboard reaching the rows.
void prepareListView(QListView& view, bool multiple = false);

// Makes `view` as tall as its rows (at least one row), for a list inside a scrolling page: the page
// scrolls, not the list. Follows the model's row count.
void fitListViewToRows(QListView& view, int rowHeight);

} // namespace lockwren
