#include "app/features/credentials/folder_picker.h"

#include "app/app_shell.h"
#include "app/components/lists/keyed_list_model.h"
#include "app/features/credentials/credential_filter_state.h"
#include "app/features/credentials/credential_lists_state.h"
#include "platform/runtime/fire_and_forget.h"
#include "tests/app/qstring_print.h"
#include "tests/support/credential_fixture.h"
#include "tests/support/event_loop.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace lockwren::app::folder_picker_tests {
namespace {

using lockwren::testing::FixtureVaultContent;
using lockwren::testing::makeCredentialFixture;

class FolderPickerView : public ::testing::Test {
protected:
    FolderPickerView()
    {
        shell.resize(800, 600);
        shell.show();
    }
    ~FolderPickerView() override
    {
        while (shell.dialogCount() > 0)
            shell.closeDialog(shell.topDialog(), std::nullopt);
        QTest::qWait(1);
    }
    FolderPickerSource pickerSource()
    {
        // Folders of shared vaults stand for ones the user does not own.
        return {&tree, [](const std::string& id) { return id.find('/') == std::string::npos; }};
    }
    QListView* pickerList() const
    {
        return shell.topDialog()
                   ? shell.topDialog()->findChild<QListView*>(QStringLiteral("folderPickerList"))
                   : nullptr;
    }
    QStringList rowIds() const
    {
        QStringList ids;
        const auto* model = qobject_cast<const KeyedListModel*>(pickerList()->model());
        for (const auto& row : model->rows())
            ids << row.id;
        return ids;
    }
    // Activates the picker's row of `id`, then answers the question with `confirm` (when one opens).
    bool choose(const QString& id, bool confirm)
    {
        auto* list = pickerList();
        const auto* model = qobject_cast<const KeyedListModel*>(list->model());
        const int before = shell.dialogCount();
        Q_EMIT list->activated(model->index(model->rowOf(id)));
        QTest::qWait(1);
        if (shell.dialogCount() == before) return false;
        auto* button = shell.topDialog()->findChild<QPushButton*>(confirm ? QStringLiteral("confirmButton")
                                                                          : QStringLiteral("cancelButton"));
        QTest::mouseClick(button, Qt::LeftButton);
        // The answer comes back through the closing dialogs: wait until they have closed.
        const int after = confirm ? before - 1 : before;
        testing::processEventsUntil([&] { return shell.dialogCount() <= after; });
        QTest::qWait(1);
        return true;
    }

    state::ProviderContainer container;
    AppShell shell{container, Language::en};
    FixtureVaultContent source{
        makeCredentialFixture({.accounts = 6, .codes = 1, .folders = 4, .maxDepth = 2})};
    CredentialListsState lists{source};
    CredentialFilterState filter;
    CredentialSearchQuery search;
    CredentialTreeState tree{lists, filter, search, QStringLiteral("Root folder")};
};

// The picker lists the root then every folder; refused folders cannot be chosen, a question comes
// before a choice, "Cancel" on it keeps the picker open, and a folder created meanwhile appears.
TEST_F(FolderPickerView, AsksBeforeAChoiceAndRefusesDisabledFolders)
{
    std::optional<std::optional<FolderForDisplay>> answer;
    auto picking = [this, &answer]() -> QCoro::Task<void> {
        std::set<std::string> refused{"f1"};
        auto shown = showFolderPicker(shell.context().dialogs(), pickerSource(), true, refused);
        answer = co_await std::move(shown);
    };
    fireAndForget(picking);
    ASSERT_NE(pickerList(), nullptr);
    EXPECT_EQ(rowIds(), (QStringList{"0_0", "f0", "f1", "f2", "f3"}));

    EXPECT_FALSE(choose(QStringLiteral("f1"), true)) << "a refused folder asks nothing";
    EXPECT_TRUE(choose(QStringLiteral("f2"), false));
    EXPECT_FALSE(answer.has_value());
    ASSERT_NE(pickerList(), nullptr);

    auto more = std::make_shared<CredentialLists>(*source.lists());
    more->folders.push_back(
        FolderState(std::string("sv9/3"), std::string("Team"), std::string("0_0"), false, false));
    source.set(more);
    QTest::qWait(1);
    EXPECT_TRUE(rowIds().contains(QStringLiteral("sv9/3")));
    EXPECT_FALSE(choose(QStringLiteral("sv9/3"), true)) << "not owned";

    ASSERT_TRUE(choose(QStringLiteral("f2"), true));
    ASSERT_TRUE(answer.has_value());
    ASSERT_TRUE(answer->has_value());
    EXPECT_EQ((*answer)->id(), "f2");
    EXPECT_EQ(shell.dialogCount(), 0);
}

// The creation dialog refuses an empty name, keeps a name of spaces as typed, offers a parent only
// when the vault has folders, and goes back to the root when the picker closes without a choice.
TEST_F(FolderPickerView, TheCreationDialogGivesTheNameAsTypedAndItsParent)
{
    std::optional<std::optional<NewFolder>> answer;
    bool hasFolders = false;
    auto creating = [this, &answer, &hasFolders]() -> QCoro::Task<void> {
        auto shown = showFolderCreationDialog(shell.context().dialogs(), pickerSource(), hasFolders);
        answer = co_await std::move(shown);
    };
    fireAndForget(creating);
    QWidget* card = shell.topDialog();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->findChild<QToolButton*>(QStringLiteral("parentFolderField")), nullptr);
    auto* save = card->findChild<QPushButton*>(QStringLiteral("saveButton"));
    QTest::mouseClick(save, Qt::LeftButton);
    QTest::qWait(1);
    EXPECT_FALSE(answer.has_value());
    EXPECT_EQ(card->findChild<QLabel*>(QStringLiteral("fieldError"))->text(),
              QStringLiteral("This field is required"));
    card->findChild<QLineEdit*>(QStringLiteral("folderNameField"))->setText(QStringLiteral("  "));
    QTest::mouseClick(save, Qt::LeftButton);
    QTest::qWait(1);
    ASSERT_TRUE(answer.has_value() && answer->has_value());
    EXPECT_EQ(**answer, (NewFolder{QStringLiteral("  "), "0_0"}));

    answer.reset();
    hasFolders = true;
    fireAndForget(creating);
    card = shell.topDialog();
    auto* parent = card->findChild<QToolButton*>(QStringLiteral("parentFolderField"));
    ASSERT_NE(parent, nullptr);
    EXPECT_EQ(parent->text(), QStringLiteral("Root folder"));
    QTest::mouseClick(parent, Qt::LeftButton);
    QTest::qWait(1);
    ASSERT_TRUE(choose(QStringLiteral("f3"), true));
    // The choice comes back through the closing dialogs: a condition, not a duration.
    EXPECT_TRUE(testing::processEventsUntil([&] { return parent->text() == QStringLiteral("Folder 3"); }))
        << parent->text().toStdString();
    // Picked again and closed without a choice: the root folder again.
    QTest::mouseClick(parent, Qt::LeftButton);
    QTest::qWait(1);
    ASSERT_NE(pickerList(), nullptr);
    shell.closeDialog(shell.topDialog(), std::nullopt);
    EXPECT_TRUE(testing::processEventsUntil([&] { return parent->text() == QStringLiteral("Root folder"); }))
        << parent->text().toStdString();
    QTest::mouseClick(parent, Qt::LeftButton);
    QTest::qWait(1);
    ASSERT_TRUE(choose(QStringLiteral("f0"), true));
    card->findChild<QLineEdit*>(QStringLiteral("folderNameField"))->setText(QStringLiteral("Taxes"));
    QTest::mouseClick(card->findChild<QPushButton*>(QStringLiteral("saveButton")), Qt::LeftButton);
    QTest::qWait(1);
    ASSERT_TRUE(answer.has_value() && answer->has_value());
    EXPECT_EQ(**answer, (NewFolder{QStringLiteral("Taxes"), "f0"}));
}

} // namespace
} // namespace lockwren::app::folder_picker_tests
