/*
 * Encodes the text once, in the constructor, and paints the resulting grid at whatever size the
 * widget has; if encoding fails, modules_ stays 0 and only a white square is drawn.
 */
#include "app/components/widgets/qr_code_view.h"

#include <QPainter>
#include <memory>
#include <qrencode.h>

namespace lockwren {

QrCodeView::QrCodeView(const QString& text, int size, QWidget* parent) : QWidget(parent)
{
    setFixedSize(size, size);
    const auto utf8 = text.toUtf8();
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString(utf8.constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1), &QRcode_free);
    if (!code) return;
    modules_ = code->width;
    dark_.resize(static_cast<std::size_t>(modules_ * modules_));
    // Only the lowest bit of each byte tells dark from light.
    for (std::size_t i = 0; i < dark_.size(); ++i)
        dark_[i] = code->data[i] & 1;
}

void QrCodeView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    if (modules_ == 0) return;
    // The 8 adds four quiet modules per side: 25 modules in 198 pixels make each 6 wide.
    const qreal module = qreal(qMin(width(), height())) / (modules_ + 8);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    for (int y = 0; y < modules_; ++y)
        for (int x = 0; x < modules_; ++x)
            if (isDark(x, y)) painter.drawRect(QRectF((x + 4) * module, (y + 4) * module, module, module));
}

} // namespace lockwren
