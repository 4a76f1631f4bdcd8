/*
 * Decodes the base64 text of a shared vault key and gives both failures, bad text and a wrong
 * length, the same exception type.
 */
#include "core/features/perso_shared_vault/perso_shared_vault_key.h"

#include "core/exceptions/core_exceptions.h"
#include "core/utils/base64.h"

#include <vector>

namespace lockwren {

SecretBytes decodeSharedVaultKey(std::string_view secretKey)
{
    std::vector<std::uint8_t> bytes;
    try {
        bytes = safeBase64Decode(secretKey);
    } catch (const std::invalid_argument&) {
        throw BadCryptoFormatException(ExceptionError::text("shared vault key"));
    }
    // Declared before the length check, so that a throw there wipes the bytes too.
    WipedAtScopeEnd wiped(bytes);
    if (bytes.size() != 32) throw BadCryptoFormatException(ExceptionError::text("shared vault key"));
    return SecretBytes::copyOf(std::span<const std::uint8_t>(bytes));
}

} // namespace lockwren
