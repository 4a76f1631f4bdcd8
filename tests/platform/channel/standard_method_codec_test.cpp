/*
 * Turns values, method calls and replies into bytes and back, and feeds the decoder bytes it must
 * reject. A value starts with a kind byte, 0x00 to 0x09, followed where needed by a little-endian
 * number or by a size and contents. Round trips would pass with any layout that agrees with
 * itself, so one test pins the exact bytes. Tables of cases drive much of this, with a trace
 * naming the row that failed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/channel/standard_method_codec.h"

namespace lockwren::channel {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Wraps the number 1 in depth one-element lists: nested(2) is [[1]] and nested(0) the bare number.
// Only lists add to the depth, so nested(kMaxDepth) is the deepest value that still encodes.
EncodableValue nested(int depth)
{
    EncodableValue value = std::int32_t{1};
    for (int i = 0; i < depth; ++i)
        value = EncodableList{value};
    return value;
}

TEST(StandardMethodCodec, ValuesRoundTrip)
{
    // The NaN row relies on EncodableValue treating two NaNs as equal, which plain double
    // comparison does not. A length of 300 is 2 * 128 + 44, so its size is written as 0xAC 0x02.
    const std::pair<const char*, EncodableValue> cases[] = {
        {"null", EncodableValue()},
        {"true", true},
        {"false", false},
        {"int32 min", std::numeric_limits<std::int32_t>::min()},
        {"int64 max", std::numeric_limits<std::int64_t>::max()},
        {"double", 3.25},
        {"NaN", std::numeric_limits<double>::quiet_NaN()},
        {"empty string", ""},
        {"utf-8 string", "mot de passe \xC3\xA9\xF0\x9F\x94\x91"},
        {"bytes", Bytes{0, 255, 7}},
        {"long string (two-byte size)", std::string(300, 'x')},
        {"list of kinds", EncodableList{EncodableValue(), std::int32_t{5}, std::int64_t{5}, "5"}},
        {"map with mixed keys",
         EncodableMap{{"a", std::int32_t{1}}, {std::int32_t{1}, "a"}, {"m", EncodableMap{}}}},
        {"deepest allowed nesting", nested(StandardMethodCodec::kMaxDepth)},
    };
    for (const auto& [name, value] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(StandardMethodCodec::decodeValue(StandardMethodCodec::encodeValue(value)), value);
    }
}

TEST(StandardMethodCodec, WritesTheDocumentedBytes)
{
    // Numbers go low byte first: -2 is 0xFFFFFFFE and becomes FE FF FF FF, and 1.0 is
    // 0x3FF0000000000000, so its F0 3F come last. A map writes its entry count, then each key
    // followed by its value.
    const std::pair<EncodableValue, Bytes> cases[] = {
        {EncodableValue(), {0x00}},
        {true, {0x01}},
        {false, {0x02}},
        {std::int32_t{-2}, {0x03, 0xFE, 0xFF, 0xFF, 0xFF}},
        {std::int64_t{1}, {0x04, 1, 0, 0, 0, 0, 0, 0, 0}},
        {1.0, {0x05, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
        {"ab", {0x06, 2, 'a', 'b'}},
        {"", {0x06, 0}},
        {Bytes{9}, {0x07, 1, 9}},
        {EncodableList{true}, {0x08, 1, 0x01}},
        {EncodableMap{{"k", EncodableValue()}}, {0x09, 1, 0x06, 1, 'k', 0x00}},
    };
    for (const auto& [value, bytes] : cases) {
        SCOPED_TRACE(std::string(value.kindName()));
        EXPECT_EQ(StandardMethodCodec::encodeValue(value), bytes);
    }
    // A size of 128 takes two LEB128 bytes.
    const auto encoded = StandardMethodCodec::encodeValue(std::string(128, 'z'));
    // 0x80 carries seven zero bits and the mark that more follows; 0x01 then adds 1 * 128.
    EXPECT_EQ(Bytes(encoded.begin(), encoded.begin() + 3), (Bytes{0x06, 0x80, 0x01}));
}

TEST(StandardMethodCodec, Int32AndInt64StayDistinct)
{
    const EncodableValue small = std::int32_t{42};
    const EncodableValue large = std::int64_t{42};
    EXPECT_NE(small, large);
    EXPECT_TRUE(
        StandardMethodCodec::decodeValue(StandardMethodCodec::encodeValue(small)).holds<std::int32_t>());
    EXPECT_TRUE(
        StandardMethodCodec::decodeValue(StandardMethodCodec::encodeValue(large)).holds<std::int64_t>());
    // As map keys they are two keys.
    EXPECT_EQ((EncodableMap{{small, 1.0}, {large, 2.0}}).size(), 2u);
}

TEST(StandardMethodCodec, RefusesMalformedBytes)
{
    // The two large sizes differ in their last byte: ending in 0x0F gives 2^32-1, which is over
    // the limit, while 0x07 gives 2^31-1, a permitted size that must still be refused because no
    // elements follow. The map claims three entries but has bytes for one. C0 AF is a two-byte
    // form of "/", and ED A0 80 would be U+D800.
    const std::pair<const char*, Bytes> cases[] = {
        {"empty", {}},
        {"unknown kind", {0x0A}},
        {"truncated int32", {0x03, 1, 2}},
        {"truncated int64", {0x04, 1, 2, 3, 4, 5, 6, 7}},
        {"string longer than the message", {0x06, 5, 'a'}},
        {"size of six bytes", {0x07, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}},
        {"size above 2^31-1", {0x07, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}},
        {"list count beyond the message", {0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0x07}},
        {"map count beyond the message", {0x09, 3, 0x00, 0x00}},
        {"duplicate map key", {0x09, 2, 0x06, 1, 'k', 0x00, 0x06, 1, 'k', 0x01}},
        {"invalid UTF-8", {0x06, 2, 0xC3, 0x28}},
        {"overlong UTF-8", {0x06, 2, 0xC0, 0xAF}},
        {"surrogate in UTF-8", {0x06, 3, 0xED, 0xA0, 0x80}},
        {"trailing byte", {0x00, 0x00}},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        EXPECT_THROW(StandardMethodCodec::decodeValue(bytes), CodecError);
    }
    // Despite its name this value is still within the limit. The encoder refuses anything deeper,
    // so the extra level is added by hand: 0x08, 1 opens a list whose one element is the deepest
    // permitted value.
    const auto tooDeep = StandardMethodCodec::encodeValue(nested(StandardMethodCodec::kMaxDepth));
    Bytes deeper{0x08, 1};
    deeper.insert(deeper.end(), tooDeep.begin(), tooDeep.end());
    EXPECT_THROW(StandardMethodCodec::decodeValue(deeper), CodecError);
    // The encoder holds to the same depth and UTF-8 rules as the decoder.
    EXPECT_THROW(StandardMethodCodec::encodeValue(nested(StandardMethodCodec::kMaxDepth + 1)), CodecError);
    EXPECT_THROW(StandardMethodCodec::encodeValue(std::string("\xFF")), CodecError);
}

TEST(StandardMethodCodec, MethodCallsAndRepliesRoundTrip)
{
    const MethodCall call{"getKeychainItem", EncodableMap{{"itemKey", "vault1.PASSWORD"}}};
    EXPECT_EQ(StandardMethodCodec::decodeMethodCall(StandardMethodCodec::encodeMethodCall(call)), call);
    const MethodCall bare{"getDeviceType", {}};
    EXPECT_EQ(StandardMethodCodec::decodeMethodCall(StandardMethodCodec::encodeMethodCall(bare)), bare);
    EXPECT_THROW(StandardMethodCodec::decodeMethodCall(Bytes{0x03, 0, 0, 0, 0, 0x00}), CodecError);

    EXPECT_EQ(StandardMethodCodec::decodeReply(StandardMethodCodec::encodeSuccessReply("ok")),
              MethodReply(SuccessReply{"ok"}));
    const ErrorReply error{"bad", std::string("Bad thing"), EncodableList{std::int32_t{1}}};
    EXPECT_EQ(StandardMethodCodec::decodeReply(
                  StandardMethodCodec::encodeErrorReply(error.code, error.message, error.details)),
              MethodReply(error));
    // A missing message has to come back as nullopt, not as an empty string.
    const ErrorReply noMessage{"bad", std::nullopt, {}};
    EXPECT_EQ(
        StandardMethodCodec::decodeReply(StandardMethodCodec::encodeErrorReply("bad", std::nullopt, {})),
        MethodReply(noMessage));
    EXPECT_EQ(StandardMethodCodec::decodeReply(StandardMethodCodec::encodeNotImplementedReply()),
              MethodReply(NotImplementedReply{}));

    // A reply opens with an envelope byte: 0x00 is followed by one value, 0x01 by code, message
    // and details. The "missing details" row therefore stops after a null message, and the last
    // row has one byte left over after its null value.
    const std::pair<const char*, Bytes> badReplies[] = {
        {"unknown envelope", {0x02, 0x00}},
        {"error code not a string", {0x01, 0x00, 0x00, 0x00}},
        {"error message a number", {0x01, 0x06, 1, 'c', 0x03, 0, 0, 0, 0, 0x00}},
        {"missing details", {0x01, 0x06, 1, 'c', 0x00}},
        {"trailing byte after success", {0x00, 0x00, 0x00}},
    };
    for (const auto& [name, bytes] : badReplies) {
        SCOPED_TRACE(name);
        EXPECT_THROW(StandardMethodCodec::decodeReply(bytes), CodecError);
    }
}

} // namespace
} // namespace lockwren::channel
