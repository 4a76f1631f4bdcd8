// The devices tab, the pairing code page, the shared-vault accesses and the recipient addition, over
// the real core on the fake servers, offscreen.
#include "app/app_shell.h"
#include "app/components/lists/detail_row_delegate.h"
#include "app/components/lists/keyed_list_model.h"
#include "app/components/lockwren_notifications.h"
#include "app/features/credentials/credentials_view.h"
#include "app/features/devices/connect_new_device_screen.h"
#include "app/features/devices/device_list_views.h"
#include "app/features/devices/device_status_providers.h"
#include "app/features/shared_vault/recipient_addition_screen.h"
#include "app/features/shared_vault/recipient_providers.h"
#include "app/features/shared_vault/shared_vault_info_screens.h"
#include "app/features/vault/current_vault.h"
#include "app/features/vault/perso_vault_operations.h"
#include "app/l10n/exception_messages.h"
#include "app/routing/app_router.h"
#include "core/cryptography/lockwren_cryptography.h"
#include "core/features/perso_vault/perso_vault_auth.h"
#include "core/features/physical_data_transfer/pairing_methods.h"
#include "core/features/pro_vault/pro_shared_vault_methods.h"
#include "core/features/pro_vault/pro_vault_orchestrator.h"
#include "core/features/vault_list/lockwren_core.h"
#include "core/features/vault_list/pro_vault_factory.h"
#include "core/features/vault_list/pro_vault_handle.h"
#include "core/features/vault_list/pro_vault_list_operations.h"
#include "core/features/vault_list/vault_list_orchestrator.h"
#include "core/model/element_id.h"
#include "core/sync/sync_state.h"
#include "tests/app/qstring_print.h"
#include "tests/app/support/shell_harness.h"
#include "tests/core/features/vault_list/vault_list_support.h"
#include "tests/support/event_loop.h"
#include "tests/support/fake_personal_server.h"
#include "tests/support/fake_pro_server.h"
#include "tests/support/stall_probe.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>

namespace lockwren::testing::device_screens_test {
namespace {

using app::CurrentVault;
using app::NotificationType;
using app::VaultServices;

const std::string kAnn = "ann@example.org";
const std::string kBen = "ben@example.org";
const std::string kCyd = "cyd@example.org";
const std::string kDan = "dan@example.org";
const std::string kPassword = "Correct-horse-battery-9";

// Drops the listener it is given, so no connectivity change reaches the core during a test.
class StillNetwork : public ConnectivitySource {
public:
    void listen(Listener) override {}
};

// Runs the real core and shell on fake servers, once per language. SetUp builds them in the order
// of their dependencies and TearDown takes them apart in reverse.
class DeviceScreens : public ::testing::TestWithParam<Language> {
protected:
    void SetUp() override
    {
        // The core must be initialised before the container is built, because the container's
        // services hold a pointer to it.
        runTask(core.initialize({.persistence = installation.persistence,
                                 .personalServerOrigin = personalServer.origin(),
                                 .proVaults = cheapProVaultFactory(installation.persistence)}));
        container =
            shellContainer(VaultServices{.core = &core, .biometry = std::make_shared<ScriptedBiometry>()});
        ASSERT_TRUE(harness.start(*container, GetParam()));
        shell = &harness.shell();
        synchronizationState().setValue(SyncState::syncing());
        // Started last, so the cost of starting the shell does not count as a stall.
        probe.start();
    }
    void TearDown() override
    {
        std::cerr << "longest event-loop stall: " << probe.stop().count() << " ms\n";
        // An unset or non-numeric variable reads as 0, which leaves the stall printed but not
        // enforced.
        if (const int limit = qEnvironmentVariableIntValue("LOCKWREN_STALL_LIMIT_MS"); limit > 0) {
            EXPECT_LT(probe.longestStall(), std::chrono::milliseconds(limit));
        }
        // The shell goes before the container it was started on, and the core is settled last
        // because the container's services still pointed to it.
        harness.stop();
        container.reset();
        settleAfterShell(core);
    }

    bool french() const { return GetParam() == Language::fr; }
    const AppLocalizations& l10n() const { return *shell->context().l10n; }
    template <typename T> T* find(const char* name) const { return harness.find<T>(name); }
    template <typename T> T* inDialog(const char* name) const { return harness.inDialog<T>(name); }
    bool waitForPage(const char* name) { return harness.waitForPage(name); }
    bool waitForDialog(const char* name) { return harness.waitForDialog(name); }
    bool showsToast(const QString& text)
    {
        // Polls while events run, because toasts appear after asynchronous work. The message must
        // match in full, and a toast that has not come by the timeout gives false.
        return processEventsUntil([&] {
            for (auto* toast : shell->notifications().shownToasts())
                if (toast->message() == text) return true;
            return false;
        });
    }
    // The recipients the credentials tab's row of that shared vault counts for its owner; 0 without it.
    int countedRecipients(std::int64_t shared) const
    {
        const auto* view = shell->findChild<app::CredentialsView*>();
        const auto look =
            view ? view->list()->lookOf(QString::fromStdString(stateID(shared, "0_0"))) : std::nullopt;
        // A missing view, an unknown row and a vault the user does not own all give 0, so waiting
        // for a positive count also waits for the row to appear.
        return look && look->accessesOwner ? look->recipients : 0;
    }
    std::vector<QString> toastTexts() const
    {
        std::vector<QString> texts;
        for (auto* toast : shell->notifications().shownToasts())
            texts.push_back(toast->message());
        return texts;
    }
    void clearToasts()
    {
        // deleteLater only schedules the deletion. The short wait below runs the event loop so
        // that the toasts are gone before a test counts new ones.
        for (auto* toast : shell->notifications().shownToasts())
            toast->deleteLater();
        QTest::qWait(1);
    }
    // Presses the named button of the open confirmation dialog, "cancelButton" to refuse. A failed
    // ASSERT here leaves this helper but not the calling test, which goes on to its next check.
    void confirmDialog(const char* button = "confirmButton")
    {
        ASSERT_TRUE(waitForDialog("confirmationDialog"));
        auto* pressed = inDialog<QPushButton>(button);
        ASSERT_NE(pressed, nullptr);
        pressed->click();
        // Lets the work queued by the click run before the caller looks at the result.
        QTest::qWait(1);
    }
    void shot(const QString& name) { saveShotWhenAsked(*shell, GetParam(), name); }
    // Opens the vault screen of the open vault on its devices tab.
    void openDevicesTab()
    {
        app::go(app::VaultRoute{}, shell->context());
        ASSERT_TRUE(waitForPage("VaultScreen"));
        auto* tab = find<QToolButton>("tab_devices");
        ASSERT_NE(tab, nullptr);
        tab->click();
        // Either view will do, since personal and professional vaults share this helper. Callers
        // then look up the one they expect.
        ASSERT_TRUE(processEventsUntil([&] {
            return find<app::PersoDeviceListView>("PersoDeviceListView") ||
                   find<app::ProDeviceListView>("ProDeviceListView");
        }));
    }
    // The professional vault of ann on `server`, unlocked and open.
    int openProVault(FakeProServer& server)
    {
        server.addUser(kAnn, kPassword);
        // Set before the enrolment below, so the new device is authorised from the start and no
        // approval step is needed.
        server.setEnrolment(FakeProServer::Enrolment::authorized);
        VaultListOrchestrator& list = core.vaultListOrchestrator();
        const auto enrolment =
            runTask(initNonValidatedProVault(list, kAnn, server.serverUrl(), ProVaultConfig("Acme")));
        const auto index = enrolment.vaultIndex;
        const auto first = runTask(getProVaultChallenges(list, index));
        // std::get throws if the server answered with another kind of challenge, which ends the
        // test here instead of creating a vault from the wrong data.
        runTask(createProVaultData(list, index, kPassword, std::get<DeviceChallenge>(first)));
        runTask(unlockProVaultWithPassword(list, index, kPassword));
        // Made current once it is unlocked, so the screens opened afterwards find its content
        // available.
        app::currentVaultProvider.set(*container, CurrentVault{true, static_cast<int>(index)});
        return static_cast<int>(index);
    }
    std::shared_ptr<ProVaultOrchestrator> proVault(int index) { return core.proVault(index).orchestrator(); }
    // A colleague known to the server with a sharing key (found by the search, invitable).
    void addColleague(FakeProServer& server, const std::string& email)
    {
        server.addUser(email, kPassword);
        // Only the public half is kept. That is enough to be found and invited, and no test opens
        // a vault as a colleague.
        server.setSharingPublicKey(email, LockWrenCryptographyV2::generateEncryptionKeyPair().publicKey());
    }
    static DetailRow detailOf(const KeyedRow& row) { return detailRowOf(row.extra); }

    // Members are built in this order and destroyed in reverse: the server comes before the
    // installation that asks for its origin, and the core before the container that points to it.
    QuietProcess quiet;
    AppliedTheme look;
    FakePersonalServer personalServer;
    VaultListInstallation installation{personalServer.origin()};
    LockWrenCore core{std::make_unique<StillNetwork>()};
    std::unique_ptr<state::ProviderContainer> container;
    ShellHarness harness;
    // Not owned: it points into the harness and is valid from SetUp until the harness stops.
    app::AppShell* shell = nullptr;
    test::StallProbe probe;
};

TEST_P(DeviceScreens, APairedDeviceIsListedWithItsStatusAndRevokedFromTheList)
{
    const auto home = runTask(core.vaultListOrchestrator().createPersoVault("Home"));
    app::currentVaultProvider.set(*container, CurrentVault{false, static_cast<int>(home.index())});
    openDevicesTab();
    auto* view = find<app::PersoDeviceListView>("PersoDeviceListView");
    ASSERT_TRUE(processEventsUntil([&] { return view->rows()->rowCount() == 1; }));
    // Alone on this device: the danger notice, and this device has no menu.
    EXPECT_TRUE(find<QWidget>("needsMoreDeviceNotice")->isVisible());
    // Without a menu, openMenu must give null as well, so the hidden button is not the only thing
    // that keeps this device from being revoked.
    EXPECT_FALSE(detailOf(view->rows()->rows()[0]).hasMenu);
    EXPECT_EQ(view->openMenu(view->rows()->rows()[0].id), nullptr);

    // Leaving before a code exists asks the server nothing.
    find<QToolButton>("addDeviceButton")->click();
    ASSERT_TRUE(waitForPage("ConnectNewDeviceScreen"));
    // Cleared once the page is open, so the count below covers leaving the page and nothing before
    // it.
    personalServer.clearRequests();
    shell->router().topPage()->findChild<QToolButton*>("connectNewDeviceBack")->click();
    ASSERT_TRUE(waitForPage("VaultScreen"));
    EXPECT_EQ(personalServer.requests().size(), 0u);

    find<QToolButton>("addDeviceButton")->click();
    ASSERT_TRUE(waitForPage("ConnectNewDeviceScreen"));
    find<QPushButton>("generateCodeButton")->click();
    ASSERT_TRUE(processEventsUntil([&] { return find<QLabel>("pairingCodeText") != nullptr; }));
    // Read from the label, so the second device pairs with exactly what the user would have typed.
    const std::string code = find<QLabel>("pairingCodeText")->text().toStdString();
    shot(QStringLiteral("devices-1-pairing-code"));

    // Pending: the user is asked, and stays.
    shell->router().topPage()->findChild<QToolButton*>("connectNewDeviceBack")->click();
    confirmDialog("cancelButton");
    // Gives a mistaken navigation time to happen before the page is checked.
    QTest::qWait(50);
    EXPECT_EQ(harness.page(), QStringLiteral("ConnectNewDeviceScreen"));
    ASSERT_NE(find<QLabel>("pairingCodeText"), nullptr);

    // Another device, its own files, takes the data.
    VaultListInstallation other(personalServer.origin());
    VaultListOrchestrator otherList(other.dependencies());
    runTask(otherList.fetchVaultList());
    const auto payload =
        runTask(checkPhysicalDataTransferCode(*other.api, code, PhysicalDataTransferType::devicePairing));
    auto data = runTask(decryptPairingDataWithDefaultPassword(payload));
    runTask(otherList.createPersoVaultByPairing("Laptop", std::move(data), std::nullopt));

    // Complete: the page closes and this device synchronises, then lists both.
    shell->router().topPage()->findChild<QToolButton*>("connectNewDeviceBack")->click();
    ASSERT_TRUE(waitForPage("VaultScreen"));
    // Looked up again after the page change, so the test does not rely on the earlier view still
    // existing.
    view = find<app::PersoDeviceListView>("PersoDeviceListView");
    ASSERT_TRUE(processEventsUntil([&] { return view->rows()->rowCount() == 2; }, 20000));
    // The rows can be there before their details, so this waits until both have three lines. The
    // size is tested first because the list may change between two polls, and rows[1] needs two
    // entries.
    ASSERT_TRUE(processEventsUntil(
        [&] {
            const auto& rows = view->rows()->rows();
            return rows.size() == 2 && detailOf(rows[1]).lines.size() == 3 &&
                   detailOf(rows[0]).lines.size() == 3;
        },
        20000));
    // A copy, so rows[0].id and rows[1].id can still be used after the revocation has changed the
    // model.
    const auto rows = view->rows()->rows();
    const QString current = QStringLiteral(" (") + l10n().current_device_short() + QStringLiteral(")");
    EXPECT_EQ(detailOf(rows[0]).titleSuffix, current);
    EXPECT_FALSE(detailOf(rows[0]).hasMenu);
    EXPECT_NE(rows[1].id, rows[0].id); // the other device, under the name it was added with
    EXPECT_EQ(detailOf(rows[1]).titleSuffix, QString());
    EXPECT_TRUE(detailOf(rows[1]).hasMenu);
    // The translated sentence with an empty date, trimmed, leaves the words before the date. The
    // check thus holds in both languages without knowing the day.
    EXPECT_TRUE(detailOf(rows[1]).lines[0].text.startsWith(l10n().device_list_added_on(QString()).trimmed()));
    EXPECT_FALSE(find<QWidget>("needsMoreDeviceNotice")->isVisible());
    // The minimum is deliberately low: the point is that the provider answers true once a list
    // with two devices is loaded.
    EXPECT_TRUE(container->read(app::allDevicesUpToVersionProvider(std::string("1.0.0"))));
    shot(QStringLiteral("devices-2-perso-list"));

    // Revoked: "Done", and the row goes without a further synchronisation.
    QMenu* menu = view->openMenu(rows[1].id);
    ASSERT_NE(menu, nullptr);
    menu->findChild<QAction*>("revokeDeviceAction")->trigger();
    confirmDialog();
    EXPECT_TRUE(showsToast(l10n().done()));
    // The toast may come before the list has changed, so the row count is waited for separately.
    ASSERT_TRUE(processEventsUntil([&] { return view->rows()->rowCount() == 1; }));
    EXPECT_EQ(view->rows()->rows()[0].id, rows[0].id);
}

// A revocation the server made is done even when the synchronisation after it fails (its upload
// refused): "Done", and the device leaves the list at once.
TEST_P(DeviceScreens, ARevocationTheServerMadeIsDoneWhenTheSynchronisationAfterItFails)
{
    const auto home = runTask(core.vaultListOrchestrator().createPersoVault("Home"));
    const int index = static_cast<int>(home.index());
    // Adds the second device as an event, which is enough for a row in the list. A full pairing is
    // not needed here.
    core.personalVault(index).addEvent(DeviceAdditionEvent(
        {.deviceIndex = 2, .name = "Laptop", .appVersion = "6.0.0", .date = DateTime::nowLocal()}));
    // Must come before the fault is injected: this upload has to succeed so that the later failure
    // hits the synchronisation after the revocation.
    runTask(app::persoVaultOperations(core, index)->sync.launchDeviceSynchro());
    app::currentVaultProvider.set(*container, CurrentVault{false, index});
    openDevicesTab();
    auto* view = find<app::PersoDeviceListView>("PersoDeviceListView");
    ASSERT_TRUE(processEventsUntil([&] { return view->rows()->rowCount() == 2; }));
    const auto rows = view->rows()->rows();
    // Picks the row by its menu instead of its position: on a personal list this device has none,
    // so the match is the other one.
    const auto other =
        std::find_if(rows.begin(), rows.end(), [](const auto& row) { return detailOf(row).hasMenu; });
    ASSERT_NE(other, rows.end());

    // Fails the upload of events and not the revocation request, which separates what the server
    // did from the synchronisation that follows.
    personalServer.injectFault("/api2/update-perso-vault-events",
                               FakeFault::errorWord("server_down", 500, "Error"));
    QMenu* menu = view->openMenu(other->id);
    ASSERT_NE(menu, nullptr);
    menu->findChild<QAction*>("revokeDeviceAction")->trigger();
    confirmDialog();
    EXPECT_TRUE(showsToast(l10n().done()));
    ASSERT_TRUE(processEventsUntil([&] { return view->rows()->rowCount() == 1; }));
    // An error toast about the device would contradict the "Done" already shown, so none may
    // mention its name.
    for (const QString& shown : toastTexts())
        EXPECT_FALSE(shown.contains(QStringLiteral("Laptop"))) << shown.toStdString();
}

TEST_P(DeviceScreens, APairingCodeWhoseRequestGotNoAnswerShowsTheNetworkFailure)
{
    const auto home = runTask(core.vaultListOrchestrator().createPersoVault("Home"));
    app::currentVaultProvider.set(*container, CurrentVault{false, static_cast<int>(home.index())});
    openDevicesTab();
    find<QToolButton>("addDeviceButton")->click();
    ASSERT_TRUE(waitForPage("ConnectNewDeviceScreen"));
    // Injected once the page is open and just before the request for the code, so the dropped
    // answer is that one.
    personalServer.injectFault("/api2/sendEncryptedDataForOneTimeSync", FakeFault::drop());
    find<QPushButton>("generateCodeButton")->click();
    ASSERT_TRUE(processEventsUntil([&] { return !toastTexts().empty(); }));
    // The client's own text names the server: the toast has the catalogue's words instead.
    const std::vector<QString> shown = toastTexts();
    // The whole list is compared: exactly one toast, with the text for an API exception that holds
    // no detail.
    EXPECT_EQ(shown, std::vector<QString>{*exceptionMessage(OtherAPIException(), l10n())});
    EXPECT_FALSE(shown.front().contains(QStringLiteral("127.0.0.1")));
    // The button must come back after the failure, otherwise the user could not ask for another
    // code without leaving the page.
    EXPECT_TRUE(processEventsUntil([&] { return find<QPushButton>("generateCodeButton")->isVisible(); }));
}

TEST_P(DeviceScreens, ThisDeviceIsKnownAgainOnceTheVaultUnlocks)
{
    const auto home = runTask(core.vaultListOrchestrator().createPersoVault("Home"));
    const int index = static_cast<int>(home.index());
    PersoVaultOrchestrator& vault = core.personalVault(index);
    // Read while the vault is still unlocked, since the device list is part of the unlocked state.
    const std::int64_t mine = vault.value().unlockedState()->devices().at(0).index();
    runTask(vault.lock());
    app::currentVaultProvider.set(*container, CurrentVault{false, index});
    // Read while locked: false, kept alive.
    EXPECT_FALSE(container->read(app::isCurrentDeviceProvider(mine)));
    runTask(authWithoutPassword(vault));
    ASSERT_TRUE(processEventsUntil([&] { return vault.value().isUnlocked(); }));
    EXPECT_TRUE(container->read(app::isCurrentDeviceProvider(mine)));
    runTask(vault.lock());
    EXPECT_FALSE(container->read(app::isCurrentDeviceProvider(mine)));
}

TEST_P(DeviceScreens, AProfessionalListIsRenamedAndItsOnlyDeviceRevokedWithTheWarning)
{
    FakeProServer server;
    // Before the list loads, neither flag says anything.
    const int index = openProVault(server);
    // Placed before the tab opens, so the first request for the list is the one held and the
    // loading state lasts as long as the test needs.
    const auto hold = server.holdNext("get-authorized-devices");
    openDevicesTab();
    auto* view = find<app::ProDeviceListView>("ProDeviceListView");
    EXPECT_TRUE(find<QWidget>("deviceListLoading")->isVisible());
    // Both flags are false while the list is unknown: no warning about a single device, and no
    // claim that the devices are up to date.
    EXPECT_FALSE(container->read(app::needsMoreDeviceProvider));
    EXPECT_FALSE(container->read(app::allDevicesUpToVersionProvider(std::string("7.1.0"))));
    // Releasing after the request has arrived makes sure that the checks above ran before the
    // answer.
    ASSERT_TRUE(processEventsUntil([&] { return hold->arrived(); }));
    hold->release();
    ASSERT_TRUE(processEventsUntil([&] { return view->rows()->rowCount() == 1; }));
    EXPECT_TRUE(container->read(app::needsMoreDeviceProvider));
    EXPECT_TRUE(find<QWidget>("needsMoreDeviceNotice")->isVisible());
    // A copy, because the list is fetched again after the rename. The id is still good for opening
    // the menu afterwards.
    const KeyedRow row = view->rows()->rows()[0];
    // A professional row has four detail lines where the personal one has three.
    EXPECT_EQ(detailOf(row).lines.size(), 4u);
    EXPECT_EQ(detailOf(row).titleSuffix,
              QStringLiteral(" (") + l10n().current_device_short() + QStringLiteral(")"));
    EXPECT_TRUE(detailOf(row).hasMenu); // the current professional device keeps its menu
    shot(QStringLiteral("devices-3-pro-list"));

    // A cancelled rename asks nothing; a typed one renames and fetches the list again.
    server.clearRequests();
    view->openMenu(row.id)->findChild<QAction*>("editDeviceNameAction")->trigger();
    ASSERT_TRUE(waitForDialog("textEditionDialog"));
    inDialog<QPushButton>("cancelButton")->click();
    QTest::qWait(50);
    EXPECT_TRUE(server.operations().empty());
    view->openMenu(row.id)->findChild<QAction*>("editDeviceNameAction")->trigger();
    ASSERT_TRUE(waitForDialog("textEditionDialog"));
    auto* field = inDialog<QLineEdit>("textField");
    field->setText(QStringLiteral("Desk"));
    inDialog<QPushButton>("saveButton")->click();
    EXPECT_TRUE(showsToast(l10n().done()));
    // "Done" can show before the new list has arrived. The row count is tested first, so an empty
    // list during the reload is not indexed.
    ASSERT_TRUE(processEventsUntil([&] {
        return view->rows()->rowCount() == 1 && view->rows()->rows()[0].title == QStringLiteral("Desk");
    }));

    // The only device, this one: the warning and the disconnection line, then the vault list and the
    // vault gone.
    view->openMenu(row.id)->findChild<QAction*>("revokeDeviceAction")->trigger();
    ASSERT_TRUE(waitForDialog("confirmationDialog"));
    // Joins the labels visible at the moment of the call, so it finds the dialog's warnings
    // without depending on how the dialog splits its text. Hidden labels are left out, since they
    // are not shown to the user.
    auto texts = [&] {
        QStringList all;
        for (auto* label : shell->findChildren<QLabel*>())
            if (label->isVisible()) all << label->text();
        return all.join(QStringLiteral("\n"));
    };
    EXPECT_TRUE(texts().contains(l10n().device_list_revoke_device_last_device_warning()));
    EXPECT_TRUE(texts().contains(l10n().device_list_revoke_device_message_current_device()));
    shot(QStringLiteral("devices-4-pro-revoke-only-device"));
    confirmDialog();
    // Revoking the current device removes its vault locally, so the shell has to leave the vault
    // screen. The vault's disappearance from the list is awaited separately below.
    ASSERT_TRUE(waitForPage("VaultListScreen"));
    EXPECT_TRUE(showsToast(l10n().done()));
    ASSERT_TRUE(processEventsUntil([&] { return core.vaultListOrchestrator().value().empty(); }));
    (void)index;
}

TEST_P(DeviceScreens, AProfessionalListGoneWhileItRevokesThisDeviceStillLeavesTheVault)
{
    FakeProServer server;
    openProVault(server);
    openDevicesTab();
    // A QPointer turns null when the view is deleted, so the waits and the deletion below cannot
    // act on a dangling pointer.
    QPointer<app::ProDeviceListView> view = find<app::ProDeviceListView>("ProDeviceListView");
    ASSERT_TRUE(processEventsUntil([&] { return view->rows()->rowCount() == 1; }));
    // Holds the answer to the revocation, which gives the test a moment when the request is under
    // way and the view can be destroyed.
    const auto hold = server.holdNext("revoke-device");
    view->openMenu(view->rows()->rows()[0].id)->findChild<QAction*>("revokeDeviceAction")->trigger();
    confirmDialog();
    ASSERT_TRUE(processEventsUntil([&] { return hold->arrived(); }));
    // Stands for a view torn down by navigation. What follows the answer, removing the vault and
    // going to the vault list, must not depend on it.
    delete view.data();
    hold->release();
    ASSERT_TRUE(processEventsUntil([&] { return core.vaultListOrchestrator().value().empty(); }));
    EXPECT_TRUE(waitForPage("VaultListScreen"));
}

TEST_P(DeviceScreens, AFailedProfessionalListGivesFalseForBothFlagsAndRetries)
{
    FakeProServer server;
    openProVault(server);
    // Set before the tab opens, so the first load fails. It applies to one request, so the retry
    // below is answered normally.
    server.failNext("get-authorized-devices", FakeProServer::refusal(500, {{"error", "boom"}}));
    openDevicesTab();
    ASSERT_TRUE(processEventsUntil([&] { return find<QWidget>("deviceListFailure")->isVisible(); }));
    // A failed list counts as unknown, just as a loading one does: both flags stay false instead
    // of warning on no data.
    EXPECT_FALSE(container->read(app::needsMoreDeviceProvider));
    EXPECT_FALSE(container->read(app::allDevicesUpToVersionProvider(std::string("7.1.0"))));
    find<QPushButton>("retryButton")->click();
    auto* view = find<app::ProDeviceListView>("ProDeviceListView");
    ASSERT_TRUE(processEventsUntil([&] { return view->rows()->rowCount() == 1; }));
    // The failure message must go once the rows are there, otherwise the user would see an error
    // above a valid list.
    EXPECT_FALSE(find<QWidget>("deviceListFailure")->isVisible());
}

TEST_P(DeviceScreens, ARefusedExclusionShowsItsErrorAndAMadeOwnerShowsOwner)
{
    FakeProServer server;
    const int index = openProVault(server);
    addColleague(server, kBen);
    const std::int64_t shared = runTask(proVault(index)->sharing().createSharedFolder(std::string("Team")));
    runTask(proVault(index)->sharing().inviteRecipientToSharedVault(shared, kBen));
    // The route takes the vault's state id, made from the shared vault's number and its root
    // folder "0_0".
    app::go(app::ProSharedVaultInfosRoute{QString::fromStdString(stateID(shared, "0_0")), std::nullopt},
            shell->context());
    ASSERT_TRUE(waitForPage("ProSharedVaultInfosScreen"));
    auto* screen = qobject_cast<app::ProSharedVaultInfosScreen*>(shell->router().topPage());
    // Two rows, ann as the creator and ben as the invited recipient.
    ASSERT_TRUE(processEventsUntil([&] { return screen->rows()->rowCount() == 2; }));
    EXPECT_TRUE(screen->addButton()->isVisible());
    // Menus are opened by the recipient id the server gave, not by the address, so it is asked for
    // here.
    const QString ben = QString::number(server.recipientIdOf(kBen));
    shot(QStringLiteral("shared-1-pro-accesses"));

    // Refuses one removal, so the change of owner further down is not affected.
    server.failNext("remove-recipient-from-shared-vault",
                    FakeProServer::refusal(403, {{"error", "forbidden"}}));
    screen->openMenu(ben)->findChild<QAction*>("excludeAction")->trigger();
    confirmDialog();
    EXPECT_TRUE(showsToast(l10n().exclude_from_shared_vault_error(QString::fromStdString(kBen))));
    // The error alone is not enough: a success message next to it would mislead the owner, so its
    // absence is checked too.
    for (const QString& text : toastTexts())
        EXPECT_NE(text, l10n().contact_excluded());
    // Asked of the server itself, to show that the refusal left both members in place.
    EXPECT_EQ(server.sharedVaultMembers(shared).size(), 2u);
    clearToasts();

    screen->openMenu(ben)->findChild<QAction*>("makeOwnerAction")->trigger();
    confirmDialog();
    EXPECT_TRUE(showsToast(l10n().done()));
    ASSERT_TRUE(processEventsUntil([&] {
        const auto& rows = screen->rows()->rows();
        // The second row is ben's. His label changes when the list has been read again, hence the
        // wait.
        return rows.size() == 2 && detailOf(rows[1]).endLabel == l10n().owner();
    }));
    // Becoming an owner does not change the number of recipients: it is still ann and ben.
    EXPECT_EQ(container->read(app::sharedVaultRecipientAmountProvider(stateID(shared, "0_0"))), 2);
}

TEST_P(DeviceScreens, RecipientSearchWaitsForTheTypingThenInvitesEachAddressOnce)
{
    FakeProServer server;
    const int index = openProVault(server);
    for (const auto& email : {kBen, kCyd, kDan})
        addColleague(server, email);
    const std::int64_t shared = runTask(proVault(index)->sharing().createSharedFolder(std::string("Team")));
    // ann is passed as already having access, which is why her row is expected to be greyed in the
    // results.
    app::pushRecipientAdditionScreen(
        shell->context(), app::RecipientAdditionParameters{QStringLiteral("Team"), shared, {kAnn}, false});
    ASSERT_TRUE(waitForPage("ProSharedVaultRecipientAdditionScreen"));
    auto* screen = qobject_cast<app::RecipientAdditionScreen*>(shell->router().topPage());
    auto* field = screen->searchField();
    // Counts the searches in the server's log. It is run again at each use, so clearing the log
    // also resets it.
    const auto searches = [&] {
        int n = 0;
        for (const auto& operation : server.operations())
            n += operation == "get-matching-email-addresses-for-sharing";
        return n;
    };
    server.clearRequests();
    // Processes pending events after each key but does not wait, so the handlers run while the
    // pause that triggers a search does not pass.
    auto typeKey = [&](char c) {
        QTest::keyClick(field, c);
        QCoreApplication::processEvents();
    };
    // Two characters: the hint, no request even once the pause has passed.
    typeKey('e');
    typeKey('x');
    // Twice the pause: a search wrongly scheduled for two characters would have reached the server
    // by now.
    QTest::qWait(app::RecipientAdditionScreen::kDebounceMs * 2);
    EXPECT_EQ(searches(), 0);
    EXPECT_EQ(screen->rows()->rows().back().title, l10n().type_more_than_3_characters());
    // Typing on without pausing: one request, for the whole text, after the last key.
    for (const char c : std::string("ample.org"))
        typeKey(c);
    // Still none just after the last key: the search waits for the pause. The single search
    // expected after the results arrive shows that the keys were gathered into one request.
    EXPECT_EQ(searches(), 0);
    const auto listed = [&](const std::string& email) {
        return screen->rows()->rowOf(QStringLiteral("candidate:") + QString::fromStdString(email)) >= 0;
    };
    ASSERT_TRUE(processEventsUntil([&] { return listed(kBen) && listed(kCyd) && listed(kDan); }));
    EXPECT_EQ(searches(), 1);
    // Ann already has access: drawn greyed, and choosing it selects nothing.
    const auto candidates = screen->rows()->rows();
    for (const auto& row : candidates)
        EXPECT_EQ(detailOf(row).greyed, row.title == QString::fromStdString(kAnn)) << row.title.toStdString();
    for (const auto& row : candidates)
        screen->list()->clicked(screen->rows()->index(screen->rows()->rowOf(row.id)));
    // ann was clicked as well but is missing here, so a greyed row ignores the click.
    EXPECT_EQ(screen->selection(), (std::vector<std::string>{kBen, kCyd, kDan}));
    shot(QStringLiteral("shared-2-recipient-addition"));

    // Cyd is refused: three toasts, the screen stays with Cyd alone selected.
    server.failNext("add-recipient-to-shared-vault", FakeProServer::refusal(403, {{"error", "forbidden"}}));
    const auto invitations = [&] {
        int n = 0;
        for (const auto& operation : server.operations())
            n += operation == "add-recipient-to-shared-vault";
        return n;
    };
    server.clearRequests();
    find<QPushButton>("addUsersButton")->click();
    confirmDialog();
    // One toast for each invitation, so three of them mean that the three answers have been
    // handled.
    ASSERT_TRUE(processEventsUntil([&] { return toastTexts().size() == 3; }));
    EXPECT_EQ(harness.page(), QStringLiteral("ProSharedVaultRecipientAdditionScreen"));
    int errors = 0;
    for (auto* toast : shell->notifications().shownToasts())
        errors += toast->type() == NotificationType::error;
    // One error among three toasts: a refusal neither stops the other invitations nor hides their
    // success.
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(screen->selection().size(), 1u);
    // Taken from what is left selected, so the checks below hold whichever address was refused.
    const std::string refused = screen->selection().at(0);
    // ann plus the two accepted colleagues.
    EXPECT_EQ(server.sharedVaultMembers(shared).size(), 3u);

    // Again: only the refused address is invited, then the page closes.
    clearToasts();
    // The log is not cleared here, so the new invitations are measured as a difference.
    const int before = invitations();
    find<QPushButton>("addUsersButton")->click();
    confirmDialog();
    ASSERT_TRUE(processEventsUntil(
        [&] { return harness.page() != QStringLiteral("ProSharedVaultRecipientAdditionScreen"); }));
    // Inviting the three again would give 3. The accepted addresses left the selection, so 1 is
    // expected.
    EXPECT_EQ(invitations() - before, 1);
    EXPECT_TRUE(server.sharedVaultMembers(shared).contains(refused));
    // The three members from before plus the address refused the first time.
    EXPECT_EQ(server.sharedVaultMembers(shared).size(), 4u);
}

// The accesses of a shared vault's row in the credentials tab count the recipients the server lists:
// the list arrives after the rows were built, and a list read again (as the accesses screens do after
// a change) reaches the row with nothing else rebuilding the rows.
TEST_P(DeviceScreens, ASharedVaultsRowCountsTheRecipientsOnceTheServerListedThem)
{
    FakeProServer server;
    const int index = openProVault(server);
    addColleague(server, kBen);
    addColleague(server, kCyd);
    const std::int64_t shared = runTask(proVault(index)->sharing().createSharedFolder(std::string("Team")));
    runTask(proVault(index)->sharing().inviteRecipientToSharedVault(shared, kBen));
    app::go(app::VaultRoute{}, shell->context());
    ASSERT_TRUE(waitForPage("VaultScreen"));
    const auto counted = [&] { return countedRecipients(shared); };
    // ann and ben. If the wait times out, the message shows the count reached, which tells a
    // missing row (0) from a wrong number.
    ASSERT_TRUE(processEventsUntil([&] { return counted() == 2; })) << counted();

    // Invites through the core, not through a screen, so the interface does not learn of it until
    // the provider is invalidated below.
    runTask(proVault(index)->sharing().inviteRecipientToSharedVault(shared, kCyd));
    container->invalidate(app::listProSharedVaultRecipientProvider(shared));
    // From 2 to 3 without leaving the tab, so the row has to follow the provider.
    ASSERT_TRUE(processEventsUntil([&] { return counted() == 3; })) << counted();
}

// While the recipients are read again, and when that reading fails, the row keeps the count it had:
// the owner never sees the "!" of a vault nobody else receives in the meantime.
TEST_P(DeviceScreens, ASharedVaultsRowKeepsItsCountWhileTheRecipientsAreReadAgain)
{
    FakeProServer server;
    const int index = openProVault(server);
    addColleague(server, kBen);
    const std::int64_t shared = runTask(proVault(index)->sharing().createSharedFolder(std::string("Team")));
    runTask(proVault(index)->sharing().inviteRecipientToSharedVault(shared, kBen));
    app::go(app::VaultRoute{}, shell->context());
    ASSERT_TRUE(waitForPage("VaultScreen"));
    // The count must be loaded first: the test is about keeping a known value, not about the first
    // reading.
    ASSERT_TRUE(processEventsUntil([&] { return countedRecipients(shared) == 2; }))
        << countedRecipients(shared);
    const std::string element = stateID(shared, "0_0");

    // The answered reading comes first. The failing one then starts from a provider that has
    // already been refreshed once.
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "the reading fails" : "the reading is answered");
        const auto held = server.holdNext("get-recipients-for-shared-vault");
        container->invalidate(app::listProSharedVaultRecipientProvider(shared));
        // Past this point the request is at the server and unanswered, so the next two checks run
        // in the middle of the reading.
        ASSERT_TRUE(processEventsUntil([&] { return held->arrived(); }));
        // The provider and the drawn row are checked separately, since a correct value could still
        // fail to reach the row.
        EXPECT_EQ(container->read(app::sharedVaultRecipientAmountProvider(element)), 2);
        EXPECT_EQ(countedRecipients(shared), 2);
        if (fails)
            held->answer(FakeProServer::refusal(500, {{"error", "boom"}}));
        else
            held->release();
        // A failed reading also ends the loading state, so the same wait serves both rounds.
        ASSERT_TRUE(processEventsUntil(
            [&] { return !container->read(app::listProSharedVaultRecipientProvider(shared)).isLoading(); }));
        // In the second round the provider holds a failure, yet the amount stays 2 instead of
        // falling to 0.
        EXPECT_EQ(container->read(app::sharedVaultRecipientAmountProvider(element)), 2);
        EXPECT_EQ(countedRecipients(shared), 2);
    }
}

// Runs each test once in English and once in French. Expected texts come from the shell's own
// catalogue, so the same checks serve both.
INSTANTIATE_TEST_SUITE_P(Languages, DeviceScreens, ::testing::Values(Language::en, Language::fr));

} // namespace
} // namespace lockwren::testing::device_screens_test
