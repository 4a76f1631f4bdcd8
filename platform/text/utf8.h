#pragma once

#include <cstdint>
#include <span>

namespace lockwren {

// Whether the bytes are well-formed UTF-8: shortest forms only, no surrogates, nothing above
// U+10FFFF, no truncated sequence.
bool isWellFormedUtf8(std::span<const std::uint8_t> bytes);

} // namespace lockwren
