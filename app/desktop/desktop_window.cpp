/*
 * Decides what closing the window does, where it first opens and how the tray brings it back. Each
 * close event is turned into one action from three facts: whether quitting is allowed, whether a
 * tray host exists now, and whether the window is minimised. Until allowClose() has been called
 * the close event is always ignored, and at most quitRequested() goes out.
 */
#include "app/desktop/desktop_window.h"

#include "app/components/bring_forward.h"

#include <QCloseEvent>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

#include <algorithm>

#include "app/l10n/app_localizations.h"
#include "app/theme/app_assets.h"

namespace lockwren::app {

CloseAction closeActionFor(bool quitting, bool trayAvailable, bool minimized)
{
    if (quitting) return CloseAction::quit;
    if (trayAvailable) return CloseAction::hideToTray;
    return minimized ? CloseAction::quit : CloseAction::minimize;
}

QRect initialWindowGeometry(const QRect& available)
{
    constexpr QSize preferred(1024, 720);
    // What a window manager adds around the window: a border on every side and a title bar above.
    constexpr int border = 8;
    constexpr int titleBar = 32;
    // On a screen smaller than the frame the difference would be negative; it is held at zero.
    const QSize room = (available.size() - QSize(2 * border, 2 * border + titleBar)).expandedTo(QSize(0, 0));
    QRect rect(QPoint(0, 0), preferred.boundedTo(room));
    rect.moveCenter(available.center());
    // Centring ignores the title bar, so a tall window could push it off the screen. With 1280 x
    // 720 available at 0,0 the window is 1024 x 672 and centres at top 24; it moves to 40, which
    // leaves 8 below for the border.
    rect.moveTop(std::max(rect.top(), available.top() + border + titleBar));
    return rect;
}

DesktopWindow::DesktopWindow(TrayAvailable trayAvailable, QWidget* parent)
    : QWidget(parent), trayAvailable_(trayAvailable ? std::move(trayAvailable)
                                                    : [] { return QSystemTrayIcon::isSystemTrayAvailable(); })
{
    setObjectName(QStringLiteral("desktopWindow"));
    setWindowTitle(QStringLiteral("LockWren"));
    setWindowIcon(QIcon(QPixmap::fromImage(renderLogo(kAppIconSize))));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

void DesktopWindow::setRootView(QWidget* view)
{
    // Deletion waits for the event loop, so the old view may still be handling the event that
    // replaced it.
    if (root_) root_->deleteLater();
    root_ = view;
    if (view) layout()->addWidget(view);
}

void DesktopWindow::bringBack()
{
    bringForward(*this);
}

void DesktopWindow::closeEvent(QCloseEvent* event)
{
    switch (closeActionFor(quitting_, trayAvailable_(), isMinimized())) {
    case CloseAction::hideToTray:
        event->ignore();
        hide();
        return;
    case CloseAction::minimize:
        event->ignore();
        showMinimized();
        return;
    case CloseAction::quit:
        if (quitting_) {
            event->accept();
            return;
        }
        // The first pass only asks. The quit sequence later calls allowClose() and close(), and
        // that second event is accepted above.
        event->ignore();
        Q_EMIT quitRequested();
        return;
    }
}

DesktopTray::DesktopTray(DesktopWindow& window, const AppLocalizations& l10n, QObject* parent)
    : QObject(parent), menu_(std::make_unique<QMenu>()), icon_(new QSystemTrayIcon(this))
{
    menu_->setObjectName(QStringLiteral("trayMenu"));
    QAction* quit = menu_->addAction(l10n.quit());
    quit->setObjectName(QStringLiteral("trayQuit"));
    connect(quit, &QAction::triggered, this, &DesktopTray::quitRequested);
    icon_->setIcon(QIcon(QPixmap::fromImage(renderLogo(64))));
    icon_->setToolTip(QStringLiteral("LockWren"));
    // The icon does not take ownership of the menu, hence menu_ holds it.
    icon_->setContextMenu(menu_.get());
    QPointer<DesktopWindow> target(&window);
    connect(icon_, &QSystemTrayIcon::activated, this, [target](QSystemTrayIcon::ActivationReason reason) {
        // Only a plain click counts; once the window is gone, `target` is null and the click does
        // nothing.
        if (reason == QSystemTrayIcon::Trigger && target) target->bringBack();
    });
    icon_->show();
}

DesktopTray::~DesktopTray() = default;

} // namespace lockwren::app
