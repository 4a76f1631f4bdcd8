#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>
#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace lockwren {
class AppLocalizations;
}

namespace lockwren::app {

// What a close request does to the desktop window.
enum class CloseAction {
    hideToTray, // a tray host shows the icon that brings the window back
    minimize,   // no tray host: the task bar keeps the window reachable
    quit,       // the quit sequence is under way, or nothing else would let the user end the program
};

// A close request with a tray host hides the window; without one it minimises, and a close request
// on a window that is already minimised (the task bar's close) starts the quit sequence, since
// there is no tray menu to quit from.
CloseAction closeActionFor(bool quitting, bool trayAvailable, bool minimized);

// Where the window first opens, given the screen's available geometry (without its panels and
// docks, in logical pixels): the preferred 1024 x 720, shrunk to what leaves room for the window
// manager's frame on that screen, centred on it.
QRect initialWindowGeometry(const QRect& available);

// The desktop window: it holds the root view (the shell, or the start-error view) and closing it
// never ends the application; only the quit sequence does.
class DesktopWindow : public QWidget {
    Q_OBJECT
public:
    // Whether the desktop has a tray host, asked at each close request.
    using TrayAvailable = std::function<bool()>;

    explicit DesktopWindow(TrayAvailable trayAvailable = {}, QWidget* parent = nullptr);

    // Replaces the root view.
    void setRootView(QWidget* view);
    QWidget* rootView() const { return root_; }

    // Brings the window forward (the tray's click, a link, a browser's unlock request): shown when
    // hidden to the tray, un-minimised, raised and activated.
    void bringBack();
    // From now on a close request closes the window.
    void allowClose() { quitting_ = true; }
    bool quitting() const { return quitting_; }

Q_SIGNALS:
    // A close request that only the quit sequence can answer.
    void quitRequested();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    TrayAvailable trayAvailable_;
    QPointer<QWidget> root_;
    bool quitting_ = false;
};

// The tray icon, tooltip "LockWren", whose click brings the window back and whose menu holds the
// one entry "quit".
class DesktopTray : public QObject {
    Q_OBJECT
public:
    DesktopTray(DesktopWindow& window, const AppLocalizations& l10n, QObject* parent = nullptr);
    ~DesktopTray() override;

    QSystemTrayIcon& icon() { return *icon_; }
    QMenu& menu() { return *menu_; }

Q_SIGNALS:
    void quitRequested();

private:
    std::unique_ptr<QMenu> menu_;
    QSystemTrayIcon* icon_;
};

} // namespace lockwren::app
