#pragma once

#include <QCoro/QCoroTask>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/cryptography/decryption_result.h"
#include "plugin/core_platform_interface/platform_result_types.h"

namespace lockwren {

using PlatformBytes = std::vector<std::uint8_t>;

// An operation that the running platform implementation does not provide.
class UnimplementedError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Ties every accepted platform implementation to its contract by a token that only the
// contract's own constructor hands out.
class PlatformInterface {
public:
    virtual ~PlatformInterface() = default;

    // Throws std::invalid_argument when `candidate` was not built with `token`.
    static void verifyToken(const PlatformInterface& candidate, const void* token);

protected:
    explicit PlatformInterface(const void* token) : token_(token) {}

private:
    const void* token_;
};

// The core's one way to everything that differs between operating systems: keychain and
// biometry, the first-generation cryptography, the sensitive clipboard copy, the files directory,
// device information, the system proxy settings and a few phone services. One implementation per
// operating system installs itself as the process-wide instance at start-up; the core calls only
// that instance. Every operation that an implementation does not override fails with
// UnimplementedError, except the three device-information operations, which default to the
// core's own device information.
//
// Texts are UTF-8. Keychain and biometric failures are results; cryptographic failures are
// raised with the platform's text; a wrong key or password is a DecryptionResult.
class LockwrenCorePlatform : public PlatformInterface {
public:
    // The current instance (initially a MethodChannelLockwrenCore, which provides nothing).
    static LockwrenCorePlatform& instance();
    static std::shared_ptr<LockwrenCorePlatform> sharedInstance();
    // Verifies the token of `platform` first: one not built as an implementation of this contract
    // is refused with std::invalid_argument and the current instance stays.
    static void setInstance(std::shared_ptr<LockwrenCorePlatform> platform);

    // Keychain and biometry. `flavor`: "prod", "dev" or "beta"; `isV5Item`: an item of the
    // previous major version.
    virtual QCoro::Task<KeychainGetResult> getKeychainItem(std::string itemKey, std::string flavor,
                                                           bool isV5Item);
    virtual QCoro::Task<BiometryUpsertResult>
    upsertBiometricSecureItem(std::string itemKey, std::string itemValue, std::string flavor);
    virtual QCoro::Task<BiometryGetResult> getBiometricSecureItem(std::string itemKey,
                                                                  std::string biometricPrompt,
                                                                  std::string biometricPromptCancel,
                                                                  std::string flavor, bool isV5Item);
    virtual QCoro::Task<KeychainDeleteResult> deleteKeychainItem(std::string itemKey, std::string flavor,
                                                                 bool isV5Item);
    virtual QCoro::Task<BiometryAvailabilityStatus> getBiometryAvailability();

    // First-generation cryptography.
    virtual QCoro::Task<PlatformBytes> deriveBitsFromPassword(std::string password, PlatformBytes salt,
                                                              std::int32_t iterationCount,
                                                              std::int32_t outputByteLength);
    virtual QCoro::Task<std::string> encryptToStringWithKey(std::string message, PlatformBytes key);
    // The same for a message that others hold too (an answer kept for the next ones, megabytes):
    // read where it is, never copied nor wiped here; its last holder wipes it. This base hands a
    // copy to encryptToStringWithKey.
    virtual QCoro::Task<std::string> encryptSharedToStringWithKey(std::shared_ptr<const std::string> message,
                                                                  PlatformBytes key);
    virtual QCoro::Task<DecryptionResult> decryptStringWithKey(std::string encryptedMessage,
                                                               PlatformBytes key);
    virtual QCoro::Task<DecryptionResult> decryptStringWithPassword(std::string encryptedMessage,
                                                                    std::string password);
    virtual QCoro::Task<std::string>
    computePasswordChallengeResponse(std::string password, std::string passwordChallengeBase64,
                                     std::string passwordDerivationSaltBase64);
    virtual QCoro::Task<std::string> encryptToStringWithPublicKey(std::string message,
                                                                  std::string publicKeyBase64);
    virtual QCoro::Task<std::string> decryptStringWithPrivateKey(std::string ciphertext,
                                                                 std::string privateKeyBase64);
    virtual QCoro::Task<std::string> signChallenge(std::string challengeBase64, std::string privateKeyBase64);

    // Clipboard, files, device and network. `secondsToLive` 0: never cleared.
    virtual QCoro::Task<void> copySensitiveDataToClipboard(std::string textToCopy,
                                                           std::int32_t secondsToLive);
    virtual QCoro::Task<std::optional<std::string>> getFilesDir(std::string flavor);
    virtual QCoro::Task<std::string> getDeviceType();
    virtual QCoro::Task<std::string> getDeviceOSVersion();
    virtual QCoro::Task<std::string> getDeviceName();
    virtual QCoro::Task<std::optional<ProxyConfig>> getSystemProxyConfig();

    // Phone services.
    virtual QCoro::Task<void> openAppSettings();
    virtual QCoro::Task<bool> activateApp();
    virtual QCoro::Task<bool> isAndroidAutofillServiceSupported();
    virtual QCoro::Task<bool> promptUserToChoseAndroidAutofillService();
    virtual QCoro::Task<bool> checkIfLockWrenIsTheDefaultAndroidAutofillService();
    virtual QCoro::Task<bool> stopBeingTheDefaultAndroidAutofillService();

protected:
    LockwrenCorePlatform();
    // For objects that stand in for an implementation without being one: built with another
    // token, they are refused by setInstance.
    explicit LockwrenCorePlatform(const void* foreignToken) : PlatformInterface(foreignToken) {}
};

// The default instance, in use only while no implementation registered: it provides nothing
// (the device type and operating-system version come from the core's own device information).
class MethodChannelLockwrenCore : public LockwrenCorePlatform {
public:
    QCoro::Task<std::string> getDeviceName() override;
};

// The text of the not-implemented failure of `operation`.
std::string notImplementedMessage(std::string_view operation);

} // namespace lockwren
