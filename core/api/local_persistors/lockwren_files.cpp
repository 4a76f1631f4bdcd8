#include "core/api/local_persistors/lockwren_files.h"

#include "core/api/local_persistors/atomic_file.h"
#include "core/api/local_persistors/file_naming.h"
#include "core/exceptions/core_exceptions.h"
#include "plugin/core_platform_interface/lockwren_core_platform.h"
#include "plugin/core_platform_interface/lockwren_keychain.h"

#include <QDir>
#include <QFileInfo>

#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <system_error>

namespace lockwren {

namespace {

QString toQString(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The plain files of the directory, one level deep, links and folders left out; listed whole
// before any of them is looked at.
QStringList plainFileNames(const QString& directory)
{
    namespace fs = std::filesystem;
    const fs::path root = directory.toStdString();
    std::error_code error;
    if (!fs::exists(root, error)) return {};
    QStringList names;
    fs::directory_iterator it(root, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        std::error_code statusError;
        if (it->symlink_status(statusError).type() == fs::file_type::regular && !statusError)
            names.append(QString::fromStdString(it->path().filename().string()));
    }
    if (error) throw LocalFileException("Cannot list the files directory");
    return names;
}

// Takes the access of the group and of others away from the directory and its plain files. Best
// effort: a file whose mode cannot be changed (a file system without modes) stays readable by the
// user, who must not lose the vaults for it; every later save writes it owner-only anyway.
// Returns false when there is no such directory yet.
bool restrictDirectoryToOwner(const QString& directory)
{
    if (!QFileInfo(directory).isDir()) return false;
    const QDir dir(directory);
    try {
        restrictToOwner(directory);
        for (const QString& name : plainFileNames(directory))
            restrictToOwner(dir.filePath(name));
    } catch (const LocalFileException&) {
    }
    return true;
}

} // namespace

// The directory whose access was last restricted, shared by the copies of one LockWrenFiles.
struct LockWrenFiles::AccessRestriction {
    std::mutex mutex;
    std::optional<QString> restrictedDirectory;
};

LockWrenFiles::LockWrenFiles(FilesDirectoryProvider directory, FileSaver saver)
    : directory_(std::move(directory)),
      saver_(saver ? std::move(saver) : FileSaver([](const QString& path, QByteArrayView content) {
          saveFileAtomically(path, content);
      })),
      restriction_(std::make_shared<AccessRestriction>())
{}

FilesDirectoryProvider LockWrenFiles::fixedDirectory(QString path)
{
    return [path = std::move(path)]() -> QCoro::Task<std::optional<QString>> {
        co_return path.isEmpty() ? std::nullopt : std::optional<QString>(path);
    };
}

FilesDirectoryProvider LockWrenFiles::platformDirectory()
{
    return []() -> QCoro::Task<std::optional<QString>> {
        const auto platform = LockwrenCorePlatform::sharedInstance();
        const auto directory = co_await platform->getFilesDir(LockWrenKeychain::kFlavor);
        if (!directory) co_return std::nullopt;
        co_return QString::fromStdString(*directory);
    };
}

QCoro::Task<QString> LockWrenFiles::filesDirectory() const
{
    const auto directory = co_await directory_();
    if (!directory || directory->isEmpty()) throw ReadFilesDirectoryException(ExceptionError::stack());
    {
        std::lock_guard lock(restriction_->mutex);
        if (restriction_->restrictedDirectory != *directory && restrictDirectoryToOwner(*directory))
            restriction_->restrictedDirectory = *directory;
    }
    co_return *directory;
}

QCoro::Task<QString> LockWrenFiles::getV6File(std::string_view name) const
{
    if (!file_naming::isValidFileName(name)) throw std::invalid_argument("Invalid local file name");
    const QString directory = co_await filesDirectory();
    co_return QDir(directory).filePath(toQString(file_naming::kV6Prefix) + toQString(name));
}

QCoro::Task<QString> LockWrenFiles::getV5File(std::string_view name) const
{
    if (!file_naming::isValidFileName(name)) throw std::invalid_argument("Invalid local file name");
    const QString directory = co_await filesDirectory();
    co_return QDir(directory).filePath(toQString(name));
}

QCoro::Task<void> LockWrenFiles::deleteAllFilesStartingWith(std::string_view prefix, bool isV6Name) const
{
    if (!file_naming::isValidSelectionPrefix(prefix)) throw std::invalid_argument("Invalid file name prefix");
    const QString wanted = (isV6Name ? toQString(file_naming::kV6Prefix) : QString()) + toQString(prefix);
    const QString directory = co_await filesDirectory();
    const QDir dir(directory);
    for (const QString& name : plainFileNames(directory)) {
        if (name.startsWith(wanted)) removeFileIfExists(dir.filePath(name));
    }
}

QCoro::Task<bool> LockWrenFiles::hasFileAssociatedWithVaultIndex(int vaultIndex) const
{
    const QString wanted =
        toQString(file_naming::kV6Prefix) + toQString(file_naming::vaultFilePrefix(vaultIndex));
    const QString directory = co_await filesDirectory();
    for (const QString& name : plainFileNames(directory)) {
        if (name.startsWith(wanted)) co_return true;
    }
    co_return false;
}

void LockWrenFiles::save(const QString& path, QByteArrayView content) const
{
    saver_(path, content);
}

QString LockWrenFiles::fileName(const QString& path)
{
    return QFileInfo(path).fileName();
}

} // namespace lockwren
