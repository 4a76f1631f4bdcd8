/*
 * Lets the user choose a folder of the vault and, built on that, name a new folder and its parent.
 * Rows are worked out from the tree state into a block that the picker's handlers share, and they
 * are worked out again when the folders change, so activation and the final lookup go by the same
 * current folders. Activating a row asks for confirmation, which closes the picker with the
 * folder's id; the coroutine waiting on the dialog then turns that id back into a folder. The form
 * field runs the picker, and the creation dialog embeds the field.
 */
#include "app/features/credentials/folder_picker.h"

#include "app/components/dialog_card.h"
#include "app/components/lists/keyed_list_model.h"
#include "app/components/lists/list_row_delegate.h"
#include "app/features/credentials/credential_lists_state.h"
#include "app/l10n/app_localizations.h"
#include "app/theme/icons.h"
#include "app/theme/theme.h"
#include "platform/runtime/fire_and_forget.h"
#include "platform/ui/layer_host.h"

#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVariantMap>

#include <map>
#include <memory>

namespace lockwren::app {

namespace {

constexpr int kRowHeight = 40;
constexpr int kDepthStep = 13; // 11 pixels of space and a bar 2 wide per level
const QColor kDisabledGrey{0x9E, 0x9E, 0x9E};

// A folder row: one grey bar per level, the name with its count, greyed when it cannot be picked.
class FolderRowDelegate : public ListRowDelegate {
public:
    explicit FolderRowDelegate(QObject* parent) : ListRowDelegate(kRowHeight, parent) {}

protected:
    void paintTexts(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index,
                    const QRect& textRect) const override
    {
        // The two keys read here are those pickerRows writes; a missing one reads as depth 0 and
        // not disabled.
        const QVariantMap extra = index.data(KeyedListModel::ExtraRole).toMap();
        const int depth = extra.value(QStringLiteral("depth")).toInt();
        const bool disabled = extra.value(QStringLiteral("disabled")).toBool();
        painter->save();
        // Bars sit at the right end of each 13 pixel step: at depth 2 they start 11 and 24 pixels
        // from the left, and the text starts at 26. They take the height of the whole row, not of
        // the text, so the bars of adjacent rows join into one line.
        for (int level = 0; level < depth; ++level)
            painter->fillRect(
                QRect(textRect.left() + level * kDepthStep + 11, option.rect.top(), 2, option.rect.height()),
                QColor(0xE0, 0xE0, 0xE0));
        QRect text = textRect.adjusted(depth * kDepthStep, 0, 0, 0);
        const QString chevron = QStringLiteral("\u203A");
        painter->setPen(disabled ? kDisabledGrey : option.palette.color(QPalette::Text));
        painter->drawText(text, Qt::AlignRight | Qt::AlignVCenter, chevron);
        // The name gives up the chevron's width and 8 pixels more, so a long name is elided before
        // it runs under the chevron.
        text.adjust(0, 0, -option.fontMetrics.horizontalAdvance(chevron) - 8, 0);
        painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                          option.fontMetrics.elidedText(index.data(Qt::DisplayRole).toString(),
                                                        Qt::ElideRight, text.width()));
        painter->restore();
    }
};

// The rows of the picker and the folders behind them, by id.
struct PickerRows {
    std::vector<KeyedRow> rows;
    std::map<QString, std::pair<FolderForDisplay, bool>> folders; // folder, disabled
};

// Gives an empty result when the tree state is gone or has no list yet. The refused ids are worked
// out once for the whole list, then each folder is marked by looking its id up there.
PickerRows pickerRows(const FolderPickerSource& source, bool canPickSharedFolders,
                      const std::set<std::string>& disabledIds)
{
    PickerRows result;
    if (!source.tree) return result;
    const auto flat = source.tree->flatFolderList();
    if (!flat) return result;
    const std::set<std::string> refused =
        pickerDisabledIds(*flat, disabledIds, canPickSharedFolders, source.owner);
    for (const auto& row : *flat) {
        const auto* folder = dynamic_cast<const FolderForDisplay*>(row.element.get());
        if (!folder) continue;
        const QString id = QString::fromStdString(folder->id());
        const bool disabled = refused.contains(folder->id());
        KeyedRow keyed{.id = id, .title = folder->nameWithChildrenCount()};
        keyed.extra =
            QVariantMap{{QStringLiteral("depth"), row.depth}, {QStringLiteral("disabled"), disabled}};
        result.rows.push_back(std::move(keyed));
        // The folder is stored by value, so the map does not depend on the flat list, which is let
        // go when this returns.
        result.folders.insert_or_assign(id, std::make_pair(*folder, disabled));
    }
    return result;
}

// The parameters are taken by value because the coroutine outlives the handler that starts it;
// references to the handler's data could dangle once it waits for the answer. Declining leaves the
// picker open.
QCoro::Task<void> confirmPick(DialogContext dialogs, QPointer<QWidget> card, FolderForDisplay folder)
{
    const AppLocalizations& l10n = dialogs.l10n;
    auto asking = showConfirmationDialog(dialogs, {l10n.cancel(), std::nullopt},
                                         l10n.pick_folder(QString::fromStdString(folder.name())),
                                         {l10n.ok(), std::nullopt});
    const bool confirmed = co_await std::move(asking);
    // The picker may have been closed meanwhile.
    if (confirmed && card)
        dialogs.host.closeDialog(card, QVariant::fromValue(QString::fromStdString(folder.id())));
}

} // namespace

QCoro::Task<std::optional<FolderForDisplay>> showFolderPicker(DialogContext dialogs,
                                                              FolderPickerSource source,
                                                              bool canPickSharedFolders,
                                                              std::set<std::string> disabledFolderIDs)
{
    const AppLocalizations& l10n = dialogs.l10n;
    auto* card = new DialogCard(QStringLiteral("folderPicker"), l10n.pick_a_folder());
    auto* list = new QListView();
    list->setObjectName(QStringLiteral("folderPickerList"));
    list->setAccessibleName(l10n.pick_a_folder());
    prepareListView(*list);
    auto* model = new KeyedListModel(list);
    list->setModel(model);
    list->setItemDelegate(new FolderRowDelegate(list));
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setMinimumSize(280, 320);
    card->column()->addWidget(list, 1);

    // Shared, as the refresh handler, the activation handler and this coroutine after its wait all
    // use it. A refresh writes through the pointer, so the others see the new folders without
    // being told.
    auto rows = std::make_shared<PickerRows>(pickerRows(source, canPickSharedFolders, disabledFolderIDs));
    model->setRows(rows->rows);
    // The rows follow the vault while the picker is open.
    if (source.tree)
        QObject::connect(source.tree.data(), &CredentialTreeState::foldersChanged, card,
                         [rows, model, source, canPickSharedFolders, disabledFolderIDs] {
                             *rows = pickerRows(source, canPickSharedFolders, disabledFolderIDs);
                             // The model is refilled right after the map, so the id it gives for a
                             // row can be found in the map.
                             model->setRows(rows->rows);
                         });
    QPointer<QWidget> guarded(card);
    QObject::connect(list, &QListView::activated, card,
                     [dialogs, guarded, rows, model](const QModelIndex& index) {
                         // Goes by id, not by row number, to reach the folder behind the row. A
                         // disabled folder is listed but activating it does nothing.
                         const auto found = rows->folders.find(model->idAt(index.row()));
                         if (found == rows->folders.end() || found->second.second) return;
                         fireAndForget(confirmPick(dialogs, guarded, found->second.first));
                     });
    QObject::connect(card->addAction({l10n.cancel(), std::nullopt}, QStringLiteral("cancelButton")),
                     &QPushButton::clicked, card,
                     [host = &dialogs.host, card] { host->closeDialog(card, std::nullopt); });
    list->setFocus();

    auto opening = dialogs.host.openDialog(card, true);
    const auto answer = co_await std::move(opening);
    if (!answer) co_return std::nullopt;
    // The id is looked up in the rows as they are now, which may have changed since the folder was
    // activated. A folder removed while the confirmation was open gives none, and a renamed one
    // comes back with its new name.
    const auto found = rows->folders.find(answer->toString());
    if (found == rows->folders.end()) co_return std::nullopt;
    co_return found->second.first;
}

QToolButton* makeFolderPickerFormField(DialogContext dialogs, FolderPickerSource source,
                                       std::function<void(std::string folderId)> onChanged, QWidget* parent)
{
    const AppLocalizations& l10n = dialogs.l10n;
    auto* field = new QToolButton(parent);
    field->setObjectName(QStringLiteral("parentFolderField"));
    field->setAccessibleName(l10n.create_in_folder());
    field->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    field->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    field->setStyleSheet(QStringLiteral("QToolButton#parentFolderField { padding: 6px; color: #202124;"
                                        " background: #F5F5F5; border: none;"
                                        " border-bottom: 1px solid #9E9E9E; font-size: 15px; }"));
    field->setIcon(makeIcon(Icon::folder, QColor(0x42, 0x42, 0x42)));
    const auto flat = source.tree ? source.tree->flatFolderList() : nullptr;
    if (flat && !flat->empty()) field->setText(QString::fromStdString(flat->front().element->name()));
    // The button is held through a QPointer because the form may be closed while the picker is
    // open; then neither the text nor the callback is touched.
    auto choose = [dialogs, source, onChanged, field = QPointer<QToolButton>(field)]() -> QCoro::Task<void> {
        auto picking = showFolderPicker(dialogs, source);
        const std::optional<FolderForDisplay> picked = co_await std::move(picking);
        // Closed without a choice: back to the root folder.
        const std::string id = picked ? picked->id() : std::string(FolderTree::kRootId);
        // The list is fetched again after the wait, so the root's name shown is the current one
        // and not the one from when the field was made.
        const auto rows = source.tree ? source.tree->flatFolderList() : nullptr;
        QString shown = picked ? QString::fromStdString(picked->name()) : QString();
        if (!picked && rows && !rows->empty()) shown = QString::fromStdString(rows->front().element->name());
        if (!field) co_return;
        field->setText(shown);
        if (onChanged) onChanged(id);
    };
    // The closure is handed over, not the task made by calling it: a lambda coroutine reads its
    // captures from the closure, which has to live on while the coroutine waits for the picker.
    QObject::connect(field, &QToolButton::clicked, field, [choose] { fireAndForget(choose); });
    return field;
}

QCoro::Task<std::optional<NewFolder>> showFolderCreationDialog(DialogContext dialogs,
                                                               FolderPickerSource source, bool hasFolders)
{
    const AppLocalizations& l10n = dialogs.l10n;
    auto* card = new DialogCard(QStringLiteral("folderCreationDialog"), std::nullopt);
    auto* nameLabel = card->addText(l10n.folder_name(), QStringLiteral("fieldLabel"));
    auto* name = new QLineEdit();
    name->setObjectName(QStringLiteral("folderNameField"));
    name->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    nameLabel->setBuddy(name);
    card->column()->addWidget(name);
    auto* error = new QLabel();
    error->setObjectName(QStringLiteral("fieldError"));
    error->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(theme::error.name()));
    error->hide();
    card->column()->addWidget(error);

    // Shared between the field's callback, which replaces the id, and save, which reads it.
    // Without a field it stays the root's id.
    auto parent = std::make_shared<std::string>(FolderTree::kRootId);
    if (hasFolders) {
        // The layout's own spacing is taken off first so that the gap comes to 24 in all: with a
        // spacing of 8, 16 is added.
        card->column()->addSpacing(24 - card->column()->spacing());
        auto* parentLabel = card->addText(l10n.create_in_folder(), QStringLiteral("parentLabel"));
        auto* field =
            makeFolderPickerFormField(dialogs, source, [parent](std::string id) { *parent = std::move(id); });
        parentLabel->setBuddy(field);
        card->column()->addWidget(field);
    }

    ui::LayerHost& host = dialogs.host;
    // Used by both the save button and the return key. An empty name shows the error and leaves
    // the dialog open, refitted because the error line takes up height; other text is passed on as
    // typed, without trimming.
    auto save = [&host, &l10n, card, name, error, parent] {
        if (name->text().isEmpty()) {
            error->setText(l10n.required_field());
            error->show();
            host.refitDialog(card);
            return;
        }
        host.closeDialog(card, QVariant(QStringList{name->text(), QString::fromStdString(*parent)}));
    };
    QObject::connect(card->addAction({l10n.cancel(), std::nullopt}, QStringLiteral("cancelButton")),
                     &QPushButton::clicked, card, [&host, card] { host.closeDialog(card, std::nullopt); });
    QObject::connect(card->addAction({l10n.save(), std::nullopt}, QStringLiteral("saveButton"), true),
                     &QPushButton::clicked, card, save);
    QObject::connect(name, &QLineEdit::returnPressed, card, save);
    auto opening = host.openDialog(card, false);
    const auto answer = co_await std::move(opening);
    if (!answer) co_return std::nullopt;
    // The order is the one save wrote: the name, then the parent's id. value() gives an empty
    // string for a missing entry instead of reading past the end.
    const QStringList values = answer->toStringList();
    co_return NewFolder{values.value(0), values.value(1).toStdString()};
}

} // namespace lockwren::app
