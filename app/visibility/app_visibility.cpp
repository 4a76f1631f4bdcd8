/*
 * Turns the window's show, hide and state-change events into one visible-or-not flag and a signal
 * when it flips. The events only prompt a fresh look at the window, so hiding a minimised window
 * announces nothing.
 */
#include "app/visibility/app_visibility.h"

#include <QEvent>

namespace lockwren::app {

AppVisibility::AppVisibility(QWidget& window, QObject* parent) : QObject(parent), window_(&window)
{
    // The window's state at start is taken without a change being announced.
    visible_ = isAppVisible(window.isHidden(), window.isMinimized());
    window.installEventFilter(this);
}

bool AppVisibility::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window_) {
        switch (event->type()) {
        case QEvent::WindowStateChange:
        case QEvent::Show:
        case QEvent::Hide:
            update();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void AppVisibility::update()
{
    if (!window_) return;
    const bool now = isAppVisible(window_->isHidden(), window_->isMinimized());
    if (now == visible_) return;
    // Stored before the signal, so a slot that calls visible() gets the new value.
    visible_ = now;
    Q_EMIT changed(now);
}

} // namespace lockwren::app
