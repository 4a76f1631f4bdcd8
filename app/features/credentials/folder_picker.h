#pragma once

// Choosing a folder of the open vault: the picker (a dialog listing every folder, root first, each
// at its depth; refused folders greyed), and the folder creation dialog (a name and, when the vault
// has folders, the parent chosen through the picker).
//
// The credentials tab and the menus call them with the tab's tree state, e.g.
//     auto picking = showFolderPicker(context.dialogs(), {&treeState, owner}, false, {folder.id()});
//     const std::optional<FolderForDisplay> folder = co_await std::move(picking);

#include "app/components/dialogs.h"
#include "app/features/credentials/credential_menu_rules.h"

#include <QCoro/QCoroTask>
#include <QPointer>

#include <functional>

#include <optional>
#include <set>
#include <string>

class QToolButton;

namespace lockwren::app {

class CredentialTreeState;

// Where the picker takes its rows (they follow the vault while it is open) and who owns what.
struct FolderPickerSource {
    QPointer<CredentialTreeState> tree;
    OwnerCheck owner;
};

// The chosen folder, or none when the picker is closed without a choice. A tap on a folder asks
// "Pick folder "name"?" first.
QCoro::Task<std::optional<FolderForDisplay>> showFolderPicker(DialogContext dialogs,
                                                              FolderPickerSource source,
                                                              bool canPickSharedFolders = true,
                                                              std::set<std::string> disabledFolderIDs = {});

// The folder field of a form: labelled "Create in folder" (the label is the caller's), it shows the
// chosen folder with its icon, the root folder first. Pressing it opens the picker; the picked folder,
// or the root folder when the picker closes without a choice, becomes the choice and goes to
// `onChanged`.
QToolButton* makeFolderPickerFormField(DialogContext dialogs, FolderPickerSource source,
                                       std::function<void(std::string folderId)> onChanged,
                                       QWidget* parent = nullptr);

struct NewFolder {
    QString name;
    std::string parentID;
    friend bool operator==(const NewFolder&, const NewFolder&) = default;
};

// The new folder's name (as typed) and parent (the root unless another folder is picked, which
// `hasFolders` offers), or none when cancelled.
QCoro::Task<std::optional<NewFolder>> showFolderCreationDialog(DialogContext dialogs,
                                                               FolderPickerSource source, bool hasFolders);

} // namespace lockwren::app
