/*
 * Translates method calls, replies and single values to bytes and back. Each value is a kind byte
 * followed by its payload; lists and maps hold further values, so writer and reader both recurse
 * and share one depth limit. A call is two values in a row, the method name and the arguments,
 * while a reply starts with an envelope byte that tells success from error. The decoding functions
 * check every read against the end of the input and refuse leftover bytes, reporting malformed
 * input as CodecError.
 */
#include "platform/channel/standard_method_codec.h"
#include "platform/text/utf8.h"

#include <bit>
#include <cstring>
#include <limits>

namespace lockwren::channel {

namespace {

// The byte in front of each value. Writer and reader must agree on these numbers, and a boolean
// has no payload because its kind already tells true from false.
enum Kind : std::uint8_t {
    kNull = 0x00,
    kTrue = 0x01,
    kFalse = 0x02,
    kInt32 = 0x03,
    kInt64 = 0x04,
    kDouble = 0x05,
    kString = 0x06,
    kBytes = 0x07,
    kList = 0x08,
    kMap = 0x09,
};

// Largest length or count in either direction, 2^31 - 1. It needs 31 bits, so it fits the five
// 7-bit groups that the reader accepts.
constexpr std::uint32_t kMaxSize = std::numeric_limits<std::int32_t>::max();

// Appends to a buffer owned by the caller. When a value is refused halfway, the bytes already
// written stay there; the encoding functions use a local buffer, which the exception discards.
class Writer {
public:
    explicit Writer(ByteMessage& out) : out_(out) {}

    void byte(std::uint8_t b) { out_.push_back(b); }

    template <typename T> void littleEndian(T value)
    {
        // Shifting an unsigned copy gives the same bytes on every host and for negative numbers:
        // the int32 0x01020304 goes out as 04 03 02 01.
        auto bits = std::bit_cast<std::make_unsigned_t<T>>(value);
        for (std::size_t i = 0; i < sizeof(T); ++i) {
            out_.push_back(static_cast<std::uint8_t>(bits & 0xFF));
            bits = static_cast<decltype(bits)>(bits >> 8);
        }
    }

    // Writes a length in groups of 7 bits, lowest first, with the high bit set while more follow.
    // 300 leaves 0x2C in the low group and 2 above it, so it becomes AC 02. Zero still takes one
    // byte, hence the do loop.
    void size(std::size_t n)
    {
        if (n > kMaxSize) throw CodecError("value too large to encode");
        auto v = static_cast<std::uint32_t>(n);
        do {
            std::uint8_t b = v & 0x7F;
            v >>= 7;
            if (v) b |= 0x80;
            out_.push_back(b);
        } while (v);
    }

    void raw(const void* data, std::size_t n)
    {
        const auto* p = static_cast<const std::uint8_t*>(data);
        out_.insert(out_.end(), p, p + n);
    }

    void value(const EncodableValue& v, int depth)
    {
        if (depth > StandardMethodCodec::kMaxDepth) throw CodecError("value nested too deeply to encode");
        std::visit(
            [&](const auto& x) {
                using T = std::decay_t<decltype(x)>;
                if constexpr (std::is_same_v<T, std::monostate>) {
                    byte(kNull);
                } else if constexpr (std::is_same_v<T, bool>) {
                    byte(x ? kTrue : kFalse);
                } else if constexpr (std::is_same_v<T, std::int32_t>) {
                    byte(kInt32);
                    littleEndian(x);
                } else if constexpr (std::is_same_v<T, std::int64_t>) {
                    byte(kInt64);
                    littleEndian(x);
                } else if constexpr (std::is_same_v<T, double>) {
                    byte(kDouble);
                    // Sent as its bit pattern, so NaN payloads and the sign of zero survive the
                    // trip.
                    littleEndian(std::bit_cast<std::uint64_t>(x));
                } else if constexpr (std::is_same_v<T, std::string>) {
                    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(x.data()),
                                                              x.size());
                    // Checked before the kind byte is written. The reader applies the same test,
                    // so bad text fails at its sender and not at the other side.
                    if (!isWellFormedUtf8(bytes)) throw CodecError("string is not well-formed UTF-8");
                    byte(kString);
                    size(x.size());
                    raw(x.data(), x.size());
                } else if constexpr (std::is_same_v<T, EncodableBytes>) {
                    byte(kBytes);
                    size(x.size());
                    raw(x.data(), x.size());
                } else if constexpr (std::is_same_v<T, EncodableList>) {
                    byte(kList);
                    size(x.size());
                    for (const auto& item : x)
                        value(item, depth + 1);
                } else {
                    byte(kMap);
                    size(x.size());
                    // Entries go out in the map's own key order, so equal maps give equal bytes.
                    // Keys may be of any kind and count towards the depth as items do.
                    for (const auto& [key, item] : x) {
                        value(key, depth + 1);
                        value(item, depth + 1);
                    }
                }
            },
            v.storage());
    }

private:
    ByteMessage& out_;
};

// Walks once over bytes it does not own, so the input must outlive it. The position never passes
// the end, which keeps the subtractions from the input's size from wrapping around.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> in) : in_(in) {}

    bool atEnd() const { return pos_ == in_.size(); }
    void expectEnd() const
    {
        if (!atEnd()) throw CodecError("trailing bytes after the message");
    }

    std::uint8_t byte()
    {
        if (pos_ >= in_.size()) throw CodecError("message ends inside a value");
        return in_[pos_++];
    }

    template <typename U> U littleEndian()
    {
        if (in_.size() - pos_ < sizeof(U)) throw CodecError("message ends inside a number");
        U bits = 0;
        for (std::size_t i = 0; i < sizeof(U); ++i)
            bits |= static_cast<U>(in_[pos_ + i]) << (8 * i);
        pos_ += sizeof(U);
        return bits;
    }

    // Reverses the writer's 7-bit groups: AC 02 gives 0x2C + (2 << 7) = 300. Five groups can carry
    // 35 bits, so the sum is kept in 64 bits and checked against the limit before it is returned.
    std::size_t size()
    {
        std::uint64_t v = 0;
        for (int i = 0; i < 5; ++i) {
            const std::uint8_t b = byte();
            v |= static_cast<std::uint64_t>(b & 0x7F) << (7 * i);
            if (!(b & 0x80)) {
                if (v > kMaxSize) throw CodecError("size out of range");
                return static_cast<std::size_t>(v);
            }
        }
        throw CodecError("size longer than five bytes");
    }

    // The returned span points into the input; callers copy from it what they keep.
    std::span<const std::uint8_t> take(std::size_t n)
    {
        if (in_.size() - pos_ < n) throw CodecError("message ends inside a value");
        auto part = in_.subspan(pos_, n);
        pos_ += n;
        return part;
    }

    // A count of items, each of which takes at least `minItemBytes` bytes: refuses counts that the
    // rest of the message cannot hold, so that no bogus count reserves memory.
    std::size_t count(std::size_t minItemBytes)
    {
        const std::size_t n = size();
        if (n > (in_.size() - pos_) / minItemBytes) throw CodecError("count exceeds the message");
        return n;
    }

    std::string string()
    {
        const auto bytes = take(size());
        if (!isWellFormedUtf8(bytes)) throw CodecError("string is not well-formed UTF-8");
        return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }

    // Reads one value and, for lists and maps, the values inside it. The outermost value has depth
    // 0, and the limit stops a hostile or broken message from exhausting the stack.
    EncodableValue value(int depth)
    {
        if (depth > StandardMethodCodec::kMaxDepth) throw CodecError("value nested too deeply");
        switch (byte()) {
        case kNull:
            return {};
        case kTrue:
            return true;
        case kFalse:
            return false;
        case kInt32:
            return std::bit_cast<std::int32_t>(littleEndian<std::uint32_t>());
        case kInt64:
            return std::bit_cast<std::int64_t>(littleEndian<std::uint64_t>());
        case kDouble:
            return std::bit_cast<double>(littleEndian<std::uint64_t>());
        case kString:
            return string();
        case kBytes: {
            const auto bytes = take(size());
            return EncodableBytes(bytes.begin(), bytes.end());
        }
        case kList: {
            // The smallest item is a null or a boolean, a single kind byte.
            const std::size_t n = count(1);
            EncodableList list;
            list.reserve(n);
            for (std::size_t i = 0; i < n; ++i)
                list.push_back(value(depth + 1));
            return list;
        }
        case kMap: {
            // An entry is at least two bytes, one for the key and one for the item. With 10 bytes
            // left, a count of 6 is refused, as 10 / 2 = 5.
            const std::size_t n = count(2);
            EncodableMap map;
            for (std::size_t i = 0; i < n; ++i) {
                // Key and item are read in separate statements because function arguments have no
                // fixed order of evaluation.
                auto key = value(depth + 1);
                auto item = value(depth + 1);
                // An emplace that finds the key present would silently drop the later item, so the
                // message is refused. The int32 1 and the int64 1 are different keys.
                if (!map.emplace(std::move(key), std::move(item)).second)
                    throw CodecError("map holds the same key twice");
            }
            return map;
        }
        default:
            throw CodecError("unknown value kind");
        }
    }

private:
    std::span<const std::uint8_t> in_;
    std::size_t pos_ = 0;
};

} // namespace

ByteMessage StandardMethodCodec::encodeValue(const EncodableValue& value)
{
    ByteMessage out;
    Writer(out).value(value, 0);
    return out;
}

EncodableValue StandardMethodCodec::decodeValue(std::span<const std::uint8_t> bytes)
{
    Reader reader(bytes);
    auto value = reader.value(0);
    reader.expectEnd();
    return value;
}

ByteMessage StandardMethodCodec::encodeMethodCall(const MethodCall& call)
{
    ByteMessage out;
    Writer writer(out);
    writer.value(EncodableValue(call.method), 0);
    writer.value(call.arguments, 0);
    return out;
}

MethodCall StandardMethodCodec::decodeMethodCall(std::span<const std::uint8_t> bytes)
{
    Reader reader(bytes);
    auto name = reader.value(0);
    auto* method = name.getIf<std::string>();
    if (!method) throw CodecError("method name is not a string");
    MethodCall call{std::move(*method), reader.value(0)};
    reader.expectEnd();
    return call;
}

ByteMessage StandardMethodCodec::encodeSuccessReply(const EncodableValue& result)
{
    ByteMessage out;
    Writer writer(out);
    writer.byte(0x00);
    writer.value(result, 0);
    return out;
}

ByteMessage StandardMethodCodec::encodeErrorReply(const std::string& code,
                                                  const std::optional<std::string>& message,
                                                  const EncodableValue& details)
{
    ByteMessage out;
    Writer writer(out);
    writer.byte(0x01);
    writer.value(EncodableValue(code), 0);
    // A missing message is written as null, which keeps it distinct from an empty text.
    writer.value(message ? EncodableValue(*message) : EncodableValue(), 0);
    writer.value(details, 0);
    return out;
}

MethodReply StandardMethodCodec::decodeReply(std::span<const std::uint8_t> bytes)
{
    // Unambiguous, since success and error replies hold at least their envelope byte.
    if (bytes.empty()) return NotImplementedReply{};
    Reader reader(bytes);
    const std::uint8_t envelope = reader.byte();
    if (envelope == 0x00) {
        SuccessReply reply{reader.value(0)};
        reader.expectEnd();
        return reply;
    }
    if (envelope != 0x01) throw CodecError("unknown reply envelope");
    // Read in the order in which encodeErrorReply writes them; their kinds are checked once the
    // whole reply has been read.
    auto code = reader.value(0);
    auto message = reader.value(0);
    auto details = reader.value(0);
    reader.expectEnd();
    auto* codeText = code.getIf<std::string>();
    if (!codeText) throw CodecError("error code is not a string");
    ErrorReply reply{std::move(*codeText), std::nullopt, std::move(details)};
    if (auto* text = message.getIf<std::string>()) {
        reply.message = std::move(*text);
    } else if (!message.isNull()) {
        throw CodecError("error message is neither a string nor null");
    }
    return reply;
}

} // namespace lockwren::channel
