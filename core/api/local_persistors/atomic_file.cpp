#include "core/api/local_persistors/atomic_file.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace lockwren {

namespace {

// Big contents go out in pieces so that a failing disk is seen at the piece where it fails.
constexpr qint64 kWritePiece = 64 * 1024;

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

std::optional<QByteArray> readWholeFile(const QString& path)
{
    QFile file(path);
    if (!file.exists()) return std::nullopt;
    if (!file.open(QIODevice::ReadOnly)) {
        if (!file.exists()) return std::nullopt; // deleted between the test and the opening
        fail("Cannot open for reading", path);
    }
    QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError) fail("Cannot read", path);
    return content;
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

} // namespace lockwren
