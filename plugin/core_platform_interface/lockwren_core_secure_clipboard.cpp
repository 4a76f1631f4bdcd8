/*
 * Sends each clipboard copy down one of two paths and passes the Android autofill questions on to
 * the shared platform instance. Ordinary text goes straight to the injected clipboard; sensitive
 * text is awaited through the platform. The autofill functions hold no state and hand back the
 * platform's bool unchanged, fetching the instance on each call.
 */
#include "plugin/core_platform_interface/lockwren_core_secure_clipboard.h"

#include "plugin/core_platform_interface/lockwren_core_platform.h"

namespace lockwren {

QCoro::Task<void> LockWrenCoreSecureClipboard::setClipboard(std::string textToCopy, bool isSensitive,
                                                            bool useSecureClipboard)
{
    // useSecureClipboard has no effect here: ordinary text gets no time to live, and this branch
    // finishes without suspending.
    if (!isSensitive) {
        clipboard_.setText(textToCopy, false);
        co_return;
    }
    const auto platform = LockwrenCorePlatform::sharedInstance();
    // Zero seconds means the text is never cleared. The Windows implementation then also drops the
    // pending clearing of an earlier copy.
    co_await platform->copySensitiveDataToClipboard(std::move(textToCopy),
                                                    useSecureClipboard ? kSecondsToLive : 0);
}

QCoro::Task<bool> LockWrenCoreAndroidAutofillConfig::isAndroidAutofillServiceSupported()
{
    const auto platform = LockwrenCorePlatform::sharedInstance();
    co_return co_await platform->isAndroidAutofillServiceSupported();
}

QCoro::Task<bool> LockWrenCoreAndroidAutofillConfig::checkIfLockWrenIsTheDefaultAndroidAutofillService()
{
    const auto platform = LockwrenCorePlatform::sharedInstance();
    co_return co_await platform->checkIfLockWrenIsTheDefaultAndroidAutofillService();
}

QCoro::Task<bool> LockWrenCoreAndroidAutofillConfig::promptUserToChoseAndroidAutofillService()
{
    const auto platform = LockwrenCorePlatform::sharedInstance();
    co_return co_await platform->promptUserToChoseAndroidAutofillService();
}

QCoro::Task<bool> LockWrenCoreAndroidAutofillConfig::stopBeingTheDefaultAndroidAutofillService()
{
    const auto platform = LockwrenCorePlatform::sharedInstance();
    co_return co_await platform->stopBeingTheDefaultAndroidAutofillService();
}

} // namespace lockwren
