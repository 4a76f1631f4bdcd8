#include "core/utils/base64.h"
#include "core/utils/base64_into.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace lockwren {
namespace {

std::vector<std::uint8_t> bytesOf(std::string_view text)
{
    return {text.begin(), text.end()};
}

// base64DecodeInto over the text's own bytes: the bytes it gives, or nothing.
std::optional<std::vector<std::uint8_t>> decodedInPlace(std::string_view text)
{
    std::string buffer(text);
    auto* bytes = reinterpret_cast<std::uint8_t*>(buffer.data());
    const auto written = base64DecodeInto(buffer, bytes);
    if (!written) return std::nullopt;
    return std::vector<std::uint8_t>(bytes, bytes + *written);
}

TEST(Base64, EncodesStandardPadded)
{
    struct Case {
        std::string_view bytes, text;
    };
    constexpr Case cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"\xfb\xff\xbf", "+/+/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(base64Encode(c.bytes), c.text);
        EXPECT_EQ(base64Encode(std::span<const std::uint8_t>(bytesOf(c.bytes))), c.text);
        // Written inside a larger text: exactly its own characters, nothing around them.
        ASSERT_EQ(base64Length(c.bytes.size()), c.text.size());
        std::string framed = "[" + std::string(c.text.size(), '.') + "]";
        base64EncodeInto(bytesOf(c.bytes), framed.data() + 1);
        EXPECT_EQ(framed, "[" + std::string(c.text) + "]");
        const auto decoded = base64Decode(c.text);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(*decoded, bytesOf(c.bytes));
        EXPECT_EQ(decodedInPlace(c.text), decoded);
    }
}

TEST(Base64, AllByteValuesRoundTrip)
{
    std::vector<std::uint8_t> bytes(256);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(i);
    }
    for (std::size_t length = 0; length <= bytes.size(); length += 37) {
        const std::span<const std::uint8_t> part(bytes.data(), length);
        const auto decoded = base64Decode(base64Encode(part));
        ASSERT_TRUE(decoded);
        EXPECT_EQ(*decoded, std::vector<std::uint8_t>(part.begin(), part.end()));
        // Decoded over its own text, each group is read before its bytes overwrite the text.
        EXPECT_EQ(decodedInPlace(base64Encode(part)), decoded);
    }
}

TEST(Base64, StrictDecoderRejectsAnythingElse)
{
    constexpr std::string_view rejected[] = {
        "Zg",         // padding missing
        "Zg=",        // padding short
        "Zm9vYg",     // padding missing
        "Zg===",      // too much padding
        "====",       // padding only
        "Z===",       // three padding characters
        "Zg==Zg==",   // padding inside
        "Zm=v",       // padding inside a group
        "-_-_",       // URL-safe alphabet
        "Zm9v\nYmFy", // line break
        " Zm9v",      // blank
        "Zm9v YmFy",  // blank inside
        "Zm9v\"",     // quote
        "Zm9\xc3\xa9",
        "Zh==", // bits left over before the padding
        "Zm9=", // bits left over before the padding
    };
    for (const auto text : rejected) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(base64Decode(text));
        EXPECT_FALSE(decodedInPlace(text));
    }
}

TEST(Base64, SafeDecoderDropsForeignCharactersFirst)
{
    struct Case {
        std::string_view name, text, bytes;
    };
    constexpr Case cases[] = {
        {"plain", "Zm9vYmFy", "foobar"},
        {"split over two indented lines", "  Zm9vYmFy\n  Zm9vYg==\n", "foobarfoob"},
        {"windows line breaks and tabs", "Zm9v\r\n\tYmFy", "foobar"},
        {"quoted", "\"Zm9vYmE=\"", "fooba"},
        {"url-safe characters are dropped, not translated", "Zm9v-_YmFy", "foobar"},
        {"empty", "", ""},
        {"only blanks", " \n\t", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(safeBase64Decode(c.text), bytesOf(c.bytes));
    }
}

TEST(Base64, SafeDecoderFailsOnAnInvalidRemainder)
{
    constexpr std::string_view rejected[] = {"Zm9vYmF", "Zg", "Zg==Zg==", "Zm9v-Yg", "="};
    for (const auto text : rejected) {
        SCOPED_TRACE(text);
        EXPECT_THROW((void)safeBase64Decode(text), std::invalid_argument);
    }
}

} // namespace
} // namespace lockwren
