#include <QApplication>
#include <QScreen>

#include <cstdio>
#include <exception>
#include <utility>

#include "app/desktop/app_links.h"
#include "app/desktop/desktop_app.h"
#include "app/desktop/desktop_window.h"
#include "app/l10n/language_resolver.h"
#include "app/theme/theme.h"
#include "core/build_settings.h"
#include "platform/channel/plugin_registrar.h"
#include "platform/runtime/fire_and_forget.h"
#include "platform/runtime/memory_allocator.h"
#include "plugin/adapters/lockwren_core_linux.h"
#include "plugin/adapters/lockwren_core_linux_plugin.h"
#include "plugin/adapters/qt_system_clipboard.h"

#ifdef LOCKWREN_SANDBOX
#include "tests/sandbox/sandbox_app_settings.h"
#endif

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
// The sandbox build (lockwren_app_sandbox, made with the tests) alone reads the address of its
// personal server and the certificate to trust from its environment (tests/sandbox/).
int main(int argc, char* argv[])
{
    lockwren::tuneMemoryAllocator();
    // Every local user can read a process's arguments: the link leaves them before anything else
    // reads them.
    const auto link = lockwren::app::takeAppLinkFromArguments(argc, argv);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("LockWren"));

    // One instance owns the vault files: a later launch hands its link to the running one and ends.
    lockwren::app::SingleInstance instance(lockwren::app::SingleInstance::defaultSocketPath(),
                                           lockwren::app::SingleInstance::defaultLockPath());
    switch (instance.claim(link)) {
    case lockwren::app::SingleInstance::Role::forwarded:
        return 0;
    case lockwren::app::SingleInstance::Role::alreadyRunning:
        std::fputs("LockWren is already running for this user and does not answer; this launch ends\n",
                   stderr);
        return 1;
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

    lockwren::app::DesktopApp::Options options{.start = {.language = lockwren::systemLanguage()}};
#ifdef LOCKWREN_SANDBOX
    try {
        const auto sandbox = lockwren::sandbox::readSandboxSettings(QProcessEnvironment::systemEnvironment());
        lockwren::sandbox::trustSandboxCertificate(sandbox.certificate);
        options.start.environment.personalServerOrigin = sandbox.personalServerOrigin;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 2;
    }
#endif
    lockwren::app::DesktopApp desktop(std::move(options));
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        desktop.window().setGeometry(lockwren::app::initialWindowGeometry(screen->availableGeometry()));
    desktop.listenForLaterLaunches(instance);
    if (link) desktop.openAppLink(*link);
    lockwren::fireAndForget(lockwren::app::bootstrap(desktop));
    const int status = app.exec();
    // A launch from now on waits for this process to end, then runs in its place.
    instance.stopListening();
    return status;
}
