#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

#include "app/features/platform_name.h"
#include "app/routing/app_routes.h"
#include "app/routing/screen_context.h"
#include "core/features/vault_list/lockwren_core.h"

class QCheckBox;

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
    // The current HTTPS proxy rule, as shown.
    std::function<QString()> httpsProxyConfig;
    // Whether the hidden settings were unlocked in this run.
    std::function<bool()> hiddenSettingsUnlocked;
    QString appVersion;
};
extern const state::Provider<SettingsSources> settingsSourcesProvider;

// The feedback mail: "mailto:" + the support address, the subject and the body percent-encoded.
QUrl feedbackMailUrl(const QString& subject, const QString& body);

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

    ScreenContext context_;
    SettingsSources sources_;
    QCheckBox* screenshotSwitch_ = nullptr;
    QCheckBox* autofillSwitch_ = nullptr;
    bool autofillSupported_ = false;
    bool autofillDefault_ = false;
};

// Tells the iOS user where the autofill service is switched on; "Open Settings" leaves it open.
QCoro::Task<void> showIosAutofillSetupDialog(DialogContext context);

// The global settings page: its bar "Global settings", then the rows in a scrolling list.
class SettingsScreen : public QWidget {
    Q_OBJECT
public:
    explicit SettingsScreen(const ScreenContext& context, QWidget* parent = nullptr);
};

} // namespace lockwren::app
