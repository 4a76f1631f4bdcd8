#pragma once

#include <QWidget>

namespace lockwren::app {

// Brings a top-level window in front of the user: un-minimised into the state it had (a maximised
// window comes back maximised), shown when it was hidden to the tray, raised, with the focus.
inline void bringForward(QWidget& window)
{
    if (window.isMinimized()) window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
    window.show();
    window.raise();
    window.activateWindow();
}

} // namespace lockwren::app
