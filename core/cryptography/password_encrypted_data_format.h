#pragma once

#include <string_view>

namespace lockwren {

// The password format a professional server names for its challenge.
enum class PasswordEncryptedDataFormat {
    deprecatedP002 = 0, // challenge key = the box key (derived key bytes 0 to 31)
    p003 = 1,           // challenge key = derived key bytes 32 to 63
};

// A text starting with "formatP002" gives deprecatedP002, one starting with "formatP003" gives p003;
// anything else throws UnimplementedFormatError "Unknown format in XPasswordEncryptionDataFormat.fromString".
PasswordEncryptedDataFormat passwordEncryptedDataFormatFromString(std::string_view text);

} // namespace lockwren
