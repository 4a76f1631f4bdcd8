#include "core/api/local_persistors/atomic_file.h"
#include "core/build_settings.h"
#include "core/cryptography/lockwren_cryptography.h"
#include "core/cryptography/v2_formats.h"
#include "core/exceptions/core_exceptions.h"
#include "core/features/perso_vault/perso_vault_auth.h"
#include "core/features/perso_vault/perso_vault_creation.h"
#include "core/features/vault_list/perso_vault_collaborators.h"
#include "core/sync/sync_state.h"
#include "core/utils/base64.h"
#include "tests/core/api/local_persistors/fake_keychain_platform.h"
#include "tests/core/features/perso_vault/perso_sync_support.h"
#include "tests/plugin/core_platform_interface/platform_instance_guard.h"
#include "tests/support/event_loop.h"
#include "tests/support/gate.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/test_device.h"

#include <QScopeGuard>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace lockwren::testing {
namespace {

const std::string kBackupKey = base64Encode(std::string(32, 'k'));
const std::string kSyncKey = base64Encode(std::string(32, 's'));
constexpr const char* kDefault = build::kDefaultMasterPassword;

template <typename F> std::string outcomeOf(F&& run)
{
    try {
        run();
        return "ok";
    } catch (const LockWrenCoreException& e) {
        return e.kindName();
    } catch (const std::exception& e) {
        return e.what();
    }
}

// Writes vault `index` under `password` on the device, with one folder (and an account whose note
// takes `noteBytes`, when given), then forgets it (a restart).
void writeVault(TestDevice& device, int index, const std::string& password, std::size_t noteBytes = 0)
{
    auto& vault = device.persoVault(index);
    auto content = newVaultContent(
        "sync-1", "code", kSyncKey, kBackupKey,
        DeviceAdditionEvent(
            {.deviceIndex = 1, .name = "pc", .appVersion = "6.0.0", .date = DateTime::nowLocal()}));
    content.eventList.events.emplace(0,
                                     FolderCreationEvent({.elId = "1_0", .name = "Work", .parentID = "0_0"}));
    if (noteBytes > 0)
        content.eventList.events.emplace(1, InternetAccountCreationEvent({.elId = "1_1",
                                                                          .name = "Bank",
                                                                          .urls = {},
                                                                          .login = "l",
                                                                          .pwd = "p",
                                                                          .note = std::string(noteBytes, 'n'),
                                                                          .totp = {},
                                                                          .parentID = "0_0",
                                                                          .date = DateTime::nowLocal()}));
    vault.setRawContent(std::move(content));
    vault.setMasterPassword(password);
    runTask(vault.persist());
    device.forgetPersoVault(index);
}

std::size_t queued(const PersoVaultOrchestrator& vault)
{
    return vault.rawContent() ? vault.rawContent()->eventQueue.size() : 0;
}

class PersoVaultAuthTest : public ::testing::Test {
protected:
    TestDevice device;
};

TEST_F(PersoVaultAuthTest, UnlockTable)
{
    struct Case {
        const char* name;
        const char* filePassword; // null: no file
        bool hasPasswordFlag;
        const char* given; // null: without password
        const char* expected;
    };
    const Case cases[] = {
        {"right password", "Right-1", true, "Right-1", "ok"},
        {"wrong password", "Right-1", true, "right-1", "WrongMasterPasswordException"},
        {"no file, with a password", nullptr, true, "Right-1", "EmptyVaultDataException"},
        {"no password", kDefault, false, nullptr, "ok"},
        {"the default typed", kDefault, false, kDefault, "ok"},
        // The flag alone refuses: the file is not even read (there is none).
        {"without password, flag set", nullptr, true, nullptr, "WrongMasterPasswordException"},
        {"without password, file under another", "Right-1", false, nullptr, "WrongMasterPasswordException"},
    };
    int index = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.filePassword) writeVault(device, index, c.filePassword);
        runTask(device.persistence().hasPassword.setHasPassword(index, c.hasPasswordFlag));
        auto& vault = device.persoVault(index);
        const auto outcome = outcomeOf([&] {
            if (c.given) {
                runTask(authWithPassword(vault, c.given));
            } else {
                runTask(authWithoutPassword(vault));
            }
        });
        EXPECT_EQ(outcome, c.expected);
        EXPECT_EQ(vault.value().isUnlocked(), outcome == "ok");
        if (outcome == "ok") {
            EXPECT_EQ(vault.value().unlockedState()->folders().size(), 1u);
            EXPECT_EQ(hasPassword(vault), c.hasPasswordFlag);
        }
        ++index;
    }
}

// An unlock replays a long log while it reads it: the state it publishes is the one a replay of
// the content gives, also when a step after the reading changes the content before the publication;
// and it repairs the element counter from the ids it read.
TEST(PersoVaultUnlock, ALongLogUnlocksToTheStateOfItsReplay)
{
    // Adds a folder to the content after it is read.
    struct AddingStep : PersoVaultSteps {
        QCoro::Task<void> refreshAfterLoad(PersoVaultOrchestrator& vault) override
        {
            vault.addEvent(FolderCreationEvent({.elId = "1_added", .name = "Added", .parentID = "0_0"}));
            co_return;
        }
    };
    for (const bool changedAfterReading : {false, true}) {
        SCOPED_TRACE(changedAfterReading);
        TestDevice device;
        if (changedAfterReading) device.steps = std::make_shared<AddingStep>();
        auto& vault = device.persoVault(1);
        auto content = newVaultContent(
            "sync-1", "code", kSyncKey, kBackupKey,
            DeviceAdditionEvent(
                {.deviceIndex = 1, .name = "pc", .appVersion = "6.0.0", .date = DateTime::nowLocal()}));
        // Accounts and secure codes, edits, a deletion and second creations of an account's and a
        // code's id, past the size read in slices.
        for (int i = 0; i < 6000; ++i) {
            const std::string id = "1_" + std::to_string(i % 2500);
            LockWrenEvent event = InternetAccountPasswordEditionEvent(
                {.elId = id, .pwd = "p" + std::to_string(i), .date = DateTime::nowLocal()});
            if ((i < 2500 && i % 10 == 0) || i == 5010)
                event = SecureCodeCreationEvent({.elId = id,
                                                 .name = "C " + id,
                                                 .code = "c" + std::to_string(i),
                                                 .parentID = "0_0",
                                                 .note = {}});
            else if (i < 2500 || i == 5001)
                event = InternetAccountCreationEvent(
                    {.elId = id,
                     .name = "A " + id,
                     .urls = {"https://a.example", "https://" + id + ".example"},
                     .login = "l" + std::to_string(i),
                     .pwd = "p",
                     .note = i % 3 ? std::optional<std::string>("n") : std::nullopt,
                     .totp = {},
                     .parentID = i % 2 ? "0_0" : "1_f",
                     .date = DateTime::nowLocal()});
            else if (i == 4001)
                event = InternetAccountDeletionEvent({.elId = id});
            content.eventList.events.emplace(i + 10, std::move(event));
        }
        vault.setRawContent(std::move(content));
        vault.setMasterPassword("Right-1");
        runTask(vault.persist());
        device.forgetPersoVault(1);

        auto& unlocked = device.persoVault(1);
        // A wrong password first: the heaps prepared for the reading (the content is over a
        // half-mebibyte) are given back with it, and the next unlock prepares its own.
        EXPECT_THROW(runTask(authWithPassword(unlocked, "Wrong-1")), WrongMasterPasswordException);
        EXPECT_FALSE(unlocked.value().isUnlocked());
        runTask(authWithPassword(unlocked, "Right-1"));
        const auto replayed = PersoVaultStateUnlocked::initWithEvents(unlocked.allVaultEvents(), {});
        const auto* state = unlocked.value().unlockedState();
        ASSERT_NE(state, nullptr);
        EXPECT_EQ(state->folders().size(), changedAfterReading ? 1u : 0u);
        // Every field of every element, in order (the states' own equality compares few of them).
        const auto accountsOf = [](const PersoVaultStateUnlocked& s) {
            std::vector<
                std::tuple<std::string, std::string, std::string, std::vector<std::string>, std::string,
                           std::string, std::optional<std::string>, std::optional<std::string>>>
                out;
            for (const auto& a : s.internetAccounts())
                out.emplace_back(a.id(), a.name(), a.parentID(), a.urls(), a.login(), a.password(), a.note(),
                                 a.totp());
            return out;
        };
        const auto codesOf = [](const PersoVaultStateUnlocked& s) {
            std::vector<
                std::tuple<std::string, std::string, std::string, std::string, std::optional<std::string>>>
                out;
            for (const auto& c : s.secureCodes())
                out.emplace_back(c.id(), c.name(), c.parentID(), c.code(), c.note());
            return out;
        };
        EXPECT_EQ(accountsOf(*state), accountsOf(*replayed));
        EXPECT_EQ(codesOf(*state), codesOf(*replayed));
        EXPECT_EQ(state->internetAccounts().size(), 2249u); // 2,250 created, one deleted
        EXPECT_EQ(state->secureCodes().size(), 250u);
        EXPECT_EQ(state->devices(), replayed->devices());
        // The element counter is repaired from the ids the log hands out ("1_0" to "1_2499").
        EXPECT_EQ(unlocked.rawContent()->metadata.currentDeviceIndex(), 1);
        EXPECT_EQ(unlocked.rawContent()->metadata.lastElementIndex(), 2499);
    }
}

// The keychain of the platform, whose storing of a biometric item waits until the test lets it go on.
class HeldKeychain : public FakeKeychainPlatform {
public:
    Gate storing;
    bool storingAsked = false;

    QCoro::Task<BiometryUpsertResult> upsertBiometricSecureItem(std::string itemKey, std::string itemValue,
                                                                std::string flavor) override
    {
        storingAsked = true;
        co_await storing.wait();
        auto upsert = FakeKeychainPlatform::upsertBiometricSecureItem(
            std::move(itemKey), std::move(itemValue), std::move(flavor));
        const BiometryUpsertResult result = co_await std::move(upsert);
        co_return result;
    }
};

// The lock of the device's vault files, taken by the test: an unlock's reads of its file wait behind
// it, and the test lets them through one at a time.
class HeldVaultFile {
public:
    explicit HeldVaultFile(AsyncMutex& files) : files_(files), held_(runTask(files.lock())) {}

    // Lets the read that waits for the file through and takes the lock back behind it: that read has
    // ended, and the unlock gone on to its next step, when this returns.
    void letOneReadThrough()
    {
        ASSERT_TRUE(processEventsUntil([&] { return files_.waiterCount() == 1; }));
        auto again = files_.lock();
        held_.release();
        held_ = runTask(std::move(again));
    }
    // Lets the read that waits for the file through and holds the lock no more: that read has ended
    // when this returns.
    void letLastReadThrough()
    {
        ASSERT_TRUE(processEventsUntil([&] { return files_.waiterCount() == 1; }));
        held_.release();
        ASSERT_TRUE(processEventsUntil([&] { return !files_.isLocked(); }));
    }

private:
    AsyncMutex& files_;
    AsyncMutex::Guard held_;
};

// A lock that lands while an unlock runs wins, whichever way the vault is opened and wherever the lock
// lands: the unlock ends with VaultLockedException and the vault stays locked (the browser that
// asked for the lock was told it is). The unlock keeps nothing of what it read: the next unlock
// holds line 2 as the file has it and writes it back, and line 2 still gives the password to whoever
// holds the password backup key.
TEST(PersoVaultUnlock, ALockDuringAnUnlockWinsAndLineTwoStays)
{
    enum class Entry { password, passwordPrepared, withoutPassword, biometry, passwordRefreshingBiometry };
    struct Case {
        const char* name;
        Entry entry;
    };
    const Case cases[] = {
        {"password, lock while the key is derived", Entry::password},
        {"password with the opening prepared, lock while the key is derived", Entry::passwordPrepared},
        {"without password, lock while the key is derived", Entry::withoutPassword},
        {"biometry, lock while the key is derived", Entry::biometry},
        {"password, lock once the file opened, while the biometric item is refreshed",
         Entry::passwordRefreshingBiometry},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlatformInstanceGuard platform;
        const auto keychain = std::make_shared<HeldKeychain>();
        LockwrenCorePlatform::setInstance(keychain);
        TestDevice device;
        const std::string password = c.entry == Entry::withoutPassword ? kDefault : "Right-1";
        const bool duringDerivation = c.entry != Entry::passwordRefreshingBiometry;
        {
            // At the limits the application writes, the derivation lasts long enough to lock during it.
            v2format::writeAtLeastLimitsForTests(!duringDerivation);
            const auto leastLimitsAgain = qScopeGuard([] { v2format::writeAtLeastLimitsForTests(true); });
            // A file large enough to be prepared while its password is asked.
            writeVault(device, 1, password, c.entry == Entry::passwordPrepared ? 600'000 : 0);
        }
        if (c.entry == Entry::biometry) {
            keychain->items[BiometryPersistor::biometricItemKey(1)] = password;
            runTask(device.persistence().settings->set(SimpleStorage::buildKeyForVault(1, "USES_BIOMETRY"),
                                                       true));
        }
        auto& vault = device.persoVault(1);
        vault.refreshBiometryOnNextUnlock = c.entry == Entry::passwordRefreshingBiometry;
        std::shared_ptr<PreparedOpening> prepared;
        if (c.entry == Entry::passwordPrepared) {
            prepared = runTask(vault.prepareOpening());
            if (!prepared) continue; // one processor: nothing is prepared
            ASSERT_TRUE(prepared->file.has_value());
        }

        std::optional<HeldVaultFile> file;
        if (duringDerivation) file.emplace(device.persistence().persoVaults.mutex());
        QCoro::Task<void> opening = c.entry == Entry::withoutPassword ? authWithoutPassword(vault)
                                    : c.entry == Entry::biometry
                                        ? authenticateWithBiometry(vault, "Unlock vault", "Cancel")
                                        : authWithPassword(vault, password);
        const auto unlocking = start(std::move(opening));
        if (duringDerivation) {
            // The file's first bytes, which the derivation starts from, then the whole file with line 2
            // (prepared: only the check that the file is as it was read then, line 2 taken from that
            // read): the key is being derived from then on.
            if (c.entry != Entry::passwordPrepared) file->letOneReadThrough();
            file->letLastReadThrough();
        } else {
            ASSERT_TRUE(processEventsUntil([&] { return keychain->storingAsked; }));
        }
        ASSERT_FALSE(unlocking->done);
        const auto locking = start(vault.lock());
        keychain->storing.succeed();
        ASSERT_TRUE(processEventsUntil([&] { return unlocking->done && locking->done; }));
        EXPECT_EQ(outcomeOf([&] {
                      if (unlocking->failure) std::rethrow_exception(unlocking->failure);
                  }),
                  "VaultLockedException");
        EXPECT_FALSE(locking->failure);
        EXPECT_TRUE(vault.value().isLocked());
        EXPECT_EQ(vault.rawContent(), nullptr);

        EXPECT_EQ(outcomeOf([&] { runTask(authWithPassword(vault, password)); }), "ok");
        EXPECT_EQ(outcomeOf([&] {
                      vault.addEvent(FolderCreationEvent({.elId = "1_9", .name = "New", .parentID = "0_0"}));
                      runTask(vault.persist());
                  }),
                  "ok");
        const auto written = PersoDataFileContent::parse(*runTask(device.persistence().persoVaults.read(1)));
        std::string recovered;
        EXPECT_EQ(outcomeOf([&] {
                      recovered = LockWrenCryptographyV2::decryptWithSecretKey(
                                      written.encryptedMasterPasswordBackup, *base64Decode(kBackupKey))
                                      .value()
                                      .value_or("");
                  }),
                  "ok");
        EXPECT_EQ(recovered, password);
        runTask(vault.lock());
    }
}

TEST_F(PersoVaultAuthTest, ProvingAPasswordKeepsNothing)
{
    writeVault(device, 1, "Right-1");
    auto& vault = device.persoVault(1);
    EXPECT_EQ(outcomeOf([&] { runTask(authWithPassword(vault, "nope", true)); }),
              "WrongMasterPasswordException");
    runTask(authWithPassword(vault, "Right-1", true));
    EXPECT_TRUE(vault.value().isLocked());
    EXPECT_EQ(vault.rawContent(), nullptr);
    // The proved password is not held, and line 2 was not taken either.
    EXPECT_FALSE(vault.masterPassword().has_value());
    EXPECT_TRUE(vault.encryptedMasterPasswordBackup().empty());

    // On an unlocked vault, proving leaves what it holds as it was.
    runTask(authWithPassword(vault, "Right-1"));
    vault.addEvent(FolderCreationEvent({.elId = "1_9", .name = "New", .parentID = "0_0"}));
    EXPECT_EQ(outcomeOf([&] { runTask(authWithPassword(vault, "nope", true)); }),
              "WrongMasterPasswordException");
    runTask(authWithPassword(vault, "Right-1", true));
    EXPECT_TRUE(vault.value().isUnlocked());
    EXPECT_TRUE(checkPassword(vault, "Right-1"));
    EXPECT_EQ(queued(vault), 3u);
}

TEST_F(PersoVaultAuthTest, UnlockingAnUnlockedVaultKeepsItsQueue)
{
    writeVault(device, 1, "Right-1");
    auto& vault = device.persoVault(1);
    runTask(authWithPassword(vault, "Right-1"));
    vault.addEvent(FolderCreationEvent({.elId = "1_9", .name = "Not written yet", .parentID = "0_0"}));
    int publications = 0;
    vault.addObserver([&](const PersoVaultState&) { ++publications; });

    runTask(authWithPassword(vault, "Right-1"));
    EXPECT_EQ(queued(vault), 3u);
    EXPECT_EQ(publications, 0);
    // A wrong password is still refused, and the vault stays as it was.
    EXPECT_EQ(outcomeOf([&] { runTask(authWithPassword(vault, "Right-2")); }),
              "WrongMasterPasswordException");
    EXPECT_EQ(outcomeOf([&] { runTask(authWithoutPassword(vault)); }), "WrongMasterPasswordException");
    EXPECT_TRUE(vault.value().isUnlocked());
    EXPECT_EQ(queued(vault), 3u);
    EXPECT_EQ(publications, 0);
}

TEST_F(PersoVaultAuthTest, CheckPasswordIsExact)
{
    writeVault(device, 1, "Right-1");
    auto& vault = device.persoVault(1);
    runTask(authWithPassword(vault, "Right-1"));
    EXPECT_TRUE(checkPassword(vault, "Right-1"));
    EXPECT_FALSE(checkPassword(vault, "right-1"));
    EXPECT_FALSE(checkPassword(vault, "Right-1 "));
    EXPECT_TRUE(hasPassword(vault));
}

// Records the order of the steps after the file and can fail one of them.
class ScriptedSteps : public PersoVaultSteps {
public:
    std::vector<std::string> calls;
    std::string failing;

    QCoro::Task<void> recreateDataBackups(PersoVaultOrchestrator&) override
    {
        calls.push_back("backups");
        if (failing == "backups") throw OtherAPIException("backups");
        co_return;
    }
    QCoro::Task<void> deviceSynchro(PersoVaultOrchestrator&, RunningSyncs::Ticket) override
    {
        calls.push_back("sync");
        if (failing == "sync") throw OtherAPIException("sync");
        co_return;
    }
};

// Tries the vault as the unlock screen does after a restart: without password, then with `typed`.
std::string opensWith(TestDevice& device, const std::string& typed)
{
    device.forgetPersoVault(1);
    auto& vault = device.persoVault(1);
    if (outcomeOf([&] { runTask(authWithoutPassword(vault)); }) == "ok") return "default";
    if (outcomeOf([&] { runTask(authWithPassword(vault, typed)); }) == "ok") return typed;
    return "nothing";
}

TEST(PersoVaultPasswordChangeTest, AFailureAtAnyStepLeavesAVaultThatOpens)
{
    struct Case {
        const char* failing;
        const char* opensAfterRestart;
        bool newPasswordHeld;
    };
    const Case cases[] = {
        {"", "New-Pwd-1", true},         {"file", "default", false},     {"flag", "New-Pwd-1", false},
        {"keychain", "New-Pwd-1", true}, {"backups", "New-Pwd-1", true}, {"sync", "New-Pwd-1", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failing);
        const std::string failing = c.failing;
        auto failWrites = std::make_shared<std::atomic<bool>>(false);
        TestDevice device("http://127.0.0.1:9",
                          [failWrites, failing](const QString& path, QByteArrayView content) {
                              const bool target = (failing == "file" && path.endsWith("DATA.txt")) ||
                                                  (failing == "flag" && path.endsWith("settings.json"));
                              if (target && failWrites->load()) throw std::runtime_error("disk full");
                              saveFileAtomically(path, content);
                          });
        auto steps = std::make_shared<ScriptedSteps>();
        steps->failing = failing;
        device.steps = steps;
        writeVault(device, 1, kDefault);
        if (failing == "keychain") // set up earlier; this platform refuses to store the new item
            runTask(device.persistence().settings->set(SimpleStorage::buildKeyForVault(1, "USES_BIOMETRY"),
                                                       true));
        auto& vault = device.persoVault(1);
        runTask(authWithoutPassword(vault));

        failWrites->store(true);
        runTask(registerPassword(vault, "New-Pwd-1"));
        failWrites->store(false);
        EXPECT_EQ(synchronizationState().value().isFailure(), !failing.empty());
        EXPECT_TRUE(vault.value().isUnlocked());
        EXPECT_EQ(checkPassword(vault, "New-Pwd-1"), c.newPasswordHeld);
        EXPECT_EQ(checkPassword(vault, kDefault), !c.newPasswordHeld);
        // The event announcing the password is queued only when the file holds it.
        const auto& queue = vault.rawContent()->eventQueue;
        const bool announced = queue.back().is<MasterPasswordUpdate>();
        EXPECT_EQ(announced, c.newPasswordHeld);
        if (announced) {
            EXPECT_EQ(queue.back().as<MasterPasswordUpdate>()->masterPwd(), "New-Pwd-1");
            EXPECT_EQ(queue.back().as<MasterPasswordUpdate>()->deviceIndex(), 1);
        }
        const std::vector<std::string> expectedCalls =
            c.newPasswordHeld ? (failing == "keychain"  ? std::vector<std::string>{}
                                 : failing == "backups" ? std::vector<std::string>{"backups"}
                                                        : std::vector<std::string>{"backups", "sync"})
                              : std::vector<std::string>{};
        EXPECT_EQ(steps->calls, expectedCalls);

        EXPECT_EQ(opensWith(device, "New-Pwd-1"), c.opensAfterRestart);
    }
}

TEST(PersoVaultPasswordChangeTest, AFailedFlagWriteIsUndoneByTheNextWrite)
{
    auto failWrites = std::make_shared<std::atomic<bool>>(false);
    TestDevice device("http://127.0.0.1:9", [failWrites](const QString& path, QByteArrayView content) {
        if (path.endsWith("settings.json") && failWrites->load()) throw std::runtime_error("disk full");
        saveFileAtomically(path, content);
    });
    writeVault(device, 1, kDefault);
    auto& vault = device.persoVault(1);
    runTask(authWithoutPassword(vault));
    failWrites->store(true);
    runTask(registerPassword(vault, "New-Pwd-1"));
    failWrites->store(false);
    // The vault still holds the old password: the lock writes the file under it again.
    runTask(vault.lock());
    EXPECT_EQ(opensWith(device, "New-Pwd-1"), "default");
}

// A screen that reports the change itself asks for the failure too: it must never announce a change
// that did not happen. Without asking, the failure shows on the synchronisation state only.
TEST(PersoVaultPasswordChangeTest, AFailedChangeReachesTheCallerOnlyWhenAsked)
{
    struct Case {
        bool removal;
        GuardedFailure failure;
        bool raised;
    };
    const Case cases[] = {
        {false, GuardedFailure::publishedOnly, false},
        {false, GuardedFailure::alsoRaised, true},
        {true, GuardedFailure::publishedOnly, false},
        {true, GuardedFailure::alsoRaised, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.removal ? "removal" : "change") +
                     (c.failure == GuardedFailure::alsoRaised ? " raised" : " published"));
        auto failWrites = std::make_shared<std::atomic<bool>>(false);
        TestDevice device("http://127.0.0.1:9", [failWrites](const QString& path, QByteArrayView content) {
            if (path.endsWith("DATA.txt") && failWrites->load()) throw std::runtime_error("disk full");
            saveFileAtomically(path, content);
        });
        device.steps = std::make_shared<ScriptedSteps>();
        writeVault(device, 1, "Own-Pwd-1");
        auto& vault = device.persoVault(1);
        runTask(authWithPassword(vault, "Own-Pwd-1"));
        failWrites->store(true);
        const std::string outcome = outcomeOf([&] {
            if (c.removal)
                runTask(removePassword(vault, c.failure));
            else
                runTask(registerPassword(vault, "New-Pwd-1", c.failure));
        });
        failWrites->store(false);
        EXPECT_EQ(outcome != "ok", c.raised) << outcome;
        EXPECT_TRUE(synchronizationState().value().isFailure());
        EXPECT_TRUE(checkPassword(vault, "Own-Pwd-1"));
        // Asked or not, a change that went through raises nothing.
        const std::string done = outcomeOf([&] {
            if (c.removal)
                runTask(removePassword(vault, c.failure));
            else
                runTask(registerPassword(vault, "New-Pwd-1", c.failure));
        });
        EXPECT_EQ(done, "ok");
        EXPECT_EQ(hasPassword(vault), !c.removal);
    }
}

// Once the file holds the new password the change is made: a device synchronisation that cannot
// reach the server shows on the synchronisation state but is not raised, even to a screen that asked
// for the failure (it would tell the user the old password still opens the vault).
TEST(PersoVaultPasswordChangeTest, AChangeTheFileHoldsSucceedsWhenTheSynchronisationFails)
{
    struct Case {
        bool removal;
        const char* opensAfterLock;
    };
    const Case cases[] = {{false, "New-Pwd-1"}, {true, "default"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.removal ? "removal" : "change");
        TestDevice device("http://127.0.0.1:" + std::to_string(closedLoopbackPort()));
        device.steps = std::make_shared<PersoVaultJoinedSteps>(
            &device.api(), PersoSharedVaultEnvironment{.api = &device.api(),
                                                       .files = &device.persistence().persoSharedVaults});
        writeVault(device, 1, "Own-Pwd-1");
        auto& vault = device.persoVault(1);
        runTask(authWithPassword(vault, "Own-Pwd-1"));
        const std::string outcome = outcomeOf([&] {
            if (c.removal)
                runTask(removePassword(vault, GuardedFailure::alsoRaised));
            else
                runTask(registerPassword(vault, "New-Pwd-1", GuardedFailure::alsoRaised));
        });
        EXPECT_EQ(outcome, "ok");
        EXPECT_TRUE(synchronizationState().value().isFailure());
        EXPECT_TRUE(vault.rawContent()->eventQueue.back().is<MasterPasswordUpdate>());
        runTask(vault.lock());
        EXPECT_EQ(opensWith(device, "New-Pwd-1"), c.opensAfterLock);
    }
}

TEST(PersoVaultPasswordChangeTest, RemovingThePasswordGoesBackToTheDefault)
{
    TestDevice device;
    writeVault(device, 1, "Own-Pwd-1");
    auto& vault = device.persoVault(1);
    runTask(authWithPassword(vault, "Own-Pwd-1"));
    runTask(removePassword(vault));
    EXPECT_TRUE(synchronizationState().value().isSuccess());
    EXPECT_FALSE(hasPassword(vault));
    EXPECT_TRUE(vault.rawContent()->eventQueue.back().is<MasterPasswordUpdate>());
    EXPECT_FALSE(runTask(device.persistence().hasPassword.hasPassword(1)));
    EXPECT_EQ(opensWith(device, "Own-Pwd-1"), "default");

    // Setting one again, and a locked vault is refused before anything runs.
    // Line 2 stays under the first password backup key of the log, even with a newer one queued.
    auto& reopened = device.persoVault(1);
    reopened.addEvent(
        PasswordBackupKeyGenerationEvent({.passwordBackupKey = base64Encode(std::string(32, 'n'))}));
    runTask(registerPassword(reopened, "Own-Pwd-2"));
    EXPECT_TRUE(hasPassword(reopened));
    const auto file = PersoDataFileContent::parse(*runTask(device.persistence().persoVaults.read(1)));
    EXPECT_EQ(LockWrenCryptographyV2::decryptWithSecretKey(file.encryptedMasterPasswordBackup,
                                                           *base64Decode(kBackupKey))
                  .value(),
              "Own-Pwd-2");
    EXPECT_EQ(opensWith(device, "Own-Pwd-2"), "Own-Pwd-2");
    EXPECT_EQ(outcomeOf([&] { runTask(registerPassword(device.persoVault(1), "")); }),
              "A master password cannot be empty");
    EXPECT_TRUE(checkPassword(device.persoVault(1), "Own-Pwd-2"));
    runTask(device.persoVault(1).lock());
    EXPECT_EQ(outcomeOf([&] { runTask(registerPassword(device.persoVault(1), "x")); }),
              "VaultLockedException");
}

TEST(PersoVaultBiometryTest, ReadFailuresAndWhichRemoveTheSetup)
{
    struct Case {
        BiometryGetStatus status;
        const char* exception;
        bool removeSetup;
    };
    const Case cases[] = {
        {BiometryGetStatus::ok, "ok", false},
        {BiometryGetStatus::cancelledByUser, "BiometricCancelledByUserException", false},
        {BiometryGetStatus::failedAuth, "BiometricFailedAuthException", false},
        {BiometryGetStatus::lockout, "BiometricLockoutException", false},
        {BiometryGetStatus::securityUpdateRequired, "BiometricSecurityUpdateRequiredException", false},
        {BiometryGetStatus::deviceBusy, "BiometricDeviseBusyException", false},
        {BiometryGetStatus::missingDevice, "BiometricMissingDeviceException", false},
        {BiometryGetStatus::notEnrolled, "BiometricNotEnrolledException", true},
        {BiometryGetStatus::disabledByPolicy, "BiometricDisabledByPolicyException", true},
        {BiometryGetStatus::otherError, "BiometricOtherException", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exception);
        const auto failure = biometricReadFailure({c.status, "platform says no", std::nullopt});
        EXPECT_EQ(outcomeOf([&] {
                      if (failure.failure) std::rethrow_exception(failure.failure);
                  }),
                  c.exception);
        EXPECT_EQ(failure.removeSetup, c.removeSetup);
    }
    try {
        std::rethrow_exception(
            biometricReadFailure({BiometryGetStatus::otherError, "code 7", std::nullopt}).failure);
    } catch (const LockWrenCoreException& e) {
        EXPECT_EQ(e.error().textValue(), "code 7");
    }
}

} // namespace
} // namespace lockwren::testing
