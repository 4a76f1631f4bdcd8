#pragma once

// The add menu: a teal floating button that opens upwards into its entries over a dimming layer.
// Its open state is a flag the screen shares (a screen closes the menu by clearing it). The open menu
// holds the keyboard: its first entry takes it, Tab and Shift+Tab go round the entries and the close
// button, and the system back closes the menu, which gives the keyboard back to where it was.

#include <QAbstractButton>
#include <QPointer>
#include <QToolButton>
#include <QWidget>
#include <functional>
#include <vector>

#include "app/components/widgets/buttons.h"
#include "app/l10n/app_localizations.h"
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
// A button named by its label: Tab reaches it, Enter and Space press it, the focus ring goes round it.
class SpeedDialChildView : public QAbstractButton {
    Q_OBJECT
public:
    SpeedDialChildView(const SpeedDialChild& child, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override {} // its label and circle draw it
    void keyPressEvent(QKeyEvent* event) override;
};

class SpeedDial : public QToolButton {
    Q_OBJECT
public:
    static constexpr int kAnimationMs = 150;

    SpeedDial(std::vector<SpeedDialChild> children, ObservableFlag* open, const AppLocalizations& l10n,
              QWidget* parent = nullptr);
    ~SpeedDial() override;

    // The dimming layer with the entries while open; null when closed.
    QWidget* overlay() const { return overlay_; }

private:
    void show(bool open);
    void giveKeyboardBack(QWidget* closing);

    std::vector<SpeedDialChild> children_;
    ObservableFlag* open_;
    QString closeLabel_;
    QPointer<QWidget> overlay_;
    QPointer<QWidget> focusBefore_; // where the keyboard goes back when the menu closes
};

} // namespace lockwren
