/*
 * Maps each setting to one key of the shared SimpleStorage and converts between its JSON value and
 * a C++ type. Per-vault settings use keys such as VAULT_2_HAS_PASSWORD, while the jailbreak
 * warning uses its bare name. A getter answers its default when the key is absent, but a stored
 * value of the wrong type throws instead of falling back. Biometric unlock also involves the
 * platform keychain, so its set-up and removal are two steps whose order matters.
 */
#include "core/api/local_persistors/settings_persistors.h"

#include "core/exceptions/core_exceptions.h"
#include "plugin/core_platform_interface/lockwren_core_platform.h"
#include "plugin/core_platform_interface/lockwren_keychain.h"

#include <algorithm>

namespace lockwren {

namespace {

using Json = nlohmann::ordered_json;

// These names are part of the keys in existing settings files. Changing one makes the stored
// values unreachable, and the getters would then answer their defaults without any error.
constexpr std::string_view kHasPassword = "HAS_PASSWORD";
constexpr std::string_view kUsesBiometry = "USES_BIOMETRY";
constexpr std::string_view kFoldedFolders = "FOLDED_FOLDERS";
constexpr std::string_view kAutoLockDelay = "AUTO_LOCK_DELAY_IN_SECONDS";
constexpr std::string_view kSecureClipboard = "SHOULD_USE_SECURE_CLIPBOARD";
constexpr std::string_view kJailbreakWarning = "DO_NOT_SHOW_JAILBREAK_WARNING_AGAIN";

// The storage is held by reference across the wait, so the task must be awaited while the caller's
// shared pointer keeps the store alive. The key is taken by value because it is needed again after
// the wait.
QCoro::Task<bool> readFlag(SimpleStorage& storage, std::string key, bool fallback)
{
    const auto value = co_await storage.get(key);
    // Only an absent key gives the fallback: a stored false stays false even where the default is
    // true, as the secure clipboard's can be.
    co_return settingAsBool(value, key).value_or(fallback);
}

std::vector<std::string> withoutRepeats(std::vector<std::string> ids)
{
    std::vector<std::string> unique;
    unique.reserve(ids.size());
    for (auto& id : ids) {
        // The first occurrence wins and the order is kept: a, b, a, c becomes a, b, c. An
        // identifier is moved out only after the search has finished comparing it.
        if (std::find(unique.begin(), unique.end(), id) == unique.end()) unique.push_back(std::move(id));
    }
    return unique;
}

} // namespace

QCoro::Task<bool> HasPasswordPersistor::hasPassword(int vaultIndex)
{
    co_return co_await readFlag(*storage_, SimpleStorage::buildKeyForVault(vaultIndex, kHasPassword), false);
}

QCoro::Task<void> HasPasswordPersistor::setHasPassword(int vaultIndex, bool hasPassword)
{
    co_await storage_->set(SimpleStorage::buildKeyForVault(vaultIndex, kHasPassword), hasPassword);
}

QCoro::Task<std::vector<std::string>> FoldingStatePersistor::getFoldingState(int vaultIndex)
{
    const auto key = SimpleStorage::buildKeyForVault(vaultIndex, kFoldedFolders);
    const auto value = co_await storage_->get(key);
    // Repeats are dropped on reading too, so a file that already holds some still gives each
    // identifier once. An absent key gives an empty list.
    co_return withoutRepeats(settingAsTextList(value, key).value_or(std::vector<std::string>{}));
}

QCoro::Task<void> FoldingStatePersistor::setFoldingState(int vaultIndex, std::vector<std::string> folderIds)
{
    // Starting from an explicit array makes an empty selection store as []. A default-made value
    // would be null, which the getter refuses as not a list.
    Json list = Json::array();
    for (auto& id : withoutRepeats(std::move(folderIds)))
        list.push_back(std::move(id));
    co_await storage_->set(SimpleStorage::buildKeyForVault(vaultIndex, kFoldedFolders), std::move(list));
}

QCoro::Task<std::int64_t> LockDelayPersistor::getAutolockDelayInSeconds(int vaultIndex)
{
    const auto key = SimpleStorage::buildKeyForVault(vaultIndex, kAutoLockDelay);
    const auto value = co_await storage_->get(key);
    // A stored 0 comes back as 0; the default stands in only for an absent key.
    co_return settingAsInteger(value, key).value_or(defaultAutolockDelayInSeconds);
}

QCoro::Task<void> LockDelayPersistor::setAutolockDelayInSeconds(int vaultIndex, std::int64_t seconds)
{
    co_await storage_->set(SimpleStorage::buildKeyForVault(vaultIndex, kAutoLockDelay), seconds);
}

QCoro::Task<bool> SecureClipboardPrefPersistor::isSecureClipboardActivated(int vaultIndex)
{
    co_return co_await readFlag(*storage_, SimpleStorage::buildKeyForVault(vaultIndex, kSecureClipboard),
                                isSecureClipboardActivatedByDefault);
}

QCoro::Task<void> SecureClipboardPrefPersistor::toggleSecureClipboard(int vaultIndex, bool activated)
{
    co_await storage_->set(SimpleStorage::buildKeyForVault(vaultIndex, kSecureClipboard), activated);
}

QCoro::Task<bool> JailbreakWarningPersistor::shouldNotShowJailbreakWarning()
{
    // With no vault index in the key, the choice holds for the whole installation, and deleting
    // one vault's settings leaves it in place.
    co_return co_await readFlag(*storage_, std::string(kJailbreakWarning), false);
}

QCoro::Task<void> JailbreakWarningPersistor::stopShowingJailbreakWarning()
{
    co_await storage_->set(std::string(kJailbreakWarning), true);
}

std::string BiometryPersistor::biometricItemKey(int vaultIndex)
{
    // Vault 3 gives "vault3.PASSWORD". Set-up, removal and reading share this name, so changing
    // its form would cut off items already stored.
    return "vault" + std::to_string(vaultIndex) + ".PASSWORD";
}

QCoro::Task<void> BiometryPersistor::setupBiometry(int vaultIndex, std::string masterPassword)
{
    // The flag goes first, so an interruption between the two steps leaves a flag without an item
    // rather than a stored password that no flag tells of.
    co_await storage_->set(SimpleStorage::buildKeyForVault(vaultIndex, kUsesBiometry), true);
    const auto answer = co_await LockWrenKeychain::upsertBiometricSecureItem(biometricItemKey(vaultIndex),
                                                                             std::move(masterPassword));
    if (answer.status != BiometryUpsertStatus::ok) throw BiometrySetupException(ExceptionError::stack());
}

QCoro::Task<void> BiometryPersistor::unsetupBiometry(int vaultIndex)
{
    // The item goes first: if the deletion throws, the flag stays true, hasBiometrySetup still
    // reports the vault, and the removal can be tried again.
    co_await LockWrenKeychain::deleteKeychainItem(biometricItemKey(vaultIndex), false);
    co_await storage_->set(SimpleStorage::buildKeyForVault(vaultIndex, kUsesBiometry), false);
}

QCoro::Task<bool> BiometryPersistor::hasBiometrySetup(int vaultIndex)
{
    co_return co_await readFlag(*storage_, SimpleStorage::buildKeyForVault(vaultIndex, kUsesBiometry), false);
}

QCoro::Task<BiometryGetResult> BiometryPersistor::getPasswordWithBiometry(int vaultIndex, std::string prompt,
                                                                          std::string cancelText)
{
    // The settings flag is not consulted here; the result is the keychain's answer alone.
    co_return co_await LockWrenKeychain::getBiometricSecureItem(
        biometricItemKey(vaultIndex), std::move(prompt), std::move(cancelText), false);
}

QCoro::Task<bool> BiometryPersistor::isBiometryAvailable()
{
    const auto platform = LockwrenCorePlatform::sharedInstance();
    const auto status = co_await platform->getBiometryAvailability();
    co_return status == BiometryAvailabilityStatus::availableAndEnrolled;
}

} // namespace lockwren
