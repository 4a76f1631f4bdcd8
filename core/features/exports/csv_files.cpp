#include "core/features/exports/csv_files.h"

#include "core/api/local_persistors/atomic_file.h"
#include "core/cryptography/secret_bytes.h"
#include "core/features/exports/csv_format.h"
#include "platform/runtime/worker.h"

#include <memory>

namespace lockwren {

namespace {

// The text on the heap until the worker is done with it, whatever becomes of the awaiting frame. A
// short text is copied by the move and stays in the moved-from string's own buffer: wiped there.
std::shared_ptr<std::string> takeCSVText(std::string& text)
{
    auto held = std::make_shared<std::string>(std::move(text));
    text.resize(text.capacity()); // the whole buffer, without reallocating
    wipe(text.data(), text.size());
    text.clear();
    return held;
}

} // namespace

QCoro::Task<std::vector<CSVParseResult>> parseCSVOnWorker(std::string text)
{
    auto content = takeCSVText(text);
    auto work = [content]() {
        WipedAtScopeEnd wiped(*content);
        return parseCSV(*content);
    };
    auto parsing = runOnWorker(std::move(work));
    std::vector<CSVParseResult> rows = co_await std::move(parsing);
    co_return rows;
}

QCoro::Task<void> saveCSVExportFile(QString path, std::string text)
{
    auto content = takeCSVText(text);
    auto work = [path, content]() {
        WipedAtScopeEnd wiped(*content);
        saveFileAtomically(path, QByteArrayView(content->data(), static_cast<qsizetype>(content->size())));
    };
    auto saving = runOnWorker(std::move(work));
    co_await std::move(saving);
}

} // namespace lockwren
