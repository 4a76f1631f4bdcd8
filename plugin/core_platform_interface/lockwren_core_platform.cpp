/*
 * Holds the process-wide platform instance and the fallback behaviour of its operations. The
 * instance sits in one slot behind a mutex: it starts as a default object, is replaced through
 * setInstance once the candidate's token has been verified, and is read through sharedInstance.
 * Operations that a platform does not override end in notImplemented, whose task carries an
 * UnimplementedError to whoever awaits it. The exceptions are the device-information calls, which
 * the core answers itself, and the shared-message encryption, which forwards to the ordinary one.
 */
#include "plugin/core_platform_interface/lockwren_core_platform.h"

#include <mutex>

#include "plugin/core_platform_interface/platform_device_info.h"

namespace lockwren {

namespace {

// Only the contract's own constructor hands out this token.
constexpr char kContractToken = 0;

// Guards the slot for reading and replacing. instanceSlot does not lock, so its callers must hold
// this mutex.
std::mutex instanceMutex;

std::shared_ptr<LockwrenCorePlatform>& instanceSlot()
{
    // Built on first use, so a setInstance call made during another file's static initialisation
    // still finds a finished slot. If setInstance comes first, the default object is created and
    // then replaced at once.
    static std::shared_ptr<LockwrenCorePlatform> slot = std::make_shared<MethodChannelLockwrenCore>();
    return slot;
}

// A task that fails with the not-implemented error of `operation`.
template <typename T> QCoro::Task<T> notImplemented(const char* operation)
{
    // An empty optional lets the co_return below name a T without requiring T to be
    // default-constructible. The test always succeeds, so that co_return is not reached.
    std::optional<T> never;
    if (!never) throw UnimplementedError(notImplementedMessage(operation));
    co_return std::move(*never);
}

// A void task has no value to return, hence this specialisation, which must stand before the first
// use of notImplemented<void>. The unreachable co_return makes the function a coroutine; without
// it the exception would leave the call directly instead of being kept in the task.
template <> QCoro::Task<void> notImplemented<void>(const char* operation)
{
    throw UnimplementedError(notImplementedMessage(operation));
    co_return;
}

} // namespace

std::string notImplementedMessage(std::string_view operation)
{
    // "getFilesDir" gives "getFilesDir() has not been implemented on this platform." The view is
    // turned into a string first, because the + needs one.
    return std::string(operation) + "() has not been implemented on this platform.";
}

void PlatformInterface::verifyToken(const PlatformInterface& candidate, const void* token)
{
    // Compares addresses, not the characters behind them: another char of value 0 would not match.
    if (candidate.token_ != token)
        throw std::invalid_argument(
            "The platform instance was not built as an implementation of this contract.");
}

LockwrenCorePlatform::LockwrenCorePlatform() : PlatformInterface(&kContractToken) {}

LockwrenCorePlatform& LockwrenCorePlatform::instance()
{
    // The temporary shared_ptr ends with this statement, so the reference does not keep the object
    // alive. Code that may run across a setInstance call should hold the result of sharedInstance.
    return *sharedInstance();
}

std::shared_ptr<LockwrenCorePlatform> LockwrenCorePlatform::sharedInstance()
{
    std::lock_guard lock(instanceMutex);
    // The copy is made before the lock is released, so a concurrent setInstance cannot change the
    // slot halfway through it.
    return instanceSlot();
}

void LockwrenCorePlatform::setInstance(std::shared_ptr<LockwrenCorePlatform> platform)
{
    // Null is refused first, since verifyToken needs an object to look at. Both checks precede the
    // lock and the assignment, so a refusal leaves the slot untouched.
    if (!platform) throw std::invalid_argument("The platform instance must not be null.");
    verifyToken(*platform, &kContractToken);
    std::lock_guard lock(instanceMutex);
    instanceSlot() = std::move(platform);
}

QCoro::Task<KeychainGetResult> LockwrenCorePlatform::getKeychainItem(std::string, std::string, bool)
{
    // Not a coroutine itself: it passes on the failing task, so the call returns normally and the
    // error appears on co_await. The overrides below that use notImplemented work alike.
    return notImplemented<KeychainGetResult>("getKeychainItem");
}

QCoro::Task<BiometryUpsertResult> LockwrenCorePlatform::upsertBiometricSecureItem(std::string, std::string,
                                                                                  std::string)
{
    return notImplemented<BiometryUpsertResult>("upsertBiometricSecureItem");
}

QCoro::Task<BiometryGetResult> LockwrenCorePlatform::getBiometricSecureItem(std::string, std::string,
                                                                            std::string, std::string, bool)
{
    return notImplemented<BiometryGetResult>("getBiometricSecureItem");
}

QCoro::Task<KeychainDeleteResult> LockwrenCorePlatform::deleteKeychainItem(std::string, std::string, bool)
{
    return notImplemented<KeychainDeleteResult>("deleteKeychainItem");
}

QCoro::Task<BiometryAvailabilityStatus> LockwrenCorePlatform::getBiometryAvailability()
{
    return notImplemented<BiometryAvailabilityStatus>("getBiometryAvailability");
}

QCoro::Task<PlatformBytes> LockwrenCorePlatform::deriveBitsFromPassword(std::string, PlatformBytes,
                                                                        std::int32_t, std::int32_t)
{
    return notImplemented<PlatformBytes>("deriveBitsFromPassword");
}

QCoro::Task<std::string> LockwrenCorePlatform::encryptToStringWithKey(std::string, PlatformBytes)
{
    return notImplemented<std::string>("encryptToStringWithKey");
}

QCoro::Task<std::string>
LockwrenCorePlatform::encryptSharedToStringWithKey(std::shared_ptr<const std::string> message,
                                                   PlatformBytes key)
{
    // The call is virtual, so a platform that overrides only encryptToStringWithKey serves shared
    // messages too. `message` must not be null; the copy for the by-value parameter is made here.
    auto encrypt = encryptToStringWithKey(*message, std::move(key));
    std::string encrypted = co_await std::move(encrypt);
    co_return encrypted;
}

QCoro::Task<DecryptionResult> LockwrenCorePlatform::decryptStringWithKey(std::string, PlatformBytes)
{
    return notImplemented<DecryptionResult>("decryptStringWithKey");
}

QCoro::Task<DecryptionResult> LockwrenCorePlatform::decryptStringWithPassword(std::string, std::string)
{
    return notImplemented<DecryptionResult>("decryptStringWithPassword");
}

QCoro::Task<std::string> LockwrenCorePlatform::computePasswordChallengeResponse(std::string, std::string,
                                                                                std::string)
{
    return notImplemented<std::string>("computePasswordChallengeResponse");
}

QCoro::Task<std::string> LockwrenCorePlatform::encryptToStringWithPublicKey(std::string, std::string)
{
    return notImplemented<std::string>("encryptToStringWithPublicKey");
}

QCoro::Task<std::string> LockwrenCorePlatform::decryptStringWithPrivateKey(std::string, std::string)
{
    return notImplemented<std::string>("decryptStringWithPrivateKey");
}

QCoro::Task<std::string> LockwrenCorePlatform::signChallenge(std::string, std::string)
{
    return notImplemented<std::string>("signChallenge");
}

QCoro::Task<void> LockwrenCorePlatform::copySensitiveDataToClipboard(std::string, std::int32_t)
{
    return notImplemented<void>("copySensitiveDataToClipboard");
}

QCoro::Task<std::optional<std::string>> LockwrenCorePlatform::getFilesDir(std::string)
{
    // T is itself an optional here, so `never` is an optional of an optional, and it is the outer
    // one whose emptiness leads to the throw.
    return notImplemented<std::optional<std::string>>("getFilesDir");
}

QCoro::Task<std::string> LockwrenCorePlatform::getDeviceType()
{
    return getPlatformDeviceType();
}

QCoro::Task<std::string> LockwrenCorePlatform::getDeviceOSVersion()
{
    return getPlatformDeviceOSVersion();
}

QCoro::Task<std::string> LockwrenCorePlatform::getDeviceName()
{
    return getPlatformDeviceName();
}

QCoro::Task<std::optional<ProxyConfig>> LockwrenCorePlatform::getSystemProxyConfig()
{
    return notImplemented<std::optional<ProxyConfig>>("getSystemProxyConfig");
}

QCoro::Task<void> LockwrenCorePlatform::openAppSettings()
{
    return notImplemented<void>("openAppSettings");
}

QCoro::Task<bool> LockwrenCorePlatform::activateApp()
{
    return notImplemented<bool>("activateApp");
}

QCoro::Task<bool> LockwrenCorePlatform::isAndroidAutofillServiceSupported()
{
    return notImplemented<bool>("isAndroidAutofillServiceSupported");
}

QCoro::Task<bool> LockwrenCorePlatform::promptUserToChoseAndroidAutofillService()
{
    return notImplemented<bool>("promptUserToChoseAndroidAutofillService");
}

QCoro::Task<bool> LockwrenCorePlatform::checkIfLockWrenIsTheDefaultAndroidAutofillService()
{
    return notImplemented<bool>("checkIfLockWrenIsTheDefaultAndroidAutofillService");
}

QCoro::Task<bool> LockwrenCorePlatform::stopBeingTheDefaultAndroidAutofillService()
{
    return notImplemented<bool>("stopBeingTheDefaultAndroidAutofillService");
}

QCoro::Task<std::string> MethodChannelLockwrenCore::getDeviceName()
{
    // Takes back the base class's working default, so a device name is available only after a real
    // implementation has been installed.
    return notImplemented<std::string>("getDeviceName");
}

} // namespace lockwren
