/*
 * Builds the local file names and checks the texts that may become part of one. Names belonging to
 * a vault all go through the same prefix builder, so selecting by that prefix finds them together.
 * The checks accept ASCII characters only, which keeps path separators out.
 */
#include "core/api/local_persistors/file_naming.h"

#include <stdexcept>

namespace lockwren::file_naming {

namespace {

bool isIdCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

std::string vaultFile(int vaultIndex, std::string_view suffix)
{
    return vaultFilePrefix(vaultIndex) + std::string(suffix);
}

} // namespace

bool isValidFileName(std::string_view name)
{
    if (name.empty() || name.size() > 255) return false;
    // True at the start and just after a dot. "a..b" fails at its second dot, and "a." fails at
    // the final return because its last part is still empty.
    bool partIsEmpty = true;
    for (const char c : name) {
        if (c == '.') {
            if (partIsEmpty) return false;
            partIsEmpty = true;
        } else if (isIdCharacter(c)) {
            partIsEmpty = false;
        } else {
            return false;
        }
    }
    return !partIsEmpty;
}

bool isValidOutsideId(std::string_view id)
{
    if (id.empty() || id.size() > 128) return false;
    for (const char c : id) {
        if (!isIdCharacter(c)) return false;
    }
    return true;
}

bool isValidSelectionPrefix(std::string_view prefix)
{
    // The dot is cut off before the name check, which refuses a trailing dot: "vault3." is checked
    // as "vault3". A lone "." is too short.
    return prefix.size() >= 2 && prefix.back() == '.' && isValidFileName(prefix.substr(0, prefix.size() - 1));
}

std::string vaultFilePrefix(int vaultIndex)
{
    return "vault" + std::to_string(vaultIndex) + ".";
}

std::string settingsFileName()
{
    return "settings.json";
}
std::string vaultListFileName()
{
    return "vaults.json";
}
std::string deviceUuidFileName()
{
    return "uuid";
}
std::string persoVaultFileName(int vaultIndex)
{
    return vaultFile(vaultIndex, "DATA.txt");
}

std::string persoSharedVaultFileName(int vaultIndex, std::string_view sharedVaultId)
{
    // An accepted identifier has no dot or slash, so it stays within one part: "ab_1" in vault 3
    // gives "vault3.sharedVaultab_1.txt".
    if (!isValidOutsideId(sharedVaultId)) throw std::invalid_argument("Invalid shared vault identifier");
    return vaultFile(vaultIndex, "sharedVault" + std::string(sharedVaultId) + ".txt");
}

std::string offlineCacheFileName(int vaultIndex)
{
    return vaultFile(vaultIndex, "OFFLINE_CACHE.json");
}

std::string deviceAuthenticationKeyPairFileName(int vaultIndex)
{
    return vaultFile(vaultIndex, "deviceAuthenticationKeyPair.txt");
}

std::string devicePasswordBackupKeyPairFileName(int vaultIndex)
{
    return vaultFile(vaultIndex, "devicePasswordBackupKeyPair.txt");
}

} // namespace lockwren::file_naming
