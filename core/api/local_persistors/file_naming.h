#pragma once

#include <string>
#include <string_view>

// Pure rules that turn names, vault indexes and outside identifiers into local file names.
namespace lockwren::file_naming {

inline constexpr std::string_view kV6Prefix = "v6-";

// A file name of the files directory: letters, digits, "_", "-" and "." only, no empty dot-separated
// part (so no "." or ".." and nothing that could leave the directory).
bool isValidFileName(std::string_view name);

// An identifier that comes from outside (a shared vault's element identifier, a previous-version
// user id) and becomes part of a file name: letters, digits, "_" and "-", at most 128 of them.
bool isValidOutsideId(std::string_view id);

// A selection prefix must name something and end with its separator, the dot: "vault3." never
// matches vault 30's files.
bool isValidSelectionPrefix(std::string_view prefix);

// "vault<i>.", the prefix of every current file of vault i (without "v6-").
std::string vaultFilePrefix(int vaultIndex);

// The names, without "v6-", of the files the local persistors keep.
std::string settingsFileName();
std::string vaultListFileName();
std::string deviceUuidFileName();
std::string persoVaultFileName(int vaultIndex);
// Throws std::invalid_argument when the shared vault's identifier is not a valid outside id.
std::string persoSharedVaultFileName(int vaultIndex, std::string_view sharedVaultId);
std::string offlineCacheFileName(int vaultIndex);
std::string deviceAuthenticationKeyPairFileName(int vaultIndex);
std::string devicePasswordBackupKeyPairFileName(int vaultIndex);

} // namespace lockwren::file_naming
