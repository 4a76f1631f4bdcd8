// The credentials tab as the autofill account list shows it: reached only where the platform runs
// an autofill service, it picks an account and hands its login and password to the asking
// application over the autofill channel (here the fake native side of that channel).

#include "app/app_shell.h"
#include "app/components/lockwren_notifications.h"
#include "app/components/widgets/footer.h"
#include "app/components/widgets/tiles.h"
#include "app/features/android_autofill/android_autofill_pages.h"
#include "app/features/credentials/credentials_view.h"
#include "app/features/internet_account/autofill_account_tile.h"
#include "app/features/vault/current_vault.h"
#include "app/features/vault/perso_vault_operations.h"
#include "app/features/vault/vault_screen_views.h"
#include "app/features/vault_list/vault_list_providers.h"
#include "app/l10n/exception_messages.h"
#include "core/exceptions/handle_exception.h"
#include "core/features/vault_list/lockwren_core.h"
#include "core/sync/sync_state.h"
#include "tests/app/qstring_print.h"
#include "tests/app/support/fake_autofill_service.h"
#include "tests/app/support/shell_harness.h"
#include "tests/app/support/toasts.h"
#include "tests/core/features/vault_list/vault_list_support.h"
#include "tests/support/credential_fixture.h"
#include "tests/support/event_loop.h"
#include "tests/support/fake_personal_server.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace lockwren::testing::autofill_credentials_test {
namespace {

using app::CredentialsView;
using channel::EncodableMap;
using channel::EncodableValue;

// Every account gets the same site and note, so the test that finds no link or note card on a tile
// proves they were left out, not that there was nothing to show. The strength goes in through
// copyWith afterwards, and the tab's rating reads it back from there.
InternetAccountState account(std::string id, std::string name, std::string login, std::string password,
                             Strength strength)
{
    return InternetAccountState(std::move(id), std::move(name), "0_0", false,
                                std::vector<std::string>{"https://shop.example"}, std::move(login),
                                std::move(password), std::string("a note"), std::nullopt)
        .copyWith({.strength = strength});
}

// Accounts with and without a login or a password, and a secure code.
app::CredentialListsPtr pickingVault()
{
    // Three accounts and one secure code make the four rows the first test waits for. a2 has no
    // login, so it gets no login card; a3 has no password and an unknown strength, so it gets no
    // advice.
    auto lists = std::make_shared<app::CredentialLists>();
    lists->internetAccounts.push_back(
        account("a1", "Shop", "ann@shop.example", "Sh0p-Pass!", Strength::strong));
    lists->internetAccounts.push_back(account("a2", "Forum", "", "forum", Strength::weak));
    lists->internetAccounts.push_back(account("a3", "Wiki", "ann", "", Strength::unknown));
    lists->secureCodes.emplace_back("c1", "Door", "0_0", false, "4821", std::nullopt);
    return lists;
}

// Runs the tab over a fixed in-memory content, with a real shell and autofill channel and a fake
// native side behind them. Tests build the view with showTab(), open a tile with open(), and read
// the outcome from the toasts, the loading state and what `native` recorded.
class AutofillTab : public ::testing::TestWithParam<Language> {
protected:
    // By now the view local to the test body is gone, while the shell and container still exist.
    // One short turn of the event loop lets work left pending run before they are destroyed.
    void TearDown() override { QTest::qWait(1); }

    // The tab in its autofill mode over `source`, shown.
    std::unique_ptr<CredentialsView> showTab()
    {
        app::CredentialsTabSetup setup;
        // The view is given a plain pointer to the fixture's source, so it has to be destroyed
        // before the fixture; the tests keep it in a local for that reason.
        setup.source = &source;
        // The rating returns the strength that account() stored and computes nothing from the
        // password, so the advice expected in the cases depends on the fixture data alone.
        setup.rating = [](const InternetAccountState& a, int) { return a.strength().value(); };
        setup.amIOwner = [](const std::string&) { return true; };
        setup.forAutofill = true;
        setup.tileContent = app::autofillTileContent(shell.context());
        auto view = std::make_unique<CredentialsView>(shell.context(), std::move(setup));
        view->resize(520, 700);
        view->show();
        return view;
    }
    // The content of `id`'s tile, opened.
    QWidget* open(CredentialsView& view, const char* id)
    {
        // The tap is emitted straight from the list's signal, and only when another credential or
        // none is open, so asking for a tile that is already open sends no second tap.
        if (view.openCredential() != std::optional<std::string>(id))
            Q_EMIT view.list()->rowTapped(QLatin1String(id));
        // The content can be null when nothing opened. That is recorded as a failure here, but the
        // pointer is still returned, so callers check it before using it.
        QWidget* content = view.openTileContent();
        EXPECT_TRUE(content && processEventsUntil([&] { return content->isVisible(); })) << id;
        return content;
    }
    bool loading() { return container.read(app::loadingNotifierProvider).loading; }
    // The text of a toast shown since `before` (a new toast takes the place of the one on show).
    std::optional<QString> newToast(const ToastsShown& before)
    {
        // Reads the toasts without using them up, so it can be polled inside processEventsUntil
        // and then called again to compare the text.
        const auto texts = toastsSince(shell.notifications(), before);
        if (texts.empty()) return std::nullopt;
        return texts.front();
    }
    ToastsShown shownToasts() { return toastsShown(shell.notifications()); }

    // Declaration order matters: the fake native side and the channel in the container are both
    // built on this messenger, and the shell on the container. Members are destroyed in reverse,
    // so the shell goes before the container and the messenger goes last.
    channel::BinaryMessenger messenger;
    FakeAutofillService native{messenger};
    state::ProviderContainer container{{app::androidAutofillChannelProvider.overrideWithValue(
        std::make_shared<app::AndroidAutofillResponseChannel>(messenger))}};
    app::AppShell shell{container, GetParam()};
    FixtureVaultContent source{pickingVault()};
};

// An internet account shows its login (shown, never copied), the advice on its password when it has
// one, and the fill button; nothing that copies, opens or edits. A secure code keeps its own content.
TEST_P(AutofillTab, AnAccountShowsItsLoginItsAdviceAndTheFillButtonOnly)
{
    const AppLocalizations& l10n = *shell.context().l10n;
    auto view = showTab();
    ASSERT_TRUE(processEventsUntil([&] { return view->list()->model()->rowCount() == 4; }));
    EXPECT_TRUE(view->listActions().actions().isEmpty()) << "no copy, edit, move, delete or select all";
    EXPECT_EQ(view->footer()->addMenu(), nullptr);
    // The list needs focus and a current row for the Menu key to have a row to act on. The short
    // wait afterwards gives a popup time to appear before its absence is checked.
    view->list()->setFocus();
    view->list()->setCurrentIndex(view->list()->model()->index(0, 0));
    QTest::keyClick(view->list(), Qt::Key_Menu);
    QTest::qWait(1);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "no menu, not even an empty one";
    struct Case {
        const char* id;
        const char* login; // shown on the login card; empty: no card
        std::optional<QString> advice;
    };
    // The advice follows the strength: a1 is strong and a2 weak, so both have a message, while a3
    // is unknown and has none. The texts come from the shell's own localizations, so they match
    // whichever language the test runs in.
    const Case cases[] = {
        {"a1", "ann@shop.example", l10n.account_strength_strong()},
        {"a2", "", l10n.account_strength_weak()},
        {"a3", "ann", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(view->list()->lookOf(QLatin1String(c.id))->menu, app::RowMenu::none);
        QWidget* content = open(*view, c.id);
        ASSERT_TRUE(qobject_cast<app::AutofillAccountTileContent*>(content));
        auto* login = content->findChild<PassiveCard*>();
        // The first character of the expected login decides: for a2 it is the terminating zero, so
        // no card may exist; for a1 and a3 a card must.
        EXPECT_EQ(login != nullptr, *c.login != 0);
        if (login) {
            EXPECT_EQ(login->findChild<QLabel*>(QStringLiteral("passiveCardTitle"))->text(),
                      l10n.account_login_long());
            EXPECT_EQ(login->findChild<QLabel*>(QStringLiteral("passiveCardValue"))->text(),
                      QLatin1String(c.login));
        }
        auto* advice = content->findChild<AdviceTile*>();
        EXPECT_EQ(advice != nullptr, c.advice.has_value());
        // Both sides are checked again because a failed EXPECT above does not stop the test, and
        // either one could then be empty.
        if (advice && c.advice) {
            EXPECT_EQ(advice->findChild<QLabel*>(QStringLiteral("adviceMessage"))->text(), *c.advice);
        }
        auto* fill = content->findChild<QPushButton*>(QStringLiteral("fillWithCredentialsButton"));
        ASSERT_NE(fill, nullptr);
        EXPECT_EQ(fill->text(), l10n.android_autofill_choose_account());
        // The fill button must be reachable with Tab, which is how the keyboard test below gets to
        // it.
        EXPECT_NE(fill->focusPolicy() & Qt::TabFocus, 0);
        // Every other control of the vault screen's tile is left out.
        const auto buttons = content->findChildren<QAbstractButton*>();
        EXPECT_EQ(buttons.size(), 1) << "only the fill button";
        // The button count misses cards that are not buttons, so the cards are also looked up by
        // name as plain widgets.
        for (const char* card : {"tileCard", "linkCard", "noteCard", "passwordCard", "loginCard"})
            EXPECT_EQ(content->findChild<QWidget*>(QLatin1String(card)), nullptr) << card;
    }
    QWidget* code = open(*view, "c1");
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(code->objectName(), QStringLiteral("secureCodeTileContent"));
    EXPECT_TRUE(native.calls.empty()) << "opening tiles asks the platform nothing";
}

// The fill button sends the account's credentials: an acceptance leaves the overlay up (the
// platform closes the screen); a refusal, no answer or a platform error says "Unknown error"; a
// failure (no native side) says its own text. Either way the overlay comes down.
TEST_P(AutofillTab, FillingAnswersThePlatformAndReportsWhatItRefused)
{
    const AppLocalizations& l10n = *shell.context().l10n;
    // The expected text is made by passing the same kind of exception through the app's own
    // handling and message lookup, so it follows the language under test.
    const QString unhandled =
        exceptionMessage(*handleException(std::make_exception_ptr(channel::MissingPluginException("m", "c"))),
                         l10n)
            .value_or(QString());
    // An empty text would mean the lookup found no message, and the last case would then have
    // nothing meaningful to compare with.
    ASSERT_FALSE(unhandled.isEmpty());
    struct Case {
        const char* what;
        std::optional<bool> answer;
        bool sendFails;
        bool nativeSide;
        std::optional<QString> toast; // none: accepted
    };
    // In the platform error case the answer is set to true, so only the failing send can cause the
    // toast. In the last case the native answer plays no part, because the tile there uses another
    // messenger.
    const Case cases[] = {
        {"accepted", true, false, true, std::nullopt},
        {"refused", false, false, true, l10n.unknown_error()},
        {"no answer", std::nullopt, false, true, l10n.unknown_error()},
        {"a platform error", true, true, true, l10n.unknown_error()},
        {"no native side", true, false, false, unhandled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared before the view, so it outlives the replacement tile, whose callback holds a
        // channel built on it.
        channel::BinaryMessenger bare;
        // The fake is shared by all cases. Its record is cleared each time because the checks
        // below expect exactly two calls and the data of this fill.
        native.acceptAnswer = c.answer;
        native.sendFails = c.sendFails;
        native.sent = EncodableValue();
        native.calls.clear();
        auto view = showTab();
        QWidget* content = open(*view, "a1");
        ASSERT_NE(content, nullptr);
        if (!c.nativeSide) {
            // The same tile over a channel that no native side answers.
            auto channel = std::make_shared<app::AndroidAutofillResponseChannel>(bare);
            // The view becomes the parent and deletes this tile. The callback captures the channel
            // by value, which keeps it alive as long as the tile. The shell context is the same as
            // before, so toasts and the overlay are still read from the same place.
            content = new app::AutofillAccountTileContent(
                shell.context(), account("a1", "Shop", "ann@shop.example", "Sh0p-Pass!", Strength::strong),
                [channel](std::string login, std::string password, std::string name) {
                    return channel->sendAutofillServiceResponseAndQuit(login, password, name);
                },
                view.get());
        }
        auto* fill = content->findChild<QPushButton*>(QStringLiteral("fillWithCredentialsButton"));
        ASSERT_NE(fill, nullptr);
        // Taken before the click, since a toast already on show from the previous case must not
        // count as the answer to this one.
        const auto before = shownToasts();
        fill->click();
        if (c.toast) {
            ASSERT_TRUE(processEventsUntil([&] { return newToast(before).has_value(); }));
            EXPECT_EQ(newToast(before), c.toast);
            EXPECT_FALSE(loading());
        } else {
            // Acceptance shows no toast to wait for, so the end is recognised by the second native
            // call. The extra wait leaves time for a late toast or a closing overlay, either of
            // which would fail the checks below.
            ASSERT_TRUE(processEventsUntil([&] { return native.calls.size() == 2; }));
            QTest::qWait(20);
            EXPECT_TRUE(loading()) << "the platform closes the screen";
            EXPECT_EQ(newToast(before), std::nullopt);
            // Nothing closes the screen here, so the test takes the overlay down itself; otherwise
            // it would still be up when the next case begins.
            shell.context().loading().hide();
        }
        if (c.nativeSide) {
            // Refusals and errors go through the same two steps as an acceptance: first the
            // metadata request, then the response. For a1 the login fills f1 and f3, the password
            // fills f2, and the account name goes along beside the fields.
            EXPECT_EQ(native.calls, (std::vector<std::string>{"getAutofillMetadata",
                                                              "sendAutofillServiceResponseAndQuit"}));
            EXPECT_EQ(native.sent,
                      EncodableValue(EncodableMap{{"fields", EncodableMap{{"f1", "ann@shop.example"},
                                                                          {"f2", "Sh0p-Pass!"},
                                                                          {"f3", "ann@shop.example"}}},
                                                  {"name", "Shop"}}));
        }
    }
}

// Where the platform runs no autofill service (every desktop), the account list keeps its
// placeholder; only there is the tab built in its picking mode.
TEST_P(AutofillTab, OnlyThePlatformWithAnAutofillServiceBuildsThePickingList)
{
    struct Case {
        app::PlatformName platform;
        bool picking;
    };
    const Case cases[] = {{app::PlatformName::android, true},
                          {app::PlatformName::linux, false},
                          {app::PlatformName::windows, false},
                          {app::PlatformName::macOS, false},
                          {app::PlatformName::iOS, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(app::platformKey(c.platform).toStdString());
        // Each platform gets its own container, because the platform is fixed by an override when
        // the container is built. The shell and the built widget come after it and so are
        // destroyed before it.
        state::ProviderContainer on({app::runningPlatformProvider.overrideWithValue(c.platform)});
        app::AppShell platformShell(on, GetParam());
        const app::VaultScreenViews& views = on.read(app::vaultScreenViewsProvider);
        std::unique_ptr<QWidget> built(views.autofillCredentials(platformShell.context()));
        auto* tab = qobject_cast<CredentialsView*>(built.get());
        EXPECT_EQ(tab != nullptr, c.picking);
        if (!tab) {
            EXPECT_EQ(built->objectName(), QStringLiteral("autofillCredentialsView"));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, AutofillTab, ::testing::Values(Language::en, Language::fr));

// Drops the listener it is given, so this source never reports a change of connectivity to the
// core during the test.
class SilentAutofillConnectivity : public ConnectivitySource {
public:
    void listen(Listener) override {}
};

// The whole way on a platform with an autofill service, keyboard only: the platform opens the vault
// list, the only vault opens by itself, the user arrows to an account, opens it and fills with it.
TEST(AutofillAccountList, TheKeyboardPicksAnAccountOfTheUnlockedVaultAndFillsWithIt)
{
    QuietProcess quiet;
    AppliedTheme look;
    FakePersonalServer server;
    VaultListInstallation installation{server.origin()};
    LockWrenCore core{std::make_unique<SilentAutofillConnectivity>()};
    channel::BinaryMessenger messenger;
    FakeAutofillService native{messenger};
    // Set before the core starts, so the wait further down cannot pass at once on a state left by
    // an earlier test; it ends only when the state has moved on from syncing.
    synchronizationState().setValue(SyncState::syncing());
    runTask(
        core.initialize({.persistence = installation.persistence, .personalServerOrigin = server.origin()}));
    const int index =
        static_cast<int>(runTask(core.vaultListOrchestrator().createPersoVault("Home")).index());
    const auto operations = app::persoVaultOperations(core, index);
    runTask(operations->elements.createInternetAccount("Bank", {"https://bank.example"}, "ann.b",
                                                       "B4nk-Secret!", std::nullopt, std::nullopt, "0_0"));
    runTask(operations->elements.createInternetAccount("Shop", {"https://shop.example"}, "ann@shop.example",
                                                       "Sh0p-Pass!", std::nullopt, std::nullopt, "0_0"));
    processEventsUntil([] { return !synchronizationState().value().isSyncing(); });
    // The vault was open while the accounts were created. Locking it makes the autofill screen
    // start from a locked vault, which it has to open before any account can be listed.
    runTask(core.vaultListOrchestrator().lockAll());

    auto container =
        shellContainer(app::VaultServices{.core = &core, .biometry = std::make_shared<ScriptedBiometry>()},
                       {app::runningPlatformProvider.overrideWithValue(app::PlatformName::android),
                        app::androidAutofillChannelProvider.overrideWithValue(
                            std::make_shared<app::AndroidAutofillResponseChannel>(messenger))});
    ShellHarness harness;
    ASSERT_TRUE(harness.start(*container, Language::en));
    harness.shell().router().go(QStringLiteral("/androiAutofillVaultList"));
    ASSERT_TRUE(harness.waitForPage("AndroidAutofillVaultScreen"));
    // The screen's first synchronisation publishes the vault again, which builds an open tile anew.
    ASSERT_TRUE(processEventsUntil([] { return !synchronizationState().value().isSyncing(); }));
    auto* view = harness.find<CredentialsView>("credentialsView");
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(processEventsUntil([&] { return view->list()->model()->rowCount() == 2; }));
    EXPECT_EQ(view->footer()->addMenu(), nullptr);

    const auto focused = [] { return QApplication::focusWidget(); };
    // Focus is looked up again at each key press, as a real keyboard would behave, so every key
    // goes to where the previous one led. With nothing focused, the key goes to the shell.
    const auto press = [&](Qt::Key key) { QTest::keyClick(focused() ? focused() : &harness.shell(), key); };
    // From the search field, down into the list, to the second account ("Shop"), and open it.
    ASSERT_TRUE(processEventsUntil([&] { return focused() && focused()->objectName() == "footerSearch"; }));
    // The first Down leaves the search field and lands in the list, the second moves on from Bank
    // to Shop. The row at index 1 must therefore be the one that opens.
    press(Qt::Key_Down);
    ASSERT_EQ(focused(), view->list());
    press(Qt::Key_Down);
    press(Qt::Key_Return);
    ASSERT_TRUE(processEventsUntil([&] { return view->openTileContent() != nullptr; }));
    EXPECT_EQ(view->openCredential(),
              std::optional<std::string>(view->list()->rows().rows().at(1).id.toStdString()));
    QString passed;
    // The limit of 30 presses ends the loop if Tab never reaches the button. The names gathered on
    // the way are printed on failure, to show where the focus went instead.
    for (int i = 0; i < 30 && focused()->objectName() != "fillWithCredentialsButton"; ++i) {
        passed += focused()->objectName() + u' ';
        press(Qt::Key_Tab);
    }
    ASSERT_EQ(focused()->objectName(), QStringLiteral("fillWithCredentialsButton")) << passed.toStdString();
    press(Qt::Key_Return);
    ASSERT_TRUE(processEventsUntil([&] { return native.calls.size() == 2; }));
    // These are Shop's values. Had the arrows stopped on Bank, f1 and f3 would hold "ann.b"
    // instead.
    EXPECT_EQ(native.sent, EncodableValue(EncodableMap{{"fields", EncodableMap{{"f1", "ann@shop.example"},
                                                                               {"f2", "Sh0p-Pass!"},
                                                                               {"f3", "ann@shop.example"}}},
                                                       {"name", "Shop"}}));
    // The accepted fill leaves the overlay up, so it is hidden before the shell is stopped.
    harness.shell().context().loading().hide();
    processEventsUntil([] { return !synchronizationState().value().isSyncing(); });
    // The order counts: the shell stops first, then the container goes, since its services hold a
    // pointer to the core, and only then is the core left to settle.
    harness.stop();
    container.reset();
    settleAfterShell(core);
    // The synchronisation state is shared across the process, so a finished state is put back for
    // the tests that run after this one.
    synchronizationState().setValue(SyncState::success());
}

} // namespace
} // namespace lockwren::testing::autofill_credentials_test
