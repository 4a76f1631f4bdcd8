#include "core/build_settings.h"
#include "core/exceptions/core_exceptions.h"
#include "core/features/perso_vault/perso_vault_auth.h"
#include "core/features/vault_list/vault_list_orchestrator.h"
#include "core/migrations/from_v5_to_v6/perso_conversion_v5.h"
#include "core/migrations/from_v5_to_v6/perso_migration_journal.h"
#include "core/migrations/from_v5_to_v6/perso_vault_v5.h"
#include "core/migrations/from_v5_to_v6/vault_list_v5.h"
#include "core/utils/base64.h"
#include "core/utils/json_parse.h"
#include "platform/runtime/fire_and_forget.h"
#include "tests/core/features/vault_list/vault_list_support.h"
#include "tests/core/migrations/perso_migration_support.h"
#include "tests/plugin/core_platform_interface/platform_instance_guard.h"
#include "tests/support/event_loop.h"
#include "tests/support/fake_personal_server.h"
#include "tests/support/file_modes.h"
#include "tests/support/v5_files.h"

#include <gtest/gtest.h>

#include <QTest>

#include <QDir>
#include <QFile>

#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

namespace lockwren::testing {
namespace v5_migration_tests {

using Step = PersoMigrationStep;
using migration_support::kPassword;
using migration_support::MigrationWorld;

TEST(PersoMigrationJournal, ReadsBackWhatItWroteAndRefusesAnythingElse)
{
    const PersoMigrationJournal journal{.vaultIndex = 4,
                                        .step = Step::contacts,
                                        .contacts = {{"7", "relation-1"}, {"8", "relation-2"}},
                                        .passwordBackups = {"7"},
                                        .dataBackups = {"8"}};
    EXPECT_EQ(decodePersoMigrationJournal(encodePersoMigrationJournal(journal)), journal);
    EXPECT_EQ(decodePersoMigrationJournal(encodePersoMigrationJournal({})), PersoMigrationJournal{});
    EXPECT_TRUE(journal.passed(Step::registered));
    EXPECT_TRUE(journal.passed(Step::contacts));
    EXPECT_FALSE(journal.passed(Step::backups));
    EXPECT_EQ(persoMigrationJournalName(1), "user1.MIGRATION");

    for (
        const char* text :
        {"", "[]",
         R"({"vaultIndex": 1, "step": "later", "contacts": {}, "passwordBackups": [], "dataBackups": []})",
         R"({"vaultIndex": null, "step": "listed", "contacts": {}, "passwordBackups": [], "dataBackups": []})",
         R"({"vaultIndex": 1, "step": "listed", "contacts": [], "passwordBackups": [], "dataBackups": []})",
         R"({"vaultIndex": 1, "step": "listed", "contacts": {"7": 1}, "passwordBackups": [], "dataBackups": []})",
         R"({"vaultIndex": 1, "step": "listed", "contacts": {}, "dataBackups": []})"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(decodePersoMigrationJournal(text), JsonReadError);
    }
}

// Everything the migrated vault shows once unlocked, and that nothing in its log is there twice.
void expectCompleteVault(MigrationWorld& world, const std::string& password)
{
    const auto& listed = world.list.rawVaultList().persoVaultList();
    ASSERT_EQ(listed.size(), 1u);
    PersoVaultOrchestrator& vault = world.list.personalVault(static_cast<int>(listed[0].index()));
    EXPECT_TRUE(vault.value().isLocked());
    runTask(authWithPassword(vault, password));
    const PersoVaultStateUnlocked& state = *vault.value().unlockedState();
    ASSERT_EQ(state.creditCards().size(), 1u);
    EXPECT_EQ(state.creditCards()[0].cardNumber(), "4970101122334455");
    EXPECT_EQ(state.creditCards()[0].expiryDate(), DateTime::fromCivil(2027, 12, 1));
    ASSERT_EQ(state.ibans().size(), 1u);
    EXPECT_EQ(state.ibans()[0].bic(), "AGRIFRPP");
    ASSERT_EQ(state.folders().size(), 1u);
    EXPECT_EQ(state.folders()[0].name(), "Bank");
    ASSERT_EQ(state.internetAccounts().size(), 1u);
    const InternetAccountState& account = state.internetAccounts()[0];
    EXPECT_EQ(account.parentID(), state.folders()[0].id());
    EXPECT_EQ(account.urls(), (std::vector<std::string>{"https://mail.test", "https://webmail.test"}));
    const auto history = vault.getPasswordEditionHistory(account.id());
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].date(), v5MigrationDate());
    EXPECT_EQ(state.secureCodes().size(), 1u);
    ASSERT_EQ(state.trustedContacts().size(), 1u);
    EXPECT_EQ(state.trustedContacts()[0].name(), "Bob");

    std::set<std::string> seen;
    for (const LockWrenEvent& event : vault.allVaultEvents())
        EXPECT_TRUE(seen.insert(event.toJson().dump()).second) << event.kindName();
    // Everything was uploaded, once.
    const auto syncId = vault.rawContent()->metadata.syncID();
    ASSERT_TRUE(syncId.has_value());
    EXPECT_EQ(world.server.state().vaults().at(*syncId).log.events.size(), vault.allVaultEvents().size());
    EXPECT_TRUE(vault.rawContent()->eventQueue.empty());

    const auto& entry = world.v5Entry();
    EXPECT_TRUE(entry.hasBeenMigrated && entry.hasBeenReMigrated && entry.hasBeenReReMigrated);
}

TEST(PersoVaultMigration, MigratesEverythingUnderTheKeptIdentityAndLeavesTheVaultLocked)
{
    MigrationWorld world;
    const ScopedUmask umask(0);
    world.writeVault(1, kPassword, world.content(true));
    auto old = world.opened(1);
    runTask(old->migrateData("Home", world.target()));
    expectCompleteVault(world, kPassword);

    PersoVaultOrchestrator& vault =
        world.list.personalVault(static_cast<int>(world.list.rawVaultList().persoVaultList()[0].index()));
    const auto& metadata = vault.rawContent()->metadata;
    EXPECT_EQ(metadata.syncID(), world.oldSyncId);
    EXPECT_EQ(metadata.currentDeviceIndex(), 3);
    // The two backup entries for one contact made one backup; the contact's own entry none.
    EXPECT_EQ(world.server.requestCount("/api/migrate-trusted-contact-relationship"), 1);
    EXPECT_EQ(world.server.state().relationships().size(), 1u);
    // The journal records the run, without a secret, readable by the user only.
    const auto journal = world.journal(1);
    ASSERT_TRUE(journal.has_value());
    EXPECT_EQ(journal->step, Step::done);
    const QString journalPath = QDir(world.dir()).filePath("user1.MIGRATION");
    EXPECT_EQ(modeOf(journalPath), 0600);
    QFile journalFile(journalPath);
    ASSERT_TRUE(journalFile.open(QIODevice::ReadOnly));
    const QByteArray journalText = journalFile.readAll();
    for (const char* secret : {kPassword, "old-code", "contact-code", "s3cret"})
        EXPECT_FALSE(journalText.contains(secret)) << secret;

    // Migrating again gives the vault already made: no second vault under the same identity.
    auto again = world.opened(1);
    runTask(again->migrateData("Home", world.target()));
    EXPECT_EQ(world.list.rawVaultList().persoVaultList().size(), 1u);
    EXPECT_EQ(world.server.requestCount("/api/migrate-perso-vault"), 1);

    // The journal goes with the previous version's vault.
    runTask(world.v5.deleteVaultV5(1));
    EXPECT_FALSE(QFile::exists(journalPath));
}

// The data backup the contact held is made again under the vault's password: the migrating device
// counts with it, not as under the built-in password.
TEST(PersoVaultMigration, ADataBackupIsMadeAgainUnderTheVaultsPassword)
{
    MigrationWorld world;
    Json data = world.content(true);
    data["devices"][0]["id"] = 3;
    data["backups"].push_back(Json{{"id", "b4"}, {"value", Json{{"type", "MY_DATA"}, {"contactId", "7"}}}});
    world.writeVault(1, kPassword, std::move(data));
    auto old = world.opened(1);
    runTask(old->migrateData("Home", world.target()));

    const auto& relationships = world.server.state().relationships();
    ASSERT_EQ(relationships.size(), 1u);
    EXPECT_TRUE(relationships.begin()->second.backupsHeldBy.contains(world.contactVaultId));
}

TEST(PersoVaultMigration, APasswordLessVaultMigratesWithoutAPromptUnderANewIdentity)
{
    MigrationWorld world;
    world.writeVault(2, "", world.content(false));
    PersoVaultV5 old(PersoVaultPublicDescriptionV5{.id = 2, .name = "Home"},
                     world.installation.persistence->files);
    runTask(old.authenticateWithoutPasswordV5());
    const auto vaultsBefore = world.server.state().vaults().size();
    runTask(old.migrateData("Home", world.target()));
    expectCompleteVault(world, build::kDefaultMasterPassword);
    EXPECT_FALSE(hasPassword(
        world.list.personalVault(static_cast<int>(world.list.rawVaultList().persoVaultList()[0].index()))));
    EXPECT_EQ(world.server.state().vaults().size(), vaultsBefore + 1);
}

// The world's target, whose step `failing` fails once, on the first run that reaches it.
PersoMigrationTarget failingOnceAt(MigrationWorld& world, std::optional<Step> failing)
{
    PersoMigrationTarget target = world.target();
    target.beforeStep = [failing, failed = std::make_shared<bool>(false)](Step step) {
        if (step == failing && !*failed) {
            *failed = true;
            throw std::runtime_error("injected");
        }
    };
    return target;
}

// A run stopped by a failure at any step, then a second run: one complete vault, nothing twice at
// the server.
TEST(PersoVaultMigration, ARunStoppedAtAnyStepIsCompletedByTheNextOne)
{
    struct Case {
        const char* what;
        std::optional<Step> failingStep;
        const char* failingRoute = nullptr;
        // The process killed once the step's work was written, before its journal was: the journal
        // is left one step back and the application starts again.
        bool journalBehind = false;
    };
    const std::vector<Case> cases = {
        {"the server refuses the registration", std::nullopt, "/api/migrate-perso-vault"},
        {"the registration", Step::registered},
        {"the conversion", Step::converted},
        {"the contacts", Step::contacts},
        {"the server drops a contact's move", std::nullopt, "/api/migrate-trusted-contact-relationship"},
        {"the backups", Step::backups},
        {"the synchronisation", Step::synchronised},
        {"the listing", Step::listed},
        {"the list written, not its journal", Step::marked, nullptr, true},
        {"the marking", Step::marked},
        {"the biometry", Step::biometry},
        {"the lock", Step::done},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MigrationWorld world;
        world.writeVault(1, kPassword, world.content(true));
        if (c.failingRoute) world.server.injectFault(c.failingRoute, FakeFault::drop());
        const PersoMigrationTarget target = failingOnceAt(world, c.failingStep);
        auto first = world.opened(1);
        EXPECT_ANY_THROW(runTask(first->migrateData("Home", target)));
        EXPECT_FALSE(first->isMigrating());
        // Nothing is listed or marked before the vault is safe.
        if (!c.failingStep || *c.failingStep <= Step::listed) {
            EXPECT_TRUE(world.list.rawVaultList().persoVaultList().empty());
            EXPECT_FALSE(world.v5Entry().hasBeenMigrated);
        }
        for (const auto& [index, vault] : world.list.persoVaultOrchestrators)
            EXPECT_TRUE(vault->value().isLocked()) << index;
        const PersoVaultOrchestrator* startedWith = nullptr;
        if (c.journalBehind) {
            PersoMigrationJournal journal = *world.journal(1);
            ASSERT_EQ(journal.step, Step::listed);
            journal.step = Step::synchronised;
            world.writeJournal(1, journal);
            world.restart();
            startedWith = &world.list.personalVault(static_cast<int>(*journal.vaultIndex));
        }

        auto second = world.opened(1);
        runTask(second->migrateData("Home", target));
        expectCompleteVault(world, kPassword);
        // The vault the application opened the list with is the one the run completed.
        if (startedWith) {
            EXPECT_EQ(&world.list.personalVault(static_cast<int>(*world.journal(1)->vaultIndex)),
                      startedWith);
        }
        EXPECT_EQ(world.server.state().relationships().size(), 1u);
    }
}

// A run that failed before its vault was made holds no claim on the index it took: after a restart
// another vault can be made there, and the next run leaves that vault whole.
TEST(PersoVaultMigration, ARetryAfterARestartLeavesTheVaultMadeMeanwhileWhole)
{
    MigrationWorld world;
    world.writeVault(2, kPassword, world.content(false));
    world.writeVault(1, kPassword, world.content(true));
    writeV5Users(world.dir(),
                 Json::array({Json{{"id", 1}, {"name", "Home"}}, Json{{"id", 2}, {"name", "Home"}}}));
    runTask(world.v5.fetchVaultList());
    world.server.injectFault("/api/migrate-perso-vault", FakeFault::drop());
    auto home = world.opened(1);
    EXPECT_ANY_THROW(runTask(home->migrateData("Home", world.target())));
    // The restart: the list as its file holds it.
    runTask(world.list.fetchVaultList());
    world.server.clearFaults();
    auto work = world.opened(2);
    runTask(work->migrateData("Work", world.target()));
    home = world.opened(1);
    runTask(home->migrateData("Home", world.target()));

    const auto& listed = world.list.rawVaultList().persoVaultList();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_NE(listed[0].index(), listed[1].index());
    for (const auto& description : listed) {
        SCOPED_TRACE(description.name());
        PersoVaultOrchestrator& vault = world.list.personalVault(static_cast<int>(description.index()));
        runTask(authWithPassword(vault, kPassword));
        const PersoVaultStateUnlocked& state = *vault.value().unlockedState();
        EXPECT_EQ(state.creditCards().size(), 1u);
        EXPECT_EQ(state.internetAccounts().size(), 1u);
    }
}

// The vault is listed and its old entry marked only once its file holds it: a synchronisation that
// cannot write the file ends the run with nothing listed, and the next run completes it.
TEST(PersoVaultMigration, AVaultThatCannotBeWrittenIsNeitherListedNorMarked)
{
    MigrationWorld world;
    world.writeVault(1, kPassword, world.content(true));
    QString vaultFile;
    PersoMigrationTarget target = world.target();
    target.beforeStep = [&world, &vaultFile](Step step) {
        if (step != Step::synchronised || !vaultFile.isEmpty()) return;
        vaultFile =
            QDir(world.dir()).filePath(QString("v6-vault%1.DATA.txt").arg(*world.journal(1)->vaultIndex));
        ASSERT_TRUE(QFile::rename(vaultFile, vaultFile + ".aside"));
        ASSERT_TRUE(QDir().mkpath(QDir(vaultFile).filePath("blocked")));
    };
    auto first = world.opened(1);
    EXPECT_ANY_THROW(runTask(first->migrateData("Home", target)));
    EXPECT_TRUE(world.list.rawVaultList().persoVaultList().empty());
    EXPECT_FALSE(world.v5Entry().hasBeenMigrated);
    EXPECT_EQ(world.journal(1)->step, Step::backups);

    ASSERT_TRUE(QDir(vaultFile).removeRecursively());
    ASSERT_TRUE(QFile::rename(vaultFile + ".aside", vaultFile));
    auto second = world.opened(1);
    runTask(second->migrateData("Home", target));
    expectCompleteVault(world, kPassword);
}

// Once listed, the new vault is the user's: deleted before a later run resumes the migration, it is
// neither opened nor made again, and that run completes what was left (the old entry marked).
TEST(PersoVaultMigration, AResumedRunLeavesAloneTheVaultDeletedSinceItWasListed)
{
    struct Case {
        const char* what;
        Step failingStep;
        bool restarted; // the list read again from its file: no orchestrator for the deleted vault
    };
    const std::vector<Case> cases = {
        {"the marking", Step::marked, false},
        {"the biometry", Step::biometry, false},
        {"the marking, then a restart", Step::marked, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MigrationWorld world;
        world.writeVault(1, kPassword, world.content(true));
        const PersoMigrationTarget target = failingOnceAt(world, c.failingStep);
        auto first = world.opened(1);
        EXPECT_ANY_THROW(runTask(first->migrateData("Home", target)));
        const std::int64_t index = *world.journal(1)->vaultIndex;
        runTask(world.list.deletePersoVault(index));
        if (c.restarted) world.restart();

        auto second = world.opened(1);
        runTask(second->migrateData("Home", target));
        EXPECT_TRUE(world.list.rawVaultList().persoVaultList().empty());
        EXPECT_FALSE(QFile::exists(QDir(world.dir()).filePath(QString("v6-vault%1.DATA.txt").arg(index))));
        EXPECT_EQ(world.server.requestCount("/api/migrate-perso-vault"), 1);
        EXPECT_EQ(world.journal(1)->step, Step::done);
        const auto& entry = world.v5Entry();
        EXPECT_TRUE(entry.hasBeenMigrated && entry.hasBeenReMigrated && entry.hasBeenReReMigrated);
    }
}

TEST(PersoVaultMigration, ACallDuringARunGetsThatRunsOutcome)
{
    MigrationWorld world;
    world.writeVault(1, kPassword, world.content(true));
    world.server.injectFault("/api/migrate-perso-vault", FakeFault::held());
    auto old = world.opened(1);
    std::optional<bool> firstFailed, secondFailed;
    const auto run = [&](std::optional<bool>& failed) -> QCoro::Task<void> {
        std::string name = "Home";
        PersoMigrationTarget target = world.target();
        try {
            auto migration = old->migrateData(std::move(name), target);
            co_await std::move(migration);
            failed = false;
        } catch (...) {
            failed = true;
        }
    };
    const auto first = [&]() { return run(firstFailed); };
    const auto second = [&]() { return run(secondFailed); };
    fireAndForget(first);
    processEventsUntil([&] { return world.server.heldCount() == 1; });
    fireAndForget(second);
    QTest::qWait(10);
    EXPECT_FALSE(secondFailed.has_value()); // it waits for the run under way
    world.server.dropHeld();
    processEventsUntil([&] { return firstFailed && secondFailed; });
    EXPECT_TRUE(*firstFailed);
    EXPECT_TRUE(*secondFailed); // never a success while the run failed
    EXPECT_EQ(world.server.requestCount("/api/migrate-perso-vault"), 1);
    EXPECT_TRUE(world.list.rawVaultList().persoVaultList().empty());
}

} // namespace v5_migration_tests
} // namespace lockwren::testing
