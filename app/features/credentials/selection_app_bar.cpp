/*
 * Shows the title and actions of the selection mode. A click either changes the shared selection
 * directly or starts a coroutine that moves or deletes the selected credentials. The bar doesn't
 * update itself after a click: the selection's changed() signal leads to refresh, which derives
 * the title and the enabled actions from the selection's value, whoever changed it.
 */
#include "app/features/credentials/selection_app_bar.h"

#include "app/l10n/app_localizations.h"
#include "app/theme/icons.h"
#include "app/theme/theme.h"
#include "platform/runtime/fire_and_forget.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

namespace lockwren::app {

SelectionAppBar::SelectionAppBar(Parts parts, QWidget* parent) : QWidget(parent), parts_(std::move(parts))
{
    setObjectName(QStringLiteral("selectionAppBar"));
    // A QWidget subclass paints a style sheet background only with this attribute.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(
        QStringLiteral("#selectionAppBar { background: %1; } QLabel { color: white; font-size: 18px; }")
            .arg(theme::primary.name()));
    setFixedHeight(56);
    // Must exist before the first addButton, which adds to layout().
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(4);
    // Read through parts_, since `parts` was moved from in the initialiser.
    const AppLocalizations& l10n = *parts_.l10n;

    auto* exit = addButton(Button::exit, l10n.vault_content_select_mode_exit(), static_cast<int>(Icon::close),
                           QStringLiteral("exitSelectionButton"));
    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("selectionTitle"));
    auto* unselectAll = addButton(Button::unselectAll, l10n.vault_content_unselect_all(),
                                  static_cast<int>(Icon::close), QStringLiteral("unselectAllButton"));
    auto* selectAll = addButton(Button::selectAll, l10n.vault_content_select_all(),
                                static_cast<int>(Icon::check), QStringLiteral("selectAllButton"));
    auto* move = addButton(Button::move, l10n.move_to_folder(), static_cast<int>(Icon::folder),
                           QStringLiteral("moveSelectionButton"));
    auto* remove = addButton(Button::remove, l10n.vault_content_delete_multiple_items(),
                             static_cast<int>(Icon::deleteForever), QStringLiteral("deleteSelectionButton"));
    // The buttons were appended in order, so index 1 puts the title right after the exit button;
    // its stretch of 1 pushes the others to the far end.
    row->insertWidget(1, title_, 1);

    auto selection = parts_.selection;
    connect(exit, &QAction::triggered, this, [selection] { selection->reset(); });
    connect(unselectAll, &QAction::triggered, this, [selection] { selection->unselectAll(); });
    connect(selectAll, &QAction::triggered, this, [this] { selectAllShown(parts_); });
    connect(move, &QAction::triggered, this, [this] { moveSelection(parts_); });
    connect(remove, &QAction::triggered, this, [this] { deleteSelection(parts_); });
    connect(selection.get(), &SelectedCredentials::changed, this, &SelectionAppBar::refresh);
    // The signal reports only later changes, so the state at construction is read here.
    refresh();
}

void selectAllShown(const SelectionAppBar::Parts& parts)
{
    // What the tab shows now, read once.
    const auto tree = parts.shownTree ? parts.shownTree() : nullptr;
    // With no tree to read, an empty one is used: the selection is still replaced and the mode
    // stays or turns on. The local `tree` keeps the real one alive during the call.
    parts.selection->selectAll(tree ? *tree : FolderTree());
}

void moveSelection(SelectionAppBar::Parts parts)
{
    // The lambda is passed without being called: its captures live in the closure, not in the
    // coroutine's frame, so `parts` is valid only while that closure exists. It is a copy,
    // independent of the bar's own.
    fireAndForget([parts = std::move(parts)]() -> QCoro::Task<void> {
        auto moving = moveSelectedCredentials(*parts.selection, *parts.target, *parts.ui, *parts.l10n);
        co_await std::move(moving);
    });
}

void deleteSelection(SelectionAppBar::Parts parts)
{
    fireAndForget([parts = std::move(parts)]() -> QCoro::Task<void> {
        auto deleting = deleteSelectedCredentials(*parts.selection, *parts.target, *parts.ui, *parts.l10n);
        co_await std::move(deleting);
    });
}

QAction* SelectionAppBar::addButton(Button button, const QString& text, int icon, const QString& name)
{
    auto* action = new QAction(makeIcon(static_cast<Icon>(icon), Qt::white), text, this);
    action->setObjectName(name + QStringLiteral("Action"));
    action->setToolTip(text);
    auto* tool = new QToolButton(this);
    tool->setObjectName(name);
    // The button takes its text, icon and enabled state from the action, so refresh only has to
    // change the action.
    tool->setDefaultAction(action);
    tool->setAutoRaise(true);
    tool->setAccessibleName(text);
    tool->setIconSize(QSize(24, 24));
    layout()->addWidget(tool);
    actions_[button] = action;
    return action;
}

QAction* SelectionAppBar::action(Button button) const
{
    const auto found = actions_.find(button);
    return found == actions_.end() ? nullptr : found->second;
}

QSize SelectionAppBar::sizeHint() const
{
    // Must agree with the fixed height set in the constructor.
    return {QWidget::sizeHint().width(), 56};
}

void SelectionAppBar::refresh()
{
    const SelectionBarState state = selectionBarState(parts_.selection->value());
    // Rebuilt only when what it shows changes.
    if (state == shown_) return;
    shown_ = state;
    title_->setText(parts_.l10n->vault_content_x_selected(static_cast<int>(state.count)));
    // operator[] would insert a null action for a button that was not added, so the constructor
    // adds these three before its first refresh. Exit and select all are left as they are,
    // whatever the selection holds.
    actions_[Button::unselectAll]->setEnabled(state.unselectAllEnabled());
    actions_[Button::move]->setEnabled(state.moveEnabled());
    actions_[Button::remove]->setEnabled(state.deleteEnabled());
}

} // namespace lockwren::app
