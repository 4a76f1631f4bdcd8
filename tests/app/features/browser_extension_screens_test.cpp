#include "app/components/lists/keyed_list_model.h"
#include "app/components/lists/list_row_delegate.h"
#include "app/features/browser-extension/browser_extension_screens.h"
#include "app/features/links/choose_vault_view.h"

#include <QAction>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

namespace lockwren::testing::extension_screens {
namespace {

// Adds nothing to Observable: a test calls publish on it and the list screen sees the change as if
// the socket server had made it.
class ServerStub : public Observable<LockWrenSocketServerState> {};

// The caller owns the table and must keep it in a variable for as long as the screen built on it
// lives.
std::unique_ptr<AppLocalizations> texts(const char* language)
{
    return lookupAppLocalizations(QString::fromLatin1(language));
}

TEST(BrowserSetupScreen, ShowsTheCodeAsPlainTextAndAsksBeforeLeaving)
{
    links::PendingBrowserSetup pending;
    // Kept under the same name and id that the state is given next, since the state looks to this
    // object for the key.
    pending.keep({QStringLiteral("Edge"), QStringLiteral("ext"), "key"});
    BrowserSetupState state(QStringLiteral("Edge"), QStringLiteral("ext"), 1, pending,
                            [](std::string, std::string, std::string, std::int64_t) {
                                // The code is fixed so that the label can be compared exactly. The
                                // signal is never completed, so the set-up stays open for the
                                // whole test.
                                return std::pair<std::string, std::shared_ptr<CompletionSignal>>{
                                    "482913", CompletionSignal::make()};
                            },
                            {});
    const auto l10n = texts("en");
    BrowserSetupScreen screen(state, *l10n);
    auto* code = screen.findChild<QLabel*>(QStringLiteral("browserSetupCode"));
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(code->text(), QStringLiteral("482913"));
    EXPECT_EQ(code->textInteractionFlags(), Qt::NoTextInteraction);
    EXPECT_EQ(screen.findChild<QLabel*>(QStringLiteral("browserSetupTitle"))->text(),
              QStringLiteral("Browser setup"));
    int leaves = 0;
    // The screen only reports the wish to leave. The question to the user belongs to whoever is
    // connected to this signal, so one click gives one signal and the page stays.
    QObject::connect(&screen, &BrowserSetupScreen::leaveRequested, [&] { ++leaves; });
    auto* back = screen.findChild<QToolButton*>(QStringLiteral("browserSetupBack"));
    ASSERT_NE(back, nullptr);
    // StrongFocus accepts both Tab and click, which keeps the button within reach of the keyboard.
    EXPECT_EQ(back->focusPolicy(), Qt::StrongFocus);
    QTest::mouseClick(back, Qt::LeftButton);
    EXPECT_EQ(leaves, 1);
}

TEST(BrowserExtensionListScreen, RowsPortAndRevocation)
{
    ServerStub server;
    // The revocation ends at once and changes nothing, so rows disappear only when the test
    // publishes a list without them.
    BrowserExtensionListState state(server, [](std::string) -> QCoro::Task<void> { co_return; });
    const auto l10n = texts("fr");
    const QDateTime now = QDateTime::currentDateTime();
    BrowserExtensionListScreen screen(
        state, *l10n, Language::fr,
        [](std::int64_t index) { return index == 1 ? QStringLiteral("Perso") : QString(); },
        [now] { return now; });
    EXPECT_NE(screen.findChild<QLabel*>(QStringLiteral("browsersEmpty")), nullptr);
    // Nothing has been published yet, so there is no port to show and the label is hidden, while
    // the text for an empty list exists.
    EXPECT_TRUE(screen.findChild<QLabel*>(QStringLiteral("browsersUsedPort"))->isHidden());

    const auto created = DateTime::nowLocal();
    // The last value of a browser is the index of the vault that authorised it. Index 1 is known
    // to the lookup above as "Perso"; index 9 is not, and gives the empty name checked below.
    server.publish({{{"a", "k", "Firefox", created, 1}, {"b", "k", "Edge", created, 9}}, 49277});
    QCoreApplication::processEvents();
    EXPECT_EQ(
        screen.findChild<QLabel*>(QStringLiteral("browsersUsedPort"))->text(),
        QStringLiteral(
            "\u24d8  LockWren utilise le port 49277 pour communiquer avec les extensions de navigateur"));
    auto* list = screen.findChild<QListView*>(QStringLiteral("browsersList"));
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(screen.findChild<QLabel*>(QStringLiteral("browsersEmpty"))->isHidden());
    auto* rows = list->model();
    ASSERT_EQ(rows->rowCount(), 2);
    EXPECT_EQ(rows->index(0, 0).data(KeyedListModel::IdRole).toString(), QStringLiteral("a"));
    EXPECT_EQ(rows->index(0, 0).data().toString(), QStringLiteral("Firefox"));
    EXPECT_TRUE(rows->index(0, 0)
                    .data(KeyedListModel::SubtitleRole)
                    .toString()
                    .endsWith(QStringLiteral("avec le vault \"Perso\"")));
    // A browser whose authorising vault is gone shows an empty name between the quotes.
    EXPECT_TRUE(
        rows->index(1, 0).data(KeyedListModel::SubtitleRole).toString().endsWith(QStringLiteral("\"\"")));
    // The accessible text joins the name and the subtitle, so a screen reader gets the whole row
    // in one phrase.
    EXPECT_TRUE(rows->index(1, 0)
                    .data(Qt::AccessibleTextRole)
                    .toString()
                    .startsWith(QStringLiteral("Edge, Ajouté ")));
    QStringList revoked;
    QObject::connect(&screen, &BrowserExtensionListScreen::revokeRequested,
                     [&](const QString& id) { revoked << id; });
    // The revocation is the list's delete action: its trailing button on a row, the Delete key on
    // the current row, or the context menu.
    ASSERT_EQ(list->actions().size(), 1);
    EXPECT_EQ(list->actions()[0]->text(), QStringLiteral("Révoquer ce navigateur"));
    // The row rectangles used for the clicks exist only after layout, so the screen is sized and
    // shown first.
    screen.resize(640, 560);
    screen.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&screen));
    auto* delegate = qobject_cast<ListRowDelegate*>(list->itemDelegate());
    ASSERT_NE(delegate, nullptr);
    // The trailing button is drawn by the delegate and is no widget of its own. Its place is
    // computed from the row's rectangle, in viewport coordinates, which is why the click goes to
    // the viewport.
    const QRect revokeSecond = delegate->trailingRect(list->visualRect(rows->index(1, 0)));
    ASSERT_FALSE(revokeSecond.isEmpty());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, revokeSecond.center());
    EXPECT_EQ(revoked, QStringList{QStringLiteral("b")});
    // A click on the row itself, outside the button, only makes it current.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(rows->index(0, 0)).center());
    // The count is still 1 after the click on the first row, but that click has made "a" current,
    // which the Delete key below depends on.
    EXPECT_EQ(revoked.size(), 1);
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_EQ(revoked, (QStringList{QStringLiteral("b"), QStringLiteral("a")}));
}

// The rows are updated in place, by the minute's refresh of the relative times and by a change of
// the authorised browsers: the list keeps the keyboard and its current row.
TEST(BrowserExtensionListScreen, KeepsTheKeyboardOnItsRowAcrossUpdates)
{
    ServerStub server;
    BrowserExtensionListState state(server, [](std::string) -> QCoro::Task<void> { co_return; });
    const auto l10n = texts("en");
    const auto created = DateTime::nowLocal();
    // The screen's clock reads this variable by reference, so moving it forward moves the time the
    // rows are measured against.
    QDateTime now = QDateTime::currentDateTime();
    // Published before the screen exists, so this also covers a screen that must take its first
    // rows from a state already there.
    server.publish({{{"a", "k", "Firefox", created, 1}, {"b", "k", "Edge", created, 1}}, 49277});
    BrowserExtensionListScreen screen(
        state, *l10n, Language::en, [](std::int64_t) { return QStringLiteral("Home"); },
        [&now] { return now; });
    screen.resize(640, 560);
    screen.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&screen));
    auto* list = screen.findChild<QListView*>(QStringLiteral("browsersList"));
    ASSERT_NE(list, nullptr);
    auto* rows = list->model();
    list->setFocus();
    list->setCurrentIndex(rows->index(1, 0));
    ASSERT_TRUE(list->hasFocus());
    // The spies are attached after the first filling, so they count only what the steps below
    // cause.
    QSignalSpy resets(rows, &QAbstractItemModel::modelReset);
    QSignalSpy removals(rows, &QAbstractItemModel::rowsRemoved);
    auto* minute = screen.findChild<QTimer*>(QStringLiteral("browsersRefresh"));
    ASSERT_NE(minute, nullptr);
    EXPECT_EQ(minute->interval(), 60'000);
    EXPECT_TRUE(minute->isActive());

    // The subtitle is compared with the current row and not with a fixed position: "b" stays
    // current while it stands at row 1, then 2, then 1 again.
    struct Step {
        const char* name;
        std::function<void()> apply;
        QStringList ids;
        const char* secondSubtitleStart;
    };
    const Step steps[] = {
        {"the minute's refresh",
         [&] {
             // 330 seconds make 5 whole minutes with 30 seconds to spare, so the short time the
             // test itself takes cannot turn the phrase into 4 or 6.
             now = now.addSecs(5 * 60 + 30);
             // Firing the timer's signal by name runs the refresh without waiting a real minute.
             QMetaObject::invokeMethod(minute, "timeout");
         },
         {"a", "b"},
         "Added 5 minutes ago"},
        {"a browser added first",
         [&] {
             // The new browser is put in front, so the current row has to move down with its
             // browser; a list that kept the row number would end up on "a".
             server.publish({{{"c", "k", "Chrome", created, 1},
                              {"a", "k", "Firefox", created, 1},
                              {"b", "k", "Edge", created, 1}},
                             49277});
         },
         {"c", "a", "b"},
         "Added 5 minutes ago"},
        {"another revoked",
         [&] {
             server.publish({{{"c", "k", "Chrome", created, 1}, {"b", "k", "Edge", created, 1}}, 49277});
         },
         {"c", "b"},
         "Added 5 minutes ago"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.apply();
        QCoreApplication::processEvents();
        QStringList ids;
        for (int row = 0; row < rows->rowCount(); ++row)
            ids << rows->index(row, 0).data(KeyedListModel::IdRole).toString();
        EXPECT_EQ(ids, step.ids);
        EXPECT_TRUE(list->hasFocus());
        EXPECT_EQ(QApplication::focusWidget(), list);
        EXPECT_EQ(list->currentIndex().data(KeyedListModel::IdRole).toString(), QStringLiteral("b"));
        EXPECT_TRUE(list->currentIndex()
                        .data(KeyedListModel::SubtitleRole)
                        .toString()
                        .startsWith(QString::fromLatin1(step.secondSubtitleStart)));
    }
    // A model reset would make the view forget its current row, so updates must come as changes,
    // insertions and removals of single rows.
    EXPECT_EQ(resets.count(), 0);
    // The one removal is that of "a" in the last step; the refresh and the addition must not
    // remove and re-insert rows.
    EXPECT_EQ(removals.count(), 1);
}

TEST(RelativeTime, LargestWholeUnit)
{
    // A fixed time keeps the phrases exact. Thirty seconds fill no whole minute and give "just
    // now", 180 seconds give 3 minutes, and a full day is told as 1 day, not 24 hours.
    const QDateTime now(QDate(2026, 3, 1), QTime(12, 0));
    EXPECT_EQ(relativeTimePhrase(now.addSecs(-30), now, Language::en), QStringLiteral("just now"));
    EXPECT_EQ(relativeTimePhrase(now.addSecs(-180), now, Language::en), QStringLiteral("3 minutes ago"));
    EXPECT_EQ(relativeTimePhrase(now.addDays(-1), now, Language::fr), QStringLiteral("il y a 1 jour"));
}

// Lists one personal and one professional vault and lets no unlock succeed, so a view can be
// tested for its rows and signals alone.
class NoVaultActions : public links::VaultChooserInteractions {
public:
    bool isMounted() const override { return true; }
    std::vector<VaultPublicDescription> vaults() const override
    {
        // The indices 1 and 2 come back in the row names, "chooseVaultRow_1" and
        // "chooseVaultRow_2", and as the value of the vaultChosen signal.
        return {PersoVaultPublicDescription(1, "Home"),
                ProVaultPublicDescription(2, "d", "bob@corp.test", ProVaultConfig("Corp"),
                                          "https://corp.test", ProVaultDeviceMetadata("", "", ""))};
    }
    QCoro::Task<void> lockAllVaults() override { co_return; }
    void notifyProUnlockForbidden() override {}
    void notify(BrowserEventNotice) override {}
    QCoro::Task<bool> unlockPersoVault(std::int64_t, bool) override { co_return false; }
    QCoro::Task<std::optional<AuthenticationChallenges>> fetchProChallenges(std::int64_t) override
    {
        co_return std::nullopt;
    }
    QCoro::Task<bool> unlockProVault(std::int64_t, AuthenticationChallenges, bool) override
    {
        co_return false;
    }
};

TEST(ChooseVaultToUnlockView, RowsAreReachedByKeyboard)
{
    links::ChooseVaultState state(std::make_shared<NoVaultActions>(), false, true, {});
    const auto l10n = texts("en");
    links::ChooseVaultToUnlockView view(state, *l10n);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    auto* pro = view.findChild<QPushButton*>(QStringLiteral("chooseVaultRow_2"));
    ASSERT_NE(pro, nullptr);
    EXPECT_NE(pro->findChild<QLabel*>(QStringLiteral("proBadge")), nullptr);
    EXPECT_EQ(pro->accessibleName(), QStringLiteral("Corp - bob@corp.test"));
    std::vector<qint64> chosen;
    QObject::connect(&view, &links::ChooseVaultToUnlockView::vaultChosen,
                     [&](qint64 index) { chosen.push_back(index); });
    // Starting from the close button gives the Tab order a known origin: one Tab reaches the first
    // row, a second the professional one.
    view.findChild<QToolButton*>(QStringLiteral("chooseVaultClose"))->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("chooseVaultRow_1"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    // Exactly one choice is expected: moving through the rows with Tab must not choose any, and
    // Space must choose once.
    EXPECT_EQ(chosen, std::vector<qint64>{2});
}

// The chooser's vaults as the test changes them.
class ListedVaults : public NoVaultActions {
public:
    // Starts with the two vaults of the base class; a test replaces the list and then has the view
    // rebuilt to see it.
    std::vector<VaultPublicDescription> listed = NoVaultActions::vaults();
    std::vector<VaultPublicDescription> vaults() const override { return listed; }
};

// A change of the vault list rebuilds the rows: the keyboard stays on the same vault's row, or goes to
// the first row when that vault is gone, and Space still chooses.
TEST(ChooseVaultToUnlockView, ARebuildKeepsTheKeyboardOnTheSameVault)
{
    const auto vaults = std::make_shared<ListedVaults>();
    links::ChooseVaultState state(vaults, false, true, {});
    const auto l10n = texts("en");
    links::ChooseVaultToUnlockView view(state, *l10n);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // Returns the name of the focused widget, or an empty string when the focus has left the view.
    // Deferred deletions are delivered explicitly because processEvents alone may leave them
    // waiting, and an old row could then still be found.
    const auto rebuilt = [&](std::vector<VaultPublicDescription> listed) {
        // The list is replaced before the rebuild, as that is when the rows are made from it.
        vaults->listed = std::move(listed);
        view.rebuild();
        // The rows replaced are gone, and the new ones shown.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        const QWidget* focused = QApplication::focusWidget();
        return focused && view.isAncestorOf(focused) ? focused->objectName() : QString();
    };
    view.findChild<QPushButton*>(QStringLiteral("chooseVaultRow_2"))->setFocus();
    // A copy, since the list it comes from is overwritten by the first rebuild.
    const auto corp = vaults->listed.at(1);
    // A vault is put in front, so vault 2 moves from the second place to the third. The focus must
    // follow the vault and not the position.
    EXPECT_EQ(rebuilt({PersoVaultPublicDescription(3, "Away"), PersoVaultPublicDescription(1, "Home"), corp}),
              QStringLiteral("chooseVaultRow_2"));
    // With vault 2 gone there is no row to return to, and the focus falls to the first one, vault
    // 3, so the keyboard is not lost.
    EXPECT_EQ(rebuilt({PersoVaultPublicDescription(3, "Away"), PersoVaultPublicDescription(1, "Home")}),
              QStringLiteral("chooseVaultRow_3"));
    std::vector<qint64> chosen;
    QObject::connect(&view, &links::ChooseVaultToUnlockView::vaultChosen,
                     [&](qint64 index) { chosen.push_back(index); });
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    // The focused row was made by a rebuild, so this shows that new rows are connected to the
    // signal as the first ones were.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(chosen, std::vector<qint64>{3});
}

} // namespace
} // namespace lockwren::testing::extension_screens
