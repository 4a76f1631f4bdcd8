// Fuzzes the standard method codec's decoders: any bytes either decode or raise CodecError, and
// whatever decodes encodes back to a message that decodes to the same thing.
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/channel/standard_method_codec.h"

using lockwren::channel::CodecError;
using lockwren::channel::StandardMethodCodec;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> bytes(data, size);
    try {
        const auto value = StandardMethodCodec::decodeValue(bytes);
        if (StandardMethodCodec::decodeValue(StandardMethodCodec::encodeValue(value)) != value)
            __builtin_trap();
    } catch (const CodecError&) {
    }
    try {
        const auto call = StandardMethodCodec::decodeMethodCall(bytes);
        if (!(StandardMethodCodec::decodeMethodCall(StandardMethodCodec::encodeMethodCall(call)) == call))
            __builtin_trap();
    } catch (const CodecError&) {
    }
    try {
        StandardMethodCodec::decodeReply(bytes);
    } catch (const CodecError&) {
    }
    return 0;
}
