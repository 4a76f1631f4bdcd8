#include "plugin/adapters/lockwren_core_windows_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace lockwren::adapters {

namespace {

QString join(std::initializer_list<QString> parts)
{
    QString path;
    for (const auto& part : parts)
        path = path.isEmpty() ? part : QDir(path).filePath(part);
    return QDir::toNativeSeparators(QDir::cleanPath(path));
}

std::string packageFamily(const std::string& flavor, const std::string& publisherId)
{
    if (flavor == "prod") return "morrowGate.LockWren_" + publisherId;
    if (flavor == "beta") return "morrowGate.B-LockWren_" + publisherId;
    return "morrowGate.T-LockWren_" + publisherId;
}

} // namespace

std::string standaloneFolder(const std::string& localAppData, const std::string& flavor)
{
    const auto root = QString::fromStdString(localAppData);
    if (flavor == "prod") return join({root, QStringLiteral("LockWren")}).toStdString();
    if (flavor == "dev") return join({root, QStringLiteral("LockWren"), QStringLiteral("dev")}).toStdString();
    return join({root, QStringLiteral("LockWren"), QStringLiteral("beta")}).toStdString();
}

std::string storeFolder(const std::string& localAppData, const std::string& flavor,
                        const std::string& publisherId)
{
    return join({QString::fromStdString(localAppData), QStringLiteral("Packages"),
                 QString::fromStdString(packageFamily(flavor, publisherId)), QStringLiteral("LocalState")})
        .toStdString();
}

bool isStoreExecutablePath(const std::string& path, const std::string& publisherId)
{
    return path.find("WindowsApps\\morrowGate.LockWren_") != std::string::npos &&
           path.find("_" + publisherId) != std::string::npos;
}

std::optional<std::string> computeFilesDirectory(const LocalAppDataFolder& localAppData,
                                                 const std::string& flavor, bool isStoreApp,
                                                 const std::string& publisherId)
{
    const auto root = localAppData();
    if (!root || root->empty()) return std::nullopt;
    const auto store = QString::fromStdString(storeFolder(*root, flavor, publisherId));
    if (isStoreApp) {
        if (!QDir().mkpath(store)) throw std::runtime_error("The Store folder could not be created.");
        return store.toStdString();
    }
    const auto standalone = QString::fromStdString(standaloneFolder(*root, flavor));
    if (!QFileInfo(standalone).isDir()) {
        if (!QDir().mkpath(standalone)) throw std::runtime_error("The files directory could not be created.");
        // A first standalone start takes over what a Store installation left, once.
        const QDir storeDir(store);
        if (storeDir.exists()) {
            for (const auto& name : storeDir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
                if (!QFile::copy(storeDir.filePath(name), QDir(standalone).filePath(name)))
                    throw std::runtime_error("A file of the Store installation could not be copied.");
            }
        }
    }
    return standalone.toStdString();
}

bool isSafeItemKey(const std::string& itemKey)
{
    if (itemKey.empty() || itemKey.size() > 200 || itemKey == "." || itemKey == "..") return false;
    for (const char c : itemKey) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                             c == '.' || c == '_' || c == '-';
        if (!allowed) return false;
    }
    return true;
}

std::string itemFilePath(const std::string& folder, const std::string& prefix, const std::string& itemKey,
                         const std::string& suffix)
{
    if (!isSafeItemKey(itemKey)) throw std::invalid_argument("The item key cannot name a file.");
    const QDir directory(QString::fromStdString(folder));
    const auto path = directory.filePath(QString::fromStdString(prefix + itemKey + suffix));
    // The name has no separator, so the file lies directly in the folder.
    if (QFileInfo(path).absolutePath() != QFileInfo(directory.absolutePath()).absoluteFilePath())
        throw std::invalid_argument("The item key cannot name a file.");
    return path.toStdString();
}

LocalAppDataFolder systemLocalAppDataFolder()
{
    return []() -> std::optional<std::string> {
        const auto path = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        if (path.isEmpty()) return std::nullopt;
        return path.toStdString();
    };
}

} // namespace lockwren::adapters
