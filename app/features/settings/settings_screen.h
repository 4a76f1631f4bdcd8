#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

#include "app/components/page_frame.h"
#include "app/features/platform_name.h"
#include "app/routing/app_routes.h"
#include "app/routing/screen_context.h"
#include "core/features/vault_list/lockwren_core.h"
#include "platform/runtime/observable.h"

class QCheckBox;
class QLabel;
class QVBoxLayout;

namespace lockwren::app {

// The Android autofill service, as the platform answers about it.
struct AndroidAutofillSources {
    std::function<QCoro::Task<bool>()> isSupported;
    std::function<QCoro::Task<bool>()> isDefault;
    // The system's chooser; whether the application is the default service once it closed.
    std::function<QCoro::Task<bool>()> promptToChoose;
    // Whether the application stopped being the default service.
    std::function<QCoro::Task<bool>()> stopBeingDefault;
};

// What the settings page reads beyond the providers; the start-up's defaults read the core facade.
struct SettingsSources {
    AndroidAutofillSources androidAutofill;
    PlatformName platform = currentPlatformName();
    std::function<QCoro::Task<DeviceInfo>()> deviceInfo;
    // The current HTTPS proxy rule, followed while the page is shown.
    std::shared_ptr<Observable<std::string>> httpsProxyConfig;
    QString appVersion;
};
extern const state::Provider<SettingsSources> settingsSourcesProvider;

// The rows of the global settings, in the order the platform gives: autofill in browsers (desktop),
// screenshot protection (where the platform offers it), feedback, the diagnostic rows once the
// hidden settings are unlocked, then the legal links and the version.
class GlobalSettingsView : public QWidget {
    Q_OBJECT
public:
    GlobalSettingsView(const ScreenContext& context, QWidget* parent = nullptr);

    QCoro::Task<void> onSendFeedbackPressed();

    bool androidAutofillSupported() const { return autofillSupported_; }

private:
    QCoro::Task<void> toggleScreenshotProtection(bool wanted);
    QCoro::Task<void> initAndroidAutofillStatus();
    QCoro::Task<void> toggleAndroidAutofill(bool willBeEnabled);
    void showAndroidAutofill();
    // The diagnostic rows, there exactly while the hidden settings are unlocked.
    void showHiddenRows(bool unlocked);

    ScreenContext context_;
    SettingsSources sources_;
    QCheckBox* screenshotSwitch_ = nullptr;
    QCheckBox* autofillSwitch_ = nullptr;
    bool autofillSupported_ = false;
    bool autofillDefault_ = false;
    QVBoxLayout* hiddenRows_ = nullptr;
    QLabel* proxyValue_ = nullptr;
    ObserverHandle proxyObserver_;
};

// The device identifier row of the hidden settings: the identifier on one line, shrunk to fit, and
// a button that copies it (not a secret: a plain copy).
class DeviceUuidTile : public QWidget {
    Q_OBJECT
public:
    DeviceUuidTile(const ScreenContext& context, const QString& deviceUuid, QWidget* parent = nullptr);
};

// "You can also read our privacy policy", the link part bold and underlined, behind an information
// icon; a click, Enter or Space opens the privacy policy in the catalogue's language.
class PrivacyPolicyTile : public QWidget {
    Q_OBJECT
public:
    explicit PrivacyPolicyTile(const ScreenContext& context, QWidget* parent = nullptr);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void open();
    ScreenContext context_;
};

// Tells the iOS user where the autofill service is switched on; "Open Settings" leaves it open.
QCoro::Task<void> showIosAutofillSetupDialog(DialogContext context);

// The global settings page: its bar "Global settings", then the rows in a scrolling list.
class SettingsScreen : public PageFrame {
    Q_OBJECT
public:
    explicit SettingsScreen(const ScreenContext& context, QWidget* parent = nullptr);
};

} // namespace lockwren::app
