#pragma once

// What the credential and folder menus, the folder picker and the selection bar offer, decided from
// plain values: which menu a row carries and its entries, which folders the picker refuses, whether
// a picked destination may take a move, and which buttons of the selection bar are enabled.

#include "app/features/credentials/folder_tree.h"

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace lockwren::app {

// Whether the open vault may write into the element or folder (always true outside shared vaults).
using OwnerCheck = std::function<bool(const std::string& id)>;

enum class CredentialMenuKind { none, credential, sharedCredential };
enum class CredentialMenuEntry { edit, move, select, unselect, share, unshare, leave, remove };

// The menu of a credential row: its own vault's credentials and those of shared folders the user
// owns get the credential menu, a credential shared alone the shared one, the others none.
CredentialMenuKind credentialMenuKind(const CredentialElementState& credential, bool owner);
// The entries, in order (a divider goes before remove and leave).
std::vector<CredentialMenuEntry> credentialMenuEntries(CredentialMenuKind kind,
                                                       const CredentialElementState& credential, bool owner,
                                                       bool selected);

enum class FolderMenuKind { none, folder, sharedFolder };
enum class FolderMenuEntry { rename, move, share, remove, leave };
struct FolderMenuItem {
    FolderMenuEntry entry;
    bool enabled = true;
    friend bool operator==(const FolderMenuItem&, const FolderMenuItem&) = default;
};

FolderMenuKind folderMenuKind(const FolderForDisplay& folder, bool owner);
// `canShare`: the folder lies outside shared vaults and holds no credential shared alone.
std::vector<FolderMenuItem> folderMenuEntries(FolderMenuKind kind, bool owner, bool canShare);
// Whether a folder of the own vault can be shared (`tree` may not hold it: then it can).
bool folderCanBeShared(const FolderForDisplay& folder, const FolderTree& tree);

// The picker's refused rows: the given ids, every folder of a shared vault when those may not be
// picked, and the shared-vault folders the user does not own.
std::set<std::string> pickerDisabledIds(const std::vector<CredentialElementWithDepthAndFoldState>& rows,
                                        const std::set<std::string>& disabled, bool canPickSharedFolders,
                                        const OwnerCheck& owner);

// Why a move to a picked folder does not happen.
enum class MoveRefusal { none, unchanged, noWriteAccess, noMoveOut };
// `movedId` and `currentParent` of the credential or folder moved, `picked` the destination.
MoveRefusal moveRefusal(const std::string& movedId, const std::string& currentParent,
                        const FolderForDisplay& picked, const OwnerCheck& owner);

// The folders the move of `folder` may not go to: its parent, itself and everything below it.
std::set<std::string> folderMoveDisabledIds(const FolderForDisplay& folder);

// The enabled buttons of the selection bar (leaving the mode and select all always are).
struct SelectionBarState {
    std::size_t count = 0;
    bool anySharedAlone = false;
    bool unselectAllEnabled() const { return count > 0; }
    bool moveEnabled() const { return count > 0; }
    bool deleteEnabled() const { return count > 0 && !anySharedAlone; }
    friend bool operator==(const SelectionBarState&, const SelectionBarState&) = default;
};
SelectionBarState selectionBarState(const std::optional<std::vector<ElementRef>>& selection);

} // namespace lockwren::app
