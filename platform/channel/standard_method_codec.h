#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "platform/channel/encodable_value.h"

namespace lockwren::channel {

// The byte format of the standard method codec (both sides of every method channel speak it).
//
// A value is one kind byte followed by its payload:
//
//   kind  value        payload
//   0x00  null         none
//   0x01  true         none
//   0x02  false        none
//   0x03  int32        4 bytes, two's complement, little-endian
//   0x04  int64        8 bytes, two's complement, little-endian
//   0x05  double       8 bytes, IEEE 754 binary64, little-endian
//   0x06  string       size, then that many bytes of well-formed UTF-8
//   0x07  bytes        size, then that many bytes
//   0x08  list         count, then that many values
//   0x09  map          count, then that many key/value pairs (key value, then value)
//
// A size or count is an unsigned LEB128 number (7 bits per byte, low group first, high bit set on
// every byte but the last) of at most 5 bytes and at most 2^31 - 1. Lists and maps nest at most
// kMaxDepth deep. A map never holds the same key twice.
//
// Messages:
//   method call     the method name as a string value, then the arguments as one value
//   success reply   0x00, then the result value
//   error reply     0x01, then the code (string value), the message (string or null value) and the
//                   details (any value)
//   not implemented the empty message (no byte at all)
// A message must be consumed exactly: trailing bytes make it malformed.
class CodecError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct MethodCall {
    std::string method;
    EncodableValue arguments;

    friend bool operator==(const MethodCall&, const MethodCall&) = default;
};

struct SuccessReply {
    EncodableValue result;
    friend bool operator==(const SuccessReply&, const SuccessReply&) = default;
};

struct ErrorReply {
    std::string code;
    std::optional<std::string> message;
    EncodableValue details;
    friend bool operator==(const ErrorReply&, const ErrorReply&) = default;
};

struct NotImplementedReply {
    friend bool operator==(const NotImplementedReply&, const NotImplementedReply&) = default;
};

using MethodReply = std::variant<SuccessReply, ErrorReply, NotImplementedReply>;

using ByteMessage = std::vector<std::uint8_t>;

class StandardMethodCodec {
public:
    static constexpr int kMaxDepth = 64;

    static ByteMessage encodeValue(const EncodableValue& value);
    // Throws CodecError on malformed bytes (never reads outside `bytes`).
    static EncodableValue decodeValue(std::span<const std::uint8_t> bytes);

    static ByteMessage encodeMethodCall(const MethodCall& call);
    static MethodCall decodeMethodCall(std::span<const std::uint8_t> bytes);

    static ByteMessage encodeSuccessReply(const EncodableValue& result);
    static ByteMessage encodeErrorReply(const std::string& code, const std::optional<std::string>& message,
                                        const EncodableValue& details);
    static ByteMessage encodeNotImplementedReply() { return {}; }
    static MethodReply decodeReply(std::span<const std::uint8_t> bytes);
};

} // namespace lockwren::channel
