/*
 * Paints list rows that carry a DetailRow and handles the mouse on their menu button. Painting
 * works inwards: the menu glyph, the end label and the check mark each take their strip off the
 * text rectangle, and the title and detail lines share what remains. Painting, tool tip and click
 * all take the button's place from the same rectangle, so what is drawn and what reacts stay
 * together.
 */
#include "app/components/lists/detail_row_delegate.h"

#include "app/components/lists/keyed_list_model.h"
#include "app/theme/theme.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

namespace lockwren {
namespace {

constexpr int kDetailPadding = 12;
constexpr int kMenuWidth = 40;
constexpr int kDetailLineGap = 2;
const QColor kDetailGrey{0x66, 0x66, 0x66};

} // namespace

QVariant detailRowValue(const DetailRow& row)
{
    return QVariant::fromValue(row);
}

// A row whose extra is missing or of another type gives a default DetailRow: no menu, no labels,
// no detail lines. Such a row still paints its title.
DetailRow detailRowOf(const QVariant& extra)
{
    return extra.canConvert<DetailRow>() ? extra.value<DetailRow>() : DetailRow{};
}

DetailRowDelegate::DetailRowDelegate(int rowHeight, const QString& menuToolTip, QObject* parent)
    : ListRowDelegate(rowHeight, parent), menuToolTip_(menuToolTip)
{}

// For a row at x 0 and 400 wide, right() is 399, so the button starts at 399 - 12 - 40 = 347 and
// covers 347 to 386. It spans the full row height, which makes it easier to hit than the glyph
// alone.
QRect DetailRowDelegate::menuRect(const QRect& rowRect) const
{
    return QRect(rowRect.right() - kDetailPadding - kMenuWidth, rowRect.top(), kMenuWidth, rowRect.height());
}

void DetailRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const
{
    const DetailRow row = detailRowOf(index.data(KeyedListModel::ExtraRole));
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    paintBackground(painter, option);
    // Set after the background is painted, so only the row's content fades. The restore at the end
    // undoes it for the next row.
    if (row.greyed) painter->setOpacity(0.45);
    QRect textRect = option.rect.adjusted(kDetailPadding, 6, -kDetailPadding, -6);
    const QRect menu = menuRect(option.rect);
    if (row.hasMenu) {
        QFont glyphFont = option.font;
        glyphFont.setPixelSize(22);
        glyphFont.setWeight(QFont::Bold);
        painter->setFont(glyphFont);
        painter->setPen(option.palette.color(QPalette::Text));
        painter->drawText(menu, Qt::AlignCenter, QStringLiteral("\u22EE"));
        // Leaves a small gap before the button: with the button at 347, text may reach 343.
        textRect.setRight(menu.left() - 4);
    }
    if (!row.endLabel.isEmpty()) {
        QFont labelFont = option.font;
        labelFont.setWeight(QFont::DemiBold);
        const QFontMetrics metrics(labelFont);
        // The 8 extra pixels give the label some slack, and 8 more separate it from the text. With
        // the right edge at 343 and a label 50 wide, width is 58, the label's box starts at 285
        // and the text now ends at 277.
        const int width = metrics.horizontalAdvance(row.endLabel) + 8;
        painter->setFont(labelFont);
        painter->setPen(row.endLabelColour);
        painter->drawText(QRect(textRect.right() - width, textRect.top(), width, textRect.height()),
                          Qt::AlignRight | Qt::AlignVCenter, row.endLabel);
        textRect.setRight(textRect.right() - width - 8);
    }
    if (row.checked) {
        QFont glyphFont = option.font;
        glyphFont.setPixelSize(18);
        painter->setFont(glyphFont);
        painter->setPen(theme::secondary);
        painter->drawText(QRect(textRect.left(), textRect.top(), 24, textRect.height()), Qt::AlignCenter,
                          QStringLiteral("\u2713"));
        // 24 pixels for the mark plus a gap of 8, so on a checked row the text starts further in
        // than on its neighbours.
        textRect.setLeft(textRect.left() + 32);
    }

    QFont titleFont = option.font;
    titleFont.setWeight(QFont::Bold);
    const QFontMetrics titleMetrics(titleFont);
    const QFontMetrics lineMetrics(option.font);
    // Height of the whole text block, used to centre it vertically. With a title of 16 and two
    // lines of 14 it is 16 + 2 * (14 + 2) = 48; in a text area 60 high the block starts 6 below
    // the top.
    const int height =
        titleMetrics.height() + static_cast<int>(row.lines.size()) * (lineMetrics.height() + kDetailLineGap);
    int top = textRect.top() + (textRect.height() - height) / 2;
    const QString title = index.data(Qt::DisplayRole).toString();
    const int suffixWidth = row.titleSuffix.isEmpty() ? 0 : titleMetrics.horizontalAdvance(row.titleSuffix);
    // The suffix keeps its full width and the title gives way: in 200 pixels with a suffix of 60,
    // the title is cut to 140. The max keeps the width from going negative when the suffix alone
    // is wider than the row.
    const QString shownTitle =
        titleMetrics.elidedText(title, Qt::ElideRight, std::max(0, textRect.width() - suffixWidth));
    painter->setFont(titleFont);
    painter->setPen(option.palette.color(QPalette::Text));
    const QRect titleRect(textRect.left(), top, textRect.width(), titleMetrics.height());
    painter->drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter, shownTitle);
    if (!row.titleSuffix.isEmpty()) {
        painter->setPen(row.suffixColour);
        // Measured from the shortened title, so the suffix follows directly after the ellipsis.
        painter->drawText(titleRect.adjusted(titleMetrics.horizontalAdvance(shownTitle), 0, 0, 0),
                          Qt::AlignLeft | Qt::AlignVCenter, row.titleSuffix);
    }
    top += titleMetrics.height() + kDetailLineGap;
    painter->setFont(option.font);
    for (const DetailLine& line : row.lines) {
        painter->setPen(line.colour.isValid() ? line.colour : kDetailGrey);
        painter->drawText(QRect(textRect.left(), top, textRect.width(), lineMetrics.height()),
                          Qt::AlignLeft | Qt::AlignVCenter,
                          lineMetrics.elidedText(line.text, Qt::ElideRight, textRect.width()));
        top += lineMetrics.height() + kDetailLineGap;
    }
    painter->restore();
}

bool DetailRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                  const QStyleOptionViewItem& option, const QModelIndex& index)
{
    const DetailRow row = detailRowOf(index.data(KeyedListModel::ExtraRole));
    // Only the button of a row that has a menu shows this tip; elsewhere the base class decides.
    if (event && row.hasMenu && menuRect(option.rect).contains(event->pos())) {
        QToolTip::showText(event->globalPos(), menuToolTip_, view);
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

bool DetailRowDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                    const QStyleOptionViewItem& option, const QModelIndex& index)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const DetailRow row = detailRowOf(index.data(KeyedListModel::ExtraRole));
        // The position tested is that of the release. Returning true marks the event as handled
        // and keeps it from the base class; other buttons, other places and rows without a menu go
        // on to it.
        if (mouse->button() == Qt::LeftButton && row.hasMenu &&
            menuRect(option.rect).contains(mouse->position().toPoint())) {
            Q_EMIT menuClicked(index);
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

} // namespace lockwren
