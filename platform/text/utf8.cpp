/*
 * Checks UTF-8 by decoding it: utf8CharacterLength judges the one sequence at the front of a span,
 * and isWellFormedUtf8 steps through a whole text with it, passing over ASCII undecoded. An empty
 * text is well-formed.
 */
#include "platform/text/utf8.h"

#include <cstring>

namespace lockwren {

std::size_t utf8CharacterLength(std::span<const std::uint8_t> s)
{
    if (s.empty()) return 0;
    const std::uint8_t c = s[0];
    if (c < 0x80) return 1;
    std::size_t extra = 0;
    // min is the smallest code point that needs this length: C0 AF decodes to 0x2F, below 0x80,
    // and is refused as overlong.
    std::uint32_t min = 0, cp = 0;
    if ((c & 0xE0) == 0xC0) {
        extra = 1, min = 0x80, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        extra = 2, min = 0x800, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        extra = 3, min = 0x10000, cp = c & 0x07;
    } else {
        return 0;
    }
    if (s.size() <= extra) return 0;
    for (std::size_t k = 1; k <= extra; ++k) {
        if ((s[k] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (s[k] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return extra + 1;
}

bool isWellFormedUtf8(std::span<const std::uint8_t> s)
{
    std::size_t at = 0;
    while (at < s.size()) {
        // Runs of ASCII, the bulk of most texts, eight bytes at a time.
        std::uint64_t word = 0;
        while (at + sizeof word <= s.size()) {
            std::memcpy(&word, s.data() + at, sizeof word);
            // Tests the top bit of all eight bytes at once, so byte order does not matter; after a
            // hit, the code below advances singly.
            if ((word & 0x8080808080808080ULL) != 0) break;
            at += sizeof word;
        }
        if (at < s.size() && s[at] < 0x80) {
            ++at;
            continue;
        }
        if (at >= s.size()) break;
        const std::size_t length = utf8CharacterLength(s.subspan(at));
        if (length == 0) return false;
        at += length;
    }
    return true;
}

} // namespace lockwren
