// Fuzzes the first-generation readers: formatK001 and its legacy forms end to end under a fixed
// key, and the fixed-width layouts of formatP001 and the legacy password texts (their key
// derivation, 100000 PBKDF2 rounds, would make every run slow and adds no parsing). A reader
// either gives a result or raises CryptoV1Error; nothing else may happen.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/cryptography/v1/format_v1.h"

namespace v1 = lockwren::v1;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // 64 bytes 0x01..0x40, in base64.
    static constexpr std::string_view kKey =
        "AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyAhIiMkJSYnKCkqKywtLi8wMTIzNDU2Nzg5Ojs8PT4/QA==";
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const auto result = v1::decryptStringWithKey(text, kKey);
        // A MAC that does not match never carries a value.
        if (!result.authenticationSuccess() && result.value()) __builtin_trap();
    } catch (const v1::CryptoV1Error&) {
    }
    try {
        v1::parseFormatP001(text);
    } catch (const v1::CryptoV1Error&) {
    }
    try {
        v1::parseLegacyPassword(text);
    } catch (const v1::CryptoV1Error&) {
    }
    return 0;
}
