/*
 * Draws a turning two-ring spinner and the dimmed overlay that carries it with an optional
 * message. The overlay watches the loading state through the provider container; each state
 * reaches showState, which sets the message, shows or hides the overlay and blocks or frees the
 * host's input together. The spinner's animation follows its own show and hide events, so it runs
 * only while shown.
 */
#include "app/components/loading.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "app/components/loading_notifier.h"
#include "app/components/widgets/plain_text.h"
#include "platform/ui/accessible_look.h"

namespace lockwren::app {

Loading::Loading(QColor colour, QWidget* parent)
    : QWidget(parent), colour_(colour), turn_(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("loadingSpinner"));
    setMinimumSize(50, 64);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    turn_->setStartValue(0.0);
    turn_->setEndValue(360.0);
    turn_->setDuration(1200);
    // Loops until stop() is called.
    turn_->setLoopCount(-1);
    connect(turn_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        angle_ = value.toReal();
        update();
    });
}

void Loading::showEvent(QShowEvent*)
{
    turn_->start();
}

void Loading::hideEvent(QHideEvent*)
{
    turn_->stop();
}

void Loading::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal ring = 7;
    const QPointF centre = QRectF(rect()).center();
    // A pen straddles its path, so half its width comes off: 25 - 3.5 = 21.5 puts the outer edge
    // at 25, half the minimum width. The inner radius is 21.5 - 7 - 2 = 12.5.
    const qreal outer = 25 - ring / 2;
    const qreal inner = outer - ring - 2;
    p.setBrush(Qt::NoBrush);
    // Outer ring: two arcs turning clockwise; inner ring: two arcs turning the other way.
    QPen pen(colour_, ring, Qt::SolidLine, Qt::FlatCap);
    p.setPen(pen);
    const QRectF outerBox(centre.x() - outer, centre.y() - outer, 2 * outer, 2 * outer);
    // drawArc takes sixteenths of a degree and counts counterclockwise, hence the factor 16 and
    // the minus sign for a clockwise turn.
    for (int half = 0; half < 2; ++half)
        p.drawArc(outerBox, int((-angle_ + half * 180) * 16), 100 * 16);
    QColor faded = colour_;
    faded.setAlphaF(0.6);
    pen.setColor(faded);
    pen.setWidthF(ring * 0.6);
    p.setPen(pen);
    const QRectF innerBox(centre.x() - inner, centre.y() - inner, 2 * inner, 2 * inner);
    // At 1.5 times the speed, one loop turns this ring by 540 degrees. That is half a turn off its
    // start, but the arcs lie 180 degrees apart and swap places, so the wrap from 360 to 0 shows
    // no jump.
    for (int half = 0; half < 2; ++half)
        p.drawArc(innerBox, int((angle_ * 1.5 + 90 + half * 180) * 16), 70 * 16);
}

LoadingOverlay::LoadingOverlay(state::ProviderContainer& container, ui::LayerHost& host)
    : QWidget(&host), host_(host), message_(plainLabel(this))
{
    setObjectName(QStringLiteral("loadingOverlay"));
    setFocusPolicy(Qt::StrongFocus);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 0, 24, 0);
    column->setSpacing(16);
    column->addStretch(1);
    column->addWidget(new Loading(Qt::white, this), 0, Qt::AlignHCenter);
    message_->setObjectName(QStringLiteral("loadingMessage"));
    message_->setAlignment(Qt::AlignCenter);
    message_->setWordWrap(true);
    message_->setStyleSheet(QStringLiteral("color: white; font-size: 15px;"));
    column->addWidget(message_);
    column->addStretch(1);
    // It holds the keyboard while it shows: a screen reader reads it busy, with its message.
    // Its accessible name, set by the shell, is read when no message shows.
    ui::setAccessibleLook(this, {QAccessible::ProgressBar,
                                 [this] {
                                     // isHidden reads the label's own flag; isVisible would also
                                     // be false whenever the overlay itself is hidden.
                                     return message_->isHidden() || message_->text().isEmpty()
                                                ? accessibleName()
                                                : message_->text();
                                 },
                                 {},
                                 {}});
    // Without this, the overlay would appear together with its host before any loading state asked
    // for it.
    hide();
    host.setOverlay(this);
    container.watch<LoadingState>(loadingNotifierProvider, this, [this](const LoadingState& state) {
        showState(state.loading, state.message);
    });
}

// The message is set before the overlay shows, and a missing one clears the text so that an
// earlier message does not linger. Calls are not counted: a single state with `loading` false
// hides the overlay and frees the input, however many true ones came before.
void LoadingOverlay::showState(bool loading, const std::optional<QString>& message)
{
    message_->setVisible(message.has_value());
    message_->setText(message.value_or(QString()));
    if (loading) {
        show(); // the host keeps it under the toasts
        host_.setInputBlocked(true);
    } else {
        hide();
        host_.setInputBlocked(false);
    }
}

void LoadingOverlay::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Black at about half opacity keeps the content behind visible but dimmed; the spinner and
    // message, being child widgets, paint over it.
    p.fillRect(rect(), QColor(0, 0, 0, 128));
}

} // namespace lockwren::app
