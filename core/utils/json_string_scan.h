#pragma once

// Finding the end of a JSON string's plain run eight bytes at a time: most of a vault's text lies
// inside strings, and a byte-by-byte loop (or a library search per string, most of them a dozen
// bytes long) was the larger part of reading it.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace lockwren {

// The first byte at or after `at` that ends a string's plain run: a quote, a backslash, a control
// character (below 0x20) or a byte that is not ASCII; text.size() when there is none.
inline std::size_t plainStringRunEnd(std::string_view text, std::size_t at)
{
    const auto special = [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u == '"' || u == '\\' || u < 0x20 || u >= 0x80;
    };
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
        constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
        // In each mask the lowest flagged byte is exact (a false flag only ever follows a true one),
        // so the lowest of all is the first special byte.
        const auto zeroBytes = [](std::uint64_t x) { return (x - kOnes) & ~x & kHighs; };
        while (at + 8 <= text.size()) {
            std::uint64_t word = 0;
            std::memcpy(&word, text.data() + at, 8);
            const std::uint64_t found = zeroBytes(word ^ (kOnes * '"')) | zeroBytes(word ^ (kOnes * '\\')) |
                                        ((word - kOnes * 0x20) & ~word & kHighs) | (word & kHighs);
            if (found) return at + static_cast<std::size_t>(std::countr_zero(found)) / 8;
            at += 8;
        }
    }
    while (at < text.size() && !special(text[at]))
        ++at;
    return at;
}

} // namespace lockwren
