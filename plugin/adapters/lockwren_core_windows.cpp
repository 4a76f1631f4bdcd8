#include "plugin/adapters/lockwren_core_windows.h"

#include <QFile>

#include "core/api/local_persistors/atomic_file.h"
#include "core/cryptography/v1/openssl_primitives.h"
#include "core/utils/base64.h"
#include "plugin/adapters/native_channel_platform.h"
#include "plugin/core_platform_interface/method_channel_answers.h"

namespace lockwren::adapters {

using channel::EncodableMap;
using channel::EncodableValue;

namespace {

constexpr const char* kProtectedPrefix = "KEYCHAIN_PROTECTED_";
constexpr const char* kProtectedSuffix = ".txt";
constexpr const char* kV5Prefix = "keychain_";

std::optional<std::string> readTextFile(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return file.readAll().toStdString();
}

// Replaces the file's content and flushes it to the disk before returning.
void writeTextFile(const std::string& path, const std::string& content)
{
    try {
        saveFileAtomically(QString::fromStdString(path),
                           QByteArrayView(content.data(), static_cast<qsizetype>(content.size())));
    } catch (const LocalFileException& error) {
        throw std::runtime_error(std::string("The protected value could not be written: ") + error.what());
    }
}

KeychainDeleteResult deleteFile(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    if (file.remove()) return {std::nullopt, true};
    return {file.errorString().toStdString(), false};
}

} // namespace

LockwrenCoreWindows::LockwrenCoreWindows(channel::BinaryMessenger& messenger, LocalAppDataFolder localAppData,
                                         std::string storePublisherId)
    : NativeChannelPlatform(messenger, kChannelName),
      localAppData_(localAppData ? std::move(localAppData) : systemLocalAppDataFolder()),
      storePublisherId_(std::move(storePublisherId))
{}

void LockwrenCoreWindows::registerWith(channel::BinaryMessenger& messenger)
{
    setInstance(std::make_shared<LockwrenCoreWindows>(messenger));
}

// ---- Files ----

QCoro::Task<bool> LockwrenCoreWindows::isStoreApp()
{
    if (storeApp_) co_return *storeApp_;
    std::optional<std::string> path;
    try {
        path = readOptionalTextAnswer(co_await channel_.invokeMethod("mainExePath"));
    } catch (const std::exception&) {
        path.reset(); // no answer
    }
    storeApp_ = !path || isStoreExecutablePath(*path, storePublisherId_);
    co_return *storeApp_;
}

QCoro::Task<std::optional<std::string>> LockwrenCoreWindows::filesDirectoryFor(std::string flavor)
{
    const bool store = co_await isStoreApp();
    co_return computeFilesDirectory(localAppData_, flavor, store, storePublisherId_);
}

QCoro::Task<std::optional<std::string>> LockwrenCoreWindows::getFilesDir(std::string flavor)
{
    if (filesDirectory_) {
        auto kept = filesDirectory_; // co_return of a member would move it out of the cache
        co_return kept;
    }
    auto directory = co_await filesDirectoryFor(std::move(flavor));
    if (!directory) throw std::runtime_error("Files dir not found");
    filesDirectory_ = directory;
    co_return directory;
}

QCoro::Task<KeychainGetResult> LockwrenCoreWindows::getKeychainItem(std::string itemKey, std::string flavor,
                                                                    bool)
{
    // Items of the previous major version; every failure reads as an absent item.
    try {
        const auto folder = co_await filesDirectoryFor(std::move(flavor));
        if (folder) {
            if (auto value = readTextFile(itemFilePath(*folder, kV5Prefix, itemKey, "")))
                co_return KeychainGetResult{std::nullopt, true, std::move(value)};
        }
    } catch (const std::exception&) {
    }
    co_return KeychainGetResult{std::nullopt, true, std::nullopt};
}

QCoro::Task<KeychainDeleteResult> LockwrenCoreWindows::deleteKeychainItem(std::string itemKey,
                                                                          std::string flavor, bool isV5Item)
{
    if (isV5Item && !itemKey.ends_with("PASSWORD")) {
        try {
            const auto folder = co_await filesDirectoryFor(std::move(flavor));
            if (!folder) co_return KeychainDeleteResult{"Files dir not found", false};
            co_return deleteFile(itemFilePath(*folder, kV5Prefix, itemKey, ""));
        } catch (const std::exception& e) {
            co_return KeychainDeleteResult{e.what(), false};
        }
    }
    co_return co_await WindowsKeychainWrapper::deleteSecureValue(*this, std::move(itemKey),
                                                                 std::move(flavor));
}

// ---- Biometry ----

QCoro::Task<BiometryUpsertResult>
LockwrenCoreWindows::upsertBiometricSecureItem(std::string itemKey, std::string itemValue, std::string flavor)
{
    co_return co_await WindowsKeychainWrapper::upsertBiometricSecureValue(
        *this, std::move(itemKey), std::move(itemValue), std::move(flavor));
}

QCoro::Task<BiometryGetResult> LockwrenCoreWindows::getBiometricSecureItem(std::string itemKey,
                                                                           std::string biometricPrompt,
                                                                           std::string biometricPromptCancel,
                                                                           std::string flavor, bool isV5Item)
{
    if (isV5Item) {
        EncodableMap arguments{{"itemKey", itemKey},
                               {"biometricPrompt", biometricPrompt},
                               {"biometricPromptCancel", biometricPromptCancel}};
        const auto answer = co_await channel_.invokeMethod("getBiometricSecureItem", std::move(arguments));
        co_return BiometryGetResult::fromMap(answer);
    }
    co_return co_await WindowsKeychainWrapper::retrieveBiometricSecureValue(
        *this, std::move(itemKey), std::move(biometricPrompt), std::move(biometricPromptCancel),
        std::move(flavor));
}

// ---- Clipboard, device, network ----

QCoro::Task<void> LockwrenCoreWindows::copySensitiveDataToClipboard(std::string textToCopy,
                                                                    std::int32_t secondsToLive)
{
    EncodableMap arguments{{"textToCopy", std::move(textToCopy)}, {"secondsToLive", secondsToLive}};
    co_await channel_.invokeMethod("copySensitiveDataToClipboard",
                                   std::move(arguments)); // the bool is ignored
}

QCoro::Task<std::string> LockwrenCoreWindows::getDeviceType()
{
    auto type = readOptionalTextAnswer(co_await channel_.invokeMethod("getDeviceType"));
    if (!type) throw MalformedPlatformAnswer("The platform gave no device type.");
    co_return *type;
}

QCoro::Task<std::string> LockwrenCoreWindows::getDeviceOSVersion()
{
    const auto version = readOptionalTextAnswer(co_await channel_.invokeMethod("getDeviceOSVersion"));
    if (!version) throw MalformedPlatformAnswer("The platform gave no operating-system version.");
    const auto parts = QString::fromStdString(*version).split(QLatin1Char('.'));
    if (parts.size() < 3)
        throw MalformedPlatformAnswer("The operating-system version has fewer than three parts.");
    co_return parts.mid(0, 3).join(QLatin1Char('.')).toStdString();
}

QCoro::Task<std::optional<ProxyConfig>> LockwrenCoreWindows::getSystemProxyConfig()
{
    const auto answer = co_await channel_.invokeMethod("getSystemProxyConfig");
    if (answer.isNull()) co_return std::nullopt;
    if (!answer.holds<EncodableMap>())
        throw MalformedPlatformAnswer("The platform's proxy answer is not a map.");
    ProxyConfig config;
    if (const auto* text = channel::findInMap(answer, "proxyConfig"); text && text->holds<std::string>())
        config.proxyConfig = *text->getIf<std::string>();
    co_return config;
}

QCoro::Task<void> LockwrenCoreWindows::openAppSettings()
{
    return LockwrenCorePlatform::openAppSettings();
}

QCoro::Task<bool> LockwrenCoreWindows::activateApp()
{
    co_return true;
}

// ---- The biometric wrapper ----

QCoro::Task<BiometryUpsertResult>
WindowsKeychainWrapper::upsertBiometricSecureValue(LockwrenCoreWindows& windows, std::string itemKey,
                                                   std::string itemValue, std::string flavor)
{
    try {
        // The application key is a plain keychain entry: writes show no Windows Hello prompt.
        EncodableMap lookup{{"itemKey", kAppKeyName}};
        const auto existing = KeychainGetResult::fromMap(
            co_await windows.channel().invokeMethod("getKeychainItem", std::move(lookup)));
        if (!existing.success)
            co_return BiometryUpsertResult{BiometryUpsertStatus::error,
                                           existing.error.value_or("The application key could not be read.")};
        PlatformBytes key;
        if (existing.itemValue) {
            key = safeBase64Decode(*existing.itemValue);
        } else {
            key = v1::secureRandomBytes(64);
            EncodableMap store{{"itemKey", kAppKeyName}, {"itemValue", base64Encode(key)}};
            const auto stored = KeychainUpsertResult::fromMap(
                co_await windows.channel().invokeMethod("upsertBiometricSecureItem", std::move(store)));
            if (stored.status != KeychainUpsertStatus::ok)
                co_return BiometryUpsertResult{
                    BiometryUpsertStatus::error,
                    stored.error.value_or("The application key could not be stored.")};
        }
        const auto encrypted = co_await windows.encryptToStringWithKey(std::move(itemValue), std::move(key));
        const auto folder = co_await windows.filesDirectoryFor(std::move(flavor));
        if (!folder) throw std::runtime_error("Files dir not found");
        writeTextFile(itemFilePath(*folder, kProtectedPrefix, itemKey, kProtectedSuffix), encrypted);
        co_return BiometryUpsertResult{BiometryUpsertStatus::ok, std::nullopt};
    } catch (const std::exception& e) {
        co_return BiometryUpsertResult{BiometryUpsertStatus::error, std::string(e.what())};
    }
}

QCoro::Task<BiometryGetResult>
WindowsKeychainWrapper::retrieveBiometricSecureValue(LockwrenCoreWindows& windows, std::string itemKey,
                                                     std::string biometricPrompt,
                                                     std::string biometricPromptCancel, std::string flavor)
{
    try {
        const auto folder = co_await windows.filesDirectoryFor(std::move(flavor));
        if (!folder) throw std::runtime_error("Files dir not found");
        const auto stored = readTextFile(itemFilePath(*folder, kProtectedPrefix, itemKey, kProtectedSuffix));
        if (!stored || stored->empty())
            co_return BiometryGetResult{BiometryGetStatus::ok, std::nullopt, std::nullopt};

        EncodableMap arguments{{"itemKey", kAppKeyName},
                               {"biometricPrompt", std::move(biometricPrompt)},
                               {"biometricPromptCancel", std::move(biometricPromptCancel)}};
        auto answer = BiometryGetResult::fromMap(
            co_await windows.channel().invokeMethod("getBiometricSecureItem", std::move(arguments)));
        if (answer.status != BiometryGetStatus::ok) co_return answer;
        if (!answer.itemValue)
            co_return BiometryGetResult{
                BiometryGetStatus::otherError,
                "WINDOWS KEYCHAIN WRAPPER ERROR: BiometricAppKey was null while protected value was not!",
                std::nullopt};
        const auto decrypted =
            co_await windows.decryptStringWithKey(*stored, safeBase64Decode(*answer.itemValue));
        if (decrypted.authenticationSuccess() && decrypted.value())
            co_return BiometryGetResult{BiometryGetStatus::ok, std::nullopt, *decrypted.value()};
        co_return BiometryGetResult{BiometryGetStatus::otherError,
                                    "WINDOWS KEYCHAIN WRAPPER ERROR: the protected value could not be "
                                    "authenticated or decrypted. This is very unexpected.",
                                    std::nullopt};
    } catch (const std::exception& e) {
        co_return BiometryGetResult{BiometryGetStatus::otherError, std::string(e.what()), std::nullopt};
    }
}

QCoro::Task<KeychainDeleteResult> WindowsKeychainWrapper::deleteSecureValue(LockwrenCoreWindows& windows,
                                                                            std::string itemKey,
                                                                            std::string flavor)
{
    try {
        const auto folder = co_await windows.filesDirectoryFor(std::move(flavor));
        if (!folder) co_return KeychainDeleteResult{"Files dir not found", false};
        co_return deleteFile(itemFilePath(*folder, kProtectedPrefix, itemKey, kProtectedSuffix));
    } catch (const std::exception& e) {
        co_return KeychainDeleteResult{std::string(e.what()), false};
    }
}

} // namespace lockwren::adapters
