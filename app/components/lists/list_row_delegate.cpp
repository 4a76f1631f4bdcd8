/*
 * Paints list rows by hand from the model's roles and handles the clicks and tooltips of an
 * optional trailing button. Painting, clicking and tooltips all take the button's place from
 * trailingRect, so what the user sees and what reacts stay the same area. The two free functions
 * at the end configure a view: one sets its behaviour, the other ties its height to its row count.
 * Neither installs the delegate.
 */
#include "app/components/lists/list_row_delegate.h"

#include "app/components/lists/keyed_list_model.h"
#include "app/theme/theme.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

namespace lockwren {

namespace {

constexpr int kTextPadding = 9;
constexpr int kTrailingWidth = 44;
constexpr int kTrailingMargin = 12;
constexpr int kLineGap = 6;
const QColor kSubtitleColour{0x66, 0x66, 0x66};
const QColor kHoverTint{0, 0, 0, 0x14};

} // namespace

ListRowDelegate::ListRowDelegate(int rowHeight, QObject* parent)
    : QStyledItemDelegate(parent), rowHeight_(rowHeight)
{}

void ListRowDelegate::setTrailingButton(const QString& glyph, const QColor& colour, const QString& toolTip)
{
    trailingGlyph_ = glyph;
    trailingColour_ = colour;
    trailingToolTip_ = toolTip;
}

// QRect::right() is the last pixel inside the rectangle: for a row from x 0 and 300 wide it is
// 299, so the button starts at 299 - 12 - 44 = 243. It takes the full row height, not just the
// glyph. With no glyph the empty rectangle contains no point, so clicks and tooltips fall through
// to the base class.
QRect ListRowDelegate::trailingRect(const QRect& rowRect) const
{
    if (trailingGlyph_.isEmpty()) return {};
    return QRect(rowRect.right() - kTrailingMargin - kTrailingWidth, rowRect.top(), kTrailingWidth,
                 rowRect.height());
}

// The height ignores the row's content and font, which is what setUniformItemSizes relies on. An
// override that varied it by row would break the layout.
QSize ListRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    return QSize(option.rect.width(), rowHeight_);
}

void ListRowDelegate::paintBackground(QPainter* painter, const QStyleOptionViewItem& option) const
{
    // The 2-pixel pen reaches one pixel to each side of its line, so the inset of 1 keeps the ring
    // inside the row, where a neighbour's repaint cannot cut it.
    const QRectF box = QRectF(option.rect).adjusted(1, 1, -1, -1);
    // Selection wins over hover, so the two tints never add up; the focus ring is drawn on top of
    // either.
    if (option.state & QStyle::State_Selected) {
        QColor tint = theme::primary;
        tint.setAlpha(0x1F);
        painter->fillRect(option.rect, tint);
    } else if (option.state & QStyle::State_MouseOver) {
        painter->fillRect(option.rect, kHoverTint);
    }
    if (option.state & QStyle::State_HasFocus) {
        painter->setPen(QPen(theme::primary, 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(box, 4, 4);
    }
}

void ListRowDelegate::paintTexts(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index, const QRect& textRect) const
{
    QFont titleFont = option.font;
    titleFont.setWeight(QFont::DemiBold);
    const QFontMetrics titleMetrics(titleFont);
    const QFontMetrics subtitleMetrics(option.font);
    const QString title = index.data(Qt::DisplayRole).toString();
    const QString subtitle = index.data(KeyedListModel::SubtitleRole).toString();
    const int height = titleMetrics.height() + (subtitle.isEmpty() ? 0 : kLineGap + subtitleMetrics.height());
    // Centres the lines as one block. In a 60-pixel row, a 20-pixel title, the gap of 6 and a
    // 16-pixel subtitle make 42, so the title starts 9 pixels down; the title alone starts at 20.
    int top = textRect.top() + (textRect.height() - height) / 2;

    painter->setFont(titleFont);
    painter->setPen(option.palette.color(QPalette::Text));
    painter->drawText(QRect(textRect.left(), top, textRect.width(), titleMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      titleMetrics.elidedText(title, Qt::ElideRight, textRect.width()));
    if (subtitle.isEmpty()) return;
    top += titleMetrics.height() + kLineGap;
    painter->setFont(option.font);
    painter->setPen(kSubtitleColour);
    painter->drawText(QRect(textRect.left(), top, textRect.width(), subtitleMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      subtitleMetrics.elidedText(subtitle, Qt::ElideRight, textRect.width()));
}

void ListRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const
{
    // The view uses one painter for many rows; without save and restore, the font, pen and
    // antialiasing set here would leak into the next row.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    paintBackground(painter, option);
    QRect textRect = option.rect.adjusted(kTextPadding, 0, -kTextPadding, 0);
    const QRect trailing = trailingRect(option.rect);
    if (!trailing.isEmpty()) {
        // Ends the text short of the button, so long titles are elided instead of running under
        // the glyph. In a 300-pixel row the text spans x 9 to 239.
        textRect.setRight(trailing.left() - 4);
        QFont glyphFont = option.font;
        glyphFont.setPixelSize(20);
        glyphFont.setWeight(QFont::Bold);
        painter->setFont(glyphFont);
        painter->setPen(trailingColour_);
        painter->drawText(trailing, Qt::AlignCenter, trailingGlyph_);
    }
    paintTexts(painter, option, index, textRect);
    painter->restore();
}

// The view offers mouse events to the delegate before it considers opening an editor, so the
// button works even under NoEditTriggers. Returning true marks the release as handled; presses,
// other buttons and other places go to the base class.
bool ListRowDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                  const QStyleOptionViewItem& option, const QModelIndex& index)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton &&
            trailingRect(option.rect).contains(mouse->position().toPoint())) {
            Q_EMIT trailingClicked(index);
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

bool ListRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                const QStyleOptionViewItem& option, const QModelIndex& index)
{
    if (event->type() == QEvent::ToolTip && trailingRect(option.rect).contains(event->pos())) {
        QToolTip::showText(event->globalPos(), trailingToolTip_, view);
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

void prepareListView(QListView& view, bool multiple)
{
    view.setFrameShape(QFrame::NoFrame);
    view.setUniformItemSizes(true);
    view.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view.setSelectionMode(multiple ? QAbstractItemView::ExtendedSelection
                                   : QAbstractItemView::SingleSelection);
    view.setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Hover needs move events while no button is held.
    view.setMouseTracking(true);
    view.setFocusPolicy(Qt::StrongFocus);
    view.setTextElideMode(Qt::ElideRight);
}

// Call this after the model is set, as only that model's signals are connected, and after
// prepareListView, as the frame width counts in the height. `rowHeight` must match the delegate's.
// Three rows of 60 without a frame give 180; an empty list keeps 60.
void fitListViewToRows(QListView& view, int rowHeight)
{
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto fit = [&view, rowHeight] {
        const int rows = view.model() ? std::max(1, view.model()->rowCount()) : 1;
        view.setFixedHeight(rows * rowHeight + 2 * view.frameWidth());
    };
    fit();
    if (auto* model = view.model()) {
        // With the view as context, the connection ends when the view is destroyed, so `fit` never
        // uses a dangling reference.
        QObject::connect(model, &QAbstractItemModel::rowsInserted, &view, fit);
        QObject::connect(model, &QAbstractItemModel::rowsRemoved, &view, fit);
        QObject::connect(model, &QAbstractItemModel::modelReset, &view, fit);
    }
}

} // namespace lockwren
