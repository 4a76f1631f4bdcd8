#include "app/components/widgets/speed_dial.h"

#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPropertyAnimation>
#include <QVBoxLayout>

#include <algorithm>

#include "app/components/widgets/plain_text.h"
#include "app/theme/theme.h"
#include "platform/ui/accessible_look.h"
#include "platform/ui/keyboard_focus.h"
#include "platform/ui/layer_host.h"

namespace lockwren {

namespace {

// Covers the window with white at 80 % opacity; a tap outside the entries closes the menu, and so
// does the system back. Tab and Shift+Tab go round its controls, never to the page beneath.
class DimmingLayer : public QWidget {
public:
    DimmingLayer(QWidget* window, std::function<void()> close) : QWidget(window), close_(std::move(close))
    {
        setObjectName(QStringLiteral("speedDialOverlay"));
        setGeometry(window->rect());
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(255, 255, 255, 204));
    }
    void mouseReleaseEvent(QMouseEvent*) override { close_(); }
    void showEvent(QShowEvent*) override
    {
        // The system back is the menu's before its controls' (a button takes Alt+Left for its
        // previous neighbour) and before the window's back shortcut (which takes the page back).
        for (QWidget* control : ui::tabControls(this))
            control->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const bool key = event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress;
        if (!key || !ui::isSystemBack(*static_cast<QKeyEvent*>(event)))
            return QWidget::eventFilter(watched, event);
        if (event->type() == QEvent::ShortcutOverride)
            event->accept(); // the key comes to the control, not to the window's shortcut
        else
            close_();
        return true;
    }
    bool focusNextPrevChild(bool next) override
    {
        const std::vector<QWidget*> controls = ui::tabControls(this);
        if (controls.empty()) return false;
        const auto count = static_cast<std::ptrdiff_t>(controls.size());
        const auto at =
            std::find(controls.begin(), controls.end(), QApplication::focusWidget()) - controls.begin();
        const auto to = at == count ? 0 : (at + (next ? 1 : count - 1)) % count;
        controls[static_cast<std::size_t>(to)]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }

private:
    std::function<void()> close_;
};

} // namespace

SpeedDialChildView::SpeedDialChildView(const SpeedDialChild& child, QWidget* parent) : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("speedDialEntry"));
    setText(child.label);
    setFocusPolicy(Qt::StrongFocus);
    // One button for a screen reader, read by its label: the label and the circle inside are its look.
    ui::setAccessibleLook(this, {.showsChild = [](const QWidget*) { return false; }});
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto* label = plainLabel(child.label, this);
    QFont f(QString::fromLatin1(theme::kFontFamily));
    f.setPixelSize(16);
    label->setFont(f);
    label->setStyleSheet(
        QStringLiteral("color: %1; background: white; border-radius: 6px; padding: 4px 10px;")
            .arg(theme::primary.name()));
    auto* shadow = new QGraphicsDropShadowEffect(label);
    shadow->setBlurRadius(6);
    shadow->setOffset(0, 1);
    shadow->setColor(QColor(0, 0, 0, 60));
    label->setGraphicsEffect(shadow);
    row->addWidget(label);
    auto* circle = new BigIconButton(child.icon, theme::primary, 0, this);
    circle->setAttribute(Qt::WA_TransparentForMouseEvents);
    circle->setFocusPolicy(Qt::NoFocus);
    row->addWidget(circle);
}

void SpeedDialChildView::keyPressEvent(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        animateClick();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

SpeedDial::SpeedDial(std::vector<SpeedDialChild> children, ObservableFlag* open, const AppLocalizations& l10n,
                     QWidget* parent)
    : QToolButton(parent), children_(std::move(children)), open_(open), closeLabel_(l10n.close())
{
    setObjectName(QStringLiteral("speedDial"));
    setFixedSize(48, 48);
    setIconSize({24, 24});
    setIcon(makeIcon(Icon::add, Qt::white));
    setStyleSheet(QStringLiteral(
        "QToolButton#speedDial, QToolButton#speedDialClose { background: #00ABA9; border-radius: 24px; }"));
    setCursor(Qt::PointingHandCursor);
    connect(this, &QToolButton::clicked, open_, &ObservableFlag::toggle);
    connect(open_, &ObservableFlag::changed, this, [this](bool isOpen) { show(isOpen); });
}

SpeedDial::~SpeedDial()
{
    delete overlay_.data();
}

void SpeedDial::show(bool open)
{
    setIcon(makeIcon(open ? Icon::close : Icon::add, Qt::white));
    if (!open) {
        if (overlay_) {
            QWidget* closing = overlay_;
            overlay_ = nullptr;
            if (ui::LayerHost* layers = ui::layerHostOf(this)) layers->closeModalLayer(closing);
            giveKeyboardBack(closing);
            auto* effect = new QGraphicsOpacityEffect(closing);
            closing->setGraphicsEffect(effect);
            auto* fade = new QPropertyAnimation(effect, "opacity", closing);
            fade->setDuration(kAnimationMs);
            fade->setStartValue(1.0);
            fade->setEndValue(0.0);
            connect(fade, &QPropertyAnimation::finished, closing, &QObject::deleteLater);
            fade->start();
        }
        return;
    }
    if (overlay_) return;
    focusBefore_ = QApplication::focusWidget();
    auto* host = window();
    overlay_ = new DimmingLayer(host, [this] { open_->set(false); });
    // The entries stand above the button, right-aligned on it, first in the keyboard's order.
    auto* holder = new QWidget(overlay_);
    auto* column = new QVBoxLayout(holder);
    column->setSpacing(12);
    for (const auto& child : children_) {
        auto* view = new SpeedDialChildView(child, holder);
        connect(view, &QAbstractButton::clicked, this, [this, onTap = child.onTap] {
            open_->set(false);
            if (onTap) onTap();
        });
        column->addWidget(view, 0, Qt::AlignRight);
    }
    holder->adjustSize();
    const auto anchor = mapTo(host, QPoint(width(), 0));
    holder->move(anchor.x() - holder->width() + 9, anchor.y() - holder->height() - 12);
    // The dimming layer covers the page but not the button: a close button stands in its place.
    auto* close = new QToolButton(overlay_);
    close->setObjectName(QStringLiteral("speedDialClose"));
    close->setStyleSheet(styleSheet());
    close->setFixedSize(size());
    close->setIconSize(iconSize());
    close->setIcon(makeIcon(Icon::close, Qt::white));
    close->setCursor(Qt::PointingHandCursor);
    close->setToolTip(closeLabel_);
    close->setAccessibleName(closeLabel_);
    ui::markAsLeaving(close);
    close->move(mapTo(host, QPoint(0, 0)));
    connect(close, &QToolButton::clicked, this, [this] { open_->set(false); });
    overlay_->show();
    overlay_->raise();
    // A screen reader reaches the menu alone, as the keyboard does.
    if (ui::LayerHost* layers = ui::layerHostOf(this)) layers->openModalLayer(overlay_);
    ui::focusOnArrival(overlay_);

    auto* effect = new QGraphicsOpacityEffect(overlay_);
    overlay_->setGraphicsEffect(effect);
    auto* fade = new QPropertyAnimation(effect, "opacity", overlay_);
    fade->setDuration(kAnimationMs);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    // Faded in, the layer drops its effect: inside it, the labels' own shadow effects were not drawn
    // again once the focus moved between the entries.
    QWidget* shown = overlay_;
    connect(fade, &QPropertyAnimation::finished, shown, [shown] { shown->setGraphicsEffect(nullptr); });
    fade->start();
}

void SpeedDial::giveKeyboardBack(QWidget* closing)
{
    // The fading layer takes the keyboard no more; where it had it, it goes back where it was.
    for (QWidget* control : ui::tabControls(closing))
        control->setFocusPolicy(Qt::NoFocus);
    QWidget* focused = QApplication::focusWidget();
    if (focused && !closing->isAncestorOf(focused)) return;
    QWidget* before = focusBefore_;
    const bool beforeShown = before && before->isVisible() && before->isEnabled();
    (beforeShown ? before : this)->setFocus(Qt::OtherFocusReason);
}

} // namespace lockwren
