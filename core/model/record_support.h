#pragma once

// Helpers shared by the model's record sources only (not part of their interfaces): strict readers
// of JSON members that fail with JsonReadError, hash combination and the text-form pieces.

#include "core/utils/json_value.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lockwren::record_support {

// Reads the members of one JSON object on behalf of the record kind `kind`; every failure names the
// kind and the key, never the value.
class Reader {
public:
    Reader(const Json& json, std::string_view kind);

    std::string text(std::string_view key) const;
    // Missing or null gives no value; present, it must be a string.
    std::optional<std::string> optionalText(std::string_view key) const;
    // Missing or null gives false; present, it must be a truth value.
    bool flagOrFalse(std::string_view key) const;
    // A JSON integer (no fraction, no exponent) within the signed 64-bit range.
    std::int64_t integer(std::string_view key) const;
    std::vector<std::string> textList(std::string_view key) const;
    // Each item must be an object; items are kept as read.
    std::vector<Json> objectList(std::string_view key) const;
    // An object member, returned as is for its own reader.
    const Json& object(std::string_view key) const;
    const Json& array(std::string_view key) const;

    // Fails with "<kind>: \"<key>\" must be <expected>".
    [[noreturn]] void fail(std::string_view key, std::string_view expected) const;

private:
    // The member, or nullptr when the key is absent. Never inserts.
    const Json* find(std::string_view key) const;

    const Json& json_;
    std::string_view kind_;
};

inline void combine(std::size_t& seed, std::size_t value)
{
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

template <typename T> void combineValue(std::size_t& seed, const T& value)
{
    combine(seed, std::hash<T>{}(value));
}

std::size_t hashText(std::string_view text);
std::size_t hashOptionalText(const std::optional<std::string>& text);
std::size_t hashTextList(const std::vector<std::string>& texts);

// Pieces of the diagnostic text forms. Secrets are never printed: a secret field shows only whether
// it holds a value.
std::string optionalText(const std::optional<std::string>& text);
std::string textList(const std::vector<std::string>& texts);
std::string hiddenText();
std::string hiddenOptionalText(const std::optional<std::string>& text);
std::string boolText(bool value);

} // namespace lockwren::record_support
