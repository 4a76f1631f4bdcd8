#pragma once

// A list row with more than a subtitle: a bold title with a coloured suffix, several detail lines
// (each in its own colour), a coloured label at the end and, on the rows that have one, a "more"
// button that opens the row's menu. The row's ExtraRole holds a DetailRow (see detailRowValue).

#include <QColor>
#include <QString>
#include <QVariant>

#include <vector>

#include "app/components/lists/list_row_delegate.h"

namespace lockwren {

struct DetailLine {
    QString text;
    QColor colour; // invalid: the subtitle grey
    friend bool operator==(const DetailLine&, const DetailLine&) = default;
};

struct DetailRow {
    QString titleSuffix;
    QColor suffixColour;
    std::vector<DetailLine> lines;
    QString endLabel;
    QColor endLabelColour;
    bool hasMenu = false;
    bool greyed = false;  // drawn faded (a row that does not react)
    bool checked = false; // a check mark before the title

    friend bool operator==(const DetailRow&, const DetailRow&) = default;
};

// The row's value for KeyedRow::extra.
QVariant detailRowValue(const DetailRow& row);
DetailRow detailRowOf(const QVariant& extra);

class DetailRowDelegate : public ListRowDelegate {
    Q_OBJECT
public:
    explicit DetailRowDelegate(int rowHeight, const QString& menuToolTip, QObject* parent = nullptr);

    // Where the "more" button of a row painted in `rowRect` lies.
    QRect menuRect(const QRect& rowRect) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

Q_SIGNALS:
    // The "more" button of a row that has one was clicked.
    void menuClicked(const QModelIndex& index);

protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

private:
    QString menuToolTip_;
};

} // namespace lockwren

Q_DECLARE_METATYPE(lockwren::DetailRow)
