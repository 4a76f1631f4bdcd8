/*
 * Starts the application shell on a fresh core for each test, in the language given as the test's
 * parameter, and offers the steps a user or a second vault would take. SetUp builds upwards from
 * the server to the core, the container and the shell, and TearDown takes them down from the
 * shell. A test calls openHome first, because the helpers for the vault, its operations and its
 * rows depend on the current vault and the contacts tab it sets up. Input goes to whichever widget
 * has the focus, and results are read back from the contact list, the widgets and the toasts. Most
 * results arrive through the event loop, so the helpers run it while they wait.
 */
#pragma once

// The shell over a real core for the trusted-contact screens and their neighbours: this device's
// vault ("Home", the application under test) and other people's vaults (their own files
// directories) on one fake personal server.
#include "app/app_shell.h"
#include "app/components/lockwren_notifications.h"
#include "app/features/contacts/contact_list_view.h"
#include "app/features/contacts/contact_operations.h"
#include "app/features/contacts/contact_rules.h"
#include "app/features/links/link_pages.h"
#include "app/features/vault/current_vault.h"
#include "app/l10n/exception_messages.h"
#include "app/routing/app_router.h"
#include "core/exceptions/core_exceptions.h"
#include "core/features/perso_vault/perso_vault_auth.h"
#include "core/features/physical_data_transfer/pairing_methods.h"
#include "core/features/trusted_contacts/contact_backup_methods.h"
#include "core/features/trusted_contacts/data_backup_records.h"
#include "core/features/vault_list/lockwren_core.h"
#include "core/sync/sync_state.h"
#include "core/utils/json_parse.h"
#include "tests/app/qstring_print.h"
#include "tests/app/support/shell_harness.h"
#include "tests/core/features/trusted_contacts/contact_support.h"
#include "tests/core/features/vault_list/vault_list_support.h"
#include "tests/support/event_loop.h"
#include "tests/support/fake_personal_server.h"
#include "tests/support/stall_probe.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace lockwren::testing {

// Drops the listener it is given, so no change of connectivity ever reaches the core from here.
class ContactScreenConnectivity : public ConnectivitySource {
public:
    void listen(Listener) override {}
};

// Null when no widget has the focus, so callers check it or fall back to the shell.
inline QWidget* focusedInContactScreens()
{
    return QApplication::focusWidget();
}

class ContactScreenFixture : public ::testing::TestWithParam<Language> {
protected:
    void SetUp() override
    {
        // This state is not a member of the fixture, so it is reset before the core starts. A
        // result left by an earlier test would otherwise be taken for this one's.
        synchronizationState().setValue(SyncState::syncing());
        runTask(core.initialize(
            {.persistence = installation.persistence, .personalServerOrigin = server.origin()}));
        // The container's services hold a plain pointer to core, so the container must go first.
        container = shellContainer(
            app::VaultServices{.core = &core, .biometry = std::make_shared<ScriptedBiometry>()});
        ASSERT_TRUE(harness.start(*container, GetParam()));
        shell = &harness.shell();
        ASSERT_TRUE(harness.waitForPage("VaultListScreen"));
        // Measuring begins once the first page is up, which keeps start-up time out of the longest
        // stall.
        stalls.start();
    }
    void TearDown() override
    {
        const auto longest = stalls.stop();
        std::printf("longest stall: %lld ms\n", static_cast<long long>(longest.count()));
        // The limit applies only when the variable is set and not empty; otherwise the figure is
        // just printed. Text that is not a number reads as a limit of 0.
        if (const QByteArray limit = qgetenv("LOCKWREN_STALL_LIMIT_MS"); !limit.isEmpty()) {
            EXPECT_LE(longest.count(), limit.toLongLong());
        }
        // The shell uses the container and the container uses the core, so they are released in
        // that order, and the core is settled last.
        harness.stop();
        container.reset();
        settleAfterShell(core);
    }

    const AppLocalizations& l10n() const { return *shell->context().l10n; }
    bool waitForPage(const char* name) { return harness.waitForPage(name); }
    bool waitForDialog(const char* name) { return harness.waitForDialog(name); }
    template <typename T> T* find(const char* name) const { return harness.find<T>(name); }
    template <typename T> T* inDialog(const char* name) const { return harness.inDialog<T>(name); }
    // Looks before each Tab, so a widget that already has the focus is accepted without moving.
    // The bound of 60 ends the walk on a page where Tab circles without reaching the name.
    bool tabTo(const QString& name)
    {
        for (int i = 0; i < 60; ++i) {
            if (focusedInContactScreens() && focusedInContactScreens()->objectName() == name) return true;
            QTest::keyClick(focusedInContactScreens() ? focusedInContactScreens() : shell, Qt::Key_Tab);
        }
        ADD_FAILURE() << "no focus on " << name.toStdString();
        return false;
    }
    void press(Qt::Key key)
    {
        QTest::keyClick(focusedInContactScreens() ? focusedInContactScreens() : shell, key);
    }
    // Sends one character at a time and runs pending events between them, so the field can react
    // before the next arrives. The focus is read anew for each one. Unlike press, there is no
    // fallback, so something must have the focus.
    void type(const QString& text)
    {
        for (const QChar c : text) {
            QTest::keyClicks(focusedInContactScreens(), QString(c));
            QCoreApplication::processEvents();
        }
    }
    // Deletes through a key press, so the field sees a user's edit; QLineEdit::clear would not
    // emit textEdited. The focus stays in the field, ready for type.
    void clearField(const char* name)
    {
        auto* field = find<QLineEdit>(name);
        field->setFocus();
        field->selectAll();
        press(Qt::Key_Backspace);
    }
    // Waits up to 20 seconds for exactly this text and records the failure itself.
    bool showsToast(const QString& text)
    {
        if (processEventsUntil(
                [&] {
                    const auto shown = harness.toasts();
                    return std::find(shown.begin(), shown.end(), text) != shown.end();
                },
                20000))
            return true;
        ADD_FAILURE() << "no toast " << text.toStdString();
        return false;
    }
    // Records no failure when the time runs out, so the caller has to check the result.
    bool showsToastStartingWith(const QString& start)
    {
        return processEventsUntil(
            [&] {
                for (const QString& text : harness.toasts())
                    if (text.startsWith(start)) return true;
                return false;
            },
            20000);
    }
    // Looks once without waiting, which suits checking that a toast is absent. The caller must
    // first give it time to appear.
    bool toastShown(const QString& text) const
    {
        const auto shown = harness.toasts();
        return std::find(shown.begin(), shown.end(), text) != shown.end();
    }
    // deleteLater only queues the deletion, so the queue is flushed at once. An old toast left on
    // screen could satisfy the next wait.
    void dropToasts()
    {
        for (auto* toast : shell->notifications().shownToasts())
            toast->deleteLater();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QString message(const LockWrenCoreException& failure) const
    {
        return exceptionMessage(failure, l10n()).value_or(QString());
    }
    bool idle() { return harness.idle(*container); }

    // This device's vault "Home", unlocked and shown on its contacts tab.
    int openHome()
    {
        const int index =
            static_cast<int>(runTask(core.vaultListOrchestrator().createPersoVault("Home")).index());
        // Set before the page opens, because the vault page and the helpers below find the vault
        // through this provider.
        app::currentVaultProvider.set(*container, app::CurrentVault{false, index});
        showContacts();
        return index;
    }
    void showContacts()
    {
        app::go(app::VaultRoute{}, shell->context());
        EXPECT_TRUE(waitForPage("VaultScreen"));
        auto* tab = find<QToolButton>("tab_contacts");
        ASSERT_TRUE(tab);
        tab->click();
        // The view may not exist yet when the tab is clicked, so the wait covers both its creation
        // and its showing. A failed assertion leaves only this helper, and the calling test goes
        // on.
        ASSERT_TRUE(processEventsUntil([&] { return view() && view()->isVisible(); }));
    }
    app::ContactListView* view() const { return harness.find<app::ContactListView>("contactsView"); }
    // Searches inside the contact list only and counts a missing widget as not visible. The list
    // itself must exist.
    bool visible(const char* name) const
    {
        auto* widget = view()->findChild<QWidget*>(QLatin1String(name));
        return widget && widget->isVisible();
    }
    PersoVaultOrchestrator& home()
    {
        return core.personalVault(container->read(app::currentVaultProvider).vaultIndex);
    }
    std::shared_ptr<PersoVaultOperations> homeOperations()
    {
        return app::currentPersoVaultOperations(shell->context());
    }
    // An invitation from Home to `person`, accepted there under "Home"; both sides confirmed.
    std::string befriend(ContactVault& person, const std::string& name)
    {
        auto ops = homeOperations();
        const std::string code =
            runTask(ops->contacts.generateTrustedContactInvitation("Home", name, std::nullopt))
                .physicalTransferCodes;
        const std::string relationship = person.accept(code, "Home");
        // The acceptance was made in the other vault, so Home learns of it by synchronising. The
        // wait covers the synchronisation alone; tests still wait for listed() to show the
        // contact.
        runTask(ops->sync.launchFullSynchro());
        EXPECT_TRUE(processEventsUntil([&] { return !synchronizationState().value().isSyncing(); }));
        return relationship;
    }
    // Picks a row action from the row's menu.
    void choose(const std::string& relationship, app::ContactTileAction action)
    {
        // The item is found by the action's number in its object name, which works in either
        // language. It is triggered before the menu closes, while it surely still exists.
        QMenu* menu = view()->openMenu(QString::fromStdString(relationship));
        ASSERT_TRUE(menu);
        auto* item =
            menu->findChild<QAction*>(QStringLiteral("contactAction_%1").arg(static_cast<int>(action)));
        ASSERT_TRUE(item) << static_cast<int>(action);
        item->trigger();
        menu->close();
    }
    void answerDialog(const char* button)
    {
        ASSERT_TRUE(waitForDialog("confirmationDialog"));
        inDialog<QPushButton>(button)->click();
    }
    // Returns a copy of the list as it is now, so a wait has to call it again each time.
    std::vector<app::Contact> listed() const { return container->read(app::contactListProvider); }

    QuietProcess quiet;
    AppliedTheme look;
    // Declared before installation, whose initialiser asks the server for its origin.
    FakePersonalServer server;
    VaultListInstallation installation{server.origin()};
    LockWrenCore core{std::make_unique<ContactScreenConnectivity>()};
    std::unique_ptr<state::ProviderContainer> container;
    ShellHarness harness;
    // Not owned: taken from the harness in SetUp and not to be used after harness.stop().
    app::AppShell* shell = nullptr;
    test::StallProbe stalls;
};

// The parameter's name in the test names of the fixture's suites.
inline std::string contactScreenLanguageName(const ::testing::TestParamInfo<Language>& language)
{
    // Anything but French is named "en". A third language in a suite would need its own name, as
    // GoogleTest requires unique ones.
    return language.param == Language::fr ? "fr" : "en";
}

} // namespace lockwren::testing
