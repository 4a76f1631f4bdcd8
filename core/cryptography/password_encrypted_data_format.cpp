/*
 * Maps a format name to its enum value by a case-sensitive prefix, so whatever follows the tag is
 * ignored; an empty text throws.
 */
#include "core/cryptography/password_encrypted_data_format.h"

#include "core/cryptography/crypto_errors.h"

namespace lockwren {

PasswordEncryptedDataFormat passwordEncryptedDataFormatFromString(std::string_view text)
{
    if (text.starts_with("formatP002")) return PasswordEncryptedDataFormat::deprecatedP002;
    if (text.starts_with("formatP003")) return PasswordEncryptedDataFormat::p003;
    throw UnimplementedFormatError("Unknown format in XPasswordEncryptionDataFormat.fromString");
}

} // namespace lockwren
