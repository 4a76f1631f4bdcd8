#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstddef>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

class QSaveFile;

namespace lockwren {

// A local file could not be read, written or deleted. The message names the file, never its content.
class LocalFileException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Writes one piece of the content to the temporary file; returns the bytes written or -1 on failure.
// Production writes straight through; tests pass a step that fails half way.
using WriteStep = std::function<qint64(QSaveFile&, QByteArrayView)>;

// Replaces the whole content of `path` crash-safely: the content goes to a temporary file in the
// same folder, is flushed to the disk and only then renamed over the old file. Whatever fails on
// the way, the previous content stays whole and the temporary file is removed. The file is
// readable and writable by its owner only (0600), whatever the process umask and whatever mode an
// earlier file of that name had: vaults, key pairs and settings are nobody else's business.
void saveFileAtomically(const QString& path, QByteArrayView content);
void saveFileAtomically(const QString& path, QByteArrayView content, const WriteStep& writeStep);

// The whole content of `path`, or nothing when it does not exist. Any other failure throws.
std::optional<QByteArray> readWholeFile(const QString& path);

// The same read straight into one text, for files of megabytes (a vault): no second copy, so no
// second set of pages touched for the first time.
std::optional<std::string> readWholeFileText(const QString& path);

// The first `bytes` bytes of `path` (all of it when shorter), or nothing when it does not exist.
// Any other failure throws.
std::optional<std::string> readFileHead(const QString& path, std::size_t bytes);

// Deletes `path` when it exists; a failure to delete an existing file throws.
void removeFileIfExists(const QString& path);

// Whether `path` is an existing plain file (links and folders do not count).
bool isPlainFile(const QString& path);

// Creates the folder `path`, when missing, for its owner only (0700); missing parents are made as
// usual. An existing folder is left as it is (LockWrenFiles narrows it when it opens it). Throws
// LocalFileException when the folder cannot be made.
void ensurePrivateDirectory(const QString& path);

// Takes away every access of the group and of others from an existing file or folder (a link is
// left alone). Throws LocalFileException when the mode cannot be changed.
void restrictToOwner(const QString& path);

} // namespace lockwren
