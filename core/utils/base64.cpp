#include "core/utils/base64.h"
#include "core/utils/base64_into.h"

#include <array>
#include <stdexcept>

namespace lockwren {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> makeDecodeTable()
{
    std::array<std::int8_t, 256> table{};
    for (auto& value : table) {
        value = -1;
    }
    for (int i = 0; i < 64; ++i) {
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    }
    return table;
}

constexpr auto kDecode = makeDecodeTable();

bool keptBySafeDecode(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' ||
           c == '+' || c == '=';
}

} // namespace

std::size_t base64Length(std::size_t byteCount)
{
    return (byteCount + 2) / 3 * 4;
}

void base64EncodeInto(std::span<const std::uint8_t> bytes, char* out)
{
    // Written through a pointer into text sized once: the encrypted answers to the browsers are
    // megabytes, and a check of the capacity per character cost more than the encoding.
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t n =
            (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        out[0] = kAlphabet[(n >> 18) & 63];
        out[1] = kAlphabet[(n >> 12) & 63];
        out[2] = kAlphabet[(n >> 6) & 63];
        out[3] = kAlphabet[n & 63];
        out += 4;
    }
    const std::size_t rest = bytes.size() - i;
    if (rest == 1) {
        const std::uint32_t n = std::uint32_t{bytes[i]} << 16;
        out[0] = kAlphabet[(n >> 18) & 63];
        out[1] = kAlphabet[(n >> 12) & 63];
        out[2] = '=';
        out[3] = '=';
    } else if (rest == 2) {
        const std::uint32_t n = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8);
        out[0] = kAlphabet[(n >> 18) & 63];
        out[1] = kAlphabet[(n >> 12) & 63];
        out[2] = kAlphabet[(n >> 6) & 63];
        out[3] = '=';
    }
}

std::string base64Encode(std::span<const std::uint8_t> bytes)
{
    std::string text(base64Length(bytes.size()), '\0');
    base64EncodeInto(bytes, text.data());
    return text;
}

std::string base64Encode(std::string_view bytes)
{
    return base64Encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::optional<std::size_t> base64DecodeInto(std::string_view text, std::uint8_t* out)
{
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=') {
        padding = (text.size() >= 2 && text[text.size() - 2] == '=') ? 2 : 1;
    }
    const std::size_t dataLength = text.size() - padding;
    // Whole groups of four characters give three bytes each (a vault file holds megabytes of them).
    // Each group is read whole before its bytes are written, and byte 3g never lies past character
    // 4g: `out` may be the text's own first byte.
    const std::size_t groups = dataLength / 4;
    for (std::size_t g = 0; g < groups; ++g) {
        const auto* in = reinterpret_cast<const unsigned char*>(text.data()) + 4 * g;
        const int a = kDecode[in[0]], b = kDecode[in[1]], c = kDecode[in[2]], d = kDecode[in[3]];
        if ((a | b | c | d) < 0) return std::nullopt; // "=" inside the text lands here too
        const auto n = (static_cast<std::uint32_t>(a) << 18) | (static_cast<std::uint32_t>(b) << 12) |
                       (static_cast<std::uint32_t>(c) << 6) | static_cast<std::uint32_t>(d);
        out[3 * g] = static_cast<std::uint8_t>(n >> 16);
        out[3 * g + 1] = static_cast<std::uint8_t>(n >> 8);
        out[3 * g + 2] = static_cast<std::uint8_t>(n);
    }
    std::size_t written = groups * 3;
    std::uint32_t accumulator = 0;
    int bits = 0;
    for (std::size_t i = groups * 4; i < dataLength; ++i) {
        const int value = kDecode[static_cast<unsigned char>(text[i])];
        if (value < 0) {
            return std::nullopt; // "=" inside the text lands here too
        }
        accumulator = (accumulator << 6) | static_cast<std::uint32_t>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out[written++] = static_cast<std::uint8_t>((accumulator >> bits) & 0xFF);
        }
    }
    // The bits that padding leaves over must be zero: one text per byte sequence.
    if ((accumulator & ((1u << bits) - 1u)) != 0) {
        return std::nullopt;
    }
    return written;
}

std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text)
{
    std::vector<std::uint8_t> bytes(text.size() / 4 * 3);
    const auto written = base64DecodeInto(text, bytes.data());
    if (!written) {
        return std::nullopt;
    }
    bytes.resize(*written);
    return bytes;
}

std::vector<std::uint8_t> safeBase64Decode(std::string_view text)
{
    std::string kept;
    kept.reserve(text.size());
    for (const char c : text) {
        if (keptBySafeDecode(c)) {
            kept += c;
        }
    }
    auto bytes = base64Decode(kept);
    if (!bytes) {
        throw std::invalid_argument("Invalid base64 text");
    }
    return std::move(*bytes);
}

} // namespace lockwren
