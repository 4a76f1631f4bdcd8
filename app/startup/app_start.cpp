/*
 * Brings the application up inside one guard and leaves exactly one view in the window. start()
 * installs the toolkit's labels, then runs runSteps(), which works in a fixed order: the core is
 * initialised, the stored values are read through it, the container is built from those values and
 * the shell is built on the container. An exception from those steps ends in showStartError(). The
 * suspended coroutine and the vault services' callback both keep this object's address, so it must
 * outlive them.
 */
#include "app/startup/app_start.h"

#include "app/app_shell.h"
#include "app/components/camera_frames.h"
#include "app/components/file_chooser.h"
#include "app/components/widgets/misc_views.h"
#include "app/desktop/desktop_window.h"
#include "app/features/screen_capture/screen_capture_protector.h"
#include "app/features/vault/current_vault.h"
#include "app/startup/start_providers.h"
#include "app/utils/relative_time.h"
#include "core/errors/error_reporter.h"
#include "core/features/browser_extension_channel/lockwren_core_browser_extension.h"
#include "platform/runtime/fire_and_forget.h"
#include "plugin/adapters/qt_system_clipboard.h"

#include <cstdio>

namespace lockwren::app {

// Rethrowing is the only way to reach the type behind an exception_ptr. The pointer must not be
// null, since rethrowing a null one is undefined; start() calls this only after a catch.
QString startFailureText(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

AppRoot::AppRoot(DesktopWindow& window, StartSources sources) : window_(window), sources_(std::move(sources))
{}

// shell_ is a QPointer, so it reads null if the window has already deleted the view, and the
// delete then does nothing.
AppRoot::~AppRoot()
{
    // The shell's pages hold the container: they go first.
    delete shell_.data();
}

LockWrenCore& AppRoot::core() const
{
    return sources_.core ? *sources_.core : LockWrenCore::instance();
}

void AppRoot::installToolkitTexts()
{
    toolkitTexts_ = std::make_unique<ToolkitTexts>(sources_.language);
    if (!toolkitTexts_->missing()) return;
    // The start goes on: only the toolkit's own labels stay in English.
    std::string line = "The toolkit's French texts are missing from " +
                       toolkitTranslationsFolder().toStdString() + "; its own labels stay in English";
    // This runs before the core is initialised, so a registered reporter is not taken for granted
    // and stderr is the fallback.
    if (ErrorReporter* reporter = registeredErrorReporter()) {
        fireAndForget(reporter->addLog(std::move(line)));
    } else {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
}

QCoro::Task<void> AppRoot::start()
{
    installToolkitTexts();
    // A coroutine cannot co_await inside a catch handler. The exception is therefore kept here and
    // reported after the handler has ended.
    std::exception_ptr failure;
    try {
        co_await runSteps();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return;
    if (ErrorReporter* reporter = registeredErrorReporter()) {
        // A failing report is swallowed after a line on stderr, so that the error view below still
        // appears.
        try {
            auto report = reporter->reportException(StackTrace::capture(), failure);
            co_await std::move(report);
        } catch (...) {
            std::fputs("The start failure could not be reported\n", stderr);
        }
    }
    showStartError(failure);
}

QCoro::Task<void> AppRoot::runSteps()
{
    LockWrenCore& facade = core();
    // The browsers' "copyPassword" copies through the toolkit's clipboard.
    static adapters::QtSystemClipboard browserClipboard;
    // The extension is given an address, so the clipboard is static and outlasts this coroutine's
    // frame.
    LockWrenCoreBrowserExtension::setClipboard(&browserClipboard);
    auto initialize = facade.initialize(sources_.environment);
    co_await std::move(initialize);
    setRelativeTimeMessages(QStringLiteral("fr"), frenchRelativeTimeMessages());
    const bool rooted = sources_.rooted;
    auto storedChoice = facade.persistence().jailbreakWarning.shouldNotShowJailbreakWarning();
    const bool doNotShowAgain = co_await std::move(storedChoice);
    auto readDeviceId = facade.persistence().deviceId.get();
    deviceId_ = co_await std::move(readDeviceId);

    // The lambda keeps this and the services keep the facade's address; both must stay valid while
    // the container is in use.
    std::vector<state::Override> supplied{
        isJailbrokenProvider.overrideWithValue(rooted),
        showJailbreakWarningProvider.overrideWithValue(shouldOfferJailbreakWarning(rooted, doNotShowAgain)),
        deviceUuidProvider.overrideWithValue(deviceId_),
        fileChooserProvider.overrideWithValue(std::make_shared<SystemFileChooser>()),
        cameraFramesProvider.overrideWithValue(std::make_shared<NoCameraFrames>()),
        vaultServicesProvider.overrideWithValue(VaultServices{
            .core = &facade, .biometry = platformBiometrySource(facade), .activateScreenProtection = [this] {
                activateScreenProtection();
            }})};
    auto observer = [](const std::string&, std::exception_ptr failure) {
        reportWithoutWaiting(failure, StackTrace::capture(1));
    };
    // The container comes first because the shell is built on a reference to it.
    container_ = std::make_unique<state::ProviderContainer>(std::move(supplied), observer);
    shell_ = new AppShell(*container_, sources_.language);
    window_.setRootView(shell_);
}

void AppRoot::activateScreenProtection()
{
    // Does nothing without a container or a protector. The work is started and not waited for, so
    // the caller goes on at once.
    if (!container_) return;
    const auto protector = container_->read(screenCaptureProtectorProvider);
    if (protector) fireAndForget(protector->maybeActivateScreenProtection(*container_));
}

void AppRoot::showStartError(std::exception_ptr failure)
{
    failed_ = true;
    const auto l10n = makeAppLocalizations(sources_.language);
    auto* view = new AppStartErrorView(*l10n, startFailureText(failure));
    view->setObjectName(QStringLiteral("appStartError"));
    window_.setRootView(view);
}

} // namespace lockwren::app
