// Fuzzes the CSV reader: any text either gives rows or fails with CSVEmptyException or
// CSVWrongFormatException. What it gives is written back as an export and read again: the same
// rows come back (folder paths included), so the writer's quoting and the reader agree.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/exceptions/core_exceptions.h"
#include "core/features/exports/csv_format.h"

namespace {

using lockwren::CSVExportElement;
using lockwren::CSVParseResult;
using lockwren::FolderState;
using lockwren::InternetAccountDTO;
using lockwren::SecureCodeDTO;

// A folder per path prefix, so that each row's folder path can be written back.
class PathFolders {
public:
    // Returns the id of the folder at path, creating the folders on the way that do not exist yet.
    // For "a/b" it adds f1 named a under 0_0, then f2 named b under f1, and returns f2; a later
    // "a/c" reuses f1 and adds f3.
    std::string parentOf(const std::string& path)
    {
        if (path.empty()) return "0_0";
        std::string parent = "0_0";
        std::string prefix;
        std::size_t start = 0;
        while (true) {
            const std::size_t slash = path.find('/', start);
            const std::string name =
                path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
            // The full prefix is the key, not the name alone, so "a/x" and "b/x" get separate
            // folders.
            prefix += (start == 0 ? "" : "/") + name;
            auto [it, added] = ids_.try_emplace(prefix, "f" + std::to_string(ids_.size() + 1));
            // Parents are added before their children, and a prefix seen before adds nothing.
            if (added) folders.emplace_back(it->second, name, parent, false, false);
            parent = it->second;
            if (slash == std::string::npos) return parent;
            start = slash + 1;
        }
    }

    std::vector<FolderState> folders;

private:
    std::map<std::string, std::string> ids_;
};

} // namespace

// An exception of a type not caught here leaves the function and counts as a failure of the run.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<CSVParseResult> rows;
    try {
        rows = lockwren::parseCSV(text);
    } catch (const lockwren::CSVEmptyException&) {
        return 0;
    } catch (const lockwren::CSVWrongFormatException&) {
        return 0;
    }
    // The result is dropped; this call only checks which exceptions can come out.
    try {
        lockwren::robustParse(text);
    } catch (const lockwren::CSVEmptyException&) {
    } catch (const lockwren::CSVReadError&) {
    }
    if (rows.empty()) return 0;

    PathFolders paths;
    std::vector<InternetAccountDTO> accounts;
    std::vector<SecureCodeDTO> codes;
    accounts.reserve(rows.size());
    codes.reserve(rows.size());
    // Accounts and codes are kept in separate vectors, so this records each row's kind and its
    // index there. Rows account, code, account give (true, 0), (false, 0), (true, 1).
    std::vector<std::pair<bool, std::size_t>> order;
    for (const CSVParseResult& row : rows) {
        const std::string parent = paths.parentOf(row.path());
        if (const auto* account = row.asInternetAccount()) {
            order.emplace_back(true, accounts.size());
            accounts.emplace_back("a", parent, account->displayName, std::vector<std::string>{account->url},
                                  account->login, account->password, account->note, std::nullopt);
        } else {
            const auto& code = *row.asSecureCode();
            order.emplace_back(false, codes.size());
            codes.emplace_back("c", parent, code.displayName, code.code, code.note);
        }
    }
    // Built only after both vectors are complete, so no later insertion can move the objects
    // referred to. Following order restores the sequence of the rows, which the final comparison
    // depends on.
    std::vector<CSVExportElement> elements;
    for (const auto& [isAccount, index] : order) {
        if (isAccount)
            elements.emplace_back(std::cref(accounts[index]));
        else
            elements.emplace_back(std::cref(codes[index]));
    }
    const std::string exported = lockwren::encodeCSV(elements, paths.folders);
    // Parsed outside a try block, so an export that the reader rejects also fails the run, just as
    // differing rows do.
    if (lockwren::parseCSV(exported) != rows) __builtin_trap();
    return 0;
}
