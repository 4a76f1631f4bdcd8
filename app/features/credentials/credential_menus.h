#pragma once

// The menus of the credentials tab's rows, the accesses button of shared vaults, and the window's
// answer to the menus' and the bulk operations' dialogs (`ScreenMenuUi`).
//
// How the tab uses them: it builds one `CredentialMenuDeps` for the open vault (the vault's
// `PersoCredentialMenuVault` or `ProCredentialMenuVault`, a `ScreenMenuUi` over its page, the
// selection of `selectedCredentialsProvider`, the catalogue and the seams), then
//   - on a credential row's menu button or menu key: `showCredentialActionMenu(view, credential,
//     globalPos, deps)` (no menu for a row that has none: nullptr);
//   - on a folder row's: `showFolderMenu(view, folder, globalPos, deps, wholeTree)`;
//   - on a shared vault's row: a `CredentialAccessesButton` in the row's trailing place;
//   - for the bulk operations: the same `ScreenMenuUi` as their `CredentialBulkUi`.

#include "app/components/loading_notifier.h"
#include "app/features/credentials/credential_menu_flows.h"
#include "app/features/credentials/folder_picker.h"
#include "app/routing/screen_context.h"

#include <QColor>
#include <QPointer>
#include <QToolButton>

#include <vector>

class QAction;
class QPainter;
class QMenu;

namespace lockwren::app {

// The dialogs, notifications, overlay and navigation of the window that shows `page`.
class ScreenMenuUi final : public CredentialMenuUi {
public:
    ScreenMenuUi(QWidget* page, const ScreenContext& context, bool isPro, FolderPickerSource picker);

    QCoro::Task<std::optional<FolderForDisplay>> pickFolder(bool canPickSharedFolders) override;
    QCoro::Task<std::optional<FolderForDisplay>> pickFolderExcept(bool canPickSharedFolders,
                                                                  std::set<std::string> disabled) override;
    QCoro::Task<bool> confirmDeletion(QString message) override;
    QCoro::Task<bool> confirm(MenuConfirmation confirmation) override;
    QCoro::Task<std::optional<QString>> askText(QString label, QString initial) override;
    void showLoading() override;
    void hideLoading() override;
    void notify(BulkNotice kind, QString text) override;
    void notifyAll(std::vector<std::pair<QString, BulkNotice>> notices) override;
    bool alive() const override { return !page_.isNull(); }
    void openEdition(ElementRef credential) override;
    void openSharedVaultInfos(std::string id, std::optional<QString> nameOverride) override;

private:
    QPointer<QWidget> page_;
    ScreenContext context_;
    bool isPro_;
    FolderPickerSource picker_;
    // This window's runs of the busy overlay, the newest last.
    std::vector<LoadingNotifier::RunId> loadingRuns_;
};

// The menu of a credential row, opened at `globalPos`; nullptr when the row has none. `leading`
// (actions the caller owns, such as the row's password copy) come first. Each entry runs its flow
// once chosen; the menu deletes itself when closed.
QMenu* showCredentialActionMenu(QWidget* parent, ElementRef credential, QPoint globalPos,
                                CredentialMenuDeps deps, const QList<QAction*>& leading = {});

// The menu of a folder row; `wholeTree` is the vault's tree with no filter and no search (whether
// the folder holds a credential shared alone, shown or not). nullptr when the row has none.
QMenu* showFolderMenu(QWidget* parent, FolderForDisplay folder, QPoint globalPos, CredentialMenuDeps deps,
                      const FolderTree& wholeTree);

// One entry of a row's menu run without the menu (the list's actions and keys), only when that
// menu offers it (and enables it); false otherwise.
bool runCredentialMenuEntry(ElementRef credential, CredentialMenuEntry entry, CredentialMenuDeps deps);
bool runFolderMenuEntry(const FolderForDisplay& folder, FolderMenuEntry entry, CredentialMenuDeps deps,
                        const FolderTree& wholeTree);

// The group icon of a shared vault that opens its information screen. For its owner: an orange
// "!" badge while nobody else receives it, and "+" with the number of the other recipients.
class CredentialAccessesButton : public QToolButton {
    Q_OBJECT
public:
    struct Options {
        std::string id;
        bool owner = false;
        std::optional<QString> nameOverride;
        QColor colour;
    };
    CredentialAccessesButton(Options options, CredentialMenuDeps deps, QWidget* parent = nullptr);

    // What the button shows after the icon ("+2"), empty for none; and whether the badge shows.
    static QString countText(bool owner, int recipients);
    static bool showsBadge(bool owner, int recipients) { return owner && recipients < 2; }
    // "Manage access" for the owner, else "See accesses".
    static QString tipText(bool owner, const AppLocalizations& l10n);
    // The badge over the top right corner of an icon drawn at `icon` (also on the credential rows).
    static void paintBadge(QPainter& painter, const QRect& icon);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Options options_;
    CredentialMenuDeps deps_;
    int recipients_ = 1;
};

} // namespace lockwren::app
