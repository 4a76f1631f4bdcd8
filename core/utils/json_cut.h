#pragma once

// Cutting a JSON text at the separators of a container and of the containers that are its members'
// values, without reading the values: a long vault content is then read in pieces, side by side.

#include "core/utils/json_string_scan.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lockwren {

// The separators of one container: where it opens, the commas between its members, where it closes.
struct ContainerSeparators {
    std::size_t open;
    std::vector<std::size_t> commas;
    std::size_t close = 0;
};

namespace json_cut_detail {

// The position of the quote that closes the string opened at `open`, or text.size(). Most of a
// vault's text is inside strings: their plain runs are passed eight bytes at a time, and an escape
// takes the byte after its backslash with it.
inline std::size_t closingQuote(std::string_view text, std::size_t open)
{
    std::size_t at = open + 1;
    while (true) {
        at = plainStringRunEnd(text, at);
        if (at >= text.size()) return text.size();
        if (text[at] == '"') return at;
        at += text[at] == '\\' ? 2 : 1;
    }
}

// The separators of the object (or the array) that opens at `open`, and those of each container
// that is one of its members' values, as the scans below meet the structural bytes outside strings.
class TwoLevelCut {
public:
    explicit TwoLevelCut(std::size_t open) : outer_{open, {}} {}

    // Takes the structural byte `c` at `i`; true once the outer container has closed.
    bool take(std::size_t i, char c)
    {
        switch (c) {
        case '{':
        case '[':
            if (++depth_ == 2) inner_.push_back({i, {}});
            return false;
        case '}':
        case ']':
            if (--depth_ == 0) {
                outer_.close = i;
                return true;
            }
            if (depth_ == 1) inner_.back().close = i;
            return false;
        default: // ','
            if (depth_ == 1)
                outer_.commas.push_back(i);
            else if (depth_ == 2)
                inner_.back().commas.push_back(i);
            return false;
        }
    }
    std::pair<ContainerSeparators, std::vector<ContainerSeparators>> take()
    {
        return {std::move(outer_), std::move(inner_)};
    }

private:
    ContainerSeparators outer_;
    std::vector<ContainerSeparators> inner_;
    std::size_t depth_ = 0;
};

#if defined(__SSE2__)

// Sixty-four bytes of the text, compared sixteen at a time.
class BlockMasks {
public:
    explicit BlockMasks(const char* block)
    {
        for (int i = 0; i < 4; ++i)
            chunks_[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i));
    }
    // The bytes equal to `c`, or equal to it once 0x20 is set when `folded` ("[" as "{", "]" as "}").
    std::uint64_t equal(char c, bool folded = false) const
    {
        const __m128i needle = _mm_set1_epi8(c);
        const __m128i fold = _mm_set1_epi8(folded ? 0x20 : 0);
        std::uint64_t mask = 0;
        for (int i = 0; i < 4; ++i) {
            const auto bits = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(chunks_[i], fold), needle));
            mask |= std::uint64_t(static_cast<std::uint16_t>(bits)) << (16 * i);
        }
        return mask;
    }

private:
    __m128i chunks_[4];
};

// The bytes that follow an odd run of backslashes; `carried` says that the previous block ended
// with such a run, and is set for the next block.
inline std::uint64_t escapedBytes(std::uint64_t backslashes, std::uint64_t& carried)
{
    constexpr std::uint64_t kEven = 0x5555555555555555ULL;
    backslashes &= ~carried;
    const std::uint64_t followsBackslash = backslashes << 1 | carried;
    const std::uint64_t oddRunStarts = backslashes & ~kEven & ~followsBackslash;
    // A run's start added to the run carries to the bit after its end: adding the runs that start on
    // an odd bit marks where those runs end, and with their starts' and ends' parities, which runs
    // are odd (a run running out of the block carries into the next).
    std::uint64_t sum = 0;
    carried = __builtin_add_overflow(oddRunStarts, backslashes, &sum) ? 1 : 0;
    return (kEven ^ (sum << 1)) & followsBackslash;
}

// Bit i set when an odd number of the bits 0 to i are.
inline std::uint64_t prefixXor(std::uint64_t x)
{
    for (int shift = 1; shift < 64; shift *= 2)
        x ^= x << shift;
    return x;
}

#endif

} // namespace json_cut_detail

// The separators of the object (or the array) that opens at `open`, and those of each container
// that is one of its members' values; nothing when it does not close.
using TwoLevelCutResult = std::optional<std::pair<ContainerSeparators, std::vector<ContainerSeparators>>>;

// One byte at a time; nothing when the container does not close.
inline TwoLevelCutResult cutTwoLevelsBytewise(std::string_view text, std::size_t open)
{
    json_cut_detail::TwoLevelCut cut(open);
    for (std::size_t i = open; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            i = json_cut_detail::closingQuote(text, i);
        } else if (c == '{' || c == '[' || c == '}' || c == ']' || c == ',') {
            if (cut.take(i, c)) return cut.take();
        }
    }
    return std::nullopt;
}

// The same cut, sixty-four bytes at a time where the processor allows: a mask per kind of byte, the
// bytes that backslashes escape, and the bytes inside strings as the running parity of the
// unescaped quotes; only the structural bytes outside strings are then visited one by one. It gives
// what cutTwoLevelsBytewise gives for any text in which no backslash stands outside a string (any
// JSON text): outside strings it takes a backslash as an escape too, which can only give a cut whose
// pieces a JSON reading then refuses.
#if defined(__SSE2__)

inline TwoLevelCutResult cutTwoLevels(std::string_view text, std::size_t open)
{
    json_cut_detail::TwoLevelCut cut(open);
    std::uint64_t escapeCarried = 0;
    std::uint64_t inStringCarried = 0;
    for (std::size_t base = open; base < text.size(); base += 64) {
        char padded[64] = {}; // the text's end: zeros are nothing special
        const char* block = text.data() + base;
        if (text.size() - base < 64) {
            std::memcpy(padded, block, text.size() - base);
            block = padded;
        }
        const json_cut_detail::BlockMasks masks(block);
        const std::uint64_t quotes =
            masks.equal('"') & ~json_cut_detail::escapedBytes(masks.equal('\\'), escapeCarried);
        const std::uint64_t inString = json_cut_detail::prefixXor(quotes) ^ inStringCarried;
        inStringCarried = static_cast<std::uint64_t>(static_cast<std::int64_t>(inString) >> 63);
        std::uint64_t structural =
            (masks.equal('{', true) | masks.equal('}', true) | masks.equal(',')) & ~inString;
        while (structural != 0) {
            const std::size_t i = base + static_cast<std::size_t>(std::countr_zero(structural));
            structural &= structural - 1;
            if (cut.take(i, text[i])) return cut.take();
        }
    }
    return std::nullopt;
}

#else

inline TwoLevelCutResult cutTwoLevels(std::string_view text, std::size_t open)
{
    return cutTwoLevelsBytewise(text, open);
}

#endif

} // namespace lockwren
