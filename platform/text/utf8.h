#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace lockwren {

// Whether the bytes are well-formed UTF-8: shortest forms only, no surrogates, nothing above
// U+10FFFF, no truncated sequence.
bool isWellFormedUtf8(std::span<const std::uint8_t> bytes);

// The length in bytes of the well-formed character that starts `bytes` (1 to 4), or 0 when
// `bytes` is empty or does not start with one.
std::size_t utf8CharacterLength(std::span<const std::uint8_t> bytes);

} // namespace lockwren
