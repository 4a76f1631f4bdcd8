/*
 * Stands in for the platform's biometric storage in tests: a test sets the public fields, runs the
 * code that uses the platform, then reads calls and items. Upserts, reads and deletions share one
 * map addressed by the item key alone. The flavor and the v5 mark go only into the recorded text,
 * so an item stored under one flavor is also found under another. The coroutines answer without
 * awaiting anything.
 */
#pragma once

#include "plugin/core_platform_interface/lockwren_core_platform.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace lockwren::testing {

// A platform implementation that keeps biometric items in memory, answers a files directory and a
// biometry availability, and records each call with its flavor.
class FakeKeychainPlatform : public LockwrenCorePlatform {
public:
    std::vector<std::string> calls;
    std::map<std::string, std::string> items;
    // When false, an upsert is still recorded but answers an error and leaves items as it was.
    bool acceptUpserts = true;
    // Any status but ok is answered before items is searched, so a stored value is not returned.
    BiometryGetStatus readStatus = BiometryGetStatus::ok;
    BiometryAvailabilityStatus availability = BiometryAvailabilityStatus::availableAndEnrolled;
    std::optional<std::string> filesDir;

    QCoro::Task<BiometryUpsertResult> upsertBiometricSecureItem(std::string itemKey, std::string itemValue,
                                                                std::string flavor) override
    {
        calls.push_back("upsert " + itemKey + " " + flavor);
        if (!acceptUpserts) co_return BiometryUpsertResult{BiometryUpsertStatus::error, "refused"};
        items[itemKey] = itemValue;
        co_return BiometryUpsertResult{BiometryUpsertStatus::ok, std::nullopt};
    }
    QCoro::Task<BiometryGetResult> getBiometricSecureItem(std::string itemKey, std::string prompt,
                                                          std::string cancel, std::string flavor,
                                                          bool isV5Item) override
    {
        calls.push_back("get " + itemKey + " " + prompt + " " + cancel + " " + flavor +
                        (isV5Item ? " v5" : ""));
        if (readStatus != BiometryGetStatus::ok)
            co_return BiometryGetResult{readStatus, "denied", std::nullopt};
        const auto found = items.find(itemKey);
        // A missing item is no failure: the status stays ok and the value is left without content.
        std::optional<std::string> value;
        if (found != items.end()) value = found->second;
        co_return BiometryGetResult{BiometryGetStatus::ok, std::nullopt, value};
    }
    QCoro::Task<KeychainDeleteResult> deleteKeychainItem(std::string itemKey, std::string flavor,
                                                         bool isV5Item) override
    {
        calls.push_back("delete " + itemKey + " " + flavor + (isV5Item ? " v5" : ""));
        // Erasing an unknown key does nothing, and the answer is the same as for a known one.
        items.erase(itemKey);
        co_return KeychainDeleteResult{std::nullopt, true};
    }
    // Takes no flavor and adds nothing to calls.
    QCoro::Task<BiometryAvailabilityStatus> getBiometryAvailability() override { co_return availability; }
    QCoro::Task<std::optional<std::string>> getFilesDir(std::string flavor) override
    {
        calls.push_back("getFilesDir " + flavor);
        co_return std::optional<std::string>(filesDir);
    }
};

} // namespace lockwren::testing
