/*
 * Reads a chosen file into memory and hands over its text only once it has passed the size, read
 * and UTF-8 checks. The result starts as unreadable, so each early return refuses the file.
 */
#include "app/features/import/csv_import_file.h"

#include <QFile>
#include <QFileInfo>

#include <cstdint>
#include <span>

#include "core/cryptography/secret_bytes.h"
#include "platform/text/utf8.h"

namespace lockwren::app {

CsvImportFile::~CsvImportFile()
{
    wipe(text.data(), text.capacity());
}

CsvImportFile readCsvImportFile(const QString& path, qint64 maxBytes)
{
    CsvImportFile result;
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > maxBytes) return result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return result;
    // One byte more than the size found: a file that grew since is refused, never read past it.
    const qint64 expected = info.size();
    std::string bytes(static_cast<std::size_t>(expected) + 1, '\0');
    // Set up before the first read, so the returns below are covered too.
    WipedAtScopeEnd wipeBytes(bytes);
    qint64 total = 0;
    // One read may give fewer bytes than asked, hence the loop. For a size of 10 it asks for 11: a
    // total of 10 passes, 11 means the file grew.
    while (total < expected + 1) {
        const qint64 got = file.read(bytes.data() + total, expected + 1 - total);
        if (got < 0) return result;
        if (got == 0) break;
        total += got;
    }
    if (total > expected) return result;
    const std::span<const std::uint8_t> read(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                             static_cast<std::size_t>(total));
    if (!isWellFormedUtf8(read)) return result;
    result.status = CsvImportFile::Status::read;
    // The length is what was read, which leaves out the spare byte and copes with a file that
    // shrank.
    result.text.assign(bytes.data(), static_cast<std::size_t>(total));
    return result;
}

} // namespace lockwren::app
