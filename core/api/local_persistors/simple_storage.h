#pragma once

#include "core/api/local_persistors/lockwren_files.h"
#include "core/api/local_persistors/persistence_reporter.h"
#include "platform/runtime/async_mutex.h"

#include <nlohmann/json.hpp>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace lockwren {

// A stored setting holds a value of another type than the one asked for.
class SettingTypeException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The settings store: one JSON object in "v6-settings.json", read once and then held in memory,
// rewritten whole (crash-safely) at every change. Every operation runs under one lock, so each
// read-modify-write of the map is whole. Per-vault keys read "VAULT_<index>_<NAME>".
class SimpleStorage {
public:
    using Json = nlohmann::ordered_json;
    // Computes a key's new value from its current one (nothing when absent). Answering nothing
    // leaves the store and the file untouched.
    using Change = std::function<QCoro::Task<std::optional<Json>>(std::optional<Json> current)>;

    SimpleStorage(LockWrenFiles files, PersistenceReporter reporter);

    // The stored value, or nothing when the key is absent.
    QCoro::Task<std::optional<Json>> get(std::string key);
    // Stores the value and rewrites the file.
    QCoro::Task<void> set(std::string key, Json value);
    // Reads, changes and writes one key as one step with respect to every other store operation.
    QCoro::Task<void> update(std::string key, Change change);
    // Removes every key of vault i ("VAULT_<i>_", separator included) and rewrites the file.
    QCoro::Task<void> deleteAllSettingsAssociatedWithVault(int vaultIndex);

    static std::string buildKeyForVault(int vaultIndex, std::string_view name);

private:
    QCoro::Task<Json*> cachedMap(); // inside the lock
    void putAndWrite(std::string key, Json value, const QString& path);

    LockWrenFiles files_;
    PersistenceReporter reporter_;
    AsyncMutex mutex_;
    std::optional<Json> map_;
};

// Readers of a stored value of one type: nothing stays nothing, another type is a
// SettingTypeException naming the key (never the value).
std::optional<bool> settingAsBool(const std::optional<nlohmann::ordered_json>& value, std::string_view key);
std::optional<std::int64_t> settingAsInteger(const std::optional<nlohmann::ordered_json>& value,
                                             std::string_view key);
std::optional<std::vector<std::string>> settingAsTextList(const std::optional<nlohmann::ordered_json>& value,
                                                          std::string_view key);

// Reads the settings text as a map: the repair of a damaged file keeps the longest prefix that is a
// JSON object; nothing readable gives an empty map. Valid JSON that is not an object throws.
// `damaged` tells whether the text needed a repair.
nlohmann::ordered_json repairParseSettings(std::string_view text, bool& damaged);

} // namespace lockwren
