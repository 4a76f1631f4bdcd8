#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>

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
// the way, the previous content stays whole and the temporary file is removed.
void saveFileAtomically(const QString& path, QByteArrayView content);
void saveFileAtomically(const QString& path, QByteArrayView content, const WriteStep& writeStep);

// The whole content of `path`, or nothing when it does not exist. Any other failure throws.
std::optional<QByteArray> readWholeFile(const QString& path);

// Deletes `path` when it exists; a failure to delete an existing file throws.
void removeFileIfExists(const QString& path);

// Whether `path` is an existing plain file (links and folders do not count).
bool isPlainFile(const QString& path);

} // namespace lockwren
