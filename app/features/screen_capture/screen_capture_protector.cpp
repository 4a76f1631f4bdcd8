/*
 * Turns the system's screenshot protection on or off over a method channel and keeps the wanted
 * setting in a provider. Both the toggle and the activation go through apply, which does nothing
 * on platforms without this protection.
 */
#include "app/features/screen_capture/screen_capture_protector.h"

#include <QPointer>

#include "platform/channel/method_channel.h"

namespace lockwren::app {

// Starts as true, so activation asks for protection unless the setting was turned off before.
const state::StateProvider<bool> preventDataLeakFromScreenshotStateProvider(
    "preventDataLeakFromScreenshotStateProvider", [](state::Ref&) { return true; },
    state::Lifetime::keepAlive);

const state::Provider<std::shared_ptr<ScreenCaptureProtector>> screenCaptureProtectorProvider(
    "screenCaptureProtectorProvider",
    [](state::Ref&) { return std::make_shared<ScreenCaptureProtector>(nullptr, currentPlatformName()); },
    state::Lifetime::keepAlive);

ScreenCaptureProtector::ScreenCaptureProtector(channel::BinaryMessenger* messenger, PlatformName platform)
    : messenger_(messenger), platform_(platform)
{}

bool ScreenCaptureProtector::isAvailableOn(PlatformName platform)
{
    return platform == PlatformName::iOS || platform == PlatformName::android ||
           platform == PlatformName::windows;
}

QCoro::Task<void> ScreenCaptureProtector::toggleScreenProtectionSetting(bool wanted,
                                                                        state::ProviderContainer& container)
{
    // The container may be destroyed during the wait. The setting is written only after apply
    // returns, so a call that throws leaves the old value.
    QPointer<state::ProviderContainer> target(&container);
    co_await apply(wanted);
    if (target) preventDataLeakFromScreenshotStateProvider.set(*target, wanted);
}

QCoro::Task<void> ScreenCaptureProtector::maybeActivateScreenProtection(state::ProviderContainer& container)
{
    if (!container.read(preventDataLeakFromScreenshotStateProvider)) co_return;
    co_await apply(true);
}

QCoro::Task<void> ScreenCaptureProtector::apply(bool enabled)
{
    // Tested before the messenger, so macOS and Linux finish quietly even without one; elsewhere a
    // null messenger throws.
    if (!isAvailableOn(platform_)) co_return;
    if (!messenger_)
        throw channel::MissingPluginException(enabled ? "enableScreenshotProtection"
                                                      : "disableScreenshotProtection",
                                              "lockwren_data_leak_protection");
    channel::MethodChannel channel(*messenger_, "lockwren_data_leak_protection");
    std::string method = enabled ? "enableScreenshotProtection" : "disableScreenshotProtection";
    auto call = channel.invokeMethod(std::move(method));
    // The channel is a local of this coroutine and so stays alive until the call is answered.
    co_await std::move(call);
}

} // namespace lockwren::app
