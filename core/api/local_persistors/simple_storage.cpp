/*
 * Keeps all settings as one JSON object, loaded from the settings file at first use, held in map_
 * and written back whole on a change. Reads, writes, updates and the per-vault deletion each take
 * mutex_ first and then reach the map through cachedMap. Values stay untyped in the map; the
 * settingAs functions convert them, passing absence through and throwing on a wrong type. Once
 * loaded, the map is not read again, so a change made to the file by other means is overwritten by
 * the next write.
 */
#include "core/api/local_persistors/simple_storage.h"

#include "core/api/local_persistors/atomic_file.h"
#include "core/api/local_persistors/file_naming.h"
#include "core/api/local_persistors/json_repair.h"

#include <exception>

namespace lockwren {

namespace {

using Json = nlohmann::ordered_json;

[[noreturn]] void wrongType(std::string_view key, const char* expected)
{
    throw SettingTypeException("Setting " + std::string(key) + " is not " + expected);
}

} // namespace

nlohmann::ordered_json repairParseSettings(std::string_view text, bool& damaged)
{
    auto repaired = repairParseJson(text);
    damaged = repaired.damaged;
    // Text of which nothing can be read counts as empty settings, so the defaults apply. Readable
    // JSON of another kind, such as [1], throws instead, which also keeps a later set from
    // overwriting that file.
    if (!repaired.value) return Json::object();
    if (!repaired.value->is_object()) throw SettingTypeException("The settings file does not hold an object");
    return std::move(*repaired.value);
}

std::optional<bool> settingAsBool(const std::optional<Json>& value, std::string_view key)
{
    if (!value) return std::nullopt;
    if (!value->is_boolean()) wrongType(key, "a boolean");
    return value->get<bool>();
}

std::optional<std::int64_t> settingAsInteger(const std::optional<Json>& value, std::string_view key)
{
    if (!value) return std::nullopt;
    // 30 passes, while 30.0 and "30" are refused: nothing is rounded or converted.
    if (!value->is_number_integer()) wrongType(key, "an integer");
    return value->get<std::int64_t>();
}

std::optional<std::vector<std::string>> settingAsTextList(const std::optional<Json>& value,
                                                          std::string_view key)
{
    if (!value) return std::nullopt;
    if (!value->is_array()) wrongType(key, "a list");
    std::vector<std::string> texts;
    texts.reserve(value->size());
    for (const auto& element : *value) {
        // One element of another type fails the whole list; none is skipped.
        if (!element.is_string()) wrongType(key, "a list of texts");
        texts.push_back(element.get<std::string>());
    }
    return texts;
}

SimpleStorage::SimpleStorage(LockWrenFiles files, PersistenceReporter reporter)
    : files_(std::move(files)), reporter_(std::move(reporter))
{}

std::string SimpleStorage::buildKeyForVault(int vaultIndex, std::string_view name)
{
    return "VAULT_" + std::to_string(vaultIndex) + "_" + std::string(name);
}

QCoro::Task<Json*> SimpleStorage::cachedMap()
{
    // Callers must hold mutex_: the waits below let other coroutines run, and a second load could
    // replace a map already changed. The returned pointer is for use under that same lock.
    if (map_) co_return &*map_;
    const QString path = co_await files_.getV6File(file_naming::settingsFileName());
    const auto text = readWholeFile(path);
    Json map = Json::object();
    if (text) {
        bool damaged = false;
        std::exception_ptr failure;
        try {
            map = repairParseSettings(
                std::string_view(text->constData(), static_cast<std::size_t>(text->size())), damaged);
        } catch (...) {
            failure = std::current_exception();
        }
        // One report per damaged text read, also when what could be repaired is not a settings map
        // and the operation fails.
        if (damaged && reporter_) reporter_("Settings file bad format");
        if (failure) std::rethrow_exception(failure);
    }
    // Set only after a successful load, so a failed one is tried again, from the file, by the next
    // operation.
    map_ = std::move(map);
    co_return &*map_;
}

// Needs mutex_ held and map_ already loaded by cachedMap, since it uses the map without checking
// for it.
void SimpleStorage::putAndWrite(std::string key, Json value, const QString& path)
{
    (*map_)[std::move(key)] = std::move(value);
    // The map in memory keeps the change even when the write fails; the next write carries it.
    const std::string text = map_->dump();
    files_.save(path, QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
}

QCoro::Task<std::optional<Json>> SimpleStorage::get(std::string key)
{
    auto guard = co_await mutex_.lock();
    const Json* map = co_await cachedMap();
    const auto found = map->find(key);
    if (found == map->end()) co_return std::nullopt;
    // The caller gets a copy, usable after the lock is released. A stored JSON null counts as
    // present, so the typed readers refuse it rather than answer a default.
    co_return *found;
}

QCoro::Task<void> SimpleStorage::set(std::string key, Json value)
{
    auto guard = co_await mutex_.lock();
    co_await cachedMap();
    // The path is asked for before the map is touched, so a missing files directory leaves the
    // setting unchanged in memory too.
    const QString path = co_await files_.getV6File(file_naming::settingsFileName());
    putAndWrite(std::move(key), std::move(value), path);
}

QCoro::Task<void> SimpleStorage::update(std::string key, Change change)
{
    auto guard = co_await mutex_.lock();
    const Json* map = co_await cachedMap();
    std::optional<Json> current;
    if (const auto found = map->find(key); found != map->end()) current = *found;
    // The lock stays held while the change runs, so no other operation can slip between the read
    // and the write. The change should therefore not await an operation of this same storage,
    // which needs that lock.
    auto next = co_await change(std::move(current));
    // Answering nothing leaves both the map and the file as they were.
    if (!next) co_return;
    const QString path = co_await files_.getV6File(file_naming::settingsFileName());
    putAndWrite(std::move(key), std::move(*next), path);
}

QCoro::Task<void> SimpleStorage::deleteAllSettingsAssociatedWithVault(int vaultIndex)
{
    auto guard = co_await mutex_.lock();
    const Json* map = co_await cachedMap();
    // The empty name gives "VAULT_1_" for vault 1; the closing underscore keeps it from matching
    // "VAULT_12_HAS_PASSWORD".
    const std::string prefix = buildKeyForVault(vaultIndex, "");
    Json kept = Json::object();
    for (const auto& [key, value] : map->items()) {
        if (!std::string_view(key).starts_with(prefix)) kept[key] = value;
    }
    // The map pointer refers to this same object, so the loop over the old entries must be
    // finished first. If the path lookup or the write then fails, the settings are already gone
    // from memory and the next successful write carries the deletion.
    map_ = std::move(kept);
    const QString path = co_await files_.getV6File(file_naming::settingsFileName());
    const std::string text = map_->dump();
    files_.save(path, QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
}

} // namespace lockwren
