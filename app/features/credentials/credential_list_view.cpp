/*
 * Draws the rows of the credentials list and turns clicks and keys on them into signals. The model
 * keeps a CredentialRowLook with each row; credentialRowGeometry() turns that look and the row's
 * rectangle into one rectangle per part. The delegate paints and shows tooltips with these
 * rectangles, and the view tests clicks against them, so what is drawn and what answers stay in
 * the same place. The view changes no data itself: it emits the row's id and leaves the rest to
 * whoever is connected. A release on a control is handled before the base class reports a click,
 * which keeps one click from also counting as a tap on the row.
 */
#include "app/features/credentials/credential_list_view.h"

#include "app/features/credentials/credential_menus.h"
#include "app/l10n/app_localizations.h"
#include "app/theme/icons.h"

#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

namespace lockwren::app {

namespace {

constexpr int kMargin = 8;
// One level of depth takes 13 pixels, this space plus the bar; paintBars() and
// credentialRowGeometry() both count on that sum.
constexpr int kLevelSpace = 11;
constexpr int kBarWidth = 2;
constexpr int kShieldSize = 30;
constexpr int kHeaderHeight = 48;
constexpr int kIconSize = 24;
constexpr int kButtonWidth = 32;
// Room for the other recipients' number after the accesses icon ("+12").
constexpr int kCountWidth = 28;
const QColor kHeaderColour = QColor::fromRgba(0xFF2C5384);
const QColor kWeakColour = QColor::fromRgba(0xFFB00020);
const QColor kMediumColour = QColor::fromRgba(0xFFF6A400);
const QColor kStrongColour = QColor::fromRgba(0xFF00ABA9);
const QColor kBarColour{0xBD, 0xBD, 0xBD};
const QColor kUnknownColour{0x9E, 0x9E, 0x9E};

CredentialRowLook lookAt(const QModelIndex& index)
{
    // value() gives a default look when the role holds no CredentialRowLook, which then draws as a
    // plain folder without controls.
    return index.data(KeyedListModel::ExtraRole).value<CredentialRowLook>();
}

QRect square(int left, const QRect& row, int size)
{
    // Centred vertically in `row`: a size of 24 in a height of 48 starts 12 pixels below the top.
    return QRect(left, row.top() + (row.height() - size) / 2, size, size);
}

QPainterPath shieldPath(const QRectF& r)
{
    QPainterPath path;
    // Points are given as fractions of the rectangle, so the outline scales with the slot. It
    // starts at the top middle and runs clockwise, with two curves meeting at the bottom tip.
    const auto at = [&r](qreal x, qreal y) {
        return QPointF(r.left() + x * r.width(), r.top() + y * r.height());
    };
    path.moveTo(at(0.5, 0.06));
    path.lineTo(at(0.88, 0.2));
    path.lineTo(at(0.88, 0.48));
    path.cubicTo(at(0.88, 0.72), at(0.7, 0.86), at(0.5, 0.95));
    path.cubicTo(at(0.3, 0.86), at(0.12, 0.72), at(0.12, 0.48));
    path.lineTo(at(0.12, 0.2));
    path.closeSubpath();
    return path;
}

void paintShield(QPainter* painter, const QRect& slot, RowShield shield)
{
    if (shield == RowShield::none) return;
    const QRectF r(slot);
    const QPainterPath path = shieldPath(r);
    const auto at = [&r](qreal x, qreal y) {
        return QPointF(r.left() + x * r.width(), r.top() + y * r.height());
    };
    // An unknown strength is an outline without a fill or a sign, which sets it apart from the
    // three rated shields.
    if (shield == RowShield::unknown) {
        painter->setPen(QPen(kUnknownColour, 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawPath(path);
        return;
    }
    // `none` and `unknown` have returned above, so the last branch stands for strong alone.
    const QColor colour = shield == RowShield::weak     ? kWeakColour
                          : shield == RowShield::medium ? kMediumColour
                                                        : kStrongColour;
    painter->setPen(Qt::NoPen);
    painter->setBrush(colour);
    painter->drawPath(path);
    painter->setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter->setBrush(Qt::NoBrush);
    if (shield == RowShield::weak) {
        painter->drawLine(at(0.36, 0.32), at(0.64, 0.62));
        painter->drawLine(at(0.64, 0.32), at(0.36, 0.62));
    } else if (shield == RowShield::strong) {
        painter->drawPolyline(QPolygonF({at(0.33, 0.48), at(0.46, 0.62), at(0.68, 0.36)}));
    } else {
        QFont font = painter->font();
        // Half the slot's height: a 30 pixel shield gets a 15 pixel sign.
        font.setPixelSize(int(r.height() * 0.5));
        font.setWeight(QFont::Bold);
        painter->setFont(font);
        // Only the top edge moves, up by 6 % of the height, so the centred sign rises by 3 %,
        // about 1 pixel in a 30 pixel slot, toward the wider part of the shield.
        painter->drawText(r.adjusted(0, -r.height() * 0.06, 0, 0), Qt::AlignCenter, QStringLiteral("?"));
    }
}

void paintBars(QPainter* painter, const QRect& bars, int depth)
{
    // An open credential has a depth but no room for bars; without this test the loop would still
    // advance over an empty rectangle.
    if (bars.isEmpty()) return;
    int x = bars.left();
    for (int level = 0; level < depth; ++level) {
        // The space comes before the bar: with depth 2 the bars start 11 and 24 pixels from the
        // left and the second ends at 26, the full width reserved for them.
        x += kLevelSpace;
        painter->fillRect(QRect(x, bars.top(), kBarWidth, bars.height()), kBarColour);
        x += kBarWidth;
    }
}

void paintTickBox(QPainter* painter, const QRect& box, bool ticked)
{
    // The box is inset by 3 on each side, so a 24 pixel slot holds an 18 pixel square.
    const QRectF r = QRectF(box).adjusted(3, 3, -3, -3);
    painter->setPen(QPen(Qt::white, 2));
    painter->setBrush(ticked ? QBrush(Qt::white) : QBrush(Qt::NoBrush));
    painter->drawRoundedRect(r, 2, 2);
    if (!ticked) return;
    painter->setPen(QPen(kHeaderColour, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter->drawPolyline(QPolygonF({QPointF(r.left() + r.width() * 0.2, r.center().y()),
                                     QPointF(r.left() + r.width() * 0.42, r.bottom() - r.height() * 0.22),
                                     QPointF(r.right() - r.width() * 0.18, r.top() + r.height() * 0.25)}));
}

QString accessesCount(const CredentialRowLook& look)
{
    // Geometry and painting both take the text from here, so room is reserved for a number exactly
    // when one is drawn.
    return CredentialAccessesButton::countText(look.accessesOwner, look.recipients);
}

Icon kindIcon(CredentialRowKind kind)
{
    switch (kind) {
    case CredentialRowKind::internetAccount:
        return Icon::website;
    case CredentialRowKind::secureCode:
        return Icon::digicode;
    case CredentialRowKind::connectorAccount:
        return Icon::logo;
    case CredentialRowKind::folder:
        break;
    }
    return Icon::folder;
}

} // namespace

// Lays out one row, with `left` and `right` closing in on the space that remains. Fixed parts are
// taken from the left; then the tick box, the menu, the accesses button and the shared mark are
// taken from the right in that order, and the name gets the rest. A part the look does not ask for
// keeps its empty rectangle, which contains no point, so callers can hit test without asking
// first. In a row 400 wide, a credential at depth 0 has its shield at 8 to 37 and its box at 46 to
// 391.
CredentialRowGeometry credentialRowGeometry(const QRect& rowRect, const CredentialRowLook& look)
{
    CredentialRowGeometry at;
    const QRect row = rowRect.adjusted(kMargin, 0, -kMargin, 0);
    int left = row.left();
    const bool folder = look.kind == CredentialRowKind::folder;
    // An open credential gives up its indent and takes the full width, whatever its depth.
    const bool bars = look.depth > 0 && (folder || !look.open);
    if (bars) {
        at.bars = QRect(left, row.top(), look.depth * (kLevelSpace + kBarWidth), row.height());
        // QRect::right() is left + width - 1, hence the + 1 wherever the next part starts after
        // another. At depth 1 from 8, the bars cover 8 to 20 and the next part starts at 29.
        left = at.bars.right() + 1 + kMargin;
    }
    int right = row.right();
    if (folder) {
        at.box = QRect(left, row.top(), right - left + 1, row.height());
        at.chevron = square(left, row, kIconSize);
        at.icon = square(at.chevron.right() + 1 + 4, row, kIconSize);
        left = at.icon.right() + 1 + 12;
    } else {
        at.shield = square(left, row, kShieldSize);
        left = at.shield.right() + 1 + kMargin;
        // The header has its own height and is centred in the row, while a folder's box takes the
        // whole row height.
        at.box = QRect(left, row.top() + (row.height() - kHeaderHeight) / 2, right - left + 1, kHeaderHeight);
        at.icon = square(at.box.left() + 12, at.box, kIconSize);
        left = at.icon.right() + 1 + 12;
        right = at.box.right() - 8;
    }
    if (look.tickBox) {
        at.tickBox = square(right - kIconSize + 1, row, kIconSize);
        right = at.tickBox.left() - 4;
    }
    if (look.menu != RowMenu::none) {
        // The menu button is as high as the box, not just its icon, which gives a larger area to
        // click.
        at.menu = QRect(right - kButtonWidth + 1, at.box.top(), kButtonWidth, at.box.height());
        right = at.menu.left() - 1;
    }
    if (look.accesses) {
        // The button is 32 wide, or 60 when a number follows the icon.
        const int width = kButtonWidth + (accessesCount(look).isEmpty() ? 0 : kCountWidth);
        at.accesses = QRect(right - width + 1, at.box.top(), width, at.box.height());
        right = at.accesses.left() - 1;
    }
    if (look.sharedMark) {
        at.sharedMark = square(right - kIconSize + 1, row, kIconSize);
        right = at.sharedMark.left() - 4;
    }
    // In a very narrow row the controls may leave nothing for the name; max() keeps its width from
    // going negative.
    at.name = QRect(left, at.box.top(), std::max(0, right - left + 1), at.box.height());
    return at;
}

CredentialRowDelegate::CredentialRowDelegate(const AppLocalizations& l10n, QObject* parent)
    : ListRowDelegate(kRowHeight, parent), l10n_(l10n)
{}

QPixmap CredentialRowDelegate::pixmap(int icon, const QColor& colour, int size, qreal ratio) const
{
    // All that changes the picture is part of the key, the device pixel ratio included, so a
    // screen with another scale gets its own sharp pixmap instead of a stretched one.
    const QString key = QStringLiteral("%1:%2:%3:%4").arg(icon).arg(colour.rgba()).arg(size).arg(ratio);
    auto found = pixmaps_.find(key);
    if (found == pixmaps_.end())
        found = pixmaps_.insert(key, iconPixmap(static_cast<Icon>(icon), colour, size, ratio));
    return *found;
}

void CredentialRowDelegate::paintAccesses(QPainter* painter, const CredentialRowLook& look,
                                          const QRect& place, const QColor& colour, const QFont& font) const
{
    if (place.isEmpty()) return;
    const QRect icon = square(place.left() + 4, place, kIconSize);
    painter->drawPixmap(icon,
                        pixmap(int(Icon::users), colour, kIconSize, painter->device()->devicePixelRatioF()));
    // The badge is painted over the icon, so it has to come after it.
    if (CredentialAccessesButton::showsBadge(look.accessesOwner, look.recipients))
        CredentialAccessesButton::paintBadge(*painter, icon);
    const QString count = accessesCount(look);
    if (count.isEmpty()) return;
    painter->setFont(font);
    painter->setPen(colour);
    painter->drawText(
        QRect(icon.right() + 1 + 4, place.top(), place.right() - icon.right() - 4, place.height()),
        Qt::AlignLeft | Qt::AlignVCenter, count);
}

void CredentialRowDelegate::paintFolder(QPainter* painter, const QStyleOptionViewItem& option,
                                        const QModelIndex& index, const CredentialRowLook& look,
                                        const CredentialRowGeometry& at) const
{
    const qreal ratio = painter->device()->devicePixelRatioF();
    const QColor text = option.palette.color(QPalette::Text);
    // A forced folder cannot be folded, so it shows no chevron; the geometry still keeps its
    // place, and folder names at the same depth stay aligned.
    if (!look.forced) {
        painter->save();
        // The origin moves to the middle of the chevron so that it turns in place. A turn of -90
        // degrees makes the downward chevron point right for a folded folder.
        painter->translate(at.chevron.center());
        if (look.folded) painter->rotate(-90);
        painter->drawPixmap(QRect(-kIconSize / 2, -kIconSize / 2, kIconSize, kIconSize),
                            pixmap(int(Icon::chevronDown), text, kIconSize, ratio));
        painter->restore();
    }
    // A folder that is not itself a shared root also gets the shared icon when its menu is the one
    // for folders inside shared vaults.
    const bool sharedRoot = look.accesses || look.menu == RowMenu::sharedFolder;
    painter->drawPixmap(at.icon, pixmap(int(sharedRoot ? Icon::folderShared : Icon::folder), kHeaderColour,
                                        kIconSize, ratio));
    QFont font = option.font;
    font.setWeight(QFont::DemiBold);
    painter->setFont(font);
    painter->setPen(text);
    // The text is shortened with metrics of the same bold font it is drawn with; those of
    // option.font would measure it too narrow and the end could be cut off.
    painter->drawText(at.name, Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(font).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight,
                                                    at.name.width()));
    paintAccesses(painter, look, at.accesses, text, font);
    if (!at.menu.isEmpty())
        painter->drawPixmap(square(at.menu.left() + 4, at.menu, kIconSize),
                            pixmap(int(Icon::moreVert), text, kIconSize, ratio));
}

void CredentialRowDelegate::paintCredential(QPainter* painter, const QStyleOptionViewItem& option,
                                            const QModelIndex& index, const CredentialRowLook& look,
                                            const CredentialRowGeometry& at) const
{
    const qreal ratio = painter->device()->devicePixelRatioF();
    paintShield(painter, at.shield, look.shield);
    painter->setPen(QPen(kHeaderColour, 2));
    painter->setBrush(kHeaderColour);
    // A pen 2 wide reaches 1 pixel to each side of its path, so the inset of 1 keeps the border
    // inside the box.
    painter->drawRoundedRect(QRectF(at.box).adjusted(1, 1, -1, -1), 4, 4);
    if (look.open) {
        // An open tile carries a light edge inside its border, so that it reads as unfolded.
        painter->setPen(QPen(kStrongColour, 2));
        painter->setBrush(Qt::NoBrush);
        // With an inset of 3 this edge covers the pixels from 2 to 4 inside the box, right next to
        // the border.
        painter->drawRoundedRect(QRectF(at.box).adjusted(3, 3, -3, -3), 3, 3);
    }
    painter->drawPixmap(at.icon, pixmap(int(kindIcon(look.kind)), Qt::white, kIconSize, ratio));
    QFont font = option.font;
    font.setWeight(QFont::Bold);
    painter->setFont(font);
    painter->setPen(Qt::white);
    painter->drawText(at.name, Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(font).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight,
                                                    at.name.width()));
    if (!at.sharedMark.isEmpty()) {
        painter->setOpacity(0.5);
        painter->drawPixmap(at.sharedMark, pixmap(int(Icon::users), Qt::white, kIconSize, ratio));
        // Opacity belongs to the painter, not to one call: left at 0.5, it would also fade the
        // accesses button, the menu and the tick box painted next.
        painter->setOpacity(1.0);
    }
    paintAccesses(painter, look, at.accesses, Qt::white, font);
    if (!at.menu.isEmpty())
        painter->drawPixmap(square(at.menu.left() + 4, at.menu, kIconSize),
                            pixmap(int(Icon::moreVert), Qt::white, kIconSize, ratio));
    if (!at.tickBox.isEmpty()) paintTickBox(painter, at.tickBox, look.ticked);
}

void CredentialRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const
{
    const CredentialRowLook look = lookAt(index);
    const CredentialRowGeometry at = credentialRowGeometry(option.rect, look);
    // The helpers leave their own pen, brush and font on the painter; save and restore keep these
    // from reaching the next row.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The background goes first, as everything after it is painted on top.
    paintBackground(painter, option);
    paintBars(painter, at.bars, look.depth);
    if (look.kind == CredentialRowKind::folder)
        paintFolder(painter, option, index, look, at);
    else
        paintCredential(painter, option, index, look, at);
    painter->restore();
}

bool CredentialRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                      const QStyleOptionViewItem& option, const QModelIndex& index)
{
    if (event->type() == QEvent::ToolTip) {
        const CredentialRowLook look = lookAt(index);
        const CredentialRowGeometry at = credentialRowGeometry(option.rect, look);
        // Both places are empty when the row lacks the control, so the event then goes on to the
        // base class.
        if (at.sharedMark.contains(event->pos())) {
            QToolTip::showText(event->globalPos(), l10n_.credential_shared_mark(), view);
            return true;
        }
        if (at.accesses.contains(event->pos())) {
            QToolTip::showText(event->globalPos(),
                               CredentialAccessesButton::tipText(look.accessesOwner, l10n_), view);
            return true;
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

CredentialListView::CredentialListView(const AppLocalizations& l10n,
                                       const std::vector<ListActions::Offered>& offered,
                                       ListActions::Handler handler, QWidget* parent)
    : QListView(parent), model_(new KeyedListModel(this)), delegate_(new CredentialRowDelegate(l10n, this))
{
    setObjectName(QStringLiteral("credentialList"));
    setAccessibleName(l10n.vault_tab_credentials());
    setModel(model_);
    setItemDelegate(delegate_);
    prepareListView(*this);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    actions_ = new ListActions(*this, offered, std::move(handler));
    // A row's own menu takes the place of the list's menu (`contextMenuEvent`).
    setContextMenuPolicy(Qt::DefaultContextMenu);
    // clicked is emitted while the base class handles the release, the time during which
    // `releaseOnControl_` holds the answer of mouseReleaseEvent().
    connect(this, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (!releaseOnControl_) Q_EMIT rowTapped(index.data(KeyedListModel::IdRole).toString());
    });
}

std::optional<CredentialRowLook> CredentialListView::lookOf(const QString& id) const
{
    const int row = model_->rowOf(id);
    // rowOf() answers with a negative number for an id that is not in the model.
    if (row < 0) return std::nullopt;
    return lookAt(model_->index(row));
}

// Tells whether the release landed on a control and, if so, emits that control's signal. `point`
// is in viewport coordinates, like visualRect(); `globalPos` is passed on as the place for a menu
// to open. False means that the click belongs to the row itself.
bool CredentialListView::releasedOnControl(const QPoint& point, const QPoint& globalPos)
{
    const QModelIndex index = indexAt(point);
    if (!index.isValid()) return false;
    const QString id = index.data(KeyedListModel::IdRole).toString();
    const CredentialRowLook look = lookAt(index);
    const CredentialRowGeometry at = credentialRowGeometry(visualRect(index), look);
    if (at.menu.contains(point)) return requestRowMenu(index, globalPos);
    if (at.accesses.contains(point)) {
        Q_EMIT accessesRequested(id, globalPos);
        return true;
    }
    if (at.tickBox.contains(point)) {
        Q_EMIT selectionToggled(id);
        return true;
    }
    return false;
}

// Emits the signal for the row's menu and returns true, or returns false without emitting anything
// when there is no row or no menu. Callers use false to fall back on the list's menu. The signal
// does not tell a shared element from one that is not: it carries the id and the place.
bool CredentialListView::requestRowMenu(const QModelIndex& index, const QPoint& globalPos)
{
    if (!index.isValid()) return false;
    const QString id = index.data(KeyedListModel::IdRole).toString();
    switch (lookAt(index).menu) {
    case RowMenu::none:
        return false;
    case RowMenu::folder:
    case RowMenu::sharedFolder:
        Q_EMIT folderMenuRequested(id, globalPos);
        return true;
    case RowMenu::credential:
    case RowMenu::sharedCredential:
        Q_EMIT actionMenuRequested(id, globalPos);
        return true;
    }
    return false;
}

void CredentialListView::openMenuFromKeyboard()
{
    const QModelIndex current = currentIndex();
    if (current.isValid()) {
        // Scrolled into view first, because visualRect() depends on the scroll position and the
        // menu should open beside a visible row.
        scrollTo(current);
        const CredentialRowGeometry at = credentialRowGeometry(visualRect(current), lookAt(current));
        // The menu opens below its button as it would after a click, or below the row when there
        // is no button.
        const QRect anchor = at.menu.isEmpty() ? visualRect(current) : at.menu;
        if (requestRowMenu(current, viewport()->mapToGlobal(anchor.bottomLeft()))) return;
    }
    // Reached without a current row, or with one that has no menu of its own.
    const QRect anchor = current.isValid() ? visualRect(current) : viewport()->rect();
    popupListMenu(viewport()->mapToGlobal(anchor.center()));
}

void CredentialListView::popupListMenu(const QPoint& globalPos)
{
    // A list that offers no action (the autofill account list) shows no empty menu.
    if (!actions_->actions().isEmpty()) actions_->contextMenu()->popup(globalPos);
}

void CredentialListView::contextMenuEvent(QContextMenuEvent* event)
{
    event->accept();
    // A request from the keyboard has no useful pointer position, so the place is worked out from
    // the current row.
    if (event->reason() != QContextMenuEvent::Mouse) {
        openMenuFromKeyboard();
        return;
    }
    const QModelIndex index = indexAt(viewport()->mapFromGlobal(event->globalPos()));
    // The row under the pointer becomes current before a menu opens, so a later key press acts on
    // that row too. A click below the last row leaves the current one alone.
    if (index.isValid()) setCurrentIndex(index);
    // An invalid index gives false as well, so a click on the empty area opens the list's menu.
    if (!requestRowMenu(index, event->globalPos())) popupListMenu(event->globalPos());
}

// The order matters: the control is looked up first, the base class then emits clicked with the
// flag set, and the flag is cleared so that it cannot silence a later click. The base class gets
// the event even when a control took it, since it has to end the press it began. Buttons other
// than the left one skip the controls altogether.
void CredentialListView::mouseReleaseEvent(QMouseEvent* event)
{
    releaseOnControl_ = event->button() == Qt::LeftButton &&
                        releasedOnControl(event->position().toPoint(), event->globalPosition().toPoint());
    QListView::mouseReleaseEvent(event);
    releaseOnControl_ = false;
}

void CredentialListView::keyPressEvent(QKeyEvent* event)
{
    // The menu key and Shift+F10 open the current row's menu.
    if ((event->key() == Qt::Key_Menu && event->modifiers() == Qt::NoModifier) ||
        (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier)) {
        event->accept();
        openMenuFromKeyboard();
        return;
    }
    const QModelIndex current = currentIndex();
    if (current.isValid() && event->modifiers() == Qt::NoModifier) {
        // Taken as a copy, so the id holds even if a slot changes the model.
        const QString id = current.data(KeyedListModel::IdRole).toString();
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            Q_EMIT rowTapped(id);
            event->accept();
            return;
        }
        // Space toggles only where a tick box is shown; on other rows it goes on to the base
        // class.
        if (event->key() == Qt::Key_Space && lookAt(current).tickBox) {
            Q_EMIT selectionToggled(id);
            event->accept();
            return;
        }
    }
    QListView::keyPressEvent(event);
}

} // namespace lockwren::app
