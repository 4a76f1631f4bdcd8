// The credentials tab's menus: the rows' menus, the list's actions that run the same flows, the
// selection bar's parts and the add menu's folder creations.

#include "app/features/credentials/credentials_view.h"

#include "app/l10n/app_localizations.h"
#include "platform/runtime/fire_and_forget.h"

#include <QAction>
#include <QMenu>
#include <QShowEvent>
#include <QVBoxLayout>

namespace lockwren::app {

namespace {

// The vault screen's selection header. It is made before the screen's tabs, so the bar is built
// over the credentials tab's parts when the header first shows (the selection mode only starts
// from that tab); the fallback shows when no tab is there.
class CredentialSelectionBarSlot : public QWidget {
public:
    explicit CredentialSelectionBarSlot(std::function<QWidget*()> fallback) : fallback_(std::move(fallback))
    {
        setObjectName(QStringLiteral("CredentialSelectionAppBar"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
    }

protected:
    void showEvent(QShowEvent* event) override
    {
        QWidget::showEvent(event);
        if (filled_) return;
        filled_ = true;
        QWidget* shown = nullptr;
        for (QWidget* above = parentWidget(); above && !shown; above = above->parentWidget())
            if (auto* tab = above->findChild<CredentialsView*>())
                shown = new SelectionAppBar(tab->selectionBarParts());
        if (!shown && fallback_) shown = fallback_();
        if (!shown) return;
        layout()->addWidget(shown);
        shown->show();
    }

private:
    std::function<QWidget*()> fallback_;
    bool filled_ = false;
};

} // namespace

QWidget* makeCredentialSelectionBar(std::function<QWidget*()> fallback)
{
    return new CredentialSelectionBarSlot(std::move(fallback));
}

CredentialMenuDeps CredentialsView::menuDeps() const
{
    return {.vault = setup_.menuVault,
            .ui = menuUi_,
            .selection = selection_,
            .l10n = context_.l10n,
            .seams = setup_.seams};
}

SelectionAppBar::Parts CredentialsView::selectionBarParts() const
{
    QPointer<CredentialTreeState> tree(tree_);
    return {.selection = selection_,
            .shownTree = [tree]() -> std::shared_ptr<const FolderTree> {
                return tree ? tree->filteredTree() : nullptr;
            },
            .target = setup_.bulkTarget,
            .ui = menuUi_,
            .l10n = context_.l10n};
}

void CredentialsView::openActionMenu(const QString& id, const QPoint& globalPos)
{
    const ElementRef element = shownElement(id);
    if (!element || !setup_.menuVault) return;
    // The list's password copy leads the menu when it applies to the row. The entry is the menu's
    // own, bound to this row: the list's acts on the current row when chosen, and a synchronisation
    // that removes this row meanwhile makes its neighbour current.
    list_->setCurrentIndex(list_->rows().index(list_->rows().rowOf(id)));
    QList<QAction*> leading;
    const QAction* copy = listActions().action(ListAction::copy);
    const auto* account = dynamic_cast<const InternetAccountState*>(element.get());
    if (copy && copy->isEnabled() && account && !account->password().empty()) {
        auto* entry = new QAction(copy->icon(), copy->text(), this);
        entry->setShortcut(copy->shortcut());
        entry->setShortcutContext(Qt::WidgetShortcut);
        connect(entry, &QAction::triggered, this, [this, id] { copyPassword(id); });
        leading << entry;
    }
    QMenu* menu = showCredentialActionMenu(this, element, globalPos, menuDeps(), leading);
    // The entry goes with the menu, which deletes itself once closed.
    for (QAction* entry : leading)
        entry->setParent(menu);
}

void CredentialsView::openFolderMenu(const QString& id, const QPoint& globalPos)
{
    const auto folder = std::dynamic_pointer_cast<const FolderForDisplay>(shownElement(id));
    if (!folder || !setup_.menuVault) return;
    // Whether it holds a credential shared alone goes by the whole tree: a filter may hide it.
    showFolderMenu(this, *folder, globalPos, menuDeps(), *tree_->wholeTree());
}

void CredentialsView::openAccesses(const QString& id)
{
    const ElementRef element = shownElement(id);
    if (!element) return;
    // A shared vault's root folder goes by its own name; a credential shared alone lends its name.
    std::optional<QString> nameOverride;
    if (!dynamic_cast<const FolderForDisplay*>(element.get()))
        nameOverride = QString::fromStdString(element->name());
    menuUi_->openSharedVaultInfos(element->id(), nameOverride);
}

void CredentialsView::runOffered(CredentialMenuEntry entry, const QString& id)
{
    const ElementRef element = shownElement(id);
    if (!element || !setup_.menuVault) return;
    runCredentialMenuEntry(element, entry, menuDeps());
}

void CredentialsView::runOffered(FolderMenuEntry entry, const QString& id)
{
    const auto folder = std::dynamic_pointer_cast<const FolderForDisplay>(shownElement(id));
    if (!folder || !setup_.menuVault) return;
    runFolderMenuEntry(*folder, entry, menuDeps(), *tree_->wholeTree());
}

QCoro::Task<void> CredentialsView::createFolder()
{
    if (!setup_.createFolder) co_return;
    // The vault has a folder besides the root one: the dialog offers where to create it.
    const bool hasFolders = tree_->flatFolderList()->size() > 1;
    const DialogContext dialogs = context_.dialogs();
    const FolderPickerSource picker{tree_, setup_.amIOwner};
    FolderCreationDialog ask = [dialogs, picker, hasFolders] {
        return showFolderCreationDialog(dialogs, picker, hasFolders);
    };
    // Everything the flow needs is copied: the tab may go while it runs.
    auto flow = runFolderCreation(menuDeps(), std::move(ask), setup_.createFolder);
    co_await std::move(flow);
}

QCoro::Task<void> CredentialsView::createSharedFolder()
{
    if (!setup_.createSharedFolder) co_return;
    auto flow = runSharedFolderCreation(menuDeps(), setup_.createSharedFolder);
    co_await std::move(flow);
}

} // namespace lockwren::app
