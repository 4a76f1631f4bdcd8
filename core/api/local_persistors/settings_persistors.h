#pragma once

#include "core/api/local_persistors/simple_storage.h"
#include "plugin/core_platform_interface/platform_result_types.h"

#include <QCoro/QCoroTask>
#include <QtGlobal>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace lockwren {

// Typed access to one setting each, with its default. They take no lock of their own: each
// operation is one store operation.

class HasPasswordPersistor {
public:
    explicit HasPasswordPersistor(std::shared_ptr<SimpleStorage> storage) : storage_(std::move(storage)) {}
    QCoro::Task<bool> hasPassword(int vaultIndex);
    QCoro::Task<void> setHasPassword(int vaultIndex, bool hasPassword);

private:
    std::shared_ptr<SimpleStorage> storage_;
};

class FoldingStatePersistor {
public:
    explicit FoldingStatePersistor(std::shared_ptr<SimpleStorage> storage) : storage_(std::move(storage)) {}
    // The folded folders' identifiers, each once, in stored order.
    QCoro::Task<std::vector<std::string>> getFoldingState(int vaultIndex);
    // Stores the identifiers as a list in the given order, each once.
    QCoro::Task<void> setFoldingState(int vaultIndex, std::vector<std::string> folderIds);

private:
    std::shared_ptr<SimpleStorage> storage_;
};

// The auto-lock delay of a vault with none stored: 30 seconds on phones (Android, iOS), 1800 on
// every other platform.
constexpr std::int64_t defaultAutolockDelayFor(bool onPhone)
{
    return onPhone ? 30 : 1800;
}

class LockDelayPersistor {
public:
#if defined(Q_OS_ANDROID) || defined(Q_OS_IOS)
    static constexpr std::int64_t defaultAutolockDelayInSeconds = defaultAutolockDelayFor(true);
#else
    static constexpr std::int64_t defaultAutolockDelayInSeconds = defaultAutolockDelayFor(false);
#endif

    explicit LockDelayPersistor(std::shared_ptr<SimpleStorage> storage) : storage_(std::move(storage)) {}
    QCoro::Task<std::int64_t> getAutolockDelayInSeconds(int vaultIndex);
    QCoro::Task<void> setAutolockDelayInSeconds(int vaultIndex, std::int64_t seconds);

private:
    std::shared_ptr<SimpleStorage> storage_;
};

// Whether a vault with no stored choice clears the clipboard after a copy: on every platform but
// Android.
constexpr bool secureClipboardDefaultFor(bool onAndroid)
{
    return !onAndroid;
}

class SecureClipboardPrefPersistor {
public:
#if defined(Q_OS_ANDROID)
    static constexpr bool isSecureClipboardActivatedByDefault = secureClipboardDefaultFor(true);
#else
    static constexpr bool isSecureClipboardActivatedByDefault = secureClipboardDefaultFor(false);
#endif

    explicit SecureClipboardPrefPersistor(std::shared_ptr<SimpleStorage> storage)
        : storage_(std::move(storage))
    {}
    QCoro::Task<bool> isSecureClipboardActivated(int vaultIndex);
    // Stores the given value; it does not invert the stored one.
    QCoro::Task<void> toggleSecureClipboard(int vaultIndex, bool activated);

private:
    std::shared_ptr<SimpleStorage> storage_;
};

class JailbreakWarningPersistor {
public:
    explicit JailbreakWarningPersistor(std::shared_ptr<SimpleStorage> storage) : storage_(std::move(storage))
    {}
    QCoro::Task<bool> shouldNotShowJailbreakWarning();
    QCoro::Task<void> stopShowingJailbreakWarning();

private:
    std::shared_ptr<SimpleStorage> storage_;
};

// Biometric unlock of a vault: the flag in the settings and the vault's master password kept as a
// biometric item of the platform keychain (current generation, through LockWrenKeychain).
class BiometryPersistor {
public:
    explicit BiometryPersistor(std::shared_ptr<SimpleStorage> storage) : storage_(std::move(storage)) {}
    // Stores the flag true, then upserts "vault<i>.PASSWORD"; an error status fails with
    // BiometrySetupException, the flag staying true.
    QCoro::Task<void> setupBiometry(int vaultIndex, std::string masterPassword);
    // Deletes "vault<i>.PASSWORD", then stores the flag false.
    QCoro::Task<void> unsetupBiometry(int vaultIndex);
    QCoro::Task<bool> hasBiometrySetup(int vaultIndex);
    // The platform's biometric read of "vault<i>.PASSWORD" with that prompt; statuses other than ok
    // (a cancelled prompt among them) come back as results.
    QCoro::Task<BiometryGetResult> getPasswordWithBiometry(int vaultIndex, std::string prompt,
                                                           std::string cancelText);
    // True exactly when the platform answers availableAndEnrolled.
    static QCoro::Task<bool> isBiometryAvailable();

    static std::string biometricItemKey(int vaultIndex);

private:
    std::shared_ptr<SimpleStorage> storage_;
};

} // namespace lockwren
