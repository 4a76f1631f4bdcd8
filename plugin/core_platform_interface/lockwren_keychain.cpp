/*
 * Wraps the platform's keychain and biometric calls so that callers see one core exception type
 * per operation. Each function fetches the shared platform instance, awaits the matching call with
 * the build flavor added, and returns the result object untouched. A result that reports an error
 * is therefore a normal return, and callers must inspect it as well as catch.
 */
#include "plugin/core_platform_interface/lockwren_keychain.h"

#include "core/exceptions/core_exceptions.h"
#include "plugin/core_platform_interface/lockwren_core_platform.h"

namespace lockwren {

QCoro::Task<KeychainGetResult> LockWrenKeychain::getKeychainItem(std::string itemKey)
{
    try {
        // Fetching the instance stays inside the try, so a failure to obtain it is wrapped like a
        // failure of the call itself.
        const auto platform = LockwrenCorePlatform::sharedInstance();
        // The co_await must stay within the try: handing the task back unawaited would let its
        // failure surface outside this handler.
        co_return co_await platform->getKeychainItem(std::move(itemKey), kFlavor, true);
    } catch (...) {
        // std::current_exception() is only set inside the handler, so the cause has to be captured
        // here.
        throw ReadKeyChainItemException(ExceptionError::cause(std::current_exception()));
    }
}

QCoro::Task<BiometryUpsertResult> LockWrenKeychain::upsertBiometricSecureItem(std::string itemKey,
                                                                              std::string itemValue)
{
    try {
        const auto platform = LockwrenCorePlatform::sharedInstance();
        co_return co_await platform->upsertBiometricSecureItem(std::move(itemKey), std::move(itemValue),
                                                               kFlavor);
    } catch (...) {
        throw UpsertBiometricItemException(ExceptionError::cause(std::current_exception()));
    }
}

QCoro::Task<BiometryGetResult> LockWrenKeychain::getBiometricSecureItem(std::string itemKey,
                                                                        std::string biometricPrompt,
                                                                        std::string biometricPromptCancel,
                                                                        bool isV5Item)
{
    try {
        const auto platform = LockwrenCorePlatform::sharedInstance();
        co_return co_await platform->getBiometricSecureItem(std::move(itemKey), std::move(biometricPrompt),
                                                            std::move(biometricPromptCancel), kFlavor,
                                                            isV5Item);
    } catch (...) {
        throw GetBiometricSecureItemException(ExceptionError::cause(std::current_exception()));
    }
}

QCoro::Task<KeychainDeleteResult> LockWrenKeychain::deleteKeychainItem(std::string itemKey, bool isV5Item)
{
    try {
        const auto platform = LockwrenCorePlatform::sharedInstance();
        // Unlike the read above, the caller chooses the item version here.
        co_return co_await platform->deleteKeychainItem(std::move(itemKey), kFlavor, isV5Item);
    } catch (...) {
        throw DeleteKeyChainItemException(ExceptionError::cause(std::current_exception()));
    }
}

} // namespace lockwren
