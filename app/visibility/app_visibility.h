#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace lockwren::app {

// Whether the user can see the application: a window hidden to the tray or minimised is not seen.
constexpr bool isAppVisible(bool hidden, bool minimized)
{
    return !hidden && !minimized;
}

// Follows the desktop window's visibility: true at first, then what the window's state says, and
// `changed` on every minimise, restore, hide to the tray and show. What pauses while the
// application is out of sight (auto-lock counting, polling) watches it.
class AppVisibility : public QObject {
    Q_OBJECT
public:
    explicit AppVisibility(QWidget& window, QObject* parent = nullptr);

    bool visible() const { return visible_; }

Q_SIGNALS:
    void changed(bool visible);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void update();

    QPointer<QWidget> window_;
    bool visible_ = true;
};

} // namespace lockwren::app
