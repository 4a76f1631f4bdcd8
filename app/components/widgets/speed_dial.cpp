#include "app/components/widgets/speed_dial.h"

#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPropertyAnimation>
#include <QVBoxLayout>

#include "app/theme/theme.h"

namespace lockwren {

namespace {

// Covers the window with white at 80 % opacity; a tap outside the entries closes the menu.
class DimmingLayer : public QWidget {
public:
    DimmingLayer(QWidget* window, std::function<void()> onTap) : QWidget(window), onTap_(std::move(onTap))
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
    void mouseReleaseEvent(QMouseEvent*) override { onTap_(); }

private:
    std::function<void()> onTap_;
};

} // namespace

SpeedDialChildView::SpeedDialChildView(const SpeedDialChild& child, QWidget* parent) : QWidget(parent)
{
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto* label = new QLabel(child.label, this);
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
    row->addWidget(circle);
}

void SpeedDialChildView::mouseReleaseEvent(QMouseEvent* event)
{
    QWidget::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton) Q_EMIT tapped();
}

SpeedDial::SpeedDial(std::vector<SpeedDialChild> children, ObservableFlag* open, QWidget* parent)
    : QToolButton(parent), children_(std::move(children)), open_(open)
{
    setObjectName(QStringLiteral("speedDial"));
    setFixedSize(48, 48);
    setIconSize({24, 24});
    setIcon(makeIcon(Icon::add, Qt::white));
    setStyleSheet(QStringLiteral("QToolButton#speedDial { background: #00ABA9; border-radius: 24px; }"));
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
    auto* host = window();
    overlay_ = new DimmingLayer(host, [this] { open_->set(false); });
    auto* column = new QVBoxLayout;
    column->setSpacing(12);
    for (const auto& child : children_) {
        auto* view = new SpeedDialChildView(child, overlay_);
        connect(view, &SpeedDialChildView::tapped, this, [this, onTap = child.onTap] {
            open_->set(false);
            if (onTap) onTap();
        });
        column->addWidget(view, 0, Qt::AlignRight);
    }
    // The entries stand above the button, right-aligned on it.
    auto* holder = new QWidget(overlay_);
    holder->setLayout(column);
    holder->adjustSize();
    const auto anchor = mapTo(host, QPoint(width(), 0));
    holder->move(anchor.x() - holder->width() + 9, anchor.y() - holder->height() - 12);
    // The dimming layer covers the page but not the button: a close button stands in its place.
    auto* close = new QToolButton(overlay_);
    close->setObjectName(QStringLiteral("speedDial"));
    close->setStyleSheet(styleSheet());
    close->setFixedSize(size());
    close->setIconSize(iconSize());
    close->setIcon(makeIcon(Icon::close, Qt::white));
    close->setCursor(Qt::PointingHandCursor);
    close->move(mapTo(host, QPoint(0, 0)));
    connect(close, &QToolButton::clicked, this, [this] { open_->set(false); });
    overlay_->show();
    overlay_->raise();

    auto* effect = new QGraphicsOpacityEffect(overlay_);
    overlay_->setGraphicsEffect(effect);
    auto* fade = new QPropertyAnimation(effect, "opacity", overlay_);
    fade->setDuration(kAnimationMs);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->start();
}

} // namespace lockwren
