#pragma once

// What the credentials tab decides before anything is drawn: which content it shows, which folded
// set the rows are flattened with, what a tap on a row changes, which controls a row carries, and
// when the folded set is written back. Plain values and computation: the widgets only draw them.

#include "app/components/lists/keyed_list_model.h"
#include "app/features/credentials/folder_tree.h"

#include <QMetaType>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace lockwren::app {

// The body of the tab below the strength bar.
enum class TabContent { emptyState, list, noResult };

// `searchText` is the raw text of the search field: spaces only are a search.
TabContent tabContentFor(int listItemCount, const QString& searchText, bool hasFilters, bool forAutofill);

// The folded set the rows are flattened with: none while a search is typed.
std::set<std::string> foldedSetForRows(const std::set<std::string>& folded, const QString& searchText);

// A tap on a folder row: the folder leaves the set when it was in it, and enters it otherwise.
std::set<std::string> toggledFolder(std::set<std::string> folded, const std::string& folderId);

// A tap on a credential's header: it closes when it was the open one, and opens otherwise (closing
// any other).
std::optional<std::string> openAfterHeaderTap(const std::optional<std::string>& open, const std::string& id);

enum class CredentialRowKind : std::uint8_t { folder, internetAccount, secureCode, connectorAccount };
enum class RowShield : std::uint8_t { none, weak, medium, strong, unknown };
enum class RowMenu : std::uint8_t { none, credential, sharedCredential, folder, sharedFolder };

// How a row is drawn and which of its controls answer.
struct CredentialRowLook {
    CredentialRowKind kind = CredentialRowKind::folder;
    int depth = 0;
    bool folded = false;
    // On the path to the single credential of the tree: no tap.
    bool forced = false;
    // A credential's tile is open (forced, or the open credential).
    bool open = false;
    RowShield shield = RowShield::none;
    // The accesses button of a shared vault (its root folder, or a credential shared alone).
    bool accesses = false;
    // The user manages that shared vault, which has this many recipients (the user included).
    bool accessesOwner = false;
    int recipients = 1;
    // The "Shared" mark of a credential inside a shared vault.
    bool sharedMark = false;
    RowMenu menu = RowMenu::none;
    // The selection tick box, and whether it is ticked.
    bool tickBox = false;
    bool ticked = false;

    bool operator==(const CredentialRowLook&) const = default;
};

// What the rows read besides the tree.
struct CredentialRowContext {
    std::optional<std::string> open;
    bool forAutofill = false;
    bool readOnly = false;
    bool selectionMode = false;
    // Whether the user may manage the element (true outside shared vaults).
    std::function<bool(const std::string& id)> amIOwner;
    // The recipients of the shared vault holding the element (unknown: 1).
    std::function<int(const std::string& id)> recipientAmount;
    // Whether the element is ticked in the selection.
    std::function<bool(const CredentialElementState& element)> isSelected;
};

// The look of one flattened row.
CredentialRowLook credentialRowLook(const CredentialElementWithDepthAndFoldState& row,
                                    const CredentialRowContext& context);

// The shield of an internet account: none without a password, else by its strength (unknown while
// not rated).
RowShield shieldOf(const CredentialElementState& element);
CredentialRowKind kindOf(const CredentialElementState& element);

// The model rows of the flattened tree: id, name (a folder's with its count), the look in `extra`.
std::vector<KeyedRow> credentialListRows(const std::vector<CredentialElementWithDepthAndFoldState>& rows,
                                         const CredentialRowContext& context);

// The folded set of one vault as the list keeps it between its read and its write. Nothing is
// written before the stored set has been read, nor after a failed read: the stored set is never
// replaced by one the user never saw.
class FoldedFolders {
public:
    enum class Phase { reading, loaded, readFailed };

    Phase phase() const { return phase_; }
    // Whether the rows can show (the read ended, well or not).
    bool ready() const { return phase_ != Phase::reading; }
    const std::set<std::string>& set() const { return set_; }

    void readSucceeded(const std::vector<std::string>& stored);
    void readFailed();
    // A tap on a folder row; ignored before the read ended.
    void toggle(const std::string& folderId);
    // What to write when the list leaves the screen: the set in its stored order then the new
    // folds, or nothing.
    std::optional<std::vector<std::string>> toWrite() const;

private:
    Phase phase_ = Phase::reading;
    std::set<std::string> set_;
    // The identifiers in the order they were stored, then folded.
    std::vector<std::string> order_;
};

} // namespace lockwren::app

Q_DECLARE_METATYPE(lockwren::app::CredentialRowLook)
