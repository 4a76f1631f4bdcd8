#pragma once

#include <QString>
#include <QtGlobal>

#include <string>

// Reading the CSV file the user chose to import, before its text goes to the vault.
namespace lockwren::app {

// Far above any real export of saved passwords: a larger file is refused before it is read.
inline constexpr qint64 kMaxCsvImportBytes = 64 * 1024 * 1024;

// The text of a chosen file, or why it cannot be imported. `unreadable` covers every fault of the
// file itself: it cannot be opened or read, it is larger than the cap, or its bytes are not UTF-8.
struct CsvImportFile {
    enum class Status { read, unreadable };
    Status status = Status::unreadable;
    // UTF-8 text, only when read. It holds passwords: wiped with its whole buffer when it goes (a
    // moved-from short text keeps its bytes in place).
    std::string text;

    CsvImportFile() = default;
    CsvImportFile(const CsvImportFile&) = default;
    CsvImportFile(CsvImportFile&&) = default;
    CsvImportFile& operator=(const CsvImportFile&) = default;
    CsvImportFile& operator=(CsvImportFile&&) = default;
    ~CsvImportFile();
};

// Reads `path` whole when it holds at most `maxBytes` bytes of well-formed UTF-8. The size is
// checked before any byte is read; a file that grows while it is read is refused.
// Blocking: run it on a worker.
CsvImportFile readCsvImportFile(const QString& path, qint64 maxBytes = kMaxCsvImportBytes);

} // namespace lockwren::app
