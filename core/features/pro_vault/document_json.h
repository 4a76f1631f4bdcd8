#pragma once

// Reading and writing the JSON form of the professional documents (a vault's own document and a
// shared vault's): record lists, and the merge that writes a document back over the object it was
// read from.

#include "core/model/record_support.h"
#include "core/utils/json_value.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace lockwren {

// The result holds every key of `loaded` in its order, then every key of `generated` that `loaded`
// lacks, in the generated order. A key that `generated` holds takes the generated value; a key that
// only `loaded` holds keeps its loaded value. Linear in the number of keys of `loaded` times those
// of `generated` (a document writes a handful).
Json rawProVaultContentMergeMaps(const Json& loaded, Json generated);

// What a document keeps of the object it was read from: every key in its order, the values of the
// keys it does not write itself (the others are replaced on writing, so they are held as null and
// the document's lists are not held twice).
Json keptLoadedKeys(const Json& loaded, std::initializer_list<std::string_view> writtenKeys);

namespace document_json {

// A required array whose every item its record's reader accepts; any other value fails with
// JsonReadError naming the key.
template <class Record> std::vector<Record> readList(const record_support::Reader& read, std::string_view key)
{
    const Json& items = read.array(key);
    std::vector<Record> records;
    records.reserve(items.size());
    for (const Json& item : items)
        records.push_back(Record::fromJson(item));
    return records;
}

template <class Record> Json writeList(const std::vector<Record>& records)
{
    Json items = Json::array();
    items.get_ref<Json::array_t&>().reserve(records.size());
    for (const Record& record : records)
        items.push_back(record.toJson());
    return items;
}

// Appends the compact text of `writeList(records)` to `out`, one record's object at a time: the
// whole list is never held as JSON.
template <class Record> void writeListText(std::string& out, const std::vector<Record>& records)
{
    out += '[';
    bool first = true;
    for (const Record& record : records) {
        if (!first) out += ',';
        first = false;
        out += record.toJson().dump();
    }
    out += ']';
}

// `counter` raised to `id` when `id` is one the counter could have handed out (plain decimal).
std::int64_t counterCovering(std::int64_t counter, std::string_view id);

// The counter following `counter`, for the next id a document hands out. std::overflow_error from
// kMaxElementCounter on: an id past it is not read back as held, so it could be handed out again.
std::int64_t nextCounter(std::int64_t counter);

// `counter` raised to the largest id the lists hold: a counter read behind them would hand out an
// id already taken, and a creation under it is dropped as already applied.
template <class... Records>
std::int64_t counterCoveringIds(std::int64_t counter, const std::vector<Records>&... lists)
{
    const auto cover = [&counter](const auto& records) {
        for (const auto& record : records)
            counter = counterCovering(counter, record.id());
    };
    (cover(lists), ...);
    return counter;
}

// Appends a member without searching the object's keys (the caller writes each key once).
inline void append(Json& object, std::string_view key, Json value)
{
    object.get_ref<Json::object_t&>().emplace_back(std::string(key), std::move(value));
}

} // namespace document_json
} // namespace lockwren
