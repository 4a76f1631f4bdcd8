#pragma once

#include <QObject>

#include <memory>

#include "app/desktop/app_links.h"
#include "app/desktop/desktop_window.h"
#include "app/desktop/link_dispatch.h"
#include "app/desktop/quit_sequence.h"
#include "app/desktop/shell_services.h"
#include "app/features/browser-extension/browser_event_handler.h"
#include "app/startup/app_start.h"
#include "app/visibility/app_visibility.h"

namespace lockwren::app {

// The application on the desktop: the window, the start routine's root, and once the shell runs,
// the tray, the application's visibility and the quit sequence. With the start-error view there is
// nothing to keep running: closing the window ends the application.
class DesktopApp : public QObject {
    Q_OBJECT
public:
    struct Options {
        StartSources start;
        DesktopWindow::TrayAvailable trayAvailable;
        QuitSequence::Exit exit;
        // The shell's checks; empty fetches go to the core's server, an empty version is the
        // package's.
        ShellServices::Sources services;
        // Where links into the application go; null: they are kept until the shell runs, then go
        // to the link dispatcher's listener (`appLinks()`).
        AppLinkReceiver* linkReceiver = nullptr;
    };

    explicit DesktopApp(Options options, QObject* parent = nullptr);
    ~DesktopApp() override;

    // The start routine that the error reporter runs: the root's start, then the window shown.
    QCoro::Task<void> startRoutine();

    DesktopWindow& window() { return window_; }
    AppRoot& root() { return root_; }
    // Null until the shell runs.
    DesktopTray* tray() const { return tray_.get(); }
    AppVisibility* visibility() const { return visibility_.get(); }
    ShellServices* services() const { return services_.get(); }
    QuitSequence& quitSequence() { return quit_; }
    // Starts the quit sequence without waiting.
    void quit();

    // A link into the application, from this launch or a later one: the window comes forward and
    // the link goes to the receiver.
    void openAppLink(const QUrl& link);
    // Takes the links and activation requests of later launches, until the quit sequence starts.
    void listenForLaterLaunches(SingleInstance& instance);
    void setLinkReceiver(AppLinkReceiver* receiver);
    // Links received while no receiver was set.
    const std::vector<QUrl>& pendingLinks() const { return pendingLinks_; }
    // The link waiting for the dispatcher; the vault list screen watches it.
    links::AppLinksListener& appLinks() { return appLinks_; }

private:
    DesktopWindow window_;
    AppRoot root_;
    QuitSequence quit_;
    std::unique_ptr<DesktopTray> tray_;
    std::unique_ptr<AppVisibility> visibility_;
    ShellServices::Sources servicesSources_;
    std::unique_ptr<ShellServices> services_;
    AppLinkReceiver* linkReceiver_ = nullptr;
    links::AppLinksListener appLinks_;
    ListenerLinkReceiver dispatcherReceiver_{appLinks_};
    bool started_ = false;
    std::vector<QUrl> pendingLinks_;
    // The browser extension's lock and unlock requests, carried out in the shell while it runs.
};

// The program's start: the system proxy rules and the error reporter registered (not yet switched
// on), then the reporter switched on around the start routine of `app`.
QCoro::Task<void> bootstrap(DesktopApp& app);

} // namespace lockwren::app
