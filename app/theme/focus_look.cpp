#include "app/theme/focus_look.h"

#include <algorithm>
#include <memory>

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusFrame>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOption>
#include <QToolButton>

#include "app/theme/theme.h"

namespace lockwren::theme {
namespace {

// The ring: a white band against the control (seen on the blue and orange vault tiles), then a
// primary band outside it (seen on white pages).
constexpr int kRingInner = 2;
constexpr int kRingOuter = 2;
constexpr int kRingMargin = kRingInner + kRingOuter;
constexpr int kIndicator = 18;

// Round controls (pills, icon buttons, bare radio buttons) get a round ring; the others a ring with
// small corners.
qreal ringRadius(const QObject* control, const QRectF& around)
{
    const qreal round = std::min(around.width(), around.height()) / 2;
    const auto* push = qobject_cast<const QPushButton*>(control);
    const auto* radio = qobject_cast<const QRadioButton*>(control);
    if ((push && !push->isFlat()) || qobject_cast<const QToolButton*>(control) ||
        (radio && radio->text().isEmpty()))
        return round;
    return std::min<qreal>(round, 6 + kRingMargin);
}

// The control a focus ring is drawn around (the frame's own style option names the frame).
const QObject* ringedControl(const QWidget* ring)
{
    const auto* frame = qobject_cast<const QFocusFrame*>(ring);
    return frame ? frame->widget() : nullptr;
}

class LockWrenStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        switch (metric) {
        case PM_FocusFrameHMargin:
        case PM_FocusFrameVMargin:
            return kRingMargin;
        case PM_IndicatorWidth:
        case PM_IndicatorHeight:
        case PM_ExclusiveIndicatorWidth:
        case PM_ExclusiveIndicatorHeight:
            return kIndicator;
        default:
            return QProxyStyle::pixelMetric(metric, option, widget);
        }
    }

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returned) const override
    {
        if (hint == SH_FocusFrame_AboveWidget) return 1;
        if (hint == SH_FocusFrame_Mask) {
            // Only the ring itself covers the control and its neighbours.
            if (auto* mask = qstyleoption_cast<QStyleHintReturnMask*>(returned); mask && option) {
                const QRectF outer(option->rect);
                const QRectF inner = outer.adjusted(kRingMargin, kRingMargin, -kRingMargin, -kRingMargin);
                const qreal radius = ringRadius(ringedControl(widget), outer);
                const auto region = [](const QRectF& box, qreal corner) {
                    QPainterPath path;
                    path.addRoundedRect(box, corner, corner);
                    return QRegion(path.toFillPolygon().toPolygon());
                };
                mask->region =
                    region(outer.adjusted(-1, -1, 1, 1), radius + 1) -
                    region(inner.adjusted(1, 1, -1, -1), std::max<qreal>(radius - kRingMargin - 1, 0));
                return 1;
            }
        }
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override
    {
        switch (element) {
        case PE_IndicatorCheckBox:
            drawCheckBox(*option, *painter);
            return;
        case PE_IndicatorRadioButton:
            drawRadio(*option, *painter);
            return;
        case PE_FrameFocusRect:
            return; // the focus ring shows the focus, outside the control
        default:
            QProxyStyle::drawPrimitive(element, option, painter, widget);
        }
    }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override
    {
        if (element != CE_FocusFrame) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRectF outer = QRectF(option->rect).adjusted(1, 1, -1, -1);
        const QRectF inner =
            QRectF(option->rect).adjusted(kRingOuter + 1, kRingOuter + 1, -kRingOuter - 1, -kRingOuter - 1);
        const qreal radius = ringRadius(ringedControl(widget), QRectF(option->rect));
        painter->setBrush(Qt::NoBrush);
        painter->setPen(QPen(primary, kRingOuter));
        painter->drawRoundedRect(outer, radius, radius);
        painter->setPen(QPen(Qt::white, kRingInner));
        painter->drawRoundedRect(inner, std::max<qreal>(radius - kRingOuter, 2),
                                 std::max<qreal>(radius - kRingOuter, 2));
        painter->restore();
    }

private:
    static QColor boxColour(const QStyleOption& option)
    {
        return (option.state & State_Enabled) ? primary : QColor(0x9E, 0x9E, 0x9E);
    }

    static QRectF indicatorRect(const QStyleOption& option)
    {
        const QRectF box(option.rect);
        const qreal side = std::min({box.width(), box.height(), qreal(kIndicator)});
        return {box.center().x() - side / 2, box.center().y() - side / 2, side, side};
    }

    // What a check box and a radio button share: their colour, their box inside `inset`, and
    // the light fill of an empty box (tinted while pressed). The painter is saved; the caller
    // restores it.
    struct Indicator {
        QColor colour;
        QRectF box;
        bool down;
        QColor emptyFill;
    };
    static Indicator beginIndicator(const QStyleOption& option, QPainter& painter, qreal inset)
    {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        const bool down = option.state & State_Sunken;
        return {boxColour(option), indicatorRect(option).adjusted(inset, inset, -inset, -inset), down,
                down ? QColor(0x2C, 0x53, 0x84, 0x29) : QColor(Qt::white)};
    }

    static void drawCheckBox(const QStyleOption& option, QPainter& painter)
    {
        const auto [colour, box, down, emptyFill] = beginIndicator(option, painter, 1);
        if (option.state & State_On) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(down ? colour.darker(130) : colour);
            painter.drawRoundedRect(box, 4, 4);
            // The tick, white on the filled box.
            QPainterPath tick;
            tick.moveTo(box.left() + box.width() * 0.22, box.top() + box.height() * 0.52);
            tick.lineTo(box.left() + box.width() * 0.42, box.top() + box.height() * 0.72);
            tick.lineTo(box.left() + box.width() * 0.80, box.top() + box.height() * 0.30);
            painter.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(tick);
        } else {
            painter.setPen(QPen(colour, 2));
            painter.setBrush(emptyFill);
            painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
        }
        painter.restore();
    }

    static void drawRadio(const QStyleOption& option, QPainter& painter)
    {
        const auto [colour, box, down, emptyFill] = beginIndicator(option, painter, 1.5);
        painter.setPen(QPen(colour, 2));
        painter.setBrush(emptyFill);
        painter.drawEllipse(box);
        if (option.state & State_On) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(colour);
            const qreal inset = box.width() * 0.25;
            painter.drawEllipse(box.adjusted(inset, inset, -inset, -inset));
        }
        painter.restore();
    }
};

// The controls the ring goes around: buttons, sliders and drop-downs, whose own focus mark the
// style leaves out, and the other widgets that act on a key and ask for it ("focusRing").
bool takesRing(QWidget* widget)
{
    if (qobject_cast<QAbstractButton*>(widget) || qobject_cast<QAbstractSlider*>(widget)) return true;
    if (widget->property("focusRing").toBool()) return true;
    const auto* choice = qobject_cast<QComboBox*>(widget);
    return choice && !choice->isEditable();
}

// Puts the one focus ring around the control that has the keyboard; text fields show their focus
// with their own border.
void followFocus(QFocusFrame* ring, QWidget* now)
{
    QWidget* control = takesRing(now) ? now : nullptr;
    if (control && !control->isWindow()) {
        ring->setWidget(control);
        ring->show();
    } else {
        ring->setWidget(nullptr);
        ring->hide();
    }
}

} // namespace

void installFocusLook(QApplication& app)
{
    if (!dynamic_cast<LockWrenStyle*>(app.style())) app.setStyle(new LockWrenStyle());
    static QPointer<QObject> installed;
    if (installed) return;
    auto* tracker = new QObject(&app);
    installed = tracker;
    // The ring lives in a window of the focused control; it is made again when that window goes.
    auto ring = std::make_shared<QPointer<QFocusFrame>>();
    QObject::connect(&app, &QApplication::focusChanged, tracker, [ring](QWidget*, QWidget* now) {
        if (!now || now->isWindow()) {
            if (*ring) (*ring)->setWidget(nullptr);
            return;
        }
        if (!*ring || (*ring)->window() != now->window()) {
            if (*ring) (*ring)->deleteLater();
            *ring = new QFocusFrame(now->window());
            (*ring)->setObjectName(QStringLiteral("focusRing"));
        }
        followFocus(*ring, now);
    });
}

QString pressedButtonRules()
{
    return QStringLiteral(R"css(
QPushButton:pressed { background: #008583; }
QPushButton[flat="true"]:hover { background: #0F2C5384; }
QPushButton[flat="true"]:pressed { background: #292C5384; }
QPushButton[outlined="true"]:pressed { background: #2900ABA9; }
QPushButton[destructive="true"]:pressed { background: #8A0019; }
QToolButton { border: none; border-radius: 4px; background: transparent; }
QToolButton:hover { background: #142C5384; }
QToolButton:pressed { background: #292C5384; }
)css");
}

} // namespace lockwren::theme
