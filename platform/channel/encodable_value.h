#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace lockwren::channel {

class EncodableValue;

using EncodableList = std::vector<EncodableValue>;
using EncodableMap = std::map<EncodableValue, EncodableValue>;
using EncodableBytes = std::vector<std::uint8_t>;

// One value that travels on a method channel. The kinds are those both sides of a channel agree
// on; 32-bit and 64-bit integers are distinct kinds and never converted into each other.
class EncodableValue {
public:
    using Storage = std::variant<std::monostate, bool, std::int32_t, std::int64_t, double, std::string,
                                 EncodableBytes, EncodableList, EncodableMap>;

    EncodableValue() = default;
    EncodableValue(std::monostate) {}
    EncodableValue(bool value) : storage_(value) {}
    EncodableValue(std::int32_t value) : storage_(value) {}
    EncodableValue(std::int64_t value) : storage_(value) {}
    EncodableValue(double value) : storage_(value) {}
    EncodableValue(std::string value) : storage_(std::move(value)) {}
    EncodableValue(std::string_view value) : storage_(std::string(value)) {}
    EncodableValue(const char* value) : storage_(std::string(value)) {}
    EncodableValue(EncodableBytes value) : storage_(std::move(value)) {}
    EncodableValue(EncodableList value) : storage_(std::move(value)) {}
    EncodableValue(EncodableMap value) : storage_(std::move(value)) {}

    const Storage& storage() const { return storage_; }
    std::size_t index() const { return storage_.index(); }
    bool isNull() const { return std::holds_alternative<std::monostate>(storage_); }

    template <typename T> bool holds() const { return std::holds_alternative<T>(storage_); }
    // The value as T, or null when it is of another kind.
    template <typename T> const T* getIf() const { return std::get_if<T>(&storage_); }
    template <typename T> T* getIf() { return std::get_if<T>(&storage_); }

    // A short kind name for diagnostics ("null", "int32", "map", ...); never the value itself.
    std::string_view kindName() const;

    friend bool operator==(const EncodableValue& a, const EncodableValue& b);
    friend bool operator<(const EncodableValue& a, const EncodableValue& b);

private:
    Storage storage_;
};

inline bool operator!=(const EncodableValue& a, const EncodableValue& b)
{
    return !(a == b);
}

// The value under a text key of a map value; null when `value` is not a map or lacks the key.
const EncodableValue* findInMap(const EncodableValue& value, std::string_view key);

} // namespace lockwren::channel
