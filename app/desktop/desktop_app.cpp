/*
 * Carries the desktop program from start to quit. bootstrap() registers the error reporter and
 * runs startRoutine() under it, which awaits the root's start and then builds the tray, visibility
 * and services around the running shell. Links enter through openAppLink() and wait in
 * pendingLinks_ while no receiver is set. Quit requests from the window and the tray meet in
 * quit(), whose sequence locks the vaults through root_. started_ tells the link and activation
 * handlers whether the window has been shown.
 */
#include "app/desktop/desktop_app.h"

#include <QApplication>

#include "app/app_shell.h"
#include "app/container/socket_server_strip.h"
#include "app/features/vault/current_vault.h"
#include "app/features/vault_list/vault_list_listeners.h"
#include "core/errors/error_reporter_startup.h"
#include "core/errors/initialize_error_reporter.h"
#include "core/features/browser_extension_channel/lockwren_core_browser_extension.h"
#include "core/utils/app_version.h"
#include "platform/runtime/fire_and_forget.h"
#include "plugin/core_platform_interface/lockwren_core_platform.h"

#include <limits>

namespace lockwren::app {
namespace {

// Finishes at once after a failed start or while there is no container, so quitting then does not
// reach for the core.
QCoro::Task<void> lockEveryVaultOf(AppRoot* root)
{
    if (root->startFailed() || !root->container()) co_return;
    auto lock = root->core().vaultListOrchestrator().lockAll();
    co_await std::move(lock);
}

// A port outside 1 to 65535 counts as absent: 8080 passes, 0 and 70000 give none. Checking before
// the cast keeps a large 64-bit value from being cut down to a wrong port.
std::optional<int> portFrom(const std::optional<std::int64_t>& port)
{
    if (!port || *port < 1 || *port > std::numeric_limits<std::uint16_t>::max()) return std::nullopt;
    return static_cast<int>(*port);
}

// Without a system configuration the whole result is none; an unusable port is dropped alone and
// its host stays.
QCoro::Task<std::optional<ProxySettings>> platformProxySettings()
{
    const auto platform = LockwrenCorePlatform::sharedInstance();
    const auto config = co_await platform->getSystemProxyConfig();
    if (!config) co_return std::nullopt;
    co_return ProxySettings{.httpHost = config->httpHost,
                            .httpPort = portFrom(config->httpPort),
                            .httpsHost = config->httpsHost,
                            .httpsPort = portFrom(config->httpsPort),
                            .proxyConfig = config->proxyConfig};
}

} // namespace

DesktopApp::DesktopApp(Options options, QObject* parent)
    : QObject(parent), window_(std::move(options.trayAvailable)), root_(window_, std::move(options.start)),
      quit_(
          window_, [root = &root_] { return lockEveryVaultOf(root); }, std::move(options.exit)),
      servicesSources_(std::move(options.services)), linkReceiver_(options.linkReceiver)
{
    // The fallbacks below hold a pointer to root_ and ask the core only when called, so
    // constructing this object does not touch the core before the start has run.
    AppRoot* root = &root_;
    if (!servicesSources_.fetchAppVersions)
        servicesSources_.fetchAppVersions = [root] { return root->core().fetchAppVersionInformations(); };
    if (!servicesSources_.fetchEmergencyMessage)
        servicesSources_.fetchEmergencyMessage = [root] { return root->core().getEmergencyMessage(); };
    if (servicesSources_.appVersion.isEmpty())
        servicesSources_.appVersion = QString::fromStdString(getAppVersion());
    if (!servicesSources_.isStoreApp)
        servicesSources_.isStoreApp = [root] { return root->core().isStoreApp(); };
    // Queued: the quit sequence closes the window, which it cannot do inside the window's own close.
    connect(&window_, &DesktopWindow::quitRequested, this, &DesktopApp::quit, Qt::QueuedConnection);
}

DesktopApp::~DesktopApp() = default;

void DesktopApp::quit()
{
    fireAndForget(quit_.run());
}

void DesktopApp::openAppLink(const QUrl& link)
{
    if (started_) window_.bringBack();
    if (linkReceiver_)
        linkReceiver_->receiveAppLink(link);
    else
        pendingLinks_.push_back(link);
}

void DesktopApp::listenForLaterLaunches(SingleInstance& instance)
{
    quit_.setInstance(instance);
    connect(&instance, &SingleInstance::linkReceived, this, &DesktopApp::openAppLink);
    // Before the start has shown the window, the start itself will.
    connect(&instance, &SingleInstance::activationRequested, this, [this] {
        if (started_) window_.bringBack();
    });
}

void DesktopApp::setLinkReceiver(AppLinkReceiver* receiver)
{
    linkReceiver_ = receiver;
    if (!receiver) return;
    // The list is emptied before delivery, so each link goes out once, in order of arrival. A link
    // arriving meanwhile goes straight to the new receiver and cannot change the vector being
    // walked.
    auto pending = std::exchange(pendingLinks_, {});
    for (const QUrl& link : pending)
        receiver->receiveAppLink(link);
}

QCoro::Task<void> DesktopApp::startRoutine()
{
    co_await root_.start();
    if (root_.startFailed()) {
        // Nothing runs behind the start-error view: closing it ends the application.
        window_.allowClose();
        // Both steps are needed: allowClose() makes the window accept its close instead of hiding
        // or minimising, and this setting then ends the event loop.
        QApplication::setQuitOnLastWindowClosed(true);
    } else {
        tray_ = std::make_unique<DesktopTray>(window_, root_.shell()->l10n());
        // The strip shows while the browser-extension server has no port (none free in its range).
        if (auto* channel = LockWrenCoreBrowserExtension::socketServer())
            bindSocketServer(root_.shell()->containerScreen(), *channel);
        connect(tray_.get(), &DesktopTray::quitRequested, this, &DesktopApp::quit);
    }
    // Links of this launch and of later ones wait until the shell runs, then reach the dispatcher.
    if (!root_.startFailed() && !linkReceiver_) setLinkReceiver(&dispatcherReceiver_);
    window_.show();
    started_ = true;
    visibility_ = std::make_unique<AppVisibility>(window_);
    // The sources are moved out here, so the start routine can run only once per object.
    if (!root_.startFailed())
        services_ =
            std::make_unique<ShellServices>(*root_.shell(), *visibility_, std::move(servicesSources_));
    if (state::ProviderContainer* container = root_.container()) {
        // The vault screens' auto-lock follows what the user can see.
        appVisibleProvider.set(*container, visibility_->visible());
        // The lambda keeps a raw container pointer. visibility_ is declared after root_ and so
        // destroyed before it, which ends the signal first.
        connect(visibility_.get(), &AppVisibility::changed, this,
                [container](bool visible) { appVisibleProvider.set(*container, visible); });
        // The vault list handles the links waiting here.
        appLinksListenerProvider.set(*container, &appLinks_);
    }
}

// `app` is used by reference and by pointer across the awaits, so it must outlive the returned
// task.
QCoro::Task<void> bootstrap(DesktopApp& app)
{
    ErrorReporterSources sources;
    sources.proxySettings = platformProxySettings;
    AppRoot* root = &app.root();
    sources.deviceId = [root]() -> QCoro::Task<std::string> { co_return root->deviceId(); };
    auto registration = initializeErrorReporter(std::move(sources));
    co_await std::move(registration);
    ErrorReporter& reporter = LockWrenCore::errorReporter();
    DesktopApp* target = &app;
    auto started = startErrorReporting(
        reporter, [target] { return target->startRoutine(); }, getAppVersionWithBuildNumber);
    co_await std::move(started);
}

} // namespace lockwren::app
