#include "app/components/widgets/icon_view.h"

#include <QPainter>

namespace lockwren {

IconView::IconView(Icon icon, const QColor& colour, int size, QWidget* parent)
    : QWidget(parent), icon_(icon), colour_(colour), size_(size)
{
    setMinimumSize(size, size);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void IconView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The scale from logical to device pixels of the surface painted: the screen's ratio, or that
    // of an image the widget is rendered into.
    const qreal scale = painter.deviceTransform().m11();
    const qreal ratio = scale > 0 ? scale : devicePixelRatioF();
    if (drawn_.isNull() || drawn_.devicePixelRatio() != ratio)
        drawn_ = iconPixmap(icon_, colour_, size_, ratio);
    QRect square(QPoint(0, 0), QSize(size_, size_));
    square.moveCenter(rect().center());
    painter.drawPixmap(square.topLeft(), drawn_);
}

} // namespace lockwren
