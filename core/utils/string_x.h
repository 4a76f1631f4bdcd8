#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lockwren {

namespace StringX {
// Keeps only the digits 0 to 9 (credit card numbers typed with blanks or dashes).
std::string removeNonNumericCharacters(std::string_view text);
} // namespace StringX

// Whether two UTF-8 texts are the same text apart from letter case (e-mail addresses), whatever the
// letters' script: Unicode case folding, the same under every locale the process runs in.
bool sameTextIgnoringCase(std::string_view a, std::string_view b);

// The UTF-8 bytes of a text (the core keeps its texts in UTF-8); the signed and unsigned forms
// hold the same byte values.
std::vector<std::int8_t> utf8EncodedSignedBytes(std::string_view text);
std::vector<std::uint8_t> utf8EncodedUnsignedBytes(std::string_view text);

} // namespace lockwren
