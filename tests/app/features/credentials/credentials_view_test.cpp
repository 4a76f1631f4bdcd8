#include "app/app_shell.h"
#include "app/components/lockwren_notifications.h"
#include "app/components/widgets/footer.h"
#include "app/features/credentials/credential_menus.h"
#include "app/features/credentials/credentials_view.h"
#include "app/features/credentials/selection_providers.h"
#include "app/features/credentials/tile_contents.h"
#include "app/features/internet_account/internet_account_tile.h"
#include "app/features/screen_capture/should_use_secure_clipboard.h"
#include "app/features/vault/current_vault.h"
#include "core/api/local_persistors/local_persistence.h"
#include "core/api/local_persistors/secret_protector.h"
#include "platform/channel/method_channel.h"
#include "plugin/adapters/lockwren_core_linux.h"
#include "tests/app/features/credentials/bulk_action_doubles.h"
#include "tests/app/qstring_print.h"
#include "tests/plugin/core_platform_interface/platform_instance_guard.h"
#include "tests/support/credential_fixture.h"
#include "tests/support/event_loop.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCoroTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace lockwren::testing::credentials_view_test {
namespace {

using namespace std::chrono_literals;
using app::CredentialRowKind;
using app::CredentialsView;
using app::TabContent;

// The stored folded set of one vault: what a read answers, and every write.
struct FoldStore {
    // What the next read answers. A write replaces it, so a tab opened later reads what the one
    // before it left.
    std::vector<std::string> stored;
    // Each written set in full, in order, so that a test can check both how often the tab wrote
    // and what.
    std::vector<std::vector<std::string>> writes;
    // Looked at after the wait on `hold`, so a read can be held first and then fail.
    bool failRead = false;
    // While set, a read waits.
    bool hold = false;
    int failures = 0;

    // The hooks keep a pointer to this store, so it must outlive the tab that is given them.
    void attach(app::CredentialsTabSetup& setup)
    {
        // The lambda is not a coroutine itself. It passes the pointer to read(), whose frame keeps
        // its own copy, so a waiting read does not depend on a closure that may go with the tab.
        setup.readFolded = [this]() -> QCoro::Task<std::vector<std::string>> { return read(this); };
        setup.writeFolded = [this](std::vector<std::string> ids) {
            // Copied before the next line moves the ids away.
            stored = ids;
            writes.push_back(std::move(ids));
        };
        setup.readFailure = [this](std::exception_ptr) { ++failures; };
    }
    static QCoro::Task<std::vector<std::string>> read(FoldStore* store)
    {
        // Polls every 5 ms. Each wait goes back to the event loop, so the test carries on and can
        // clear `hold` or delete the tab meanwhile.
        while (store->hold)
            co_await QCoro::sleepFor(5ms);
        if (store->failRead) throw std::runtime_error("settings unreadable");
        std::vector<std::string> ids = store->stored;
        co_return ids;
    }
};

// Sensitive copies as the desktop platform makes them, on a clipboard the test reads.
class RecordingClipboard : public SystemClipboard {
public:
    // The text of each copy and whether it was made as secret, oldest first.
    std::vector<std::pair<std::string, bool>> copies;
    void setText(const std::string& text, bool secret) override { copies.emplace_back(text, secret); }
    std::optional<std::string> text() const override
    {
        // The latest copy stands for the clipboard's content; before the first one there is none.
        return copies.empty() ? std::nullopt : std::optional(copies.back().first);
    }
};

// The desktop platform, whose sensitive copies go to a clipboard the test reads, while it lives.
struct RecordingPlatform {
    // The platform instance is given this object's messenger and clipboard, so what it copies can
    // be read in `clipboard` for as long as this object lives.
    RecordingPlatform()
    {
        LockwrenCorePlatform::setInstance(
            std::make_shared<adapters::LockwrenCoreLinux>(messenger, clipboard));
    }
    // Declared first, so it is built before the constructor replaces the instance and is destroyed
    // after the clipboard and the messenger.
    PlatformInstanceGuard guard;
    channel::BinaryMessenger messenger;
    RecordingClipboard clipboard;
};

// A vault: folder "Travel" (f1) holding folder "Trains" (f2) holding the account "Unique rail pass";
// "Mail" (weak), "Bank" (strong) and a secure code at the root.
app::CredentialListsPtr smallVault()
{
    // Built anew at each call, so a test that changes its lists does not touch those of another.
    auto lists = std::make_shared<app::CredentialLists>();
    lists->folders.emplace_back("f1", "Travel", "0_0", false, false);
    lists->folders.emplace_back("f2", "Trains", "f1", false, false);
    // The accounts differ in id, name, folder, password and strength and share the rest, so a
    // search for the common address or login would match them all alike.
    const auto add = [&](std::string id, std::string name, std::string parent, std::string password,
                         Strength s) {
        lists->internetAccounts.push_back(
            InternetAccountState(std::move(id), std::move(name), std::move(parent), false,
                                 std::vector<std::string>{"https://example.fr"}, "me@mail.fr",
                                 std::move(password), std::nullopt, std::nullopt)
                .copyWith({.strength = s}));
    };
    add("a1", "Unique rail pass", "f2", "Rail-pass-77", Strength::strong);
    // The strengths are assigned here, not worked out from the passwords: a4 is weak, a2 medium,
    // a1 and a3 strong. The strength bar test counts on these numbers.
    add("a2", "Mail", "0_0", "mail", Strength::medium);
    add("a3", "Bank", "0_0", "Bank-Secret-2024!", Strength::strong);
    // Directly in f1, so folding that one folder is enough to make this row go, whereas a1 lies
    // one level deeper, in f2.
    add("a4", "Forum", "f1", "forum", Strength::weak);
    // The one credential without a password, and without a note. Tests use it where the copy of a
    // password must not be offered or must do nothing.
    lists->secureCodes.emplace_back("c1", "Door", "0_0", false, "4821", std::nullopt);
    return lists;
}

// The open vault as the menus and the bulk operations see it: the user owns everything, calls are
// noted and end at once; deleting `failing` fails.
class NotingVault final : public app::bulk_doubles::SilentMenuVault, public app::CredentialBulkTarget {
public:
    std::string failing;
    // Ids in the order the deletions were asked for. A refused one is not in it, as the throw
    // comes before the id is added.
    std::vector<std::string> deleted;
    // Counts both kinds of synchronisation together.
    int syncs = 0;

    // What the vault answers to its own callers. The tab asks the `amIOwner` hook of its setup
    // instead, which follows `ownsShared`.
    bool amIOwner(const std::string&) const override { return true; }
    QCoro::Task<void> moveCredential(app::ElementRef, std::string) override { co_return; }
    QCoro::Task<void> deleteCredential(app::ElementRef credential) override
    {
        const std::string id = credential->id();
        // Thrown inside the coroutine, so the caller meets the failure when it awaits the task,
        // not when it makes the call.
        if (id == failing) throw std::runtime_error("refused");
        deleted.push_back(id);
        co_return;
    }
    QCoro::Task<void> moveSharedVaultIntoFolder(std::string, std::string) override { co_return; }
    // Deleting here does not refill the source, so the rows of deleted credentials stay in the
    // list. The tests look at `deleted` and not at the rows.
    void rebuildState() override {}
    QCoro::Task<void> launchFullSynchro() override
    {
        ++syncs;
        co_return;
    }
    QCoro::Task<void> launchOwnSynchroThenRefreshState() override
    {
        ++syncs;
        co_return;
    }
};

// Holds what a tab needs and lets each test make its own. Members are destroyed from the last
// declared to the first, so the stack and its tabs go before the clipboards, the store, the source
// and the shell they use.
class CredentialsViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before any test makes a tab, since the tabs are built on this container through the
        // shell's context.
        app::currentVaultProvider.set(container, app::CurrentVault{false, 0});
        shell.resize(700, 800);
    }
    // Dialogs still open are closed while the shell is whole, and the event loop gets one turn
    // before the members go.
    void TearDown() override
    {
        while (shell.dialogCount() > 0)
            shell.closeDialog(shell.topDialog(), std::nullopt);
        QTest::qWait(1);
    }

    // Without a store the hooks for the folded set stay unset; such a tab can take taps at once,
    // as the tests that never wait for loading show.
    app::CredentialsTabSetup setup(FoldStore* store = nullptr)
    {
        app::CredentialsTabSetup made;
        // The view follows this one source, so a later source.set() reaches a tab that is already
        // shown.
        made.source = &source;
        // Takes the strength the account already carries. value() needs one, so each account added
        // to the lists must be given a strength.
        made.rating = [](const InternetAccountState& account, int) { return account.strength().value(); };
        // This hook and the next one read the members when they are called, not when the tab is
        // made.
        made.amIOwner = [this](const std::string&) { return ownsShared; };
        made.seams.sharedVaultRecipientAmount = [this](const std::string&) { return recipients; };
        made.clipboard = &secureClipboard;
        // One object plays both parts, so a deletion from a row's menu and one from the selection
        // bar end up in the same `deleted` list.
        made.menuVault = vault;
        made.bulkTarget = vault;
        if (store) store->attach(made);
        // Read while the setup is made, so a test must switch `accountTiles` on before it calls
        // showTab().
        if (accountTiles)
            made.tileContent = app::internetAccountTileContent(shell.context(), &secureClipboard);
        return made;
    }
    // The tab in a stack of two pages, as the vault screen holds it beside the other tabs.
    CredentialsView* showTab(FoldStore* store = nullptr)
    {
        // The stack takes ownership, so the pointer is good until the stack goes or the test
        // deletes the view. Page 0 is the blank page, and setCurrentIndex(0) therefore hides the
        // tab.
        auto* view = new CredentialsView(shell.context(), setup(store));
        stack->addWidget(view);
        stack->setCurrentWidget(view);
        stack->show();
        return view;
    }
    // The tab over the small vault whose account at `index` is shared alone.
    CredentialsView* showTabSharingAlone(std::size_t index)
    {
        // The index is the position in smallVault(), so 0 is a1, inside two folders, and 2 is a3,
        // at the root. The lists are copied first so that the changed account can be put in before
        // they are published.
        auto lists = std::make_shared<app::CredentialLists>(*smallVault());
        lists->internetAccounts.at(index) =
            lists->internetAccounts.at(index).copyWith({.isOneElementSharedVault = true});
        source.set(lists);
        return showTab();
    }
    // A failed read counts as loaded too: the tab is then ready with nothing folded.
    bool waitLoaded(CredentialsView& view)
    {
        return processEventsUntil([&] { return view.foldedFolders().ready(); });
    }
    // The ids in the order of the rows. What lies in a folded folder has no row, so its id is
    // missing here.
    QStringList shownIds(const CredentialsView& view) const
    {
        QStringList ids;
        for (const auto& row : view.list()->rows().rows())
            ids << row.id;
        return ids;
    }
    // The menu `name` that the key opens on the row `row`, once shown; null if none shows.
    QMenu* openRowMenu(CredentialsView& view, const QString& row, const QString& name,
                       Qt::Key key = Qt::Key_Menu, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        auto* list = view.list();
        // The key acts on the current row, so that is set first.
        list->setCurrentIndex(list->model()->index(list->rows().rowOf(row), 0));
        QTest::keyClick(list, key, modifiers);
        QMenu* menu = nullptr;
        processEventsUntil([&] {
            // The name alone is not enough: a closed menu of an earlier call may still be a child
            // of the view. Only one that is visible counts.
            for (auto* shown : view.findChildren<QMenu*>(name))
                if (shown->isVisible()) menu = shown;
            return menu != nullptr;
        });
        return menu;
    }
    // Sends real key presses with a turn of the event loop after each, so the field reacts as it
    // does to a person typing. The characters must fit in Latin-1.
    void type(QWidget* field, const QString& text)
    {
        for (const QChar c : text) {
            QTest::keyClick(field, c.toLatin1());
            QTest::qWait(1);
        }
    }

    QTemporaryDir dir;
    // Its files live in `dir`, which is declared before it and so is removed after it.
    LocalPersistence persistence{LockWrenFiles(LockWrenFiles::fixedDirectory(dir.path())),
                                 makeInMemorySecretProtector(), nullptr};
    // The container gets a pointer to a part of `persistence`, which must therefore outlive it.
    state::ProviderContainer container{
        {app::secureClipboardPersistorProvider.overrideWithValue(&persistence.secureClipboard)}};
    // English is fixed here because the tests compare the texts shown.
    app::AppShell shell{container, Language::en};
    FixtureVaultContent source{smallVault()};
    // What the user is to the shared vaults, and how many receive each.
    bool ownsShared = true;
    int recipients = 1;
    // An open internet account shows its tile content, as in the vault screen.
    bool accountTiles = false;
    std::shared_ptr<NotingVault> vault = std::make_shared<NotingVault>();
    // Declared before the stack: the tabs it holds write to it when they go.
    FoldStore store;
    // The plain clipboard. Tests of sensitive copies expect it to stay empty while the platform's
    // own clipboard receives the text.
    RecordingClipboard systemClipboard;
    LockWrenCoreSecureClipboard secureClipboard{systemClipboard};
    // Starts with one blank page, which plays the other tab.
    std::unique_ptr<QStackedWidget> stack = [] {
        auto made = std::make_unique<QStackedWidget>();
        made->resize(600, 700);
        made->addWidget(new QWidget());
        return made;
    }();
};

TEST_F(CredentialsViewTest, AFoldSurvivesATabChangeAndANewTabOfTheVault)
{
    // An id that no folder of the small vault has. It must survive the write below, since dropping
    // it would lose a fold the tab cannot show.
    store.stored = {"gone-folder"};
    auto* view = showTab(&store);
    ASSERT_TRUE(waitLoaded(*view));
    ASSERT_TRUE(shownIds(*view).contains(QStringLiteral("a4")));

    // Enter on the folder row folds it: its rows go.
    view->list()->setFocus();
    // Enter acts on the current row, so the folder is made current first.
    view->list()->setCurrentIndex(
        view->list()->rows().index(view->list()->rows().rowOf(QStringLiteral("f1"))));
    QTest::keyClick(view->list(), Qt::Key_Return);
    EXPECT_TRUE(view->list()->lookOf(QStringLiteral("f1"))->folded);
    EXPECT_FALSE(shownIds(*view).contains(QStringLiteral("a4")));
    EXPECT_TRUE(store.writes.empty()) << "nothing is written while the tab is shown";

    // Another tab: the set is written, the unknown folder kept; back: still folded.
    stack->setCurrentIndex(0);
    // Hiding the tab is what triggers the write, and one hide gives exactly one.
    ASSERT_EQ(store.writes.size(), 1u);
    EXPECT_EQ(store.writes.back(), (std::vector<std::string>{"gone-folder", "f1"}));
    stack->setCurrentWidget(view);
    EXPECT_TRUE(view->list()->lookOf(QStringLiteral("f1"))->folded);

    // The vault screen closed and opened again: a new tab reads the stored set.
    delete view;
    // Set before the tab is made, so that its very first read is caught waiting and the state
    // before the answer can be checked.
    store.hold = true;
    auto* again = showTab(&store);
    QTest::qWait(10);
    EXPECT_FALSE(again->foldedFolders().ready());
    EXPECT_TRUE(shownIds(*again).isEmpty()) << "no row before the folded set is read";
    store.hold = false;
    ASSERT_TRUE(waitLoaded(*again));
    // The store now answers what the first tab wrote, "gone-folder" and "f1", so the fold comes
    // from the stored set and not from the deleted view.
    EXPECT_TRUE(again->list()->lookOf(QStringLiteral("f1"))->folded);
}

TEST_F(CredentialsViewTest, ASearchUnfoldsClearingRefoldsASingleHitIsForcedOpen)
{
    store.stored = {"f1"};
    auto* view = showTab(&store);
    ASSERT_TRUE(waitLoaded(*view));
    // f1 is folded, so f2, a1 and a4 below it have no row.
    EXPECT_EQ(shownIds(*view), (QStringList{"a3", "c1", "a2", "f1"}));

    // Matches a1 alone. Its folders f1 and f2 stay as the way to it, though f1 is in the folded
    // set.
    view->search().setValue(QStringLiteral("unique"));
    EXPECT_EQ(shownIds(*view), (QStringList{"f1", "f2", "a1"}));
    for (const char* id : {"f1", "f2"}) {
        const auto look = view->list()->lookOf(QString::fromLatin1(id));
        EXPECT_TRUE(look->forced && !look->folded) << id;
    }
    EXPECT_TRUE(view->list()->lookOf(QStringLiteral("a1"))->open);
    // Forced rows take no tap.
    Q_EMIT view->list()->rowTapped(QStringLiteral("f1"));
    Q_EMIT view->list()->rowTapped(QStringLiteral("a1"));
    EXPECT_TRUE(view->list()->lookOf(QStringLiteral("a1"))->open);
    // Neither the forced opening nor the tap changed the set, which is what lets the cleared
    // search fold f1 again.
    EXPECT_EQ(view->foldedFolders().set(), (std::set<std::string>{"f1"}));

    // A search of several hits shows every folder open, whatever the set says.
    view->search().setValue(QStringLiteral("a"));
    EXPECT_FALSE(view->list()->lookOf(QStringLiteral("f1"))->folded);
    EXPECT_TRUE(shownIds(*view).contains(QStringLiteral("a4")));

    view->search().setValue(QString());
    EXPECT_EQ(shownIds(*view), (QStringList{"a3", "c1", "a2", "f1"}));
}

// Each block has its own store, hiding the fixture's. The view is deleted inside the block, so the
// hooks go before the store they point to.
TEST_F(CredentialsViewTest, TheStoredSetIsNeverReplacedByOneNotRead)
{
    {
        // The tab goes while the read still waits: nothing is written, and the late answer is dropped.
        FoldStore store;
        store.stored = {"f1"};
        store.hold = true;
        auto* view = showTab(&store);
        stack->setCurrentIndex(0);
        delete view;
        store.hold = false;
        // Four times the 5 ms poll, so a read that still waits has time to see `hold` cleared and
        // to answer while its store exists.
        QTest::qWait(20);
        EXPECT_TRUE(store.writes.empty());
        EXPECT_EQ(store.stored, (std::vector<std::string>{"f1"}));
    }
    {
        // A failed read: everything unfolded, the failure handed on, folds never written.
        FoldStore store;
        store.stored = {"f1"};
        store.failRead = true;
        auto* view = showTab(&store);
        ASSERT_TRUE(waitLoaded(*view));
        EXPECT_EQ(store.failures, 1);
        EXPECT_FALSE(view->list()->lookOf(QStringLiteral("f1"))->folded);
        // The user can still fold in a tab whose read failed, but that fold stands for an
        // incomplete set. Writing it would replace the stored "f1" with "f2".
        Q_EMIT view->list()->rowTapped(QStringLiteral("f2"));
        EXPECT_TRUE(view->list()->lookOf(QStringLiteral("f2"))->folded);
        // Hiding the tab and then deleting it covers both moments at which a write could happen.
        stack->setCurrentIndex(0);
        delete view;
        EXPECT_TRUE(store.writes.empty());
    }
}

TEST_F(CredentialsViewTest, OneTileOpenAtATimeForgottenOnTabChange)
{
    auto* view = showTab();
    Q_EMIT view->list()->rowTapped(QStringLiteral("a2"));
    EXPECT_EQ(view->openCredential(), std::optional<std::string>("a2"));
    // Opening a3 closes a2 without a tap on a2, and a second tap on a3 then leaves nothing open.
    Q_EMIT view->list()->rowTapped(QStringLiteral("a3"));
    EXPECT_EQ(view->openCredential(), std::optional<std::string>("a3"));
    EXPECT_FALSE(view->list()->lookOf(QStringLiteral("a2"))->open);
    Q_EMIT view->list()->rowTapped(QStringLiteral("a3"));
    EXPECT_EQ(view->openCredential(), std::nullopt);

    // Sets the three things the tab must forget when it is hidden: the open tile, the search and
    // the filter. Folds are the exception and are kept, as the first test shows.
    Q_EMIT view->list()->rowTapped(QStringLiteral("a2"));
    view->search().setValue(QStringLiteral("mail"));
    view->filter().setFilter({.hideRootElements = true});
    stack->setCurrentIndex(0);
    stack->setCurrentWidget(view);
    EXPECT_EQ(view->openCredential(), std::nullopt);
    EXPECT_TRUE(view->search().value().isEmpty());
    EXPECT_FALSE(view->filter().value().hasFilters());
}

TEST_F(CredentialsViewTest, ContentFollowsSearchAndFilterAndClearBringsTheListBack)
{
    auto* view = showTab();
    EXPECT_EQ(view->content(), TabContent::list);
    // The bar sits in a parent that is hidden as a whole, so the parent is asked. isHidden() tells
    // whether it was hidden itself, whatever its window does.
    EXPECT_FALSE(view->strengthBar()->parentWidget()->isHidden());

    view->search().setValue(QStringLiteral("nothing like it"));
    EXPECT_EQ(view->content(), TabContent::noResult);
    EXPECT_TRUE(view->findChild<QLabel*>(QStringLiteral("noSearchResult"))->isVisible());

    // "Clear filters" empties the search and the filter.
    view->search().setValue(QString());
    // Leaves c1 and both folders: folder rows stay under a type filter even when nothing in them
    // matches.
    view->filter().setFilter(app::typeChoice(app::CredentialTypeFilter::secureCodes));
    EXPECT_EQ(shownIds(*view), (QStringList{"c1", "f1", "f2"}));
    EXPECT_TRUE(view->strengthBar()->parentWidget()->isHidden()) << "no account with a password is shown";
    auto* clear = view->footer()->findChild<QPushButton*>(QStringLiteral("clearFilters"));
    // The button shows only once a filter is set, and not necessarily in the same turn, hence the
    // wait before the click.
    ASSERT_TRUE(processEventsUntil([&] { return clear->isVisible(); }));
    clear->click();
    EXPECT_FALSE(view->filter().value().hasFilters());
    EXPECT_EQ(view->content(), TabContent::list);
    EXPECT_TRUE(shownIds(*view).contains(QStringLiteral("a3")));
}

TEST_F(CredentialsViewTest, AnEmptyVaultShowsItsInvitationUnlessReadOnlyOrPicking)
{
    // Published before the loop, so each view below finds the vault empty from the start.
    source.set(std::make_shared<const app::CredentialLists>());
    struct Case {
        const char* what;
        bool readOnly;
        bool autofill;
        TabContent content;
        bool buttons;
        bool filterButton;
    };
    // Autofill keeps the list as its content even with nothing in it, while its button to add a
    // first element still exists as a widget. A read-only vault has the empty state but neither
    // button.
    const Case cases[] = {
        {"vault screen", false, false, TabContent::emptyState, true, true},
        {"read-only vault", true, false, TabContent::emptyState, false, false},
        {"autofill", false, true, TabContent::list, true, true},
    };
    for (const auto& c : cases) {
        auto made = setup();
        made.readOnly = c.readOnly;
        made.forAutofill = c.autofill;
        // Made on the stack as a window of its own, so each case starts from a new view and leaves
        // nothing behind.
        CredentialsView view(shell.context(), std::move(made));
        view.show();
        EXPECT_EQ(view.content(), c.content) << c.what;
        EXPECT_EQ(view.findChild<QPushButton*>(QStringLiteral("addFirstElement")) != nullptr, c.buttons)
            << c.what;
        EXPECT_EQ(view.findChild<QToolButton*>(QStringLiteral("filterCredentialsButton"))->isVisible(),
                  c.filterButton)
            << c.what;
        // True for the vault screen alone: being read-only or picking for autofill is each enough
        // to take the add menu away.
        EXPECT_EQ(view.footer()->addMenu() != nullptr, !c.readOnly && !c.autofill) << c.what;
    }
}

TEST_F(CredentialsViewTest, TheFilterSheetEditsTheFilterAndTheBarCountsAccounts)
{
    auto* view = showTab();
    // Counted: a3 and a1 strong, a2 medium, a4 weak.
    const auto& parts = view->strengthBar()->parts();
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0].tooltip, QStringLiteral("1 weak password"));
    EXPECT_EQ(parts[1].tooltip, QStringLiteral("1 medium password"));
    EXPECT_EQ(parts[2].tooltip, QStringLiteral("2 strong passwords"));
    const auto rects = view->strengthBar()->partRects();
    // QRect::right() is the last pixel inside, left + width - 1. For a bar 600 wide it is 599, so
    // adding 1 must give the full width, with no gap left by rounding.
    EXPECT_EQ(rects.back().right() + 1, view->strengthBar()->width());
    // Two strong accounts against one weak one, so the strong part must be the wider.
    EXPECT_GT(rects[2].width(), rects[0].width());

    // This filter leaves no account in the list, yet the sheet must still give 1 and 2: its
    // numbers count the accounts of the vault, not those shown.
    view->filter().setFilter(app::typeChoice(app::CredentialTypeFilter::secureCodes));
    auto* filterButton = view->findChild<QToolButton*>(QStringLiteral("filterCredentialsButton"));
    filterButton->click();
    ASSERT_TRUE(processEventsUntil([&] { return shell.dialogCount() == 1; }));
    QWidget* sheet = shell.topDialog();
    auto* medium = sheet->findChild<QCheckBox*>(QStringLiteral("mediumPasswordsBox"));
    EXPECT_EQ(medium->text(), QStringLiteral("Weak passwords (1)"));
    EXPECT_EQ(sheet->findChild<QCheckBox*>(QStringLiteral("strongPasswordsBox"))->text(),
              QStringLiteral("Strong passwords (2)"));
    EXPECT_TRUE(sheet->findChild<QRadioButton*>(QStringLiteral("secureCodesChoice"))->isChecked());

    // Ticking a strength while "Secure codes" is chosen: the type becomes internet accounts.
    medium->click();
    EXPECT_EQ(view->filter().value().credentialTypeFilter, app::CredentialTypeFilter::internetAccounts);
    EXPECT_EQ(view->filter().value().passwordStrengthFilter, std::set<Strength>{Strength::medium});
    EXPECT_TRUE(sheet->findChild<QRadioButton*>(QStringLiteral("internetAccountsChoice"))->isChecked());
    EXPECT_EQ(shownIds(*view), (QStringList{"a2", "f1", "f2"}));

    // Unticking the last strength goes back to all credentials.
    medium->click();
    EXPECT_EQ(view->filter().value().credentialTypeFilter, app::CredentialTypeFilter::none);
    // a3 lies at the root, so it goes, while the credentials inside folders are not concerned.
    sheet->findChild<QCheckBox*>(QStringLiteral("hideRootElementsBox"))->click();
    EXPECT_TRUE(view->filter().value().hideRootElements);
    EXPECT_FALSE(shownIds(*view).contains(QStringLiteral("a3")));

    sheet->findChild<QToolButton*>(QStringLiteral("closeFilterButton"))->click();
    ASSERT_TRUE(processEventsUntil([&] { return shell.dialogCount() == 0; }));
    EXPECT_TRUE(view->filter().value().hideRootElements) << "closing keeps the filter";
}

TEST_F(CredentialsViewTest, KeyboardOnlySearchArrowsEnterAndCopyThroughTheSecureClipboard)
{
    RecordingPlatform platform;
    RecordingClipboard& platformClipboard = platform.clipboard;

    // The tab is put in the shell's own window here, so the window of the stack is removed first
    // and cannot take the focus.
    stack.reset();
    shell.show();
    auto* view = new CredentialsView(shell.context(), setup(), &shell);
    view->setGeometry(shell.rect());
    view->show();
    view->raise();
    // A widget has the focus only in the active window, so the focus checks below would fail
    // without this.
    QApplication::setActiveWindow(&shell);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&shell));
    auto* field = view->footer()->findChild<QLineEdit*>(QStringLiteral("footerSearch"));
    ASSERT_TRUE(processEventsUntil([&] { return field->hasFocus(); })) << "the search takes the keyboard";

    type(field, QStringLiteral("bank"));
    // Typing reaches the search value through the field and the event loop, so the value is waited
    // for rather than read at once.
    ASSERT_TRUE(processEventsUntil([&] { return view->search().value() == QStringLiteral("bank"); }));
    EXPECT_EQ(shownIds(*view), (QStringList{"a3"}));
    // The value is emptied directly and the field's own text with it, so that neither brings
    // "bank" back.
    view->search().setValue(QString());
    field->clear();

    // The first Down moves the keyboard from the field to the list, at its first row, a3. The next
    // two pass c1 and stop on a2.
    QTest::keyClick(field, Qt::Key_Down);
    EXPECT_TRUE(view->list()->hasFocus());
    QTest::keyClick(view->list(), Qt::Key_Down);
    QTest::keyClick(view->list(), Qt::Key_Down);
    const QString current = view->list()->currentIndex().data(KeyedListModel::IdRole).toString();
    EXPECT_EQ(current, QStringLiteral("a2"));
    QTest::keyClick(view->list(), Qt::Key_Return);
    EXPECT_EQ(view->openCredential(), std::optional<std::string>("a2"));

    // The copy action: the password goes through the platform's sensitive copy, never the plain one.
    QAction* copy = view->listActions().action(ListAction::copy);
    ASSERT_TRUE(copy && copy->isEnabled());
    EXPECT_EQ(copy->shortcut(), QKeySequence(QKeySequence::Copy));
    copy->trigger();
    // The copy ends later than the trigger, so the test waits for it to arrive. The flag in the
    // pair below shows that it was made as secret.
    ASSERT_TRUE(processEventsUntil([&] { return !platformClipboard.copies.empty(); }));
    EXPECT_EQ(platformClipboard.copies.back(), (std::pair<std::string, bool>{"mail", true}));
    EXPECT_TRUE(systemClipboard.copies.empty());

    // A secure code has no password to copy.
    view->list()->setCurrentIndex(
        view->list()->rows().index(view->list()->rows().rowOf(QStringLiteral("c1"))));
    copy->trigger();
    // Leaves time for a late copy to turn up. The count must stay at the one made for a2.
    QTest::qWait(10);
    EXPECT_EQ(platformClipboard.copies.size(), 1u);
    // The view belongs to the shell, which outlives this test's platform, so it is deleted by hand
    // while the platform is still there.
    delete view;
}

TEST_F(CredentialsViewTest, SelectionModeTicksRowsAndTheRowControlsReportIntents)
{
    auto* view = showTab();
    std::vector<QString> menus;
    std::vector<QString> folderMenus;
    QObject::connect(view->list(), &app::CredentialListView::actionMenuRequested,
                     [&](const QString& id, const QPoint&) { menus.push_back(id); });
    QObject::connect(view->list(), &app::CredentialListView::folderMenuRequested,
                     [&](const QString& id, const QPoint&) { folderMenus.push_back(id); });

    // A click on a row's menu control asks for its menu, and neither folds nor opens.
    QListView* list = view->list();
    // One turn of the event loop lets the list lay out its rows before their rectangles are asked
    // for.
    QTest::qWait(1);
    for (const char* id : {"a3", "f1"}) {
        const QModelIndex index =
            view->list()->rows().index(view->list()->rows().rowOf(QString::fromLatin1(id)));
        const QRect rect = list->visualRect(index);
        // The place of the menu control depends on the row's rectangle and look, so it is worked
        // out from both rather than written as a fixed offset.
        const auto at = app::credentialRowGeometry(rect, *view->list()->lookOf(QString::fromLatin1(id)));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at.menu.center());
    }
    EXPECT_EQ(menus, std::vector<QString>{QStringLiteral("a3")});
    EXPECT_EQ(folderMenus, std::vector<QString>{QStringLiteral("f1")});
    // A click anywhere else on these rows could open a3 or fold f1; the menu control must do
    // neither.
    EXPECT_EQ(view->openCredential(), std::nullopt);
    EXPECT_FALSE(view->list()->lookOf(QStringLiteral("f1"))->folded);

    const auto selection = container.read(app::selectedCredentialsProvider);
    // Starts selection mode with nothing ticked. The tick boxes then take the place of the row
    // menus until reset() ends the mode.
    selection->unselectAll();
    EXPECT_TRUE(view->list()->lookOf(QStringLiteral("a3"))->tickBox);
    EXPECT_EQ(view->list()->lookOf(QStringLiteral("a3"))->menu, app::RowMenu::none);
    list->setFocus();
    list->setCurrentIndex(view->list()->rows().index(view->list()->rows().rowOf(QStringLiteral("a3"))));
    QTest::keyClick(list, Qt::Key_Space);
    EXPECT_EQ(selection->count(), 1u);
    EXPECT_TRUE(view->list()->lookOf(QStringLiteral("a3"))->ticked);
    QTest::keyClick(list, Qt::Key_Space);
    EXPECT_EQ(selection->count(), 0u);

    view->listActions().action(ListAction::selectAll)->trigger();
    // The four accounts and the secure code. The two folders have rows but are not counted.
    EXPECT_EQ(selection->count(), 5u);
    selection->reset();
    EXPECT_EQ(view->list()->lookOf(QStringLiteral("a3"))->menu, app::RowMenu::credential);
}

// The menu key and Shift+F10 open the current row's own menu; a credential's leads with the password
// copy of its row, which copies through the platform's sensitive copy (nothing once the row is gone).
TEST_F(CredentialsViewTest, TheKeyboardOpensARowsMenuAndCopiesItsPassword)
{
    RecordingPlatform platform;
    RecordingClipboard& platformClipboard = platform.clipboard;
    auto* view = showTab();
    ASSERT_TRUE(waitLoaded(*view));
    QListView* list = view->list();
    list->setFocus();
    struct Case {
        const char* row;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* menu;
        QString first;
    };
    const std::vector<Case> cases = {
        {"a2", Qt::Key_Menu, Qt::NoModifier, "credentialActionMenu", QStringLiteral("Copy password")},
        {"a3", Qt::Key_F10, Qt::ShiftModifier, "credentialActionMenu", QStringLiteral("Copy password")},
        // A secure code has no password: its menu starts with its own entries.
        {"c1", Qt::Key_Menu, Qt::NoModifier, "credentialActionMenu", QStringLiteral("Edit")},
        {"f1", Qt::Key_F10, Qt::ShiftModifier, "folderMenu", QStringLiteral("Rename")},
    };
    // Each case opens the menu and checks its first entry; a3 also runs it, and the others are
    // closed so that the next row starts with no menu open.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        QMenu* menu =
            openRowMenu(*view, QString::fromLatin1(c.row), QString::fromLatin1(c.menu), c.key, c.modifiers);
        ASSERT_NE(menu, nullptr);
        ASSERT_FALSE(menu->actions().isEmpty());
        EXPECT_EQ(menu->actions().first()->text(), c.first);
        if (QString::fromLatin1(c.row) == QStringLiteral("a3")) {
            // Down then Enter in the menu runs its first entry.
            QTest::keyClick(menu, Qt::Key_Down);
            QTest::keyClick(menu, Qt::Key_Return);
            ASSERT_TRUE(processEventsUntil([&] { return !platformClipboard.copies.empty(); }));
            EXPECT_EQ(platformClipboard.copies.back(),
                      (std::pair<std::string, bool>{"Bank-Secret-2024!", true}));
            // The password must not have gone to the plain clipboard on its way.
            EXPECT_TRUE(systemClipboard.copies.empty());
        } else {
            menu->close();
        }
        QTest::qWait(1);
    }

    // A synchronisation removes Bank and the code below it while Bank's menu is open: Mail's row
    // becomes the current one, and the menu's copy copies nothing.
    const QPointer<QMenu> menu =
        openRowMenu(*view, QStringLiteral("a3"), QStringLiteral("credentialActionMenu"));
    ASSERT_FALSE(menu.isNull());
    QAction* copy = menu->actions().first();
    ASSERT_EQ(copy->text(), QStringLiteral("Copy password"));
    // Both rows in front of Mail go, which leaves Mail as the first row. A copy that looked at the
    // current row instead of the menu's own would now give Mail's password.
    auto lists = std::make_shared<app::CredentialLists>(*smallVault());
    std::erase_if(lists->internetAccounts, [](const auto& account) { return account.id() == "a3"; });
    lists->secureCodes.clear();
    source.set(lists);
    ASSERT_TRUE(processEventsUntil([&] { return !shownIds(*view).contains(QStringLiteral("a3")); }));
    // The copy made for a3 in the loop is still in the list, so the check is that the number does
    // not grow.
    const auto copies = platformClipboard.copies.size();
    copy->trigger();
    // Here the wait must run out: 100 ms pass with nothing new on either clipboard.
    EXPECT_FALSE(processEventsUntil(
        [&] { return platformClipboard.copies.size() > copies || !systemClipboard.copies.empty(); }, 100));
    if (menu) menu->close();
    QTest::qWait(1);
}

// A folder holding a credential shared alone offers no sharing, also while a search hides that
// credential: sharing the folder would hand it to others.
TEST_F(CredentialsViewTest, AFolderHoldingACredentialSharedAloneOffersNoSharingWhateverIsShown)
{
    // The account at 0 is a1, in f2, in f1. The menu of f1 therefore has to look two levels down
    // to find it.
    auto* view = showTabSharingAlone(0);
    ASSERT_TRUE(waitLoaded(*view));
    QListView* list = view->list();
    list->setFocus();
    // The first pass shows a1. The second shows a4 in the same folder while a1 is hidden, so a
    // check made on the shown rows alone would wrongly allow sharing.
    for (const QString& search : {QString(), QStringLiteral("forum")}) {
        SCOPED_TRACE(search.toStdString());
        view->search().setValue(search);
        // Makes sure that the search really hides a1; without that, the second pass would repeat
        // the first.
        ASSERT_EQ(shownIds(*view).contains(QStringLiteral("a1")), search.isEmpty());
        QMenu* menu = openRowMenu(*view, QStringLiteral("f1"), QStringLiteral("folderMenu"));
        ASSERT_NE(menu, nullptr);
        // The entry stays in the menu and is disabled, so it is found by name before its state is
        // checked.
        const auto* share = menu->findChild<QAction*>(QStringLiteral("shareEntry"));
        ASSERT_NE(share, nullptr);
        EXPECT_FALSE(share->isEnabled());
        menu->close();
        QTest::qWait(1);
    }
}

// The accesses control of a credential shared alone shows its owner an orange "!" while nobody
// else receives it, and "+" with the number of the others; a recipient sees the icon alone. Its
// tooltip says which screen it opens.
TEST_F(CredentialsViewTest, TheAccessesOfACredentialSharedAloneShowItsOwnerTheOtherRecipients)
{
    auto lists = std::make_shared<app::CredentialLists>(*smallVault());
    // Added to the four accounts of the small vault, at the root, so no fold can hide its row.
    lists->internetAccounts.push_back(
        InternetAccountState("sv7/a9", "Shared wifi", "0_0", false,
                             std::vector<std::string>{"https://example.fr"}, "me@mail.fr", "Wifi-pass-91",
                             std::nullopt, std::nullopt)
            .copyWith({.isOneElementSharedVault = true, .strength = Strength::strong}));
    source.set(lists);
    struct Case {
        bool owner;
        int recipients;
        bool badge;
        const char* count;
        const char* tip;
    };
    // The amount includes the owner, so the count is one less: 3 gives "+2", and 1 leaves nobody
    // else, which shows the badge and no number. For a recipient the same 3 gives neither.
    const std::vector<Case> cases{
        {true, 1, true, "", "Manage access"},
        {true, 2, false, "+1", "Manage access"},
        {true, 3, false, "+2", "Manage access"},
        {false, 3, false, "", "See accesses"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.owner << " " << c.recipients);
        // Both are set before the tab is made, as its hooks read them while it builds its rows.
        ownsShared = c.owner;
        recipients = c.recipients;
        // The test owns the view here, so it leaves the stack and is gone at the end of each case.
        std::unique_ptr<CredentialsView> view(showTab());
        ASSERT_TRUE(waitLoaded(*view));
        const auto look = view->list()->lookOf(QStringLiteral("sv7/a9"));
        ASSERT_TRUE(look.has_value());
        ASSERT_TRUE(look->accesses);
        EXPECT_EQ(app::CredentialAccessesButton::showsBadge(look->accessesOwner, look->recipients), c.badge);
        EXPECT_EQ(app::CredentialAccessesButton::countText(look->accessesOwner, look->recipients),
                  QString::fromLatin1(c.count));

        auto* list = view->list();
        const QModelIndex index = list->model()->index(list->rows().rowOf(QStringLiteral("sv7/a9")), 0);
        // The rectangle is asked for after scrolling, so that the point lies inside the visible
        // part of the list.
        list->scrollTo(index);
        const QPoint at = app::credentialRowGeometry(list->visualRect(index), *look).accesses.center();
        // The event is sent straight to the viewport, which spares the test the delay of a real
        // hover.
        QHelpEvent help(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
        QApplication::sendEvent(list->viewport(), &help);
        EXPECT_EQ(QToolTip::text(), QString::fromLatin1(c.tip));
        // Takes the text away so that the next case does not read it.
        QToolTip::hideText();
    }
}

// The list's delete of one credential runs the menu's deletion (its confirmation first); while
// credentials are selected it runs the bar's, on the selection.
TEST_F(CredentialsViewTest, TheListsDeleteRunsTheMenusOrTheBarsDeletion)
{
    auto* view = showTab();
    ASSERT_TRUE(waitLoaded(*view));
    QListView* list = view->list();
    list->setFocus();
    list->setCurrentIndex(list->model()->index(view->list()->rows().rowOf(QStringLiteral("a2")), 0));
    // With no selection, the action works on the current row, a2.
    view->listActions().action(ListAction::remove)->trigger();
    ASSERT_TRUE(processEventsUntil([&] { return shell.dialogCount() == 1; }));
    QTest::mouseClick(shell.topDialog()->findChild<QPushButton*>(QStringLiteral("confirmButton")),
                      Qt::LeftButton);
    // The deletion runs after the dialog closes, so its trace in the vault is waited for.
    ASSERT_TRUE(processEventsUntil([&] { return !vault->deleted.empty(); }));
    EXPECT_EQ(vault->deleted, std::vector<std::string>{"a2"});

    const auto selection = container.read(app::selectedCredentialsProvider);
    vault->deleted.clear();
    // Starts the mode while a2 is still the current row. Only a3 and a4 are ticked, so finding
    // exactly these two shows that the current row no longer counts.
    selection->unselectAll();
    for (const QString& id : {QStringLiteral("a3"), QStringLiteral("a4")})
        selection->select(view->shownElement(id));
    view->listActions().action(ListAction::remove)->trigger();
    ASSERT_TRUE(processEventsUntil([&] { return shell.dialogCount() == 1; }));
    QTest::mouseClick(shell.topDialog()->findChild<QPushButton*>(QStringLiteral("confirmButton")),
                      Qt::LeftButton);
    // The end of the mode marks the end of the whole run; waiting for a first deletion could stop
    // between the two.
    ASSERT_TRUE(processEventsUntil([&] { return !selection->selectionModeEnabled(); }));
    EXPECT_EQ(vault->deleted, (std::vector<std::string>{"a3", "a4"}));
}

// While credentials are selected, the list's delete and move run only where the selection bar
// offers them: nothing with no tick, and no deletion of a credential shared alone (it would go for
// every recipient).
TEST_F(CredentialsViewTest, TheListsDeleteAndMoveOfTheSelectionFollowTheBar)
{
    // The account at 2 is a3, which the first case ticks together with the ordinary a2: one
    // credential shared alone is enough to stop the deletion of both.
    auto* view = showTabSharingAlone(2);
    ASSERT_TRUE(waitLoaded(*view));
    // A current row, so that the list's actions are enabled.
    QListView* list = view->list();
    list->setFocus();
    list->setCurrentIndex(list->model()->index(view->list()->rows().rowOf(QStringLiteral("a2")), 0));
    const auto selection = container.read(app::selectedCredentialsProvider);
    struct Case {
        const char* what;
        std::vector<QString> ticked;
        ListAction action;
    };
    const std::vector<Case> cases{
        {"delete, one shared alone", {QStringLiteral("a2"), QStringLiteral("a3")}, ListAction::remove},
        {"delete, none ticked", {}, ListAction::remove},
        {"move, none ticked", {}, ListAction::move},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the ticks of the case before and keeps the mode on, so each case starts from the
        // same state.
        selection->unselectAll();
        for (const QString& id : c.ticked)
            selection->select(view->shownElement(id));
        view->listActions().action(c.action)->trigger();
        // The confirmation would be the first sign of a deletion or a move, so 100 ms without a
        // dialog shows that neither began.
        EXPECT_FALSE(processEventsUntil([&] { return shell.dialogCount() > 0; }, 100));
        EXPECT_TRUE(vault->deleted.empty());
        // A refused action leaves the mode and the ticks as they were, so the user can correct the
        // selection and go on.
        EXPECT_TRUE(selection->selectionModeEnabled());
        EXPECT_EQ(selection->count(), c.ticked.size());
    }
}

// Selection mode, three ticked from the keyboard, the bar's delete with one refused: "Items deleted"
// and one error, one synchronisation, and the mode ends.
TEST_F(CredentialsViewTest, TheBarDeletesThreeTickedWithOneFailing)
{
    // a4 is the last of the three ticked, so the deletions before it have already gone through
    // when it is refused.
    vault->failing = "a4";
    // The vault screen's way: the header above the tab, the bar found beside the tab as it shows.
    auto* page = new QWidget();
    auto* column = new QVBoxLayout(page);
    // Made before the tab and without being told of it: the two meet through the page that holds
    // both.
    QWidget* bar = app::makeCredentialSelectionBar({});
    auto* view = new CredentialsView(shell.context(), setup());
    column->addWidget(bar);
    column->addWidget(view, 1);
    stack->addWidget(page);
    stack->setCurrentWidget(page);
    stack->show();
    ASSERT_TRUE(waitLoaded(*view));
    const auto selection = container.read(app::selectedCredentialsProvider);
    selection->unselectAll();
    auto* remove = bar->findChild<QToolButton*>(QStringLiteral("deleteSelectionButton"));
    ASSERT_NE(remove, nullptr);
    QListView* list = view->list();
    list->setFocus();
    for (const char* id : {"a2", "a3", "a4"}) {
        // Space ticks the current row, so each row is made current in turn.
        list->setCurrentIndex(list->model()->index(view->list()->rows().rowOf(QString::fromLatin1(id)), 0));
        QTest::keyClick(list, Qt::Key_Space);
    }
    ASSERT_EQ(selection->count(), 3u);

    QTest::mouseClick(remove, Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return shell.dialogCount() == 1; }));
    QTest::mouseClick(shell.topDialog()->findChild<QPushButton*>(QStringLiteral("confirmButton")),
                      Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return !selection->selectionModeEnabled(); }));
    // The refused a4 is missing, and its failure did not undo the other two.
    EXPECT_EQ(vault->deleted, (std::vector<std::string>{"a2", "a3"}));
    // One for the whole run, not one for each credential deleted.
    EXPECT_EQ(vault->syncs, 1);
    const auto toasts = shell.context().notifications->shownToasts();
    ASSERT_EQ(toasts.size(), 2u);
    EXPECT_EQ(toasts[0]->message(), QStringLiteral("Items deleted"));
    EXPECT_EQ(toasts[1]->type(), app::NotificationType::error);
    // The error names the credential by its title, which for a4 is "Forum", so the user knows
    // which one is left.
    EXPECT_TRUE(toasts[1]->message().contains(QStringLiteral("Forum")));
}

// An open secure code shows its code in clear under the list; its button, Enter on it and a tap on
// its card copy it through the platform's sensitive copy, never the plain clipboard. A note adds its
// card; a new state of the code brings the new code; closing the tile takes its content away.
TEST_F(CredentialsViewTest, AnOpenSecureCodeShowsItsCodeAndCopiesItAsSensitive)
{
    RecordingPlatform platform;
    RecordingClipboard& platformClipboard = platform.clipboard;

    auto* view = showTab();
    ASSERT_TRUE(waitLoaded(*view));
    // Nothing is open yet, so there is no content; it is made by the tap that follows.
    EXPECT_EQ(view->openTileContent(), nullptr);
    Q_EMIT view->list()->rowTapped(QStringLiteral("c1"));
    QWidget* content = view->openTileContent();
    ASSERT_NE(content, nullptr);
    ASSERT_TRUE(processEventsUntil([&] { return content->isVisible(); }));
    auto* shown = content->findChild<QLabel*>(QStringLiteral("secureCodeShown"));
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->text(), QStringLiteral("4821"));
    // The code has no note yet, so the button must be missing altogether, not just hidden.
    EXPECT_EQ(content->findChild<QWidget*>(QStringLiteral("seeNoteButton")), nullptr);

    auto* copy = content->findChild<QAbstractButton*>(QStringLiteral("copySecureCodeButton"));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->accessibleName(), QStringLiteral("Copy Code"));
    // Tab must be able to stop on the button, otherwise Enter on it would be out of reach from the
    // keyboard.
    EXPECT_NE(copy->focusPolicy() & Qt::TabFocus, 0);
    copy->click();
    // The three ways to copy are told apart by the count: the click makes it 1, Return 2 and the
    // tap on the card 3.
    ASSERT_TRUE(processEventsUntil([&] { return platformClipboard.copies.size() == 1; }));
    EXPECT_EQ(platformClipboard.copies.back(), (std::pair<std::string, bool>{"4821", true}));
    copy->setFocus();
    QTest::keyClick(copy, Qt::Key_Return);
    ASSERT_TRUE(processEventsUntil([&] { return platformClipboard.copies.size() == 2; }));
    auto* card = content->findChild<QWidget*>(QStringLiteral("tileCardArea"));
    ASSERT_NE(card, nullptr);
    QTest::mouseClick(card, Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return platformClipboard.copies.size() == 3; }));
    EXPECT_EQ(platformClipboard.copies.back(), (std::pair<std::string, bool>{"4821", true}));
    EXPECT_TRUE(systemClipboard.copies.empty());

    // The code changes and gets a note: the tile follows.
    auto changed = std::make_shared<app::CredentialLists>(*smallVault());
    // Same id with another code and a note, so the open tile still belongs to this element while
    // what it shows is out of date.
    changed->secureCodes.at(0) =
        SecureCodeState("c1", "Door", "0_0", false, "9090", std::string("Back door"));
    source.set(changed);
    // The content is fetched again at each turn because the change may replace the widget, so the
    // `content` pointer from before is no longer used.
    ASSERT_TRUE(processEventsUntil([&] {
        auto* now = view->openTileContent();
        auto* label = now ? now->findChild<QLabel*>(QStringLiteral("secureCodeShown")) : nullptr;
        return label && label->text() == QStringLiteral("9090");
    }));
    auto* seeNote = view->openTileContent()->findChild<QAbstractButton*>(QStringLiteral("seeNoteButton"));
    ASSERT_NE(seeNote, nullptr);
    seeNote->click();
    ASSERT_TRUE(processEventsUntil([&] { return shell.dialogCount() == 1; }));
    auto* note = shell.topDialog()->findChild<QLabel*>(QStringLiteral("noteText"));
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->text(), QStringLiteral("Back door"));
    shell.closeDialog(shell.topDialog(), std::nullopt);
    QTest::qWait(1);

    // The second tap on the row closes the tile, and its content goes with it.
    Q_EMIT view->list()->rowTapped(QStringLiteral("c1"));
    EXPECT_EQ(view->openTileContent(), nullptr);
}

// Every publication of the vault (a synchronisation, an edit elsewhere) brings new lists. The open
// account's content stays while the account is as it was: what the user unmasked stays unmasked and
// the keyboard stays in the tile. A change of the account brings its content again, masked.
TEST_F(CredentialsViewTest, AnOpenTileKeepsItsContentAcrossPublicationsUntilItsAccountChanges)
{
    using Change = std::function<void(InternetAccountState & mail, app::CredentialLists & lists)>;
    // `change` edits the lists about to be published, through the open account or through the
    // lists themselves; `kept` tells whether the tile must come through with its widget, its
    // unmasked password and its focus.
    struct Case {
        const char* name;
        Change change;
        bool kept;
    };
    const Case cases[] = {
        {"the same vault again", [](InternetAccountState&, app::CredentialLists&) {}, true},
        {"another account renamed",
         [](InternetAccountState&, app::CredentialLists& lists) {
             // The account at 2 is a3, not the open a2, so this publication is new to the list but
             // not to the tile.
             lists.internetAccounts.at(2) = lists.internetAccounts.at(2).copyWith({.name = "My bank"});
         },
         true},
        {"its password changed",
         [](InternetAccountState& mail, app::CredentialLists&) {
             mail = mail.copyWith({.password = "mail-2"});
         },
         false},
        {"its login changed",
         [](InternetAccountState& mail, app::CredentialLists&) {
             mail = mail.copyWith({.login = "you@mail.fr"});
         },
         false},
        {"a note added",
         [](InternetAccountState& mail, app::CredentialLists&) {
             mail = mail.copyWith({.note = "Recovery"});
         },
         false},
    };
    // Without this the tab gets no content for accounts, and a2 would have no password card to
    // unmask.
    accountTiles = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before published its changed lists, so each one starts again from the plain
        // vault.
        source.set(smallVault());
        auto* view = showTab();
        ASSERT_TRUE(waitLoaded(*view));
        QApplication::setActiveWindow(stack.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(stack.get()));
        Q_EMIT view->list()->rowTapped(QStringLiteral("a2"));
        // Weak pointers to the content and its eye button turn null if the widgets are deleted.
        // The comparisons below then fail cleanly and cannot match a new widget at the same
        // address.
        const QPointer<QWidget> content = view->openTileContent();
        ASSERT_NE(content, nullptr);
        ASSERT_TRUE(processEventsUntil([&] { return content->isVisible(); }));
        const QPointer<QAbstractButton> eye =
            content->findChild<QAbstractButton*>(QStringLiteral("passwordCardEye"));
        ASSERT_NE(eye, nullptr);
        eye->click();
        EXPECT_EQ(content->findChild<QLabel*>(QStringLiteral("shownPassword"))->text(),
                  QStringLiteral("mail"));
        // The focus is put inside the tile, because a rebuilt tile would lose it even if it looked
        // the same.
        eye->setFocus();
        ASSERT_TRUE(processEventsUntil([&] { return QApplication::focusWidget() == eye.data(); }));

        // Holding the old element keeps it alive, so the new one cannot have its address and the
        // wait below ends only on a real replacement.
        const app::ElementRef before = view->shownElement(QStringLiteral("a2"));
        auto lists = std::make_shared<app::CredentialLists>(*smallVault());
        // The account at 1 is a2, the open one. It is a reference, so assigning to it in a case
        // changes the lists themselves.
        InternetAccountState& mail = lists->internetAccounts.at(1);
        c.change(mail, *lists);
        // Taken after the change, so that it is the password the label would show if unmasked:
        // "mail-2" in the password case and "mail" in the others.
        const QString password = QString::fromStdString(mail.password());
        source.set(lists);
        ASSERT_TRUE(processEventsUntil([&] { return view->shownElement(QStringLiteral("a2")) != before; }));
        QWidget* now = view->openTileContent();
        ASSERT_NE(now, nullptr);
        EXPECT_EQ(now == content.data(), c.kept) << "the same content";
        // A rebuilt tile is masked, so its label differs from the password. The label equals it
        // only where the unmasked content stayed.
        EXPECT_EQ(now->findChild<QLabel*>(QStringLiteral("shownPassword"))->text() == password, c.kept)
            << "still unmasked";
        // The eye is checked for null first: when the button is gone and nothing has the focus,
        // two null pointers would otherwise count as equal.
        EXPECT_EQ(eye && QApplication::focusWidget() == eye.data(), c.kept) << "the keyboard stays";
        delete view;
    }
}

// A new state of the open element shows what its tile shows when it is of the same kind with every
// field equal.
TEST(SameTileState, EveryFieldOfTheKindCounts)
{
    using State = std::shared_ptr<const CredentialElementState>;
    // Each optional field is filled, so that a changed one is compared with a real value and not
    // with a missing one.
    const InternetAccountState account("a1", "Mail", "0_0", false, {"https://mail.example"}, "me", "pw",
                                       std::string("note"), std::string("otpauth"), Strength::strong);
    // The four states share their id, name and folder, so that in the case of another kind the
    // type is what tells them apart.
    const SecureCodeState code("a1", "Mail", "0_0", false, "1234", std::nullopt);
    const ConnectorAccountState partner("a1", "Mail", "0_0", false, "https://partner.example", "me", "pw",
                                        std::nullopt, {});
    const FolderState folder("a1", "Mail", "0_0", false, false);
    // Makes a new object even for an empty change, so the copied account can be the same by its
    // fields but not by its address.
    const auto accountWith = [&](const InternetAccountState::Changes& changes) -> State {
        return std::make_shared<InternetAccountState>(account.copyWith(changes));
    };
    struct Case {
        const char* name;
        const CredentialElementState& shown;
        State next;
        bool same;
    };
    // After the plain copy, each account case changes one field and leaves the others equal, so a
    // field left out of the comparison fails under its own name. The last case is false even with
    // equal fields, because a folder has no tile.
    const Case cases[] = {
        {"an account copied", account, accountWith({}), true},
        {"its name", account, accountWith({.name = "Post"}), false},
        {"its folder", account, accountWith({.parentID = "f1"}), false},
        {"shared alone", account, accountWith({.isOneElementSharedVault = true}), false},
        {"its addresses", account, accountWith({.urls = std::vector<std::string>{"https://post.example"}}),
         false},
        {"its login", account, accountWith({.login = "you"}), false},
        {"its password", account, accountWith({.password = "pw2"}), false},
        {"its note", account, accountWith({.note = "other"}), false},
        {"its one-time codes", account, accountWith({.totp = "other"}), false},
        {"its strength", account, accountWith({.strength = Strength::weak}), false},
        {"a code copied", code, std::make_shared<SecureCodeState>(code), true},
        {"its code", code, std::make_shared<SecureCodeState>(code.copyWith({.code = "9999"})), false},
        {"the code's note", code, std::make_shared<SecureCodeState>(code.copyWith({.note = "door"})), false},
        {"a partner account copied", partner, std::make_shared<ConnectorAccountState>(partner), true},
        {"its partner note", partner,
         std::make_shared<ConnectorAccountState>(partner.copyWith({.note = "n"})), false},
        {"its partner data", partner,
         std::make_shared<ConnectorAccountState>(
             partner.copyWith({.accountData = std::vector<Json>{Json(1)}})),
         false},
        {"another kind with the same id, name and folder", account, std::make_shared<SecureCodeState>(code),
         false},
        {"a folder (no tile shows one)", folder, std::make_shared<FolderState>(folder), false},
    };
    // The name goes into the trace, as the comparison itself would print no more than two
    // booleans.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(app::sameTileState(c.shown, *c.next), c.same);
    }
}

} // namespace
} // namespace lockwren::testing::credentials_view_test
