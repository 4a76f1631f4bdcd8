#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lockwren {

// Standard base64 (alphabet "A-Za-z0-9+/"), always padded with "=" to a multiple of 4.
std::string base64Encode(std::span<const std::uint8_t> bytes);
std::string base64Encode(std::string_view bytes);

// The one strict decoder: standard alphabet only (no "-" or "_"), no blanks or line breaks, the
// length a multiple of 4, "=" only as the final one or two padding characters, and the bits
// left over before the padding zero. Any other input gives nullopt.
std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text);

// The tolerant decoder for stored texts: drops every character that is not a letter, a digit,
// "/", "+" or "=" (blanks, line breaks, quotes, and "-" and "_" of the URL-safe alphabet), then
// decodes the rest strictly. Throws std::invalid_argument (without quoting the text) when the
// rest is not valid base64.
std::vector<std::uint8_t> safeBase64Decode(std::string_view text);

} // namespace lockwren
