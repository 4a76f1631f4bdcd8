#include "core/features/exports/csv_format.h"

#include "core/exceptions/core_exceptions.h"
#include "core/model/element_id.h"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <unordered_set>

namespace lockwren {

// --- Export ----------------------------------------------------------------------------------------

namespace {

constexpr std::string_view kCSVByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kCSVRowEnd = "\r\n";
constexpr std::array<std::string_view, 6> kCSVExportHeader = {"name",     "url",  "username",
                                                              "password", "note", "folder"};

bool csvCellNeedsQuotes(std::string_view cell)
{
    return cell.find_first_of(",\"\r\n") != std::string_view::npos;
}

void appendCSVCell(std::string& out, std::string_view cell)
{
    if (!csvCellNeedsQuotes(cell)) {
        out.append(cell);
        return;
    }
    out.push_back('"');
    for (const char c : cell) {
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
}

void appendCSVRow(std::string& out, std::initializer_list<std::string_view> cells)
{
    out.append(kCSVRowEnd);
    bool first = true;
    for (const std::string_view cell : cells) {
        if (!first) out.push_back(',');
        first = false;
        appendCSVCell(out, cell);
    }
}

// The folder paths of one export: the folders indexed once, each parent's path worked out once.
class CSVFolderPaths {
public:
    explicit CSVFolderPaths(std::span<const FolderState> folders)
    {
        byId_.reserve(folders.size());
        for (const FolderState& folder : folders)
            byId_.try_emplace(folder.id(), &folder); // the first of equal identifiers wins
    }

    const std::string& pathOf(std::string_view parentID)
    {
        const auto known = paths_.find(parentID);
        if (known != paths_.end()) return known->second;
        return paths_.emplace(std::string(parentID), compute(parentID)).first->second;
    }

private:
    std::string compute(std::string_view parentID) const
    {
        // Walks up from the parent, collecting names until the root, an unknown folder or a folder
        // already met (a cycle of parents, which would otherwise never end).
        std::vector<const FolderState*> chain;
        std::unordered_set<std::string_view> met;
        bool missingAncestor = false;
        std::string_view id = parentID;
        while (id != kRootFolderID) {
            const auto found = byId_.find(id);
            if (found == byId_.end()) {
                missingAncestor = !chain.empty();
                break;
            }
            if (!met.insert(id).second) break;
            chain.push_back(found->second);
            id = found->second->parentID();
        }
        std::string path = missingAncestor ? "/" : "";
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            if (it != chain.rbegin()) path.push_back('/');
            path.append((*it)->name());
        }
        return path;
    }

    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    std::unordered_map<std::string_view, const FolderState*> byId_;
    std::unordered_map<std::string, std::string, TextHash, std::equal_to<>> paths_;
};

std::string joinCSVUrls(const std::vector<std::string>& urls)
{
    std::string joined;
    for (std::size_t i = 0; i < urls.size(); ++i) {
        if (i > 0) joined.push_back(',');
        joined.append(urls[i]);
    }
    return joined;
}

template <class Account>
void appendCSVAccount(std::string& out, const Account& account, CSVFolderPaths& paths)
{
    const std::string urls = joinCSVUrls(account.urls());
    appendCSVRow(out, {account.name(), urls, account.login(), account.password(),
                       account.note() ? std::string_view(*account.note()) : std::string_view(),
                       paths.pathOf(account.parentID())});
}

template <class Code> void appendCSVCode(std::string& out, const Code& code, CSVFolderPaths& paths)
{
    appendCSVRow(out, {code.name(),
                       {},
                       {},
                       code.code(),
                       code.note() ? std::string_view(*code.note()) : std::string_view(),
                       paths.pathOf(code.parentID())});
}

} // namespace

std::string encodeCSV(std::span<const CSVExportElement> elements, std::span<const FolderState> folders)
{
    CSVFolderPaths paths(folders);
    std::string out;
    out.reserve(64 + elements.size() * 96);
    out.append(kCSVByteOrderMark);
    for (std::size_t i = 0; i < kCSVExportHeader.size(); ++i) {
        if (i > 0) out.push_back(',');
        out.append(kCSVExportHeader[i]);
    }
    for (const CSVExportElement& element : elements) {
        std::visit(
            [&](const auto& ref) {
                using T = std::decay_t<decltype(ref.get())>;
                if constexpr (std::is_same_v<T, InternetAccountDTO> ||
                              std::is_same_v<T, InternetAccountState>)
                    appendCSVAccount(out, ref.get(), paths);
                else
                    appendCSVCode(out, ref.get(), paths);
            },
            element);
    }
    return out;
}

std::string generatePath(std::string_view parentID, std::span<const FolderState> folders)
{
    if (folders.empty() || parentID == kRootFolderID) return {};
    CSVFolderPaths paths(folders);
    return paths.pathOf(parentID);
}

// --- Reading ---------------------------------------------------------------------------------------

namespace {

using CSVRows = std::vector<std::vector<std::string>>;

enum class CSVLineEnd { lf, cr };

struct CSVAttempt {
    bool failed = false; // a quoted cell was left open
    CSVRows rows;

    bool accepted() const { return !failed && rows.size() >= 2 && rows.front().size() >= 2; }
};

// The length of the line end at `at`, 0 when there is none. With LF, a CR right before an LF or at
// the very end belongs to the line end (files written with CR LF), so no cell ends with it; any
// other CR is text.
std::size_t csvLineEndAt(std::string_view text, std::size_t at, CSVLineEnd lineEnd)
{
    const char c = text[at];
    if (lineEnd == CSVLineEnd::cr) return c == '\r' ? 1 : 0;
    if (c == '\n') return 1;
    if (c == '\r' && at + 1 == text.size()) return 1;
    if (c == '\r' && text[at + 1] == '\n') return 2;
    return 0;
}

// One reading attempt. A cell that starts with a double quote runs to the matching closing quote
// (separators and line ends inside are text, a doubled quote is one quote); anything after the
// closing quote up to the next separator or line end is added as written. A double quote anywhere
// else is text. The end of the text after a final line end gives no row.
CSVAttempt readCSVAttempt(std::string_view text, char separator, CSVLineEnd lineEnd)
{
    CSVAttempt attempt;
    const std::size_t n = text.size();
    std::size_t i = 0;
    std::vector<std::string> row;
    while (i < n) {
        std::string cell;
        if (text[i] == '"') {
            ++i;
            bool closed = false;
            while (i < n) {
                const std::size_t quote = text.find('"', i);
                if (quote == std::string_view::npos) break;
                cell.append(text.substr(i, quote - i));
                if (quote + 1 < n && text[quote + 1] == '"') {
                    cell.push_back('"');
                    i = quote + 2;
                    continue;
                }
                i = quote + 1;
                closed = true;
                break;
            }
            if (!closed) {
                attempt.failed = true;
                attempt.rows.clear();
                return attempt;
            }
        }
        std::size_t end = i;
        std::size_t lineEndLength = 0;
        while (end < n) {
            const char c = text[end];
            if (c == separator) break;
            if ((c == '\n' || c == '\r') && (lineEndLength = csvLineEndAt(text, end, lineEnd)) > 0) break;
            ++end;
        }
        cell.append(text.substr(i, end - i));
        row.push_back(std::move(cell));
        if (end == n) {
            attempt.rows.push_back(std::move(row));
            return attempt;
        }
        if (lineEndLength == 0) { // a separator: the next cell follows, even at the end of the text
            i = end + 1;
            if (i == n) {
                row.emplace_back();
                attempt.rows.push_back(std::move(row));
                return attempt;
            }
            continue;
        }
        attempt.rows.push_back(std::move(row));
        row = {};
        i = end + lineEndLength;
    }
    return attempt;
}

} // namespace

std::vector<std::vector<std::string>> robustParse(std::string_view text)
{
    CSVAttempt commaLf = readCSVAttempt(text, ',', CSVLineEnd::lf);
    if (commaLf.accepted()) return std::move(commaLf.rows);
    CSVRows rows = std::move(commaLf.rows); // empty when the attempt failed
    CSVLineEnd lineEnd = CSVLineEnd::lf;
    if (rows.size() == 1) {
        CSVAttempt commaCr = readCSVAttempt(text, ',', CSVLineEnd::cr);
        if (commaCr.accepted()) return std::move(commaCr.rows);
        if (commaCr.failed) throw CSVEmptyException(ExceptionError::stack());
        lineEnd = CSVLineEnd::cr;
        rows = std::move(commaCr.rows);
    }
    if (rows.size() == 1) throw CSVEmptyException(ExceptionError::stack());
    for (const char separator : {';', '\t'}) {
        CSVAttempt attempt = readCSVAttempt(text, separator, lineEnd);
        if (attempt.accepted()) return std::move(attempt.rows);
    }
    throw CSVReadError(std::string(kNoSuitableDelimiter));
}

// --- Import ----------------------------------------------------------------------------------------

namespace {

// The code point that starts at `at` and its length in bytes (a malformed byte counts as one
// character of its own).
std::pair<char32_t, std::size_t> csvCodePointAt(std::string_view text, std::size_t at)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 1;
    char32_t value = lead;
    if (lead >= 0xF0 && lead < 0xF8) {
        length = 4;
        value = lead & 0x07;
    } else if (lead >= 0xE0) {
        length = 3;
        value = lead & 0x0F;
    } else if (lead >= 0xC0) {
        length = 2;
        value = lead & 0x1F;
    }
    if (length == 1 || at + length > text.size()) return {lead, 1};
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[at + k]);
        if ((next & 0xC0) != 0x80) return {lead, 1};
        value = (value << 6) | (next & 0x3F);
    }
    return {value, length};
}

// White space as text trimming knows it (Unicode's White_Space, and the byte-order mark).
bool isCSVSpace(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000 || c == 0xFEFF;
}

bool isCSVContinuationByte(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

std::string_view trimCSVCell(std::string_view cell)
{
    while (!cell.empty()) {
        const auto [c, length] = csvCodePointAt(cell, 0);
        if (!isCSVSpace(c)) break;
        cell.remove_prefix(length);
    }
    while (!cell.empty()) {
        std::size_t start = cell.size() - 1;
        while (start > 0 && cell.size() - start < 4 && isCSVContinuationByte(cell[start]))
            --start;
        const auto [c, length] = csvCodePointAt(cell, start);
        if (start + length != cell.size() || !isCSVSpace(c)) break;
        cell.remove_suffix(length);
    }
    return cell;
}

bool isBlankCSVRow(const std::vector<std::string>& row)
{
    return std::all_of(row.begin(), row.end(),
                       [](const std::string& cell) { return trimCSVCell(cell).empty(); });
}

std::string csvHeaderName(std::string_view cell)
{
    std::string name(trimCSVCell(cell));
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return name;
}

// Where each field is read, from the header: the first of the field's names that the header holds
// (of two equal header names, the later column).
struct CSVColumns {
    static constexpr std::size_t kAbsent = static_cast<std::size_t>(-1);
    std::size_t name = kAbsent;
    std::size_t url = kAbsent;
    std::size_t login = kAbsent;
    std::size_t password = kAbsent;
    std::size_t note = kAbsent;
    std::size_t folder = kAbsent;

    static CSVColumns fromHeader(const std::vector<std::string>& header)
    {
        std::unordered_map<std::string, std::size_t> positions;
        for (std::size_t i = 0; i < header.size(); ++i)
            positions[csvHeaderName(header[i])] = i;
        const auto first = [&](std::initializer_list<std::string_view> names) {
            for (const std::string_view name : names) {
                const auto found = positions.find(std::string(name));
                if (found != positions.end()) return found->second;
            }
            return kAbsent;
        };
        CSVColumns columns;
        columns.name = first({"name", "title", "account"});
        columns.url = first({"url", "web site", "login_uri"});
        columns.login = first({"username", "login", "login name", "login_username"});
        columns.password = first({"password", "pwd", "login_password"});
        columns.note = first({"note", "comments", "notes"});
        columns.folder = first({"folder"});
        return columns;
    }
};

// The cell of a column, trimmed of surrounding white space (a hand-written file's blank after each
// separator is no part of a password, a note or a folder's name); empty for an absent column.
std::string_view csvCellAt(const std::vector<std::string>& row, std::size_t column)
{
    return column == CSVColumns::kAbsent ? std::string_view() : trimCSVCell(row[column]);
}

std::optional<CSVParseResult> classifyCSVRow(const std::vector<std::string>& row, const CSVColumns& columns)
{
    const std::string_view name = csvCellAt(row, columns.name);
    const std::string_view url = csvCellAt(row, columns.url);
    const std::string_view login = csvCellAt(row, columns.login);
    const std::string_view password = csvCellAt(row, columns.password);
    const std::string_view note = csvCellAt(row, columns.note);
    const std::string_view folder = csvCellAt(row, columns.folder);
    if (!url.empty() || (!name.empty() && !login.empty()))
        return CSVParseResult::internetAccount(std::string(name), std::string(url), std::string(login),
                                               std::string(password), std::string(note), std::string(folder));
    if (!name.empty() && (!note.empty() || !password.empty()))
        return CSVParseResult::secureCode(std::string(name), std::string(password.empty() ? note : password),
                                          std::string(note), std::string(folder));
    return std::nullopt;
}

bool startsWithCSVLetterOrQuote(std::string_view text)
{
    const char c = text.front();
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '"' || c == '\'';
}

std::vector<CSVParseResult> readCSVRows(std::string_view text)
{
    const CSVRows rows = robustParse(text);
    const std::vector<std::string>& header = rows.front();
    const CSVColumns columns = CSVColumns::fromHeader(header);
    std::vector<CSVParseResult> results;
    results.reserve(rows.size() - 1);
    bool anyRow = false;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const std::vector<std::string>& row = rows[i];
        if (isBlankCSVRow(row)) continue;
        anyRow = true;
        if (row.size() < header.size())
            throw CSVReadError("Row " + std::to_string(i + 1) + " has " + std::to_string(row.size()) +
                               " cells where the header has " + std::to_string(header.size()));
        auto result = classifyCSVRow(row, columns);
        if (!result) continue;
        const std::string& path = result->path();
        if (!path.empty() &&
            std::count(path.begin(), path.end(), '/') >= static_cast<std::ptrdiff_t>(kMaxCSVFolderDepth))
            throw CSVReadError("Row " + std::to_string(i + 1) + " has a folder path of more than " +
                               std::to_string(kMaxCSVFolderDepth) + " folders");
        results.push_back(std::move(*result));
    }
    if (!anyRow) throw CSVEmptyException(ExceptionError::stack());
    return results;
}

} // namespace

std::vector<CSVParseResult> parseCSV(std::string_view text)
{
    if (text.empty()) throw CSVEmptyException(ExceptionError::stack());
    // Drops a byte-order mark, and with it any other leading character that cannot start a header.
    if (!startsWithCSVLetterOrQuote(text)) text.remove_prefix(csvCodePointAt(text, 0).second);
    if (trimCSVCell(text).empty()) throw CSVEmptyException(ExceptionError::stack());
    try {
        return readCSVRows(text);
    } catch (const CSVEmptyException&) {
        throw;
    } catch (...) {
        throw CSVWrongFormatException(std::current_exception());
    }
}

} // namespace lockwren
