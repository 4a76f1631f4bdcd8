#pragma once

// The add menu: a teal floating button that opens upwards into its entries over a dimming layer.
// Its open state is a flag the screen shares (a screen closes the menu by clearing it).

#include <QPointer>
#include <QToolButton>
#include <QWidget>
#include <functional>
#include <vector>

#include "app/components/widgets/buttons.h"
#include "app/theme/icons.h"

class QVariantAnimation;

namespace lockwren {

// One entry of the add menu.
struct SpeedDialChild {
    QString label;
    Icon icon;
    std::function<void()> onTap;
};

// One entry as shown: the label in the primary colour beside a primary circle with the white icon.
class SpeedDialChildView : public QWidget {
    Q_OBJECT
public:
    SpeedDialChildView(const SpeedDialChild& child, QWidget* parent = nullptr);
Q_SIGNALS:
    void tapped();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

class SpeedDial : public QToolButton {
    Q_OBJECT
public:
    static constexpr int kAnimationMs = 150;

    SpeedDial(std::vector<SpeedDialChild> children, ObservableFlag* open, QWidget* parent = nullptr);
    ~SpeedDial() override;

    // The dimming layer with the entries while open; null when closed.
    QWidget* overlay() const { return overlay_; }

private:
    void show(bool open);

    std::vector<SpeedDialChild> children_;
    ObservableFlag* open_;
    QPointer<QWidget> overlay_;
};

} // namespace lockwren
