#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lockwren {

// The root folder of a vault, and equally the root folder inside a shared vault. Top-level elements
// have it as their parent; no folder record exists for it.
inline constexpr std::string_view kRootFolderID = "0_0";

// Operations on element identifiers as the holding vault sees them: an identifier that contains "/"
// names an element inside a shared vault, the part before the first "/" naming that shared vault
// ("sv<server id>" for a professional one, the local identifier for a personal one).
//
// Only ASCII characters ("/", "sv") are searched for, so working on UTF-8 bytes gives the same cuts
// as working on UTF-16 code units.
struct ElementIDX {
    // True when the identifier contains "/" anywhere.
    static bool isShared(std::string_view id);
    // The part before the first "/" (the whole identifier without one), less its first "sv".
    static std::string parentSharedVaultID(std::string_view id);
    // The part after the last "/" (the whole identifier without one).
    static std::string elementIDInSharedVault(std::string_view id);
};

// "sv", the professional shared vault's server identifier in decimal, "/", the inner identifier.
std::string stateID(std::int64_t sharedVaultServerID, std::string_view innerID);

} // namespace lockwren
