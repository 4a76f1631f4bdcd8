#pragma once

// Tiles, badges and labels shared by the lists.

#include <QFrame>
#include <QLabel>

#include "app/theme/icons.h"

namespace lockwren {

class FolderState;

// A flat card of the colour: the icon, an 8-pixel gap and the message (small body text, wrapped,
// up to 100 lines, never cut), aligned to the top.
class AdviceTile : public QFrame {
    Q_OBJECT
public:
    AdviceTile(const QColor& background, Icon icon, const QColor& iconColour, const QString& message,
               const QColor& textColour, int padding = 12, QWidget* parent = nullptr);
};

// One line of bold text of at most 12 points that shrinks until it fits its width.
class ShrinkToFitLabel : public QLabel {
    Q_OBJECT
public:
    explicit ShrinkToFitLabel(const QString& text, qreal maxPointSize = 12, QWidget* parent = nullptr);
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void fit();
    qreal maxPointSize_;
};

// The row card of a credential: light grey, 60 pixels high; the left part (title, optional subtitle)
// is one tappable area, the trailing views follow.
class TileCard : public QFrame {
    Q_OBJECT
public:
    TileCard(QWidget* title, QWidget* subtitle, const QList<QWidget*>& trailing, QWidget* parent = nullptr);
Q_SIGNALS:
    void tapped();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* area_;
};

// A card that only shows a value: light grey, 60 pixels high, the title and the value under it in
// the subtitle's style; no action.
class PassiveCard : public QFrame {
    Q_OBJECT
public:
    PassiveCard(const QString& title, const QString& value, QWidget* parent = nullptr);
};

// The folder icon and its colour: the shared-folder icon for the root of a shared vault; grey when
// disabled, teal inside a shared vault, primary blue otherwise.
struct FolderIconLook {
    Icon icon;
    QColor colour;
};
FolderIconLook folderIconLook(const FolderState& folder, bool disabled);
QLabel* makeFolderIcon(const FolderState& folder, bool disabled, QWidget* parent = nullptr);

// The PRO badge beside a professional vault's name. From the eighth tap on, every tap asks for
// the recovery dialog. Where that dialog is offered (`acceptTaps`) the badge also takes the keyboard
// focus, and Enter or Space is a tap.
class ProVaultLabel : public QLabel {
    Q_OBJECT
public:
    explicit ProVaultLabel(QWidget* parent = nullptr);
    int taps() const { return taps_; }
    void acceptTaps();
Q_SIGNALS:
    void recoveryRequested();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void tap();

    int taps_ = 0;
};

} // namespace lockwren
