#pragma once

// The credentials tab of an open vault: the strength bar, the credential list (or its empty state,
// or the no-result text), and the bottom bar with the search field, the filter button and the add
// menu. It owns the tab's state holders (lists, filter, search text, tree) and the folded set of
// the vault's folders, read when the tab is built and written back when it leaves the screen.
//
// The menus of the rows, the folder picker and the selection bar are other components: they plug
// into the list's intents (`list()` signals) and reuse its actions (`listActions()`).

#include "app/features/credentials/credential_filter_sheet.h"
#include "app/features/credentials/credential_list_view.h"
#include "app/features/credentials/selected_credentials.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <exception>
#include <functional>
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
    // The folder and shared-folder creation flows of the add menu; entries without one are left out.
    std::function<void()> createFolder;
    std::function<void()> createSharedFolder;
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
    // The shown element of a row id, or null.
    ElementRef shownElement(const QString& id) const;

    // Opens the filter sheet; completes when it closes.
    QCoro::Task<void> openFilterSheet();

Q_SIGNALS:
    // The move and delete actions of the list, for the folder picker and the confirmations.
    void moveRequested(const QStringList& ids);
    void deleteRequested(const QStringList& ids);
    // A credential's tile was opened (its content is another component's).
    void tileOpened(const QString& id);

protected:
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildFooter();
    void refresh();
    void tap(const QString& id);
    void toggleSelection(const QString& id);
    void handleAction(ListAction action, const QStringList& ids);
    void copyPassword(const QString& id);
    void leaveScreen();
    void followSelection(const std::shared_ptr<SelectedCredentials>& selection);

    ScreenContext context_;
    CredentialsTabSetup setup_;
    CredentialListsState* lists_;
    CredentialFilterState* filter_;
    CredentialSearchQuery* search_;
    CredentialTreeState* tree_;
    std::shared_ptr<SelectedCredentials> selection_;
    QMetaObject::Connection selectionConnection_;

    FoldedFolders folded_;
    std::optional<std::string> open_;
    TabContent content_ = TabContent::list;
    std::shared_ptr<const FolderTree> shownTree_;
    std::vector<CredentialElementWithDepthAndFoldState> rows_;

    ShieldStatistics* strengthBar_ = nullptr;
    QWidget* barRow_ = nullptr;
    QStackedWidget* body_ = nullptr;
    QWidget* emptyState_ = nullptr;
    QWidget* listArea_ = nullptr;
    CredentialListView* list_ = nullptr;
    QLabel* noResult_ = nullptr;
    Footer* footer_ = nullptr;
    QToolButton* filterButton_ = nullptr;
    ObservableFlag* addMenuOpen_ = nullptr;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The setup of the open vault (personal or professional): its lists, owner test, read-only flag,
// stored folded set and the platform's clipboard.
CredentialsTabSetup credentialsTabSetupFor(const ScreenContext& context, bool forAutofill);

// The tab as the vault screens show it.
QWidget* makeCredentialsTab(const ScreenContext& context, bool forAutofill);

} // namespace lockwren::app
