#pragma once

// The one CSV dialect through which vault content leaves the system and enters it from other
// password managers. Pure text operations: no state, no file, no event loop.
//
// Export: a header "name,url,username,password,note,folder", one row per internet account or
// secure code, cells separated by "," and rows by CR LF, a cell quoted exactly when it holds ",",
// a double quote, CR or LF, the whole text preceded by a byte-order mark. Several website addresses
// of one account share one cell separated by ","; a folder is its path of names from the root,
// separated by "/". Import recognises the columns by name, in any order, and finds the separator
// (",", ";" or TAB) and the line end (LF, CR LF or CR) by itself.
//
// Text is UTF-8 throughout.

#include "core/features/exports/csv_parse_result.h"
#include "core/model/credential_element_state.h"
#include "core/model/internet_account_dto.h"
#include "core/model/secure_code_dto.h"

#include <cstddef>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace lockwren {

// A failure to read the rows of a CSV text. Its message names a position or a count, never a cell.
class CSVReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The message of the failure when no separator gives a usable table.
inline constexpr std::string_view kNoSuitableDelimiter = "No suitable delimiter could be found";

// The most folders an imported row's folder path may name, far above any real tree: each level
// becomes a folder of its own, so a longer path is refused rather than turned into a chain.
inline constexpr std::size_t kMaxCSVFolderDepth = 1000;

// One element to export, read where it is (the caller keeps it alive during the call).
using CSVExportElement =
    std::variant<std::reference_wrapper<const InternetAccountDTO>,
                 std::reference_wrapper<const InternetAccountState>,
                 std::reference_wrapper<const SecureCodeDTO>, std::reference_wrapper<const SecureCodeState>>;

// The text of an export file: the byte-order mark, the header, then one row per element in the
// order given, each with the folder path of its parent among `folders`. Never fails.
std::string encodeCSV(std::span<const CSVExportElement> elements, std::span<const FolderState> folders);

// The folder path of an element whose parent folder is `parentID`: empty for the root "0_0" or an
// unknown folder; the names from the top-level folder down, joined by "/", otherwise. A missing
// ancestor leaves an empty part (the path then starts with "/"). Folders whose parents form a cycle
// end the path: each folder of the cycle appears once, the first one met again taken as top-level.
// Of two folders with the same identifier the first is taken.
std::string generatePath(std::string_view parentID, std::span<const FolderState> folders);

// The rows of a CSV text, in file order, each a list of cells, and the line end and separator
// chosen: "," with LF (a CR LF pair also ends a line), else "," with CR when LF gives a single row,
// then ";" and TAB with the line end chosen. A cell between double quotes may hold separators and
// line ends; a doubled double quote stands for one. CSVEmptyException when only one row can be
// read; CSVReadError(kNoSuitableDelimiter) when no separator gives two cells in the first of at
// least two rows.
std::vector<std::vector<std::string>> robustParse(std::string_view text);

// The rows of an exported or another password manager's CSV file, as accounts and codes, in file
// order. Columns are recognised by their header names (any case, any order, surrounding white space
// ignored) with their usual aliases; blank rows are skipped; rows that are neither an account nor a
// code are dropped. Header names and every cell read (name, url, login, password, note and folder
// path) are trimmed of surrounding white space before a row is classified.
//
// CSVEmptyException for an empty text or one without a row after its header; otherwise a failure
// to read is CSVWrongFormatException holding it (a row shorter than the header, no separator, an
// unclosed quote, a folder path of more than kMaxCSVFolderDepth names).
std::vector<CSVParseResult> parseCSV(std::string_view text);

} // namespace lockwren
