#pragma once

// Base64 written into a text the caller sized: a text made of several parts (an encrypted text of
// megabytes behind its fields) is then allocated once.

#include <cstddef>
#include <cstdint>
#include <span>

namespace lockwren {

// The characters of base64Encode for `byteCount` bytes.
std::size_t base64Length(std::size_t byteCount);
// Writes base64Encode(bytes) at `out`, which holds base64Length(bytes.size()) characters.
void base64EncodeInto(std::span<const std::uint8_t> bytes, char* out);

} // namespace lockwren
