#include "core/api/local_persistors/atomic_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace lockwren {

namespace {

// Big contents go out in pieces so that a failing disk is seen at the piece where it fails.
constexpr qint64 kWritePiece = 64 * 1024;

constexpr QFileDevice::Permissions kOwnerOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions kOwnerOnlyFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

QString displayName(const QString& path)
{
    return QFileInfo(path).fileName();
}

[[noreturn]] void fail(const char* what, const QString& path)
{
    throw LocalFileException(std::string(what) + " " + displayName(path).toStdString());
}

} // namespace

void saveFileAtomically(const QString& path, QByteArrayView content)
{
    saveFileAtomically(path, content, [](QSaveFile& file, QByteArrayView piece) {
        return file.write(piece.data(), piece.size());
    });
}

void saveFileAtomically(const QString& path, QByteArrayView content, const WriteStep& writeStep)
{
    QSaveFile file(path);
    // A save file that is not committed is discarded by its destructor, which removes the
    // temporary file and leaves the old one untouched.
    if (!file.open(QIODevice::WriteOnly)) fail("Cannot open for writing", path);
    // The temporary file is made with the umask's mode, or with the mode of the file it replaces;
    // it is narrowed before the first byte goes in, so the content is never readable by others.
    if (!file.setPermissions(kOwnerOnlyFile)) fail("Cannot restrict the access to", path);
    qint64 offset = 0;
    while (offset < content.size()) {
        const auto piece = content.sliced(offset, std::min(kWritePiece, content.size() - offset));
        const qint64 written = writeStep(file, piece);
        if (written <= 0) {
            file.cancelWriting();
            fail("Cannot write", path);
        }
        offset += written;
    }
    // commit() flushes, syncs the temporary file to the disk and renames it over the old file.
    if (!file.commit()) fail("Cannot save", path);
}

namespace {

// Opens `path` for reading; false when it does not exist. Any other failure throws.
bool openForReading(QFile& file, const QString& path)
{
    if (!file.exists()) return false;
    if (!file.open(QIODevice::ReadOnly)) {
        if (!file.exists()) return false; // deleted between the test and the opening
        fail("Cannot open for reading", path);
    }
    return true;
}

} // namespace

std::optional<QByteArray> readWholeFile(const QString& path)
{
    QFile file(path);
    if (!openForReading(file, path)) return std::nullopt;
    QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError) fail("Cannot read", path);
    return content;
}

namespace {

// Reads up to `bytes` bytes of the open file into a text of that many, cut to what came.
std::string readUpTo(QFile& file, std::size_t bytes, const QString& path)
{
    std::string text(bytes, '\0');
    std::size_t done = 0;
    while (done < text.size()) {
        const qint64 got = file.read(text.data() + done, static_cast<qint64>(text.size() - done));
        if (got < 0) fail("Cannot read", path);
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    text.resize(done);
    return text;
}

} // namespace

std::optional<std::string> readWholeFileText(const QString& path)
{
    QFile file(path);
    if (!openForReading(file, path)) return std::nullopt;
    std::string content = readUpTo(file, static_cast<std::size_t>(std::max<qint64>(file.size(), 0)), path);
    // A file that grew since its size was taken: the rest as it comes.
    const QByteArray rest = file.readAll();
    if (file.error() != QFileDevice::NoError) fail("Cannot read", path);
    content.append(rest.constData(), static_cast<std::size_t>(rest.size()));
    return content;
}

std::optional<std::string> readFileHead(const QString& path, std::size_t bytes)
{
    QFile file(path);
    if (!openForReading(file, path)) return std::nullopt;
    return readUpTo(file, bytes, path);
}

void removeFileIfExists(const QString& path)
{
    QFile file(path);
    if (!file.exists()) return;
    if (!file.remove() && file.exists()) fail("Cannot delete", path);
}

bool isPlainFile(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() && info.isFile() && !info.isSymLink();
}

void ensurePrivateDirectory(const QString& path)
{
    const QFileInfo info(path);
    if (info.isDir()) return;
    // The parents are ordinary folders (shared data folders of the user); only the files folder
    // itself is private, from its creation on.
    const QString parent = info.absolutePath();
    if (!QDir().mkpath(parent)) fail("Cannot create the folder of", path);
    if (!QDir(parent).mkdir(info.fileName(), kOwnerOnlyFolder) && !QFileInfo(path).isDir())
        fail("Cannot create", path);
}

void restrictToOwner(const QString& path)
{
#ifdef Q_OS_UNIX
    namespace fs = std::filesystem;
    const fs::path target = QFile::encodeName(path).toStdString();
    std::error_code error;
    const auto status = fs::symlink_status(target, error);
    if (error || fs::is_symlink(status) || !fs::exists(status)) return;
    constexpr auto others = fs::perms::group_all | fs::perms::others_all;
    if ((status.permissions() & others) == fs::perms::none) return;
    fs::permissions(target, others, fs::perm_options::remove, error);
    if (error) fail("Cannot restrict the access to", path);
#else
    // Elsewhere the folder's access list, inherited from the user's own data folder, decides.
    Q_UNUSED(path);
#endif
}

} // namespace lockwren
