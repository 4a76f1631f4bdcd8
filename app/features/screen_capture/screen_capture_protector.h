#pragma once

#include <QCoro/QCoroTask>

#include <memory>

#include "app/features/platform_name.h"
#include "platform/channel/binary_messenger.h"
#include "platform/state/provider_container.h"

namespace lockwren::app {

// Whether screenshot protection is wanted: true at every start, never stored.
extern const state::StateProvider<bool> preventDataLeakFromScreenshotStateProvider;

// Keeps the window out of screen captures through the native side's channel
// "lockwren_data_leak_protection", on the platforms that offer it (iOS, Android, Windows); on
// macOS and Linux it calls nothing.
class ScreenCaptureProtector {
public:
    // `messenger` null: no native side (every call fails as not implemented).
    ScreenCaptureProtector(channel::BinaryMessenger* messenger, PlatformName platform);

    static bool isAvailableOn(PlatformName platform);
    PlatformName platform() const { return platform_; }

    // Applies `wanted` first; the state shows it only once the platform confirmed, so the settings
    // switch never shows a protection that is not in force. A failure of the platform leaves the
    // state as it was and propagates.
    QCoro::Task<void> toggleScreenProtectionSetting(bool wanted, state::ProviderContainer& container);
    // Enables the protection when it is wanted; called when a vault is opened.
    QCoro::Task<void> maybeActivateScreenProtection(state::ProviderContainer& container);

private:
    QCoro::Task<void> apply(bool enabled);

    channel::BinaryMessenger* messenger_;
    PlatformName platform_;
};

// The protector the screens use: the running platform's, without a native side until the start-up
// supplies one.
extern const state::Provider<std::shared_ptr<ScreenCaptureProtector>> screenCaptureProtectorProvider;

} // namespace lockwren::app
