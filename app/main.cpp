#include <QApplication>
#include <QScreen>

#include <cstdio>
#include <exception>

#include "app/desktop/app_links.h"
#include "app/desktop/desktop_app.h"
#include "app/desktop/desktop_window.h"
#include "app/l10n/language_resolver.h"
#include "app/theme/theme.h"
#include "core/build_settings.h"
#include "platform/channel/plugin_registrar.h"
#include "platform/runtime/fire_and_forget.h"
#include "plugin/adapters/lockwren_core_linux.h"
#include "plugin/adapters/lockwren_core_linux_plugin.h"
#include "plugin/adapters/qt_system_clipboard.h"

namespace {

// Each registration in its own guard: a failing one is named on one line and the next still runs.
template <typename F> void registerPlugin(const char* name, F registration)
{
    try {
        registration();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "Could not register the plugin %s: %s\n", name, error.what());
    } catch (...) {
        std::fprintf(stderr, "Could not register the plugin %s\n", name);
    }
}

} // namespace

// No command-line options: everything the program needs is a setting of the build. The one argument
// read is a link into the application ("lockwren:"), which the desktop's URL handler passes.
int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("LockWren"));

    // One instance owns the vault files: a later launch hands its link to the running one and ends.
    const auto link = lockwren::app::appLinkInArguments(QCoreApplication::arguments());
    lockwren::app::SingleInstance instance(lockwren::app::SingleInstance::defaultSocketPath());
    switch (instance.claim(link)) {
    case lockwren::app::SingleInstance::Role::forwarded:
        return 0;
    case lockwren::app::SingleInstance::Role::failed:
        std::fputs("Links from later launches cannot reach this instance\n", stderr);
        break;
    case lockwren::app::SingleInstance::Role::primary:
        break;
    }

    QApplication::setApplicationVersion(QString::fromLatin1(lockwren::build::kAppVersion));
    // Closing the window hides or minimises it; the quit sequence alone ends the event loop.
    QApplication::setQuitOnLastWindowClosed(false);
    lockwren::theme::applyTheme(app);

    lockwren::channel::BinaryMessenger messenger;
    lockwren::channel::PluginRegistrar registrar(messenger);
    lockwren::adapters::QtSystemClipboard clipboard;
    registerPlugin("LockwrenCoreLinuxPlugin",
                   [&] { lockwren::adapters::LockwrenCoreLinuxPlugin::registerWithRegistrar(registrar); });
    registerPlugin("LockwrenCoreLinux",
                   [&] { lockwren::adapters::LockwrenCoreLinux::registerWith(messenger, clipboard); });

    lockwren::app::DesktopApp desktop({.start = {.language = lockwren::systemLanguage()}});
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        desktop.window().setGeometry(lockwren::app::initialWindowGeometry(screen->availableGeometry()));
    desktop.listenForLaterLaunches(instance);
    if (link) desktop.openAppLink(*link);
    lockwren::fireAndForget(lockwren::app::bootstrap(desktop));
    return app.exec();
}
