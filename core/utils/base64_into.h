#pragma once

// Base64 written into a text the caller sized: a text made of several parts (an encrypted text of
// megabytes behind its fields) is then allocated once.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace lockwren {

// The characters of base64Encode for `byteCount` bytes.
std::size_t base64Length(std::size_t byteCount);
// Writes base64Encode(bytes) at `out`, which holds base64Length(bytes.size()) characters.
void base64EncodeInto(std::span<const std::uint8_t> bytes, char* out);

// base64Decode(text) written at `out`, which holds text.size() / 4 * 3 bytes and may be the text's
// own first byte (a box of megabytes is then decoded where it was read); the number of bytes
// written, or nothing where base64Decode gives nothing (and `out` then holds anything).
std::optional<std::size_t> base64DecodeInto(std::string_view text, std::uint8_t* out);

} // namespace lockwren
