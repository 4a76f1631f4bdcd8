#pragma once

// The credentials tab of an open vault: the strength bar, the credential list (or its empty state,
// or the no-result text), and the bottom bar with the search field, the filter button and the add
// menu. It owns the tab's state holders (lists, filter, search text, tree) and the folded set of
// the vault's folders, read when the tab is built and written back when it leaves the screen.
//
// The rows' menus open on the list's intents (mouse and keyboard); the list's actions run the same
// flows as those menus, or, while credentials are selected, the selection bar's operations. The
// vault screen's selection bar is built over `selectionBarParts()`.

#include "app/features/credentials/credential_filter_sheet.h"
#include "app/features/credentials/credential_list_view.h"
#include "app/features/credentials/credential_menus.h"
#include "app/features/credentials/selected_credentials.h"
#include "app/features/credentials/selection_app_bar.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <exception>
#include <functional>
#include <map>
#include <memory>

class QLabel;
class QStackedWidget;
class QToolButton;

namespace lockwren {
class Footer;
class LockWrenCoreSecureClipboard;
class ObservableFlag;
} // namespace lockwren

namespace lockwren::app {

// What the tab reads and calls besides the screen context; `credentialsTabSetupFor` fills it for
// the open vault, tests give their own.
struct CredentialsTabSetup {
    // The open vault's lists; `ownedSource` when the tab keeps it.
    VaultContentSource* source = nullptr;
    std::unique_ptr<VaultContentSource> ownedSource;
    // Empty: the vault's own rating.
    StrengthRating rating;
    // Whether the user may manage an element of a shared vault.
    std::function<bool(const std::string& id)> amIOwner;
    bool readOnly = false;
    bool forAutofill = false;
    // The vault's stored folded set, and its write (not awaited).
    std::function<QCoro::Task<std::vector<std::string>>()> readFolded;
    std::function<void(std::vector<std::string>)> writeFolded;
    // A failed read of the folded set, for the application's error handling.
    std::function<void(std::exception_ptr)> readFailure;
    // The clipboard that copies passwords (the secure one of the platform).
    LockWrenCoreSecureClipboard* clipboard = nullptr;
    // The menus' and the bulk operations' vault (none: the rows offer no menu and the list's move
    // and delete do nothing), and what the menus read from elsewhere.
    bool isPro = false;
    std::shared_ptr<CredentialMenuVault> menuVault;
    std::shared_ptr<CredentialBulkTarget> bulkTarget;
    CredentialMenuSeams seams;
    // The open vault's folder creation (name, parent id) and shared-folder creation (name, the
    // user's name in it, ignored by a professional vault); the add menu leaves out an entry without
    // its call.
    std::function<QCoro::Task<void>(std::string name, std::string parentId)> createFolder;
    std::function<QCoro::Task<void>(std::string name, std::string displayName)> createSharedFolder;
    // The content of the open credential's tile, by its kind (null: none).
    std::function<QWidget*(const CredentialElementState& element, QWidget* parent)> tileContent;
};

class CredentialsView : public QWidget {
    Q_OBJECT
public:
    CredentialsView(ScreenContext context, CredentialsTabSetup setup, QWidget* parent = nullptr);
    ~CredentialsView() override;

    CredentialListView* list() const { return list_; }
    ListActions& listActions() const { return list_->actions(); }
    ShieldStatistics* strengthBar() const { return strengthBar_; }
    Footer* footer() const { return footer_; }
    CredentialFilterState& filter() const { return *filter_; }
    CredentialSearchQuery& search() const { return *search_; }
    CredentialListsState& lists() const { return *lists_; }
    CredentialTreeState& tree() const { return *tree_; }
    TabContent content() const { return content_; }
    const FoldedFolders& foldedFolders() const { return folded_; }
    const std::optional<std::string>& openCredential() const { return open_; }
    // The content of the open credential's tile, or null when none is open or its kind shows none.
    QWidget* openTileContent() const { return tileContent_; }
    // The shown element of a row id, or null.
    ElementRef shownElement(const QString& id) const;

    // Opens the filter sheet; completes when it closes.
    QCoro::Task<void> openFilterSheet();
    // The add menu's folder and shared-folder creations; they complete when done or cancelled.
    QCoro::Task<void> createFolder();
    QCoro::Task<void> createSharedFolder();

    // What the rows' menus work with, and what the selection bar is built over.
    CredentialMenuDeps menuDeps() const;
    SelectionAppBar::Parts selectionBarParts() const;

Q_SIGNALS:
    // A credential's tile was opened (its content is another component's).
    void tileOpened(const QString& id);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildFooter();
    void refresh();
    void tap(const QString& id);
    void toggleSelection(const QString& id);
    void handleAction(ListAction action, const QStringList& ids);
    void openActionMenu(const QString& id, const QPoint& globalPos);
    void openFolderMenu(const QString& id, const QPoint& globalPos);
    void openAccesses(const QString& id);
    // Runs a row's menu entry when its menu offers it.
    void runOffered(CredentialMenuEntry entry, const QString& id);
    void runOffered(FolderMenuEntry entry, const QString& id);
    bool selecting() const { return selection_ && selection_->selectionModeEnabled(); }
    void copyPassword(const QString& id);
    void copyValue(const QString& value, const QString& label, bool sensitive);
    // Shows the content of the open tile under the list, built again when the element changes.
    void showOpenTile();
    void leaveScreen();
    void followSelection(const std::shared_ptr<SelectedCredentials>& selection);
    // Listens to the recipients of the shared vaults whose rows count them, and to those only.
    void followRecipients(const std::vector<KeyedRow>& rows);
    // The recipients of the shared vault of the row `id` changed: the rows are built again when its
    // count is not the one shown.
    void recipientsChanged(const std::string& id);

    ScreenContext context_;
    CredentialsTabSetup setup_;
    CredentialListsState* lists_;
    CredentialFilterState* filter_;
    CredentialSearchQuery* search_;
    CredentialTreeState* tree_;
    std::shared_ptr<SelectedCredentials> selection_;
    std::shared_ptr<ScreenMenuUi> menuUi_;
    QMetaObject::Connection selectionConnection_;

    FoldedFolders folded_;
    std::optional<std::string> open_;
    TabContent content_ = TabContent::list;
    std::shared_ptr<const FolderTree> shownTree_;
    std::vector<CredentialElementWithDepthAndFoldState> rows_;
    // The listeners to the recipients of the shown shared vaults' rows, by row id.
    std::map<std::string, QPointer<QObject>> recipientWatches_;

    ShieldStatistics* strengthBar_ = nullptr;
    QWidget* barRow_ = nullptr;
    QStackedWidget* body_ = nullptr;
    QWidget* emptyState_ = nullptr;
    QWidget* listArea_ = nullptr;
    CredentialListView* list_ = nullptr;
    QWidget* tileArea_ = nullptr;
    QWidget* tileContent_ = nullptr;
    ElementRef tileElement_;
    QLabel* noResult_ = nullptr;
    Footer* footer_ = nullptr;
    QToolButton* filterButton_ = nullptr;
    ObservableFlag* addMenuOpen_ = nullptr;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The setup of the open vault (personal or professional): its lists, owner test, read-only flag,
// stored folded set and the platform's clipboard.
CredentialsTabSetup credentialsTabSetupFor(const ScreenContext& context, bool forAutofill);

// The vault screen's selection header: the selection bar over the parts of the credentials tab
// beside it, built when the header first shows; `fallback`'s widget while no such tab is there.
QWidget* makeCredentialSelectionBar(std::function<QWidget*()> fallback);

// The platform clipboard behind every password copy of the vault screens.
LockWrenCoreSecureClipboard* platformSecureClipboard();

// The tab as the vault screens show it.
QWidget* makeCredentialsTab(const ScreenContext& context, bool forAutofill);

} // namespace lockwren::app
