#pragma once

// The CSV work that may take long on a big file, off the event loop: reading an imported text and
// writing an export file. An export holds every exported password in clear, so it is written like
// the vault's own files (atomically, readable by its owner only) and its text is wiped once written.

#include "core/features/exports/csv_parse_result.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <string>
#include <vector>

namespace lockwren {

// parseCSV on a worker; the text is wiped once read, also after a failure. Fails as parseCSV.
QCoro::Task<std::vector<CSVParseResult>> parseCSVOnWorker(std::string text);

// Replaces the whole content of `path` with `text` on a worker: through a temporary file renamed
// over it, mode 0600 whatever the umask or an earlier file's mode. `text` is wiped afterwards,
// also after a failure. LocalFileException naming the file when it cannot be written.
QCoro::Task<void> saveCSVExportFile(QString path, std::string text);

} // namespace lockwren
