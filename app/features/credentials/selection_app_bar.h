#pragma once

// The header the vault screen shows instead of its own while credentials are selected: how many
// are selected, and leave the mode, unselect all, select all, move and delete them.
//
// The vault screen gets it through `VaultScreenViews::selectionAppBar`: the tab's wiring builds
//     new SelectionAppBar({selection, shownTree, bulkTarget, bulkUi, &l10n}, parent)
// with the selection of `selectedCredentialsProvider`, the tab's filtered tree, the open vault's
// bulk target and the tab's `CredentialBulkUi` (`CredentialsView::selectionBarParts`).

#include "app/features/credentials/credential_bulk_actions.h"
#include "app/features/credentials/credential_menu_rules.h"

#include <QWidget>

#include <functional>
#include <map>
#include <memory>

class QAction;
class QLabel;

namespace lockwren::app {

class SelectionAppBar : public QWidget {
    Q_OBJECT
public:
    enum class Button { exit, unselectAll, selectAll, move, remove };

    struct Parts {
        std::shared_ptr<SelectedCredentials> selection;
        // The tree the credentials tab shows (type, strength and search filters applied).
        std::function<std::shared_ptr<const FolderTree>()> shownTree;
        std::shared_ptr<CredentialBulkTarget> target;
        std::shared_ptr<CredentialBulkUi> ui;
        const AppLocalizations* l10n = nullptr;
    };

    explicit SelectionAppBar(Parts parts, QWidget* parent = nullptr);

    QAction* action(Button button) const;
    QSize sizeHint() const override;

private:
    void refresh();
    QAction* addButton(Button button, const QString& text, int icon, const QString& name);

    Parts parts_;
    QLabel* title_ = nullptr;
    std::map<Button, QAction*> actions_;
    SelectionBarState shown_{.count = static_cast<std::size_t>(-1)};
};

// The bar's operations, which the tab's list actions also run while credentials are selected:
// select every credential shown, move or delete the selection (started here, not awaited).
void selectAllShown(const SelectionAppBar::Parts& parts);
void moveSelection(SelectionAppBar::Parts parts);
void deleteSelection(SelectionAppBar::Parts parts);

} // namespace lockwren::app
