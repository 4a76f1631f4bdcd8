#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace lockwren::adapters {

// Windows could not say where the current user's local application data lives (E_INVALIDARG or
// E_FAIL of the known-folder query).
class WindowsFolderError : public std::runtime_error {
public:
    WindowsFolderError(long code, const std::string& message) : std::runtime_error(message), code_(code) {}
    long code() const { return code_; }

private:
    long code_;
};

// The current user's local application data folder; nullopt when Windows gives none. May throw
// WindowsFolderError.
using LocalAppDataFolder = std::function<std::optional<std::string>()>;

// The Store publisher identifier of the build: the suffix of the Store package family names.
inline constexpr const char* kStorePublisherId = "8xw2tq1m9c4pe";

// The folders of one flavor: "LockWren" (with "dev" or "beta" below it) for the standalone
// installation, Packages/<family>/LocalState for the Store package.
std::string standaloneFolder(const std::string& localAppData, const std::string& flavor);
std::string storeFolder(const std::string& localAppData, const std::string& flavor,
                        const std::string& publisherId);

// Whether the running executable is the Store package's.
bool isStoreExecutablePath(const std::string& path, const std::string& publisherId);

// Steps of the files directory: the Store folder for the Store app (created when missing), else
// the standalone folder, created and filled once from the Store folder's plain files. nullopt
// when Windows gives no local application data folder; a failed copy throws.
std::optional<std::string> computeFilesDirectory(const LocalAppDataFolder& localAppData,
                                                 const std::string& flavor, bool isStoreApp,
                                                 const std::string& publisherId);

// Whether an item key may become part of a file name: letters, digits, ".", "_" and "-", and
// never a name that points outside the folder.
bool isSafeItemKey(const std::string& itemKey);
// The path of `prefix + itemKey + suffix` in `folder`; throws std::invalid_argument for an unsafe key.
std::string itemFilePath(const std::string& folder, const std::string& prefix, const std::string& itemKey,
                         const std::string& suffix);

// The folder the default provider reports: the platform's generic data location.
LocalAppDataFolder systemLocalAppDataFolder();

} // namespace lockwren::adapters
