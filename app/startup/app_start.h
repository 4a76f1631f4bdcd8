#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>

#include <exception>
#include <memory>
#include <string>

#include "app/app_shell.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/toolkit_texts.h"
#include "core/features/vault_list/lockwren_core.h"
#include "platform/state/provider_container.h"

namespace lockwren::app {

class DesktopWindow;

// What the start routine is given.
struct StartSources {
    // The process facade when null.
    LockWrenCore* core = nullptr;
    CoreEnvironment environment;
    Language language = Language::en;
    // The rooted-device check's answer; never asked on the desktop, where it is false.
    bool rooted = false;
};

// The text shown under the start-failure message: the failure's own text.
QString startFailureText(std::exception_ptr failure);

// The running application's root: the start routine leaves in the window either the shell with its
// provider container, or the start-error view, for the rest of the process.
class AppRoot {
public:
    AppRoot(DesktopWindow& window, StartSources sources);
    ~AppRoot();
    AppRoot(const AppRoot&) = delete;
    AppRoot& operator=(const AppRoot&) = delete;

    // The start routine: the toolkit's own texts in the catalogue's language (for the rest of the
    // process), then, all in one guard, the core's initialisation, the stored choice of the
    // rooted-device warning, the device identifier, the provider container with its error observer
    // and supplied values, the shell as the window's view. A failure is handed to the error
    // reporter (waited for) and the start-error view replaces the interface; no retry.
    QCoro::Task<void> start();

    bool startFailed() const { return failed_; }
    // Null until the start succeeded.
    state::ProviderContainer* container() const { return container_.get(); }
    AppShell* shell() const { return shell_; }
    // The device identifier the start read; empty before, or when the start failed earlier.
    const std::string& deviceId() const { return deviceId_; }
    LockWrenCore& core() const;

private:
    QCoro::Task<void> runSteps();
    // The toolkit's own texts in the catalogue's language, for whichever view the start leaves.
    void installToolkitTexts();
    // Keeps the window out of screen captures when that is wanted; called as a vault screen opens.
    void activateScreenProtection();
    void showStartError(std::exception_ptr failure);

    DesktopWindow& window_;
    StartSources sources_;
    std::unique_ptr<ToolkitTexts> toolkitTexts_;
    std::unique_ptr<state::ProviderContainer> container_;
    QPointer<AppShell> shell_;
    std::string deviceId_;
    bool failed_ = false;
};

} // namespace lockwren::app
