/*
 * Checks the keyed list from its data up to its commands: how the model turns a new set of rows
 * into signals, how a view repaints after them, what screen readers are told, and which actions
 * the keys and the menu trigger. Most tests write their rows as short specs that one helper
 * expands and another turns back into text. The model tests run an update with Qt's model tester
 * or signal spies attached, then compare rows, current row and selection by id. The action tests
 * use an active window, since shortcuts depend on the keyboard focus.
 */
#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QItemSelectionModel>
#include <QListView>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "tests/app/qstring_print.h"

#include "app/components/lists/keyed_list_model.h"
#include "app/components/lists/keyed_list_view.h"
#include "app/components/lists/list_actions.h"
#include "app/components/lists/list_row_delegate.h"

namespace lockwren::testing::list_model {
namespace {

// Rows "a", "b"... from a spec like "a b c" (title: the id upper case) and "b:x" (subtitle "x").
std::vector<KeyedRow> rowsOf(const QString& spec)
{
    std::vector<KeyedRow> rows;
    // Empty parts are skipped, so an empty spec gives no rows and a trailing space adds none.
    // Repeated ids are passed on as they are, which the duplicate case relies on.
    for (const auto& word : spec.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const auto parts = word.split(QLatin1Char(':'));
        // value(1) gives an empty text when the word has no colon: "b" becomes id b, title B and
        // no subtitle, "b:x" the same with subtitle x.
        rows.push_back({parts[0], parts[0].toUpper(), parts.value(1), {}, {}});
    }
    return rows;
}

// The reverse of rowsOf for ids and subtitles, so that rows can be compared with a spec. Titles
// are left out, being derived from the ids.
QStringList idsOf(const KeyedListModel& model)
{
    QStringList ids;
    for (const auto& row : model.rows())
        ids << row.id + (row.subtitle.isEmpty() ? QString() : ":" + row.subtitle);
    return ids;
}

QStringList selectedIds(const QItemSelectionModel& selection)
{
    QStringList ids;
    auto rows = selection.selectedRows();
    // selectedRows() follows the order in which rows were selected, not their place in the list,
    // so the indexes are sorted to give a stable answer.
    std::sort(rows.begin(), rows.end(), [](auto& a, auto& b) { return a.row() < b.row(); });
    for (const auto& index : rows)
        ids << index.data(KeyedListModel::IdRole).toString();
    return ids;
}

struct DiffCase {
    const char* name;
    const char* before;
    const char* after;
    const char* current;  // the current row before and, when still there, after
    const char* selected; // selected rows before; after, those still there
    const char* expected; // rows after, as "id" or "id:subtitle" (the duplicates left out)
    bool onlyChanges;     // no row inserted, removed or moved
};

// Every update is told as removals, moves, insertions and changes (the model tester checks that
// they agree with the data), never a reset: the current row and the selection stay on their rows.
TEST(KeyedListModel, UpdatesInPlaceKeepingTheCurrentRowAndTheSelection)
{
    // The cases go from no change, through each kind of change alone, to mixtures. In "all at
    // once", b and d are removed, n is inserted, c changes its subtitle and the rest change order;
    // a and c stay selected and are then read in their new order, c before a.
    const DiffCase cases[] = {
        {"same rows", "a b c", "a b c", "b", "b", "a b c", true},
        {"one row changed", "a b c", "a b:x c", "c", "a c", "a b:x c", true},
        {"inserted first", "a b c", "n a b c", "a", "a c", "n a b c", false},
        {"inserted between and last", "a b c", "a n b c m", "c", "b", "a n b c m", false},
        {"removed around the current", "a b c d e", "b d", "d", "b d", "b d", false},
        {"current removed", "a b c", "a c", "b", "b", "a c", false},
        {"moved to the top", "a b c d", "d a b c", "b", "b d", "d a b c", false},
        {"reversed", "a b c d e", "e d c b a", "b", "a e", "e d c b a", false},
        {"all at once", "a b c d e", "e n c:x a", "c", "a c", "e n c:x a", false},
        {"duplicate ids: the first kept", "a b", "a c a:x c", "a", "a", "a c", false},
        {"changed rows, then a move further on", "a b c d", "a:x b:y d c", "c", "a d", "a:x b:y d c", false},
        {"same length, one id replaced last", "a b c", "a:x b n", "b", "a c", "a:x b n", false},
        {"from empty", "", "a b", "", "", "a b", false},
        {"to empty", "a b", "", "a", "a", "", false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        KeyedListModel model;
        // Checks the model's signals against its data at each step and aborts on the first
        // disagreement, so a wrong row range is caught even when the final rows are right.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        model.setRows(rowsOf(QString::fromLatin1(test.before)));
        QItemSelectionModel selection(&model);
        const QString current = QString::fromLatin1(test.current);
        // An empty name means no current row; rowOf would have no row to give for it.
        if (!current.isEmpty()) {
            // NoUpdate leaves the selection alone, so the current row and the selected rows can
            // differ, as in the case with current row c and b selected.
            selection.setCurrentIndex(model.index(model.rowOf(current)), QItemSelectionModel::NoUpdate);
        }
        const QStringList selected =
            QString::fromLatin1(test.selected).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (const auto& id : selected)
            selection.select(model.index(model.rowOf(id)), QItemSelectionModel::Select);

        // The spies are made after the first rows are in, so they count the signals of the update
        // alone.
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy layouts(&model, &QAbstractItemModel::layoutChanged);
        QSignalSpy structure(&model, &QAbstractItemModel::rowsAboutToBeInserted);
        QSignalSpy removals(&model, &QAbstractItemModel::rowsAboutToBeRemoved);
        QSignalSpy moves(&model, &QAbstractItemModel::rowsAboutToBeMoved);
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        model.setRows(rowsOf(QString::fromLatin1(test.after)));

        EXPECT_EQ(idsOf(model).join(QLatin1Char(' ')), QString::fromLatin1(test.expected));
        // Neither a reset nor a layout change is accepted here, as these small updates must be
        // told step by step.
        EXPECT_EQ(resets.count() + layouts.count(), 0);
        if (test.onlyChanges) {
            EXPECT_EQ(structure.count() + removals.count() + moves.count(), 0);
        }
        // Setting equal rows again must be silent, without even a repaint of unchanged data.
        if (QString::fromLatin1(test.before) == QString::fromLatin1(test.after)) {
            EXPECT_EQ(changes.count(), 0);
        }
        // The expected spec is expanded back into rows, so ids can be compared without their
        // subtitles.
        const auto expectedIds = rowsOf(QString::fromLatin1(test.expected));
        const bool currentStays = std::any_of(expectedIds.begin(), expectedIds.end(),
                                              [&](const KeyedRow& row) { return row.id == current; });
        // A removed current row hands the current index to a neighbour (the selection model's
        // own rule).
        if (currentStays) {
            EXPECT_EQ(selection.currentIndex().data(KeyedListModel::IdRole).toString(), current);
        } else if (!current.isEmpty()) {
            // When the list becomes empty the current index is invalid and its id reads as an
            // empty text, which also differs from the removed id.
            EXPECT_NE(selection.currentIndex().data(KeyedListModel::IdRole).toString(), current);
        }
        QStringList stillThere;
        // Walks the rows in their new order, the order selectedIds gives too, so a moved selection
        // compares equal.
        for (const auto& row : expectedIds) {
            if (selected.contains(row.id)) stillThere << row.id;
        }
        EXPECT_EQ(selectedIds(selection), stillThere);
    }
}

// A search over a long list removes (then brings back) rows all over it: past a few dozen runs the
// update is one layout change, not one shift of the rows per run, and the current row and the
// selection stay on their ids.
TEST(KeyedListModel, ScatteredRemovalsAndInsertionsAreOneLayoutChangeKeepingTheRows)
{
    QString all;
    QString even;
    // The second list keeps only even numbers: 100 of the 200 rows go, each a separate run between
    // two rows that stay. Both specs end with a space, which rowsOf ignores.
    for (int i = 0; i < 200; ++i) {
        all += QStringLiteral("r%1 ").arg(i);
        if (i % 2 == 0) even += QStringLiteral("r%1 ").arg(i);
    }
    KeyedListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setRows(rowsOf(all));
    QItemSelectionModel selection(&model);
    selection.setCurrentIndex(model.index(model.rowOf(QStringLiteral("r10"))), QItemSelectionModel::NoUpdate);
    // r20 and r198 survive the filter while r21 does not, so the selection has something to keep
    // and something to lose.
    for (const char* id : {"r20", "r21", "r198"})
        selection.select(model.index(model.rowOf(QString::fromLatin1(id))), QItemSelectionModel::Select);

    struct Step {
        const QString* rows;
        QStringList selected;
    };
    // The second step brings back the full list. r21 returns with it but stays unselected, because
    // its selection ended when the row was removed.
    for (const Step& step : {Step{&even, {"r20", "r198"}}, Step{&all, {"r20", "r198"}}}) {
        // Made anew for each step, so each update is held to exactly one layout change.
        QSignalSpy layouts(&model, &QAbstractItemModel::layoutChanged);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy removals(&model, &QAbstractItemModel::rowsAboutToBeRemoved);
        QSignalSpy insertions(&model, &QAbstractItemModel::rowsAboutToBeInserted);
        model.setRows(rowsOf(*step.rows));
        EXPECT_EQ(idsOf(model).join(QLatin1Char(' ')), step.rows->trimmed());
        EXPECT_EQ(layouts.count(), 1);
        EXPECT_EQ(resets.count() + removals.count() + insertions.count(), 0);
        EXPECT_EQ(selection.currentIndex().data(KeyedListModel::IdRole).toString(), QStringLiteral("r10"));
        EXPECT_EQ(selectedIds(selection), step.selected);
    }
}

// A change of one row's text is one dataChanged of that row alone.
TEST(KeyedListModel, OneChangedRowIsOneChangeOfThatRow)
{
    KeyedListModel model;
    model.setRows(rowsOf(QStringLiteral("a b c d")));
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    model.setRows(rowsOf(QStringLiteral("a b c:x d")));
    // ASSERT, because the lines below index into the first signal and need it to exist.
    ASSERT_EQ(changes.count(), 1);
    // The first two arguments of dataChanged are the top left and bottom right index; both on row
    // 2 means that c alone was announced.
    EXPECT_EQ(changes[0][0].toModelIndex().row(), 2);
    EXPECT_EQ(changes[0][1].toModelIndex().row(), 2);
}

// The list view repaints a changed row (and only re-reads rows, never lays them out again): after
// changes in place, to one row and to a run of rows, the view looks exactly like a view built on the
// new rows, scrolled to the same place, with the same current row.
TEST(KeyedListView, ChangedRowsShowTheirNewDataWhereTheyWere)
{
    std::vector<KeyedRow> rows;
    for (int i = 0; i < 200; ++i)
        rows.push_back(
            {QString::number(i), QStringLiteral("Row %1").arg(i), QStringLiteral("user%1").arg(i), {}, {}});
    // Builds a view on the first rows, brings it to a fixed place and gives its picture. With next
    // rows, the view is updated in place before the picture is taken; with null it shows the first
    // rows as built. Comparing the two ways tells whether an update leaves anything stale.
    const auto shownAfter = [](const std::vector<KeyedRow>& first, const std::vector<KeyedRow>* next) {
        KeyedListModel model;
        model.setRows(first);
        // Declared after the model, so the view is destroyed first and does not outlive what it
        // shows.
        KeyedListView view;
        view.setModel(&model);
        prepareListView(view);
        // A view does not own its delegate, so the delegate is given the view as parent to be
        // deleted with it.
        view.setItemDelegate(new ListRowDelegate(60, &view));
        view.resize(300, 400);
        view.show();
        (void)QTest::qWaitForWindowExposed(&view);
        view.setCurrentIndex(model.index(101));
        // Comes after the current row is set, because setting it may scroll the list as well. Row
        // 100 ends at the top, so the pictures show rows from the middle of the list.
        view.scrollTo(model.index(100), QAbstractItemView::PositionAtTop);
        QTest::qWait(1);
        if (next) {
            (void)view.grab();
            // The view was painted once just before, so the old rows have already been drawn and
            // the update meets a view in use, not a fresh one.
            model.setRows(*next);
            QTest::qWait(1);
        }
        return view.grab().toImage();
    };
    struct Case {
        const char* name;
        std::vector<int> changed;
    };
    // Row 0 lies far above the visible part, so its change must not disturb the scroll position;
    // row 101 is changed with it so that the picture differs at all.
    const Case cases[] = {
        {"one row", {102}}, {"a run of rows", {100, 101, 102, 103}}, {"the first row", {0, 101}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto next = rows;
        // Only the title changes. The ids stay, so the model sees the same rows with new data and
        // not other rows.
        for (int row : c.changed)
            next[std::size_t(row)].title = QStringLiteral("Changed %1").arg(row);
        const QImage changed = shownAfter(rows, &next);
        // Updating in place must give the same picture as starting with the new rows, pixel for
        // pixel.
        EXPECT_EQ(changed, shownAfter(next, nullptr));
        // Shows that the change is visible at all. If the changed rows lay outside the picture,
        // the comparison above would hold without proving anything.
        EXPECT_NE(changed, shownAfter(rows, nullptr));
    }
}

// Screen readers read each row's accessible text (its own, or its title and subtitle); tests find
// rows by their id.
TEST(KeyedListModel, AccessibleTextAndIdRoles)
{
    KeyedListModel model;
    model.setRows(
        {{QStringLiteral("id-1"), QStringLiteral("Firefox"), QStringLiteral("Added just now"), {}, {}},
         {QStringLiteral("id-2"), QStringLiteral("Edge"), {}, {}, {}},
         {QStringLiteral("id-3"),
          QStringLiteral("Home"),
          QStringLiteral("3 items"),
          QStringLiteral("Home folder, 3 items"),
          {}}});
    // Title and subtitle are joined by a comma, a row without a subtitle gives its title alone,
    // and the third row's own text replaces both.
    const QStringList expected = {QStringLiteral("Firefox, Added just now"), QStringLiteral("Edge"),
                                  QStringLiteral("Home folder, 3 items")};
    QListView view;
    view.setModel(&model);
    prepareListView(view);
    view.setItemDelegate(new ListRowDelegate(60, &view));
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&view);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->childCount(), 3);
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(model.index(row).data(Qt::AccessibleTextRole).toString(), expected[row]);
        EXPECT_EQ(model.index(row).data(KeyedListModel::IdRole).toString(),
                  QStringLiteral("id-%1").arg(row + 1));
        // The same text has to arrive through the view's accessible interface, which is what a
        // screen reader asks, and not only through the model's role.
        EXPECT_EQ(list->child(row)->text(QAccessible::Name), expected[row]);
    }
    EXPECT_EQ(model.rowOf(QStringLiteral("id-2")), 1);
    // An unknown id gives -1, which model.index() would turn into an invalid index.
    EXPECT_EQ(model.rowOf(QStringLiteral("none")), -1);
}

TEST(ListActions, EnabledByTheRowsTheyActOn)
{
    struct Case {
        ListAction action;
        int targets;
        int rows;
        bool enabled;
    };
    // Copy works on a single row and is off for none or two, while edit is on for one and off for
    // two. Move and remove take several rows but need at least one. Select all ignores the targets
    // and needs only a list that is not empty.
    const Case cases[] = {
        {ListAction::copy, 0, 3, false},     {ListAction::copy, 1, 3, true},
        {ListAction::copy, 2, 3, false},     {ListAction::edit, 1, 3, true},
        {ListAction::edit, 2, 3, false},     {ListAction::move, 0, 3, false},
        {ListAction::move, 2, 3, true},      {ListAction::remove, 0, 3, false},
        {ListAction::remove, 3, 3, true},    {ListAction::selectAll, 0, 0, false},
        {ListAction::selectAll, 0, 3, true},
    };
    for (const auto& test : cases) {
        // The action, the targets and the rows, as "action targets/rows", name the failing case in
        // the output.
        SCOPED_TRACE(::testing::Message() << int(test.action) << " " << test.targets << "/" << test.rows);
        EXPECT_EQ(listActionEnabled(test.action, test.targets, test.rows), test.enabled);
    }
}

// One call of the actions' callback, kept so that a test can check which action ran and on which
// ids.
struct Triggered {
    ListAction action;
    QStringList ids;
};

// A window holding a list of five rows with every action.
class ListActionsOnAList : public ::testing::Test {
protected:
    // In SetUp and not in a constructor, because ASSERT can be used here and stops the test when
    // the window cannot become active.
    void SetUp() override
    {
        model.setRows(rowsOf(QStringLiteral("a b c d e")));
        view = new QListView(&window);
        view->setModel(&model);
        prepareListView(*view, true);
        view->setItemDelegate(new ListRowDelegate(40, view));
        actions = new ListActions(*view,
                                  {{ListAction::copy, QStringLiteral("Copy")},
                                   {ListAction::edit, QStringLiteral("Edit")},
                                   {ListAction::move, QStringLiteral("Move")},
                                   {ListAction::remove, QStringLiteral("Delete")},
                                   {ListAction::selectAll, QStringLiteral("Select all")}},
                                  [this](ListAction action, const QStringList& ids) {
                                      // Records the call and changes nothing in the list, so the
                                      // rows stay the same from one case to the next.
                                      triggered.push_back({action, ids});
                                  });
        window.resize(300, 300);
        view->resize(300, 300);
        window.show();
        window.activateWindow();
        // Shortcuts are delivered only in the active window, so the focus and the keys sent later
        // depend on this wait.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        view->setFocus();
    }
    // Puts the list into a known state, dropping what an earlier case left. The current row is set
    // without being selected, so a test can have a current row and no selection.
    void select(const QStringList& ids, const QString& current)
    {
        view->selectionModel()->clearSelection();
        view->selectionModel()->setCurrentIndex(model.index(model.rowOf(current)),
                                                QItemSelectionModel::NoUpdate);
        for (const auto& id : ids)
            view->selectionModel()->select(model.index(model.rowOf(id)), QItemSelectionModel::Select);
    }

    // Owns the view as its child. Declared before the model, it is destroyed after it, so the view
    // sees its model go; Qt's views let go of a model that is destroyed.
    QWidget window;
    KeyedListModel model;
    QListView* view = nullptr;
    ListActions* actions = nullptr;
    std::vector<Triggered> triggered;
};

// The standard keys trigger the list's actions with the selected rows, else the current row; a key
// whose action has nothing to act on does nothing.
TEST_F(ListActionsOnAList, KeysTriggerTheActionForTheSelectedOrCurrentRows)
{
    struct Case {
        const char* name;
        QKeySequence::StandardKey key;
        QStringList selected;
        QString current;
        std::optional<ListAction> action;
        QStringList ids;
    };
    // In the second case the rows are selected as d, then b, yet the ids must come as b, d. In
    // "copy the one selected row" the current row is a but e is selected, and the selection wins.
    const Case cases[] = {
        {"delete the current row", QKeySequence::Delete, {}, "c", ListAction::remove, {"c"}},
        {"delete the selection, in row order",
         QKeySequence::Delete,
         {"d", "b"},
         "d",
         ListAction::remove,
         {"b", "d"}},
        {"copy the current row", QKeySequence::Copy, {}, "b", ListAction::copy, {"b"}},
        {"copy the one selected row", QKeySequence::Copy, {"e"}, "a", ListAction::copy, {"e"}},
        {"copy of two rows does nothing", QKeySequence::Copy, {"a", "b"}, "a", std::nullopt, {}},
        {"select all", QKeySequence::SelectAll, {"a"}, "a", ListAction::selectAll, {"a", "b", "c", "d", "e"}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // Cleared for each case, so a call left from the case before cannot be counted.
        triggered.clear();
        select(test.selected, test.current);
        const QKeySequence keys(test.key);
        // A platform may have no key for a standard action; an empty sequence would send nothing
        // and make the "does nothing" case pass without meaning.
        ASSERT_FALSE(keys.isEmpty());
        QTest::keySequence(view, keys);
        // This case has two rows selected, so copy is disabled and its key must not reach the
        // callback.
        if (!test.action) {
            EXPECT_TRUE(triggered.empty());
            continue;
        }
        ASSERT_EQ(triggered.size(), 1u);
        EXPECT_EQ(triggered[0].action, *test.action);
        EXPECT_EQ(triggered[0].ids, test.ids);
    }
    // The shortcuts belong to the list: with the keyboard elsewhere in the window they do nothing.
    auto* other = new QListView(&window);
    // The window is already visible, so a child added now has to be shown before it can take the
    // focus.
    other->show();
    other->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return other->hasFocus(); }));
    triggered.clear();
    // Row a is made current in the first list, so delete would have a row to act on; only the
    // keyboard focus in the other list keeps it from running.
    select({}, QStringLiteral("a"));
    QTest::keySequence(other, QKeySequence(QKeySequence::Delete));
    EXPECT_TRUE(triggered.empty());
}

// The context menu shows the very action objects the keys trigger; opened on a row, it acts on it.
TEST_F(ListActionsOnAList, ContextMenuHoldsTheSameActions)
{
    QMenu* menu = actions->contextMenu();
    ASSERT_NE(menu, nullptr);
    // The same objects in the menu, on the view and in the list of actions, so that enabling or
    // disabling one counts for the keys and the menu alike.
    EXPECT_EQ(menu->actions(), actions->actions());
    EXPECT_EQ(view->actions(), actions->actions());
    ASSERT_EQ(actions->actions().size(), 5);
    EXPECT_EQ(actions->action(ListAction::remove)->shortcut(), QKeySequence(QKeySequence::Delete));
    // Limits the shortcut to the list and its children, which is why the keys do nothing while
    // another widget of the window has the focus.
    EXPECT_EQ(actions->action(ListAction::remove)->shortcutContext(), Qt::WidgetWithChildrenShortcut);

    // The current row starts at a, so the menu opened on d has to move it for the action to get
    // the right row.
    select({}, QStringLiteral("a"));
    const QPoint onD = view->visualRect(model.index(3)).center();
    // The signal a right click would cause, sent directly. Its position is in the viewport's
    // coordinates, the same that visualRect uses.
    Q_EMIT view->customContextMenuRequested(onD);
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }));
    EXPECT_EQ(view->currentIndex().row(), 3);
    EXPECT_TRUE(actions->action(ListAction::edit)->isEnabled());
    menu->hide();
    // Triggered after the menu has closed: the action must still take d, the row the menu was
    // opened on.
    actions->action(ListAction::edit)->trigger();
    ASSERT_EQ(triggered.size(), 1u);
    EXPECT_EQ(triggered[0].action, ListAction::edit);
    EXPECT_EQ(triggered[0].ids, QStringList{QStringLiteral("d")});

    // Nothing current nor selected: only select all is enabled.
    view->selectionModel()->clear();
    // With no targets left the row actions are off, while select all stays on because the list
    // still has its five rows.
    for (auto* action : actions->actions())
        EXPECT_EQ(action->isEnabled(), action == actions->action(ListAction::selectAll))
            << action->text().toStdString();
}

} // namespace
} // namespace lockwren::testing::list_model
