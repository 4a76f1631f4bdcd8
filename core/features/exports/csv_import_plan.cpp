/*
 * Turns parsed CSV rows into the creation events that add them to a vault, in two passes. The
 * first pass resolves each row's folder path to a folder id, queuing a folder creation for every
 * level that is missing, and keeps one id per row; the second queues one account or code per row
 * under the id kept at the same index. Ids are drawn as the events are built, so the order of the
 * passes is also the order of the ids. The folder map and the position table last for one call,
 * and the events are returned, not applied.
 */
#include "core/features/exports/csv_import_plan.h"

#include "core/model/element_id.h"
#include "core/utils/non_empty_name.h"

#include <map>
#include <optional>
#include <unordered_map>
#include <utility>

namespace lockwren {

namespace {

// Keeps empty parts, so the result holds one part more than there are separators: "a,,b" gives
// "a", "" and "b", and an empty text gives one empty part.
std::vector<std::string> splitCSVImportText(std::string_view text, char separator)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t at = text.find(separator, start);
        if (at == std::string_view::npos) {
            parts.emplace_back(text.substr(start));
            return parts;
        }
        parts.emplace_back(text.substr(start, at - start));
        // A separator at the very end leaves `start` equal to the text's size, which find and
        // substr both accept, so "a," still ends with an empty part.
        start = at + 1;
    }
}

// A column the file lacks and an empty cell both arrive as the empty text, so both become "no
// note".
std::optional<std::string> csvImportNote(const std::string& note)
{
    if (note.empty()) return std::nullopt;
    return note;
}

// The folders met while importing: the vault's own (the last of equal name under one parent) and
// those the import creates, by parent and name; and every path already resolved.
class CSVImportFolders {
public:
    explicit CSVImportFolders(std::span<const FolderState> folders)
    {
        // Assigning through the index operator lets a later folder replace an earlier one of the
        // same parent and name; emplace would keep the first.
        for (const FolderState& folder : folders)
            if (!ElementIDX::isShared(folder.id()))
                byParentAndName_[{folder.parentID(), folder.name()}] = folder.id();
    }

    // The id of the folder that `path` leads to, creating what is missing through `create`.
    template <class Create> const std::string& resolve(const std::string& path, Create&& create)
    {
        // Whole paths are remembered as written, so rows that share a folder walk it once. "Work"
        // and "Work/" are different paths: the second leads to a folder with an empty name below
        // "Work".
        const auto known = byPath_.find(path);
        if (known != byPath_.end()) return known->second;
        // The walk expects a non-empty path: an empty one would split into one empty name and
        // create a nameless folder under the root, which is why the caller handles it first.
        std::string current(kRootFolderID);
        for (std::string& name : splitCSVImportText(path, '/')) {
            auto key = std::make_pair(current, std::move(name));
            const auto found = byParentAndName_.find(key);
            if (found != byParentAndName_.end()) {
                current = found->second;
                continue;
            }
            // `create` gets the name, then the parent, the reverse of the key's order, and must
            // run before the key is moved into the map. For "A/B" in a vault that has only A, the
            // first round finds A and descends, the second creates B with A's id as parent.
            std::string id = create(key.second, key.first);
            byParentAndName_.emplace(std::move(key), id);
            current = std::move(id);
        }
        // The returned reference stays valid when later paths are added, because a rehash does not
        // move the elements of an unordered_map.
        return byPath_.emplace(path, std::move(current)).first->second;
    }

private:
    // An ordered map, because the standard library has no hash for a pair.
    std::map<std::pair<std::string, std::string>, std::string> byParentAndName_;
    std::unordered_map<std::string, std::string> byPath_;
};

// The position (from 1) of each row among the rows, equal rows sharing the first one's; worked out
// at the first question.
class CSVRowPositions {
public:
    // Only a view of the rows is kept, so they must outlive this object.
    explicit CSVRowPositions(std::span<const CSVParseResult> rows) : rows_(rows) {}

    std::size_t of(std::size_t index)
    {
        // An import in which no name has to be made up does not pay for hashing every row;
        // afterwards each question is one lookup.
        if (!firstIndex_) {
            firstIndex_.emplace();
            firstIndex_->reserve(rows_.size());
            // try_emplace leaves an existing entry alone, so the first of equal rows keeps its
            // index: rows X, Y, X have the positions 1, 2, 1.
            for (std::size_t i = 0; i < rows_.size(); ++i)
                firstIndex_->try_emplace(rows_[i], i);
        }
        return firstIndex_->at(rows_[index]) + 1;
    }

private:
    std::span<const CSVParseResult> rows_;
    std::optional<std::unordered_map<CSVParseResult, std::size_t>> firstIndex_;
};

} // namespace

std::vector<LockWrenEvent> planCSVImport(std::span<const CSVParseResult> rows,
                                         std::span<const FolderState> folders,
                                         const std::function<std::string()>& nextElementID,
                                         CSVImportNaming naming, const DateTime& date)
{
    std::vector<LockWrenEvent> events;
    // A lower bound: each row gives one event, and new folders come on top.
    events.reserve(rows.size());
    CSVImportFolders known(folders);
    std::vector<std::string> rowFolders;
    rowFolders.reserve(rows.size());
    for (const CSVParseResult& row : rows) {
        if (row.path().empty()) {
            // A root row gets an entry too, since the second pass reads this list by row index.
            rowFolders.emplace_back(kRootFolderID);
            continue;
        }
        rowFolders.push_back(
            known.resolve(row.path(), [&](const std::string& name, const std::string& parentID) {
                // The id goes into the event and back to the walk, which uses it as the parent of
                // the next level; the parent's creation therefore stands before its children's.
                std::string id = nextElementID();
                events.emplace_back(FolderCreationEvent({.elId = id, .name = name, .parentID = parentID}));
                return id;
            }));
    }

    CSVRowPositions positions(rows);
    const bool fallbackNames = naming == CSVImportNaming::fallbackNames;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::string& parentID = rowFolders[i];
        rows[i].when(
            [&](const std::string& displayName, const std::string& url, const std::string& login,
                const std::string& password, const std::string& note, const std::string&) {
                // A copy, because the row is read-only and the name may be replaced below. The
                // third row, with neither name nor url, becomes "Compte Internet 3" unless an
                // equal row came earlier.
                std::string name = displayName;
                if (fallbackNames && name.empty())
                    name = url.empty() ? "Compte Internet " + std::to_string(positions.of(i))
                                       : getNonEmptyName(std::nullopt, url, {});
                events.emplace_back(InternetAccountCreationEvent({.elId = nextElementID(),
                                                                  .name = std::move(name),
                                                                  .urls = splitCSVImportText(url, ','),
                                                                  .login = login,
                                                                  .pwd = password,
                                                                  .note = csvImportNote(note),
                                                                  .totp = std::nullopt,
                                                                  .parentID = parentID,
                                                                  .date = date}));
            },
            [&](const std::string& displayName, const std::string& code, const std::string& note,
                const std::string&) {
                std::string name = displayName;
                // The position counts rows of both cases: a nameless code after one account is
                // "Code 2", not "Code 1".
                if (fallbackNames && name.empty()) name = "Code " + std::to_string(positions.of(i));
                events.emplace_back(SecureCodeCreationEvent({.elId = nextElementID(),
                                                             .name = std::move(name),
                                                             .code = code,
                                                             .parentID = parentID,
                                                             .note = csvImportNote(note)}));
            });
    }
    return events;
}

} // namespace lockwren
