#pragma once

#include "core/cryptography/secret_bytes.h"

#include <string_view>

namespace lockwren {

// The 32-byte key of a personal shared vault from its base64 text, in guarded memory.
// BadCryptoFormatException when the text is not base64 of 32 bytes.
SecretBytes decodeSharedVaultKey(std::string_view secretKey);

} // namespace lockwren
