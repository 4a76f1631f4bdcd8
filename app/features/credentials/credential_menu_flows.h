#pragma once

// What each entry of the credential and folder menus does once chosen: its dialogs, the checks
// that stop it with a notice, the one engine call under the busy overlay and the notification of
// its outcome. The dialogs, notices, overlay and navigation go through `CredentialMenuUi` (the
// screens answer with widgets, tests with their own answers); the open vault through
// `CredentialMenuVault`.

#include "app/features/credentials/credential_bulk_actions.h"
#include "app/features/credentials/credential_menu_rules.h"
#include "app/features/credentials/credential_menu_vault.h"
#include "app/features/credentials/folder_picker.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace lockwren::app {

// A confirmation dialog: optional title, message, optional warning panel, CANCEL and the confirming
// button (in the error colour when destructive).
struct MenuConfirmation {
    std::optional<QString> title;
    QString message;
    std::optional<QString> warning;
    QString confirmText;
    bool destructive = false;
    friend bool operator==(const MenuConfirmation&, const MenuConfirmation&) = default;
};

class CredentialMenuUi : public CredentialBulkUi {
public:
    // The folder picker with these folders refused; none when closed without a choice.
    virtual QCoro::Task<std::optional<FolderForDisplay>> pickFolderExcept(bool canPickSharedFolders,
                                                                          std::set<std::string> disabled) = 0;
    // True only when confirmed.
    virtual QCoro::Task<bool> confirm(MenuConfirmation confirmation) = 0;
    // The text typed, or none when cancelled.
    virtual QCoro::Task<std::optional<QString>> askText(QString label, QString initial) = 0;
    // Whether the screen that opened the menu is still there: a flow that finds it gone after a
    // dialog stops without calling the vault.
    virtual bool alive() const = 0;
    // The edition screen of the credential, and the information screen of a shared vault.
    virtual void openEdition(ElementRef credential) = 0;
    virtual void openSharedVaultInfos(std::string id, std::optional<QString> nameOverride) = 0;
};

// Values of the open vault that come from elsewhere; an empty one counts as unknown.
struct CredentialMenuSeams {
    // Whether every device of the open vault runs at least this version (unknown: not all).
    std::function<bool(const std::string& version)> allDevicesUpToVersion;
    // The recipients of the shared vault holding the element, the user included (unknown: 1).
    std::function<int(const std::string& id)> sharedVaultRecipientAmount;
    // Calls `onChange` when that amount changes (a professional list arriving from the server or read
    // again, a personal shared vault's new state), as long as `owner` lives and the returned object,
    // a child of `owner`, is not deleted. Empty: the amount is read when the rows are built only.
    std::function<QObject*(const std::string& id, QObject* owner, std::function<void()> onChange)>
        watchSharedVaultRecipientAmount;
    // The open vault's name, offered as the user's name in what they share.
    std::function<QString()> vaultName;
    // Whether a trusted contact of the personal vault has accepted its invitation (unknown: none).
    std::function<bool()> hasConfirmedContact;
};

// What the flows work with; copied into each flow, which keeps its objects alive.
struct CredentialMenuDeps {
    std::shared_ptr<CredentialMenuVault> vault;
    std::shared_ptr<CredentialMenuUi> ui;
    std::shared_ptr<SelectedCredentials> selection;
    const AppLocalizations* l10n = nullptr;
    CredentialMenuSeams seams;
};

// The two texts of sharing a credential, the same in every language.
QString credentialSharedText();
QString cannotShareCredentialText();

QCoro::Task<void> runCredentialAction(CredentialMenuDeps deps, CredentialMenuEntry entry,
                                      ElementRef credential);

// `holdsSharedAlone`: the folder's node in the shown tree holds a credential shared alone (its move
// offers no folder of a shared vault).
QCoro::Task<void> runFolderAction(CredentialMenuDeps deps, FolderMenuKind kind, FolderMenuEntry entry,
                                  FolderForDisplay folder, bool holdsSharedAlone);

// The add menu's creations. A folder: the creation dialog (`ask`), then `create` (name, parent id)
// under the overlay, "Folder created" or the fixed error. A shared folder: a personal vault first
// needs a trusted contact who accepted; its name, then (personal vaults) the user's name in it,
// then `create` (name, display name) under the overlay, "Shared vault created" or the translated
// failure.
using FolderCreationDialog = std::function<QCoro::Task<std::optional<NewFolder>>()>;
using FolderCreation = std::function<QCoro::Task<void>(std::string name, std::string parentId)>;
using SharedFolderCreation = std::function<QCoro::Task<void>(std::string name, std::string displayName)>;
QCoro::Task<void> runFolderCreation(CredentialMenuDeps deps, FolderCreationDialog ask, FolderCreation create);
QCoro::Task<void> runSharedFolderCreation(CredentialMenuDeps deps, SharedFolderCreation create);

} // namespace lockwren::app
