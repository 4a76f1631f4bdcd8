/*
 * Creates toasts as child widgets of an input-transparent layer and keeps them clear of the main
 * actions beneath. The single-toast calls go through notify, which deletes what is shown before
 * showToast builds the next, while notifyMultiple calls showToast once per entry and deletes
 * nothing. No separate list of toasts exists: the layer's children are the record, and each toast
 * carries its distance from the bottom edge in the property "bottomOffset". placeAll turns those
 * offsets into positions, and runs on every new toast, on resize and on a timer that runs while
 * toasts exist.
 */
#include "app/components/lockwren_notifications.h"

#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QSequentialAnimationGroup>
#include <QTimer>

#include "app/components/widgets/plain_text.h"
#include "app/theme/theme.h"
#include "platform/ui/accessible_look.h"

namespace lockwren::app {
namespace {

// The text column is what these leave over: 240 - 2 * 12 - 24 - 8 = 184 pixels.
constexpr int kWidth = 240;
constexpr int kMargin = 12;
constexpr int kIconSize = 24;
constexpr int kGap = 8;
constexpr int kMaxLines = 12;
constexpr int kBottomOffset = 30;
constexpr int kBatchStep = 64;
constexpr int kFadeMs = 250;
constexpr int kMinTextPixels = 12;
constexpr int kBatchGap = 8;
constexpr int kClearance = 8;  // between a toast and the action it clears
constexpr int kTopMargin = 8;  // a raised toast never goes higher
constexpr int kFollowMs = 100; // how often shown toasts follow the page beneath

// One list for the whole process, shared by every toast layer, so placeAll has to pick out the
// actions of its own window. The QPointers turn null when a widget is destroyed, so no one has to
// unregister.
std::vector<QPointer<QWidget>>& keptClear()
{
    static std::vector<QPointer<QWidget>> widgets;
    return widgets;
}

QColor colourOf(NotificationType type)
{
    switch (type) {
    case NotificationType::error:
        return theme::toastError;
    case NotificationType::info:
        return theme::info;
    case NotificationType::success:
        return theme::secondary;
    }
    // Reached only by a value outside the enumerators.
    return Qt::white;
}

// The kind's icon: a cross, an "i" or a tick in a ring of the kind's colour.
class ToastIcon : public QWidget {
public:
    ToastIcon(NotificationType type, QWidget* parent) : QWidget(parent), type_(type)
    {
        setFixedSize(kIconSize, kIconSize);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor colour = colourOf(type_);
        p.setPen(QPen(colour, 2));
        p.setBrush(Qt::NoBrush);
        // The inset keeps the 2-pixel stroke inside the widget: in a box of 24 the ring runs from
        // 2 to 22 and its stroke from 1 to 23, so the edge does not clip it.
        const QRectF ring = QRectF(rect()).adjusted(2, 2, -2, -2);
        p.drawEllipse(ring);
        const QPointF c = ring.center();
        QPen mark(colour, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(mark);
        switch (type_) {
        case NotificationType::error:
            p.drawLine(c + QPointF(-4, -4), c + QPointF(4, 4));
            p.drawLine(c + QPointF(-4, 4), c + QPointF(4, -4));
            break;
        case NotificationType::info:
            p.drawLine(c + QPointF(0, -1), c + QPointF(0, 5));
            // The round cap of the pen makes this single point a dot 2.4 pixels across.
            p.drawPoint(c + QPointF(0, -5));
            break;
        case NotificationType::success: {
            QPainterPath tick;
            tick.moveTo(c + QPointF(-5, 0));
            tick.lineTo(c + QPointF(-1.5, 4));
            tick.lineTo(c + QPointF(5, -4));
            p.drawPath(tick);
            break;
        }
        }
    }

private:
    NotificationType type_;
};

const char* typeName(NotificationType type)
{
    switch (type) {
    case NotificationType::error:
        return "error";
    case NotificationType::info:
        return "info";
    case NotificationType::success:
        return "success";
    }
    return "";
}

// Fits `message` into `width` pixels and twelve lines: the default size when it fits, else a smaller
// font down to 12 points, else the 12-point text cut with an ellipsis.
std::pair<QFont, QString> fitText(const QFont& base, const QString& message, int width)
{
    // Only the pixel size changes from here on; family and weight stay those of the base font.
    QFont font = base;
    auto linesFor = [&](const QFont& f, const QString& text) {
        const QFontMetrics metrics(f);
        const QRect bounds = metrics.boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap, text);
        // Division rounded up, so a partly used line counts as a whole one: a height of 35 at a
        // line spacing of 17 gives (35 + 16) / 17 = 3 lines.
        return (bounds.height() + metrics.lineSpacing() - 1) / metrics.lineSpacing();
    };
    // A base of 14 tries 14, 13 and 12. A font set in points reports a pixel size of -1, and the
    // maximum then makes 12 the one size tried.
    for (int size = std::max(base.pixelSize(), kMinTextPixels); size >= kMinTextPixels; --size) {
        font.setPixelSize(size);
        if (linesFor(font, message) <= kMaxLines) return {font, message};
    }
    font.setPixelSize(kMinTextPixels);
    // The longest beginning that, with an ellipsis, still fits in twelve lines.
    int low = 0, high = int(message.size());
    // Binary search in which low is the longest length accepted so far. Rounding mid up is what
    // ends it: with low 4 and high 5, rounding down would test 4 again and never move.
    while (low < high) {
        const int mid = (low + high + 1) / 2;
        if (linesFor(font, message.left(mid) + QChar(0x2026)) <= kMaxLines)
            low = mid;
        else
            high = mid - 1;
    }
    // Trimming removes a space left just before the ellipsis when the cut falls between words.
    return {font, message.left(low).trimmed() + QChar(0x2026)};
}

} // namespace

LockWrenToast::LockWrenToast(const QString& message, NotificationType type, QWidget* parent)
    : QWidget(parent), message_(message), type_(type)
{
    setObjectName(QStringLiteral("toast_%1").arg(QString::fromLatin1(typeName(type))));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedWidth(kWidth);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    row->setSpacing(kGap);
    auto* icon = new ToastIcon(type, this);
    row->addWidget(icon, 0, Qt::AlignTop);
    text_ = plainLabel(this);
    text_->setObjectName(QStringLiteral("toastText"));
    text_->setWordWrap(true);
    text_->setStyleSheet(QStringLiteral("color: #F2F2F2;"));
    const int textWidth = kWidth - 2 * kMargin - kIconSize - kGap;
    // The size is set in pixels because fitText counts down from pixelSize.
    QFont base = font();
    base.setPixelSize(14);
    auto [fitted, shown] = fitText(base, message, textWidth);
    text_->setFont(fitted);
    text_->setText(shown);
    text_->setFixedWidth(textWidth);
    row->addWidget(text_, 1);
    // Gives the toast its final height while it is still hidden; placeAll and notifyMultiple read
    // height() before the first layout pass on screen would set it.
    adjustSize();
    // An alert read whole, even where the shown text is cut.
    ui::setAccessibleLook(this, {QAccessible::AlertMessage, [message] { return message; }, {}, {}});
}

QString LockWrenToast::shownText() const
{
    return text_->text();
}

void LockWrenToast::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawRoundedRect(rect(), 8, 8);
}

void keepClearOfToasts(QWidget* widget)
{
    auto& widgets = keptClear();
    // Dropping the destroyed widgets at each registration keeps the list from growing as pages
    // come and go.
    std::erase_if(widgets, [](const QPointer<QWidget>& w) { return w.isNull(); });
    widgets.emplace_back(widget);
}

int toastLift(const QRect& stack, const std::vector<QRect>& keepClear, int gap, int top)
{
    // Each move clears one action for good (the stack only goes up), so this ends.
    int lift = 0;
    // After every move all actions are tested again, since the higher position may meet one that
    // was clear before.
    for (bool moved = true; moved;) {
        moved = false;
        const QRect at = stack.translated(0, -lift);
        for (const QRect& action : keepClear) {
            if (action.isEmpty() || !at.intersects(action)) continue;
            // Counted from the original stack, not added to the previous lift. With the stack's
            // bottom() at 559, an action's top at 540 and a gap of 8, the lift is 28: the bottom
            // row moves to 531 and rows 532 to 539 stay free.
            lift = stack.bottom() - action.top() + 1 + gap;
            moved = true;
            break;
        }
    }
    // The upper limit wins over clearing, so a tall stack can still overlap an action. The outer
    // maximum covers a stack that already starts above the limit: top() 5 with a limit of 8 gives
    // -3, hence no lift.
    return std::max(0, std::min(lift, stack.top() - top));
}

LockWrenNotifications::LockWrenNotifications(QWidget* parent, std::chrono::milliseconds lifetime)
    : QWidget(parent), lifetime_(lifetime), follow_(new QTimer(this))
{
    setObjectName(QStringLiteral("toastLayer"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    follow_->setInterval(kFollowMs);
    // The timer stops itself at the first tick that finds no toast, and showToast starts it again,
    // so an idle layer does no periodic work.
    connect(follow_, &QTimer::timeout, this, [this] {
        if (shownToasts().empty())
            follow_->stop();
        else
            placeAll();
    });
}

QPointer<LockWrenToast> LockWrenNotifications::error(const QString& message)
{
    return notify(message, NotificationType::error, {});
}

QPointer<LockWrenToast> LockWrenNotifications::success(const QString& message)
{
    return notify(message, NotificationType::success, {});
}

QPointer<LockWrenToast> LockWrenNotifications::info(const QString& message, std::function<void()> onDismiss)
{
    return notify(message, NotificationType::info, std::move(onDismiss));
}

QPointer<LockWrenToast> LockWrenNotifications::notify(const QString& message, NotificationType type,
                                                      std::function<void()> onDismiss)
{
    // Deletion is immediate, so the dismissal callback of a replaced toast runs here, before the
    // new toast exists.
    removeAll();
    return showToast(message, type, kBottomOffset, std::move(onDismiss));
}

std::vector<QPointer<LockWrenToast>>
LockWrenNotifications::notifyMultiple(const std::vector<std::pair<QString, NotificationType>>& entries)
{
    std::vector<QPointer<LockWrenToast>> shown;
    int nextFree = 0; // the lowest offset above the toasts placed so far
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // The steps of 64 pixels, moved up only as far as needed for a taller toast beneath not to be
        // covered.
        const int offset = std::max(kBottomOffset + kBatchStep * int(i), nextFree);
        auto toast = showToast(entries[i].first, entries[i].second, offset, {});
        nextFree = offset + toast->height() + kBatchGap;
        shown.push_back(toast);
    }
    return shown;
}

std::vector<LockWrenToast*> LockWrenNotifications::shownToasts() const
{
    // The result is a snapshot, which lets removeAll delete toasts while walking it. A deleted
    // toast drops out of the next call by itself.
    std::vector<LockWrenToast*> toasts;
    for (QObject* child : children())
        if (auto* toast = qobject_cast<LockWrenToast*>(child)) toasts.push_back(toast);
    return toasts;
}

QPointer<LockWrenToast> LockWrenNotifications::showToast(const QString& message, NotificationType type,
                                                         int offset, std::function<void()> onDismiss)
{
    auto* toast = new LockWrenToast(message, type, this);
    // Must be set before placeAll, which reads it from every child; a missing property would read
    // as 0 and put the toast on the bottom edge.
    toast->setProperty("bottomOffset", offset);
    placeAll();
    follow_->start();
    // Tied to destruction, so the callback runs whether the toast's time ran out or a newer single
    // toast replaced it.
    if (onDismiss)
        connect(toast, &QObject::destroyed, this, [onDismiss = std::move(onDismiss)] { onDismiss(); });

    auto* opacity = new QGraphicsOpacityEffect(toast);
    opacity->setOpacity(0.0);
    toast->setGraphicsEffect(opacity);
    const int life = int(lifetime_.count());
    // At most half the lifetime, so the two fades never overlap: 5000 ms gives 250 with the
    // fade-out starting at 4750, while 200 ms gives 100 for each.
    const int fade = std::min(kFadeMs, life / 2);
    auto* fadeIn = new QPropertyAnimation(opacity, "opacity", toast);
    fadeIn->setDuration(fade);
    fadeIn->setStartValue(0.0);
    fadeIn->setEndValue(1.0);
    fadeIn->setEasingCurve(QEasingCurve::InQuad);
    fadeIn->start();
    // With the toast as context, this timer and the one below are cancelled if the toast is
    // deleted early, so the captured pointers are not used after that.
    QTimer::singleShot(life - fade, toast, [opacity, toast, fade] {
        auto* fadeOut = new QPropertyAnimation(opacity, "opacity", toast);
        fadeOut->setDuration(fade);
        // Starting from the current opacity avoids a jump if the fade-in has not quite finished.
        fadeOut->setStartValue(opacity->opacity());
        fadeOut->setEndValue(0.0);
        fadeOut->start();
    });
    QTimer::singleShot(life, toast, [toast] { delete toast; });
    // A child added to a parent that is already visible stays hidden until shown explicitly.
    toast->show();
    toast->raise();
    ui::announce(toast);
    return toast;
}

void LockWrenNotifications::placeAll()
{
    const auto toasts = shownToasts();
    if (toasts.empty()) return;
    // Where the toasts stand at the bottom centre, then the main actions they would cover.
    QRect stack;
    for (LockWrenToast* toast : toasts) {
        const int offset = toast->property("bottomOffset").toInt();
        // Unlifted positions, joined into one rectangle: in a layer 600 high, an offset of 30 and
        // a height of 48 put the top at 522.
        stack |= QRect((width() - toast->width()) / 2, height() - offset - toast->height(), toast->width(),
                       toast->height());
    }
    std::vector<QRect> actions;
    for (const QPointer<QWidget>& action : keptClear()) {
        if (!action || !action->isVisible() || action->window() != window()) continue;
        // An action is not a descendant of this layer, so its position goes through the window,
        // the ancestor both share.
        actions.emplace_back(mapFrom(window(), action->mapTo(window(), QPoint(0, 0))), action->size());
    }
    const int lift = toastLift(stack, actions, kClearance, kTopMargin);
    for (LockWrenToast* toast : toasts) {
        const int offset = toast->property("bottomOffset").toInt();
        // One lift for all keeps the spacing within a batch. It is subtracted from the unlifted
        // position, so repeated runs do not add up, and the toasts sink back once the action is
        // gone.
        toast->move((width() - toast->width()) / 2, height() - offset - toast->height() - lift);
    }
}

void LockWrenNotifications::removeAll()
{
    for (LockWrenToast* toast : shownToasts())
        delete toast;
}

void LockWrenNotifications::resizeEvent(QResizeEvent*)
{
    // Offsets count from the bottom edge, so a new height moves every toast; doing it here avoids
    // waiting for the next tick.
    placeAll();
}

} // namespace lockwren::app
