/*
 * Drives the screen that migrates vaults of the previous version, using a core over temporary
 * files, a fake server and a running shell. One plain test checks the filter that picks the listed
 * entries; the others share a fixture whose start() writes the old files, initialises the core on
 * them, locks what it created and only then opens the screen. Tests act on widgets found by object
 * name and let the event loop run until a toast, dialog or label appears. The outcome is then read
 * from the core: the new vaults in its list, and the flags or the absence of the old entry.
 */
#include "app/app_shell.h"
#include "app/features/links/external_links.h"
#include "app/features/settings/settings_screen.h"
#include "app/features/v5-migration/migration_help_card.h"
#include "app/features/v5-migration/v5_vault_list_providers.h"
#include "app/features/vault_list/vault_list_providers.h"
#include "app/l10n/exception_messages.h"
#include "app/routing/app_router.h"
#include "core/features/perso_vault/perso_vault_auth.h"
#include "core/features/vault_list/lockwren_core.h"
#include "core/migrations/from_v5_to_v6/vault_list_v5.h"
#include "core/sync/sync_state.h"
#include "core/utils/json_parse.h"
#include "tests/app/support/file_and_camera_doubles.h"
#include "tests/app/support/shell_harness.h"
#include "tests/core/features/vault_list/vault_list_support.h"
#include "tests/plugin/core_platform_interface/platform_instance_guard.h"
#include "tests/support/event_loop.h"
#include "tests/support/fake_personal_server.h"
#include "tests/support/v5_files.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <algorithm>

#include <gtest/gtest.h>

namespace lockwren::testing::migrate_from_v5_screen_test {
namespace {

using app::MigrationScreenEntries;

// Drops the listener it is given, so the core hears nothing about connectivity from this source
// and the tests do not depend on the network of the machine they run on.
class NoConnectivityEvents : public ConnectivitySource {
public:
    void listen(Listener) override {}
};

// The flags mark successive rounds of migration, so the callers set them from left to right: none,
// the first, the first two, then all three. The name follows from the id, such as "P3" for 3.
PersoVaultPublicDescriptionV5 personal(std::int64_t id, bool migrated, bool re, bool reRe)
{
    return {.id = id,
            .name = "P" + std::to_string(id),
            .hasBeenMigrated = migrated,
            .hasBeenReMigrated = re,
            .hasBeenReReMigrated = reRe};
}

// Fields other than the id and the flag keep their defaults, as the filter tests compare nothing
// else.
ProVaultPublicDescriptionV5 professional(std::int64_t id, bool migrated)
{
    ProVaultPublicDescriptionV5 entry;
    entry.id = id;
    entry.hasBeenMigrated = migrated;
    return entry;
}

// Keeps the order of the entries, so comparing the result checks the order of the list as well as
// its content.
std::vector<std::int64_t> personalIds(const MigrationScreenEntries& entries)
{
    std::vector<std::int64_t> ids;
    for (const auto& entry : entries.personal)
        ids.push_back(entry.id);
    return ids;
}

std::vector<std::int64_t> professionalIds(const MigrationScreenEntries& entries)
{
    std::vector<std::int64_t> ids;
    for (const auto& entry : entries.professional)
        ids.push_back(entry.id);
    return ids;
}

TEST(MigrationScreenEntries, ListsWhatStillNeedsMigratingOrEveryPersonalVaultOnceUnlocked)
{
    const std::vector<VaultDescriptionV5> entries{
        personal(1, false, false, false), // never migrated
        professional(2, false),           // never migrated
        personal(3, true, false, false),  // migrated by an older version: again
        personal(4, true, true, false),   // re-migrated once: again
        personal(5, true, true, true),    // migrated by this version
        professional(6, true),            // a migrated professional vault never comes back
    };
    // The expected ids for one lock state, over the same six entries.
    struct Case {
        bool unlocked;
        std::vector<std::int64_t> personal;
        std::vector<std::int64_t> professional;
    };
    // Locked, the screen lists the personal vaults 1, 3 and 4 and the professional vault 2.
    // Unlocked, vault 5 joins although all its flags are set, and the professional list becomes
    // empty.
    for (const Case& c : {Case{false, {1, 3, 4}, {2}}, Case{true, {1, 3, 4, 5}, {}}}) {
        SCOPED_TRACE(c.unlocked);
        const MigrationScreenEntries listed = app::migrationScreenEntries(entries, c.unlocked);
        EXPECT_EQ(personalIds(listed), c.personal);
        EXPECT_EQ(professionalIds(listed), c.professional);
    }
    // The provider's filter keeps the list order and both kinds.
    const auto migratable = app::migratableEntries(entries);
    // Of the six entries, 5 and 6 are dropped, which leaves 1, 2, 3 and 4. The professional vault
    // 2 must therefore sit at position 1; std::get throws if a personal vault is there instead, so
    // the next line checks kind and place together.
    ASSERT_EQ(migratable.size(), 4u);
    EXPECT_EQ(std::get<ProVaultPublicDescriptionV5>(migratable[1]).id, 2);
}

constexpr const char* kPassword = "Old-Vault-Pwd";

// The migration screen in a shell over a real core, with previous-version files on the device and
// the personal server the new vaults register with.
class MigrateFromV5Screen : public ::testing::Test {
protected:
    // Runs before start(), so the platform that reads the old files is in place when the core is
    // initialised.
    void SetUp() override
    {
        LockwrenCorePlatform::setInstance(platform);
        synchronizationState().setValue(SyncState::syncing());
        // setUrlLauncher hands back the launcher it replaces, which TearDown() puts back. The
        // lambda holds `this`, so it must not stay installed once the fixture is gone.
        previousLauncher = app::setUrlLauncher([this](const QUrl& url) {
            mails.push_back(url);
            // Tells the caller whether a mail client took the address. The URL is recorded first,
            // so a refused mail counts in `mails` too.
            return mailClient;
        });
    }
    void TearDown() override
    {
        // The order goes from the outside in: the shell stops before the container it was started
        // with is destroyed, and the container goes before the core it points to, which is settled
        // last and destroyed with the fixture.
        harness.stop();
        container.reset();
        settleAfterShell(core);
        app::setUrlLauncher(std::move(previousLauncher));
    }
    // The device's description the help mail reads, or its failure.
    app::SettingsSources helpSources()
    {
        app::SettingsSources sources;
        sources.deviceInfo = [this]() -> QCoro::Task<DeviceInfo> {
            // Read at each call and not when the sources are built, so a test can switch the
            // failure on after start(). Since the body is a coroutine, the exception reaches
            // whoever awaits the task.
            if (deviceInfoFails) throw TimeOutAPIException();
            co_return DeviceInfo{"6.2.1", "Windows desktop", "Windows 11"};
        };
        return sources;
    }

    // Previous-version vault 1 "Home" (with `password`, or none), then the core read it, then the
    // shell on the migration screen.
    void start(const V5VaultSpec& spec, const std::vector<std::string>& existingVaults = {})
    {
        // The old files go to disk before the core is initialised, because the initialisation is
        // what reads them into the list the screen shows.
        writeV5Users(installation.dir.path(), Json::array({Json{{"id", spec.id}, {"name", "Home"}}}));
        writeV5Vault(installation.dir.path(), spec);
        runTask(core.initialize(
            {.persistence = installation.persistence, .personalServerOrigin = server.origin()}));
        for (const std::string& name : existingVaults)
            runTask(core.vaultListOrchestrator().createPersoVault(name));
        // Locks whatever was just created, since lockedVaultNames() later expects each listed
        // vault to be locked.
        runTask(core.vaultListOrchestrator().lockAll());
        container = shellContainer(
            app::VaultServices{.core = &core},
            {app::fileChooserProvider.overrideWithValue(std::static_pointer_cast<app::FileChooser>(chooser)),
             app::settingsSourcesProvider.overrideWithValue(helpSources())});
        ASSERT_TRUE(harness.start(*container, Language::en));
        app::go(app::MigrateFromV5Route{}, harness.shell().context());
        ASSERT_TRUE(harness.waitForPage("MigrateFromV5Screen", 10000));
        // The page can be there before its list is filled. Waiting for the button lets
        // clickMigrate() use the widget it finds without a null check.
        ASSERT_TRUE(
            processEventsUntil([&] { return harness.find<QPushButton>("migrateButton") != nullptr; }));
    }
    static Json content()
    {
        return parseJson(R"({"accounts": [{"id": "1", "value": {"displayedName": "Mail",
                              "url": "mail.test", "login": "ann", "password": "s3cret"}}]})");
    }
    void clickMigrate() { QTest::mouseClick(harness.find<QPushButton>("migrateButton"), Qt::LeftButton); }
    // Can be called again on the same dialog after a refusal, because setText replaces the earlier
    // text and does not add to it.
    void typePassword(const QString& password)
    {
        ASSERT_TRUE(harness.waitForDialog("passwordDialog", 10000));
        harness.inDialog<QLineEdit>("passwordField")->setText(password);
        QTest::mouseClick(harness.inDialog<QPushButton>("continueButton"), Qt::LeftButton);
    }
    // Compares whole texts with the toasts currently shown, whenever they appeared. It fits here
    // because a given message is awaited once per test.
    bool toastShown(const QString& text) const
    {
        return processEventsUntil([&] {
            const auto shown = harness.toasts();
            return std::find(shown.begin(), shown.end(), text) != shown.end();
        });
    }
    // The personal vaults listed, by name, each locked.
    std::vector<std::string> lockedVaultNames()
    {
        // The lock check is an EXPECT because the ASSERT macros return without a value, which a
        // function returning a vector cannot do. A vault found unlocked is reported with its name
        // and the list is still returned.
        std::vector<std::string> names;
        for (const auto& description : core.vaultListOrchestrator().rawVaultList().persoVaultList()) {
            PersoVaultOrchestrator& vault = core.personalVault(static_cast<int>(description.index()));
            EXPECT_TRUE(vault.value().isLocked()) << description.name();
            names.push_back(description.name());
        }
        return names;
    }
    bool entryMigrated()
    {
        // Relies on start() having written one personal entry: at(0) throws on an empty list and
        // std::get on a professional entry. All three flags are required, as with vault 5 in the
        // filter test; fewer would keep the vault listed for another migration.
        const auto& entry = std::get<PersoVaultPublicDescriptionV5>(core.vaultListV5().value().at(0));
        return entry.hasBeenMigrated && entry.hasBeenReMigrated && entry.hasBeenReReMigrated;
    }

    // Members are built in the order of declaration: the server comes before the installation that
    // takes its origin, and the installation before the platform that takes its folder. Moving
    // them would hand over values from objects not yet constructed.
    QuietProcess quiet;
    AppliedTheme look;
    FakePersonalServer server;
    VaultListInstallation installation{server.origin()};
    PlatformInstanceGuard guard;
    std::shared_ptr<V5FilesPlatform> platform = std::make_shared<V5FilesPlatform>(installation.dir.path());
    LockWrenCore core{std::make_unique<NoConnectivityEvents>()};
    std::shared_ptr<FakeFileChooser> chooser = std::make_shared<FakeFileChooser>();
    // Empty until start() fills it, after the core is initialised. It holds a pointer to `core`,
    // hence the explicit reset in TearDown().
    std::unique_ptr<state::ProviderContainer> container;
    ShellHarness harness;
    app::UrlLauncher previousLauncher;
    std::vector<QUrl> mails;
    // The launcher's answer and the device description's failure are switches that a test may flip
    // while the shell is running.
    bool mailClient = true;
    bool deviceInfoFails = false;
};

TEST_F(MigrateFromV5Screen, MigratesWithThePasswordTypedAfterAWrongOneAndListsTheNewVaultLocked)
{
    // The oldest data layout, whose wrong password must come back as such; a personal vault named
    // like the previous-version one is already there.
    start({.id = 1, .password = kPassword, .data = content(), .legacyLayout = true}, {"Home"});
    const AppLocalizations& l10n = *harness.shell().context().l10n;
    EXPECT_EQ(harness.find<QTabWidget>("migrationTabs")->tabText(0), l10n.personal_vault_migration_tab());
    clickMigrate();

    typePassword(QStringLiteral("not-the-password"));
    ASSERT_TRUE(processEventsUntil([&] {
        auto* error = harness.inDialog<QLabel>("passwordError");
        return error && error->isVisible();
    }));
    // Refused as a wrong password, not as a failure of the platform.
    EXPECT_EQ(harness.inDialog<QLabel>("passwordError")->text(), l10n.master_password_bad_password());
    EXPECT_TRUE(harness.waitForDialog("passwordDialog", 100)); // still asking
    // The loading state must be off while the dialog asks again, or the user would be blocked by
    // an overlay in the middle of typing.
    EXPECT_FALSE(container->read(app::loadingNotifierProvider).loading);

    typePassword(QString::fromLatin1(kPassword));
    // The success names the previous-version vault; the new one takes the free name.
    ASSERT_TRUE(toastShown(l10n.vault_successfully_migrated(QStringLiteral("Home"))));
    ASSERT_TRUE(harness.idle(*container));
    // The existing "Home" keeps its name and first place; the migrated vault comes second as "Home
    // (recovered)". The lookup at position 1 further down depends on this order.
    EXPECT_EQ(lockedVaultNames(), (std::vector<std::string>{"Home", "Home (recovered)"}));
    EXPECT_TRUE(entryMigrated());
    // The migrated entry leaves the list by itself.
    ASSERT_TRUE(processEventsUntil([&] { return harness.find<QLabel>("noMoreVaultsText") != nullptr; }));

    // The new vault opens with the previous version's password and holds its account.
    const int index =
        static_cast<int>(core.vaultListOrchestrator().rawVaultList().persoVaultList()[1].index());
    // The core addresses a vault by the index in its description, which is not assumed to equal
    // its position in the list.
    PersoVaultOrchestrator& migrated = core.personalVault(index);
    runTask(authWithPassword(migrated, kPassword));
    const PersoVaultStateUnlocked& state = *migrated.value().unlockedState();
    ASSERT_EQ(state.internetAccounts().size(), 1u);
    // "mail.test" from content() gains the https scheme on the way.
    EXPECT_EQ(state.internetAccounts()[0].urls(), std::vector<std::string>{"https://mail.test"});
}

TEST_F(MigrateFromV5Screen, MigratesAVaultWithoutPasswordWithoutAsking)
{
    start({.id = 1, .password = "", .data = content()});
    clickMigrate();
    const AppLocalizations& l10n = *harness.shell().context().l10n;
    ASSERT_TRUE(toastShown(l10n.vault_successfully_migrated(QStringLiteral("Home"))));
    // The toast could not have come if a dialog were still waiting for an answer; this also makes
    // sure none opened along with it.
    EXPECT_FALSE(harness.shell().topDialog());
    ASSERT_TRUE(harness.idle(*container));
    EXPECT_EQ(lockedVaultNames(), (std::vector<std::string>{"Home"}));
    EXPECT_TRUE(entryMigrated());
}

TEST_F(MigrateFromV5Screen, GivingUpThePasswordMigratesNothingAndLeavesNoOverlay)
{
    start({.id = 1, .password = kPassword, .data = content()});
    clickMigrate();
    ASSERT_TRUE(harness.waitForDialog("passwordDialog", 10000));
    QTest::mouseClick(harness.inDialog<QPushButton>("cancelButton"), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return !harness.shell().topDialog(); }));
    // Gives the event loop one more turn after the dialog closes, so that anything the cancelled
    // action still does happens before the checks that nothing did.
    QTest::qWait(1);
    EXPECT_FALSE(container->read(app::loadingNotifierProvider).loading);
    EXPECT_TRUE(lockedVaultNames().empty());
    EXPECT_FALSE(entryMigrated());
    EXPECT_NE(harness.find<QPushButton>("migrateButton"), nullptr);
}

TEST_F(MigrateFromV5Screen, DeletesTheVaultOnlyOnceConfirmed)
{
    start({.id = 1, .password = kPassword, .data = content()});
    const AppLocalizations& l10n = *harness.shell().context().l10n;
    const QDir dir(installation.dir.path());
    // Refusal comes first because confirming removes the vault, and its delete button with it.
    for (const bool confirm : {false, true}) {
        SCOPED_TRACE(confirm);
        QTest::mouseClick(harness.find<QPushButton>("deleteButton"), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([&] { return harness.shell().topDialog() != nullptr; }));
        const char* button = confirm ? "confirmButton" : "cancelButton";
        auto* answer = harness.shell().topDialog()->findChild<QPushButton*>(QLatin1String(button));
        ASSERT_NE(answer, nullptr);
        QTest::mouseClick(answer, Qt::LeftButton);
        // Only a confirmed deletion has a message to wait for; after a refusal the closing of the
        // dialog is the one visible sign.
        if (confirm) {
            ASSERT_TRUE(toastShown(l10n.vault_delete_success()));
        }
        ASSERT_TRUE(processEventsUntil([&] { return !harness.shell().topDialog(); }));
        QTest::qWait(1);
        // Both checks compare with `confirm`: after a refusal the list and the files "user1.*" are
        // not empty (false), after a confirmation both are (true).
        EXPECT_EQ(core.vaultListV5().value().empty(), confirm);
        EXPECT_EQ(dir.entryList({QStringLiteral("user1.*")}, QDir::Files).isEmpty(), confirm);
    }
    ASSERT_TRUE(processEventsUntil([&] { return harness.find<QLabel>("noMoreVaultsText") != nullptr; }));
}

TEST_F(MigrateFromV5Screen, OffersTheDocumentsBeforeMigratingAndStopsWhenNoFolderIsChosen)
{
    const std::string key = newV5DocumentKey();
    Json data = content();
    data["documents"] = parseJson(R"([{"id": "17", "value": {"title": "ID card"}}])");
    // The key kept in the vault's data is the one the document file is written with below. The two
    // must match for the document to be readable at migration.
    data["bigStuffAesKey"] = key;
    start({.id = 1, .password = "", .data = data});
    // Written after start(), which is early enough because the document is needed only once the
    // migration is asked for.
    writeV5Document(installation.dir.path(), 1, "17", "front", key, "front-jpeg");
    const AppLocalizations& l10n = *harness.shell().context().l10n;
    struct Case {
        const char* answer; // the document dialog's button
        std::optional<QString> folder;
        bool migrated;
    };
    // Cancelling the chooser migrates nothing; declining the export, or exporting, migrates.
    for (const Case& c :
         {Case{"confirmButton", std::nullopt, false}, Case{"cancelButton", std::nullopt, true}}) {
        SCOPED_TRACE(c.answer);
        chooser->answers = {c.folder};
        clickMigrate();
        ASSERT_TRUE(processEventsUntil([&] { return harness.shell().topDialog() != nullptr; }));
        QTest::mouseClick(harness.shell().topDialog()->findChild<QPushButton*>(QLatin1String(c.answer)),
                          Qt::LeftButton);
        if (c.migrated) {
            ASSERT_TRUE(toastShown(l10n.vault_successfully_migrated(QStringLiteral("Home"))));
        }
        ASSERT_TRUE(harness.idle(*container));
        QTest::qWait(1);
        EXPECT_EQ(lockedVaultNames().size(), c.migrated ? 1u : 0u);
        EXPECT_EQ(entryMigrated(), c.migrated);
    }
    // One title over two rounds: the chooser opened when the export was accepted and did not open
    // when it was declined.
    EXPECT_EQ(chooser->titles, QStringList{l10n.document_migration_dialog_message()});
}

TEST_F(MigrateFromV5Screen, ExportsTheDocumentsIntoTheChosenFolderThenMigrates)
{
    const std::string key = newV5DocumentKey();
    Json data = content();
    data["documents"] = parseJson(R"([{"id": "17", "value": {"title": "ID card"}}])");
    data["bigStuffAesKey"] = key;
    start({.id = 1, .password = "", .data = data});
    writeV5Document(installation.dir.path(), 1, "17", "front", key, "front-jpeg");
    const AppLocalizations& l10n = *harness.shell().context().l10n;
    QTemporaryDir exportDir;
    chooser->answers = {exportDir.path()};
    clickMigrate();
    // Any dialog on top is accepted if none has this name, as the next step needs only its confirm
    // button.
    ASSERT_TRUE(harness.waitForDialog("confirmationDialog", 10000) || harness.shell().topDialog());
    QTest::mouseClick(harness.shell().topDialog()->findChild<QPushButton*>(QStringLiteral("confirmButton")),
                      Qt::LeftButton);
    ASSERT_TRUE(toastShown(l10n.vault_successfully_migrated(QStringLiteral("Home"))));
    ASSERT_TRUE(harness.idle(*container));
    // The file name is built from the title without its space, the vault id, the document id and
    // the side: "ID card", 1, 17 and "front" give "IDcard_1_17_front.jpg". Comparing the whole
    // list also shows that nothing else was written.
    EXPECT_EQ(QDir(exportDir.path()).entryList(QDir::Files), QStringList{"IDcard_1_17_front.jpg"});
    EXPECT_EQ(lockedVaultNames(), (std::vector<std::string>{"Home"}));
}

TEST_F(MigrateFromV5Screen, TheHelpCardAcrossTheBottomWritesToSupportOrSaysWhyItCannot)
{
    start({.id = 1, .password = "", .data = content()});
    const AppLocalizations& l10n = *harness.shell().context().l10n;
    auto* card = harness.find<app::MigrationHelpCard>("migrationHelpCard");
    ASSERT_NE(card, nullptr);
    // Positions and sizes are checked below, so the card has to be laid out and visible first.
    ASSERT_TRUE(processEventsUntil([&] { return card->isVisible(); }));
    auto* request = harness.find<QLabel>("helpRequestText");
    auto* address = harness.find<QLabel>("helpAddressText");
    EXPECT_EQ(request->text(), l10n.migration_contact_when_problem());
    EXPECT_TRUE(request->font().bold());
    EXPECT_EQ(address->text(), supportEmailAddress());
    EXPECT_TRUE(address->font().underline());
    // Pinned under the scrolling list, the width of the page, whatever the list's length.
    QWidget* page = harness.shell().router().topPage();
    ASSERT_EQ(page->objectName(), QStringLiteral("MigrateFromV5Screen"));
    auto* scroll = page->findChild<QScrollArea*>(QStringLiteral("pageScroll"));
    // A card inside the scroll area would move away with a long list.
    EXPECT_FALSE(scroll->isAncestorOf(card));
    EXPECT_EQ(card->width(), page->width());
    // The card's lower edge, in page coordinates, falls on the bottom of the page, and on the next
    // line its upper edge is at or below the end of the scroll area, so the two never overlap.
    EXPECT_EQ(card->mapTo(page, QPoint(0, card->height())).y(), page->height());
    EXPECT_GE(card->mapTo(page, QPoint()).y(), scroll->mapTo(page, QPoint(0, scroll->height())).y());

    // Enter on the card writes the mail: the catalogue's subject, the device's description.
    card->setFocus();
    QTest::keyClick(card, Qt::Key_Return);
    // The mail comes after the click handler returns, because the device's description is read by
    // an asynchronous task first.
    ASSERT_TRUE(processEventsUntil([&] { return mails.size() == 1; }));
    EXPECT_EQ(mails[0].scheme(), "mailto");
    EXPECT_EQ(mails[0].path(), supportEmailAddress());
    const QUrlQuery query(mails[0]);
    EXPECT_EQ(query.queryItemValue("subject", QUrl::FullyDecoded), l10n.global_settings_feedback_object());
    // Decoding undoes the percent-encoding of the URL so that the text can be compared with the
    // catalogue's. The arguments are the device, the system and then the version, while DeviceInfo
    // in helpSources() has the version first.
    EXPECT_EQ(query.queryItemValue("body", QUrl::FullyDecoded),
              l10n.global_settings_feedback_body(QStringLiteral("Windows desktop"),
                                                 QStringLiteral("Windows 11"), QStringLiteral("6.2.1"),
                                                 QStringLiteral("device")));
    ASSERT_TRUE(harness.idle(*container));

    // A description that cannot be read opens nothing; a mail no client takes says where to write.
    struct Case {
        // `mails` is a running total. The Enter key left 1; a failed description adds none, so it
        // stays 1; a mail that no client takes is still recorded by the launcher, which makes 2.
        bool infoFails;
        bool client;
        QString toast;
        std::size_t mails;
    };
    // Built from the same exception that helpSources() throws, so the reason shown in the toast
    // must be that one.
    const QString noInfo = l10n.global_settings_feedback_cannot_retrieve_device_info(
        exceptionMessage(TimeOutAPIException(), l10n).value_or(QString()));
    for (const Case& c :
         {Case{true, true, noInfo, 1},
          Case{false, false, l10n.global_settings_feedback_cannot_open_url(supportEmailAddress()), 2}}) {
        SCOPED_TRACE(c.toast.toStdString());
        deviceInfoFails = c.infoFails;
        mailClient = c.client;
        QTest::mouseClick(card, Qt::LeftButton);
        ASSERT_TRUE(toastShown(c.toast));
        EXPECT_EQ(mails.size(), c.mails);
        EXPECT_FALSE(container->read(app::loadingNotifierProvider).loading);
    }
}

} // namespace
} // namespace lockwren::testing::migrate_from_v5_screen_test
