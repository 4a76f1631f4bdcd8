#pragma once

// A form's folder chosen as a user does: its field opens the folder picker, the folder's row is
// chosen, and the confirmation that follows is accepted.

#include "app/app_shell.h"
#include "app/components/lists/keyed_list_model.h"
#include "tests/support/event_loop.h"

#include <QAbstractButton>
#include <QListView>
#include <QPushButton>
#include <QTest>

#include <string>

namespace lockwren::testing {

// False when the picker did not open, has no row `folderId` or did not close. The form takes the
// folder on a later turn of the event loop: wait for it before a submission.
inline bool pickFolderFromField(app::AppShell& shell, QAbstractButton& field, const std::string& folderId)
{
    field.click();
    const auto pickerList = [&shell]() -> QListView* {
        QWidget* dialog = shell.topDialog();
        return dialog ? dialog->findChild<QListView*>(QStringLiteral("folderPickerList")) : nullptr;
    };
    if (!processEventsUntil([&] { return pickerList() != nullptr; })) return false;
    QListView* list = pickerList();
    const auto* model = qobject_cast<const KeyedListModel*>(list->model());
    const int row = model ? model->rowOf(QString::fromStdString(folderId)) : -1;
    if (row < 0) return false;
    const int before = shell.dialogCount();
    Q_EMIT list->activated(model->index(row));
    if (!processEventsUntil([&] { return shell.dialogCount() > before; })) return false;
    auto* confirm = shell.topDialog()->findChild<QPushButton*>(QStringLiteral("confirmButton"));
    if (!confirm) return false;
    QTest::mouseClick(confirm, Qt::LeftButton);
    return processEventsUntil([&] { return shell.dialogCount() == 0; });
}

} // namespace lockwren::testing
