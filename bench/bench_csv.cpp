// The CSV format on 10,000 rows: writing an export of 10,000 elements in nested folders, and
// reading 10,000-row files (an export of this system, and a semicolon file with CR line ends from
// another password manager, the slowest to detect: three reading attempts).
#include "core/features/exports/csv_format.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Times encodeCSV and parseCSV on inputs computed from row numbers, so every run works on the same
// data. exportInput() builds the folders, accounts and codes once, and exportElements() lists them
// for the encoder. One benchmark times that encoding; another encodes once beforehand and times
// reading the text back. The last one writes its own text in a foreign layout. Both reading
// benchmarks expect exactly kRows rows, so a change to the inputs must keep one row per element.
constexpr int kRows = 10'000;
constexpr int kFolders = 200;

// Owns the objects that exportElements() refers to; the vectors must not change once elements have
// been made from them.
struct ExportInput {
    std::vector<lockwren::FolderState> folders;
    std::vector<lockwren::InternetAccountState> accounts;
    std::vector<lockwren::SecureCodeState> codes;
};

// 200 folders four levels deep; nine accounts for one code, with addresses, notes and passwords
// that need quoting now and then.
const ExportInput& exportInput()
{
    static const ExportInput input = [] {
        ExportInput in;
        // Ids start at 1, so "1_" + i / 4 names a folder made earlier. Folder 199 lies in 1_49
        // (Folder 48), that in 1_12 (Folder 11), that in 1_2 (Folder 1), which is at the root.
        for (int i = 0; i < kFolders; ++i)
            in.folders.emplace_back("1_" + std::to_string(i + 1), "Folder " + std::to_string(i),
                                    i < 4 ? std::string("0_0") : "1_" + std::to_string(i / 4), false, false);
        for (int i = 0; i < kRows; ++i) {
            // Each folder gets 50 elements. As 200 is a multiple of 10, the codes always fall in
            // the same 20 folders, apart from the accounts.
            const std::string parent = "1_" + std::to_string(i % kFolders + 1);
            const std::string n = std::to_string(i);
            if (i % 10 == 9) {
                in.codes.emplace_back("2_" + n, "Code " + n, parent, false, "0042" + n, std::nullopt);
                continue;
            }
            std::optional<std::string> note;
            // The line break and quotes inside the note make one record span two lines of the
            // file, which a reader must not take for two rows.
            if (i % 3 == 0) note = "Line one of note " + n + "\nline \"two\", with a comma";
            in.accounts.emplace_back(
                "2_" + n, "Account " + n, parent, false,
                std::vector<std::string>{"https://service" + n + ".example/login", "https://alt.example"},
                "user" + n + "@example.org", i % 4 == 0 ? "p@ss,w0rd " + n : "Pa55-word-" + n, note,
                std::nullopt);
        }
        return in;
    }();
    return input;
}

// Passes references into the static input, which lives until the program ends. All accounts come
// first, then all codes.
std::vector<lockwren::CSVExportElement> exportElements()
{
    const ExportInput& in = exportInput();
    std::vector<lockwren::CSVExportElement> elements;
    for (const auto& account : in.accounts)
        elements.emplace_back(std::cref(account));
    for (const auto& code : in.codes)
        elements.emplace_back(std::cref(code));
    return elements;
}

void BM_ExportTenThousandRows(benchmark::State& state)
{
    const auto elements = exportElements();
    for (auto _ : state) {
        // exportElements() has already built the input, so exportInput() only returns it here and
        // adds no building time.
        std::string text = lockwren::encodeCSV(elements, exportInput().folders);
        benchmark::DoNotOptimize(text);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_ExportTenThousandRows)->Unit(benchmark::kMillisecond);

void BM_ParseTenThousandRowExport(benchmark::State& state)
{
    const std::string text = lockwren::encodeCSV(exportElements(), exportInput().folders);
    for (auto _ : state) {
        auto rows = lockwren::parseCSV(text);
        // Catches a record split at a quoted line break as well as a lost one.
        if (rows.size() != kRows) state.SkipWithError("rows lost");
        benchmark::DoNotOptimize(rows);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ParseTenThousandRowExport)->Unit(benchmark::kMillisecond);

void BM_ParseTenThousandRowSemicolonCRFile(benchmark::State& state)
{
    std::string text = "Title;Login Name;Web Site;Comments;Password;Folder\r";
    for (int i = 0; i < kRows; ++i) {
        const std::string n = std::to_string(i);
        // The separator inside the quoted comment must not start a new field. Folders repeat every
        // 50 rows: row 57 goes to "Work/Team 7".
        text += "Account " + n + ";user" + n + ";https://service" + n + ".example;\"note " + n +
                "; with a separator\";Pa55-word-" + n + ";Work/Team " + std::to_string(i % 50) + "\r";
    }
    for (auto _ : state) {
        auto rows = lockwren::parseCSV(text);
        // The text has kRows + 1 lines, so the title line must not be counted as a row.
        if (rows.size() != kRows) state.SkipWithError("rows lost");
        benchmark::DoNotOptimize(rows);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ParseTenThousandRowSemicolonCRFile)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
