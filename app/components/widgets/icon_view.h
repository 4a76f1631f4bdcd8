#pragma once

#include <QColor>
#include <QPixmap>
#include <QWidget>

#include "app/theme/icons.h"

namespace lockwren {

// An icon drawn from its SVG at the pixel ratio of what it is painted on (a screen at any scale, a
// grab), so that it is never a bitmap scaled up; square, `size` logical pixels across, centred.
class IconView : public QWidget {
    Q_OBJECT
public:
    IconView(Icon icon, const QColor& colour, int size, QWidget* parent = nullptr);

    QSize sizeHint() const override { return {size_, size_}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Icon icon_;
    QColor colour_;
    int size_;
    QPixmap drawn_; // the last drawing, kept while the pixel ratio stays the same
};

} // namespace lockwren
