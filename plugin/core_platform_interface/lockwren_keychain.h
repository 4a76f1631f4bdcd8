#pragma once

#include <QCoro/QCoroTask>

#include <string>

#include "plugin/core_platform_interface/platform_result_types.h"

namespace lockwren {

// The one way the core reads, writes and deletes keychain and biometric items. Failures the
// platform reports inside its result pass through; anything raised on the way (a channel failure,
// a not-implemented operation, a malformed answer) becomes the operation's core exception, whose
// error holds the caught failure.
class LockWrenKeychain {
public:
    // The application's build flavor, passed with every keychain operation.
    static constexpr const char* kFlavor = "prod";

    // Reads an item of the previous major version (the platform is asked with isV5Item true).
    // Raises ReadKeyChainItemException.
    static QCoro::Task<KeychainGetResult> getKeychainItem(std::string itemKey);
    // Raises UpsertBiometricItemException.
    static QCoro::Task<BiometryUpsertResult> upsertBiometricSecureItem(std::string itemKey,
                                                                       std::string itemValue);
    // Raises GetBiometricSecureItemException.
    static QCoro::Task<BiometryGetResult> getBiometricSecureItem(std::string itemKey,
                                                                 std::string biometricPrompt,
                                                                 std::string biometricPromptCancel,
                                                                 bool isV5Item);
    // Raises DeleteKeyChainItemException.
    static QCoro::Task<KeychainDeleteResult> deleteKeychainItem(std::string itemKey, bool isV5Item);
};

} // namespace lockwren
