#include "core/cryptography/lockwren_cryptography.h"
#include "core/cryptography/v2_formats.h"
#include "core/exceptions/core_exceptions.h"
#include "core/features/perso_vault/password_backup_key.h"
#include "core/features/perso_vault/perso_vault_orchestrator.h"
#include "core/utils/base64.h"
#include "tests/core/features/perso_vault/replay_support.h"
#include "tests/support/event_loop.h"
#include "tests/support/test_device.h"

#include <QScopeGuard>

#include <gtest/gtest.h>

#include <set>

namespace lockwren::testing {
namespace {

// Each key is 32 times the same byte, so a test can tell which of the two was used.
const std::string kKeyA = base64Encode(std::string(32, 'a'));
const std::string kKeyB = base64Encode(std::string(32, 'b'));
// Searched for in error messages and reports, where it must not turn up.
constexpr const char* kPlanted = "Planted-S3cret-Pwd";

// A vault whose log holds two password backup keys (accepted A, queued B), an unknown kind in both
// lists, and an account whose password is the planted secret.
RawPersoVaultContent sampleContent()
{
    // Key A is in the log and key B in the queue, so taking the first key and taking the newest
    // give different answers. Indexes 0 to 2 are in use; a test that adds an entry needs another
    // one, since `emplace` leaves an existing entry as it is.
    RawPersoVaultContent content;
    content.eventList.events.emplace(0, PasswordBackupKeyGenerationEvent({.passwordBackupKey = kKeyA}));
    // An unknown kind is kept with its members in the order read: z before a, which sorted output
    // would swap.
    content.eventList.events.emplace(
        1, LockWrenEvent::fromJsonSafe(parseJson(R"({"T":"laterKind","z":[1,"x"],"a":{"k":null}})")));
    content.eventList.events.emplace(
        2,
        LockWrenEvent::fromJson(parseJson(std::string(R"({"T":"createInternetAccount","elId":"1_1","name":"A",
            "urls":[],"login":"l","pwd":")") +
                                          kPlanted + R"(","note":null,"totp":null,"parentID":"0_0",
            "date":"2024-01-02T10:00:00.000"})")));
    content.eventQueue.push_back(PasswordBackupKeyGenerationEvent({.passwordBackupKey = kKeyB}));
    content.eventQueue.push_back(LockWrenEvent::fromJsonSafe(parseJson(R"({"T":"queuedLaterKind","n":7})")));
    content.metadata = PersoVaultMetadata(1, std::nullopt, "authcode", kKeyA, 3);
    return content;
}

// Opens the file, reads the content and publishes, as an unlock does.
void openAndLoad(PersoVaultOrchestrator& vault, const std::string& password)
{
    // Taken once, before the file is opened, and given to both steps, so that they refer to the
    // same state of the lock. The rebuild comes last because loading the content does not publish
    // by itself.
    const std::uint64_t unlockGeneration = vault.lockGeneration();
    runTask(vault.loadContent(runTask(vault.openVaultFile(password, unlockGeneration)), unlockGeneration));
    vault.rebuildFullState();
}

// A line 1 at the lowest hashing cost, so that tables of damaged files stay fast.
std::string cheapLine1(const std::string& text, const std::string& password)
{
    // Salt and nonce are fixed, so the same text and password give the same line. A later test
    // recognises this salt of 1s to see that a write replaced it.
    const std::vector<std::uint8_t> salt(16, 1), nonce(24, 2);
    return v2format::sealP003(text, password, {.opsLimit = 1, .memLimit = 8192}, salt, nonce, std::nullopt);
}

class PersoVaultOrchestratorTest : public ::testing::Test {
protected:
    TestDevice device;
    // Initialised from `device`, which therefore has to be declared first. Once a test makes the
    // device forget this vault, it must go on with the reference that a new `persoVault(1)` call
    // returns.
    PersoVaultOrchestrator& vault = device.persoVault(1);

    std::string fileText() { return runTask(device.persistence().persoVaults.read(1)).value_or("<none>"); }
    void writeFile(const std::string& text) { runTask(device.persistence().persoVaults.write(1, text)); }
};

TEST_F(PersoVaultOrchestratorTest, VaultFileRoundTripUnderTheFirstBackupKey)
{
    vault.setRawContent(sampleContent());
    vault.setMasterPassword("correct horse");
    runTask(vault.persist());

    const auto file = PersoDataFileContent::parse(fileText());
    EXPECT_TRUE(file.encryptedVaultContent.starts_with("formatP003-"));
    // Line 2 opens with the first key of the log (the one a contact would hold), not the newest.
    EXPECT_EQ(*firstPasswordBackupKey(sampleContent()), kKeyA);
    const auto keyA = *base64Decode(kKeyA);
    EXPECT_EQ(LockWrenCryptographyV2::decryptWithSecretKey(file.encryptedMasterPasswordBackup, keyA).value(),
              "correct horse");
    EXPECT_TRUE(runTask(device.persistence().hasPassword.hasPassword(1)));

    const std::string writtenJson =
        runTask(LockWrenCryptographyV2::decryptWithPassword(file.encryptedVaultContent, "correct horse"))
            .value()
            .value();
    EXPECT_EQ(writtenJson, sampleContent().toJsonText());
    // Keys in order; unknown events as read.
    EXPECT_TRUE(writtenJson.starts_with(R"({"eventList":{"0":{"passwordBackupKey":")"));
    EXPECT_NE(writtenJson.find(R"("1":{"T":"laterKind","z":[1,"x"],"a":{"k":null}})"), std::string::npos);
    EXPECT_NE(writtenJson.find(R"({"T":"queuedLaterKind","n":7}],"metadata":{"currentDeviceIndex":1,)"
                               R"("syncID":null,"syncAuthCode":"authcode","syncKey":")"),
              std::string::npos);

    // The lock drops the content from memory, so what is compared below was read from the file.
    // Equal JSON means the round trip lost nothing, unknown kinds included.
    runTask(vault.lock());
    openAndLoad(vault, "correct horse");
    ASSERT_NE(vault.rawContent(), nullptr);
    EXPECT_EQ(vault.rawContent()->toJsonText(), writtenJson);
    EXPECT_EQ(vault.encryptedMasterPasswordBackup(), file.encryptedMasterPasswordBackup);
    EXPECT_EQ(vault.getPasswordBackupKey(), kKeyA);
    ASSERT_TRUE(vault.value().isUnlocked());
    EXPECT_EQ(vault.value().unlockedState()->internetAccounts().at(0).password(), kPlanted);
}

TEST_F(PersoVaultOrchestratorTest, DefaultPasswordClearsTheHasPasswordFlag)
{
    // Set beforehand, so that the false below can only come from the write.
    runTask(device.persistence().hasPassword.setHasPassword(1, true));
    vault.setRawContent(sampleContent());
    vault.setMasterPassword(build::kDefaultMasterPassword);
    runTask(vault.persist());
    EXPECT_FALSE(runTask(device.persistence().hasPassword.hasPassword(1)));
    EXPECT_TRUE(isDefaultMasterPassword("9462"));
}

TEST_F(PersoVaultOrchestratorTest, OpeningRefusesDamagedFilesWithoutQuotingThem)
{
    struct Case {
        const char* name;
        std::string file; // empty: no file
        const char* expected;
    };
    // Sealed under the password that the loop opens with, so the cases with a wrong number of
    // lines fail on the shape alone.
    const std::string goodLine1 = cheapLine1("{}", "pw");
    // Only the last three cases get past the password: a text that breaks off with its array still
    // open, metadata without syncKey, and a queue that is an object. They give the three reports
    // counted below. The first two of them contain the planted password, so quoting the content in
    // an error would show.
    const Case cases[] = {
        {"no file", "", "EmptyVaultDataException"},
        {"one line", goodLine1, "Pattern matching error"},
        {"three lines", goodLine1 + "\nb\nc", "Pattern matching error"},
        {"line break at the end", goodLine1 + "\nb\n", "Pattern matching error"},
        {"unknown format", "formatX001-abc\nb", "BadCryptoFormatException"},
        {"wrong password", cheapLine1("{}", "other") + "\nb", "WrongMasterPasswordException"},
        {"not JSON", cheapLine1(std::string(R"({"eventQueue":[{"pwd":")") + kPlanted + "\"}", "pw") + "\nb",
         "CorruptedVaultDataException"},
        {"metadata key missing",
         cheapLine1(std::string(R"({"metadata":{"currentDeviceIndex":1,"syncID":null,"syncAuthCode":")") +
                        kPlanted + R"(","lastElementIndex":2}})",
                    "pw") +
             "\nb",
         "CorruptedVaultDataException"},
        {"queue of the wrong type", cheapLine1(R"({"eventQueue":{}})", "pw") + "\nb",
         "CorruptedVaultDataException"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.file.empty())
            runTask(device.persistence().persoVaults.remove(1));
        else
            writeFile(c.file);
        // Kept if nothing is thrown. It matches no expected value, so a damaged file that opens
        // fails the comparison. Shape errors are told apart by their message, the others by their
        // kind.
        std::string outcome = "opened";
        try {
            openAndLoad(vault, "pw");
        } catch (const LockWrenCoreException& e) {
            outcome = e.kindName();
            EXPECT_EQ(e.toString().find(kPlanted), std::string::npos) << e.toString();
        } catch (const VaultFileShapeError& e) {
            outcome = e.what();
        }
        EXPECT_EQ(outcome, c.expected);
        EXPECT_TRUE(vault.value().isLocked());
    }
    // The condition is never true, so the event loop runs for the whole time and delivers the
    // reports. Counting straight after the table could come too early.
    processEventsUntil([] { return false; }, 50);
    EXPECT_EQ(device.reporter->reports.size(), 3u); // one per unreadable content
    for (const auto& report : device.reporter->reports)
        EXPECT_EQ(report.find(kPlanted), std::string::npos) << report;
}

TEST_F(PersoVaultOrchestratorTest, AnEmptyContentOpensAsAnEmptyVault)
{
    writeFile(cheapLine1("{}", "pw") + "\nline2");
    openAndLoad(vault, "pw");
    const auto& content = *vault.rawContent();
    EXPECT_TRUE(content.eventList.events.empty());
    EXPECT_TRUE(content.eventQueue.empty());
    // A content without metadata is accepted and gets these defaults, -1 for both indexes. A
    // metadata object that lacks a key is refused instead, as the table of damaged files shows.
    EXPECT_EQ(content.metadata, PersoVaultMetadata(-1, std::string(), "", "", -1));
    EXPECT_EQ(vault.encryptedMasterPasswordBackup(), "line2");
    EXPECT_EQ(describe(*vault.value().unlockedState()), "");
}

// What is prepared while the password is asked is the next opening's: the file read then, once and
// only while the file is as it was, and the heaps, which a wrong password leaves for the next try
// and an unlock hands over. A small file or an unlocked vault gets nothing.
TEST_F(PersoVaultOrchestratorTest, TheOpeningTakesWhatWasPreparedWhileThePasswordWasAsked)
{
    if (readingThreads() < 2) GTEST_SKIP() << "one processor: the reading prepares nothing";
    const auto persistLocked = [this](RawPersoVaultContent content) {
        vault.setRawContent(std::move(content));
        vault.setMasterPassword("pw");
        runTask(vault.persist());
        runTask(vault.lock());
    };
    persistLocked(sampleContent());
    EXPECT_EQ(runTask(vault.prepareOpening()), nullptr);

    const auto withLongNote = [](std::int64_t index) {
        RawPersoVaultContent large = sampleContent();
        // 800,000 characters take the text past half a MiB (524,288 bytes); one byte under that
        // size, no heaps are planned.
        const std::string note(800'000, 'n');
        large.eventList.events.emplace(
            index, LockWrenEvent::fromJson(parseJson(R"({"T":"createInternetAccount","elId":"1_2","name":"B",
                "urls":[],"login":"l","pwd":"p","note":")" +
                                                     note + R"(","totp":null,"parentID":"0_0",
                "date":"2024-01-02T10:00:00.000"})")));
        return large;
    };
    persistLocked(withLongNote(3));
    auto prepared = runTask(vault.prepareOpening());
    ASSERT_NE(prepared, nullptr);
    ASSERT_TRUE(prepared->file.has_value());
    EXPECT_EQ(prepared->heaps->count(), readingThreads());
    // A try uses up the prepared file even when the password is wrong, so the next opening has to
    // read the file itself. The heaps stay, and are handed over by the opening that succeeds.
    EXPECT_THROW(openAndLoad(vault, "wrong"), WrongMasterPasswordException);
    EXPECT_FALSE(prepared->file.has_value());
    EXPECT_FALSE(prepared->heaps->handedOver());
    openAndLoad(vault, "pw");
    EXPECT_TRUE(prepared->heaps->handedOver());
    EXPECT_EQ(runTask(vault.prepareOpening()), nullptr);

    // Written again after the preparation: the opening reads the file as it is now.
    runTask(vault.lock());
    // This preparation holds the file with the note at index 3, and the write that follows moves
    // the note to 40. If the prepared file were used, the check for 40 would fail. Outdated or
    // not, it is gone after the opening.
    prepared = runTask(vault.prepareOpening());
    ASSERT_NE(prepared, nullptr);
    persistLocked(withLongNote(40));
    openAndLoad(vault, "pw");
    EXPECT_TRUE(vault.rawContent()->eventList.events.contains(40));
    EXPECT_FALSE(prepared->file.has_value());

    // A spent preparation still held is not taken again.
    runTask(vault.lock());
    openAndLoad(vault, "pw");
    // The sample's three entries and the note at 40.
    EXPECT_EQ(vault.rawContent()->eventList.events.size(), 4u);
}

TEST_F(PersoVaultOrchestratorTest, AddEventOnlyQueuesAndEveryPublicationNotifies)
{
    int publications = 0;
    vault.addObserver([&publications](const PersoVaultState&) { ++publications; });
    // The refused event is not kept for later: the queue count of 3 below is the sample's two and
    // the one added after the content was set.
    EXPECT_THROW(vault.addEvent(FolderDeletionEvent({.elId = "1"})), VaultLockedException);
    vault.setRawContent(sampleContent());
    vault.addEvent(FolderDeletionEvent({.elId = "1"}));
    // Zero also shows that registering an observer does not call it with the present state.
    EXPECT_EQ(publications, 0);
    EXPECT_EQ(fileText(), "<none>");
    EXPECT_EQ(vault.rawContent()->eventQueue.size(), 3u);

    vault.rebuildFullState();
    vault.rebuildFullState();
    EXPECT_EQ(publications, 2); // equal states notify too
    EXPECT_EQ(device.browser->refreshes, 2);
    // A lock writes the content first, and that takes a password. Two rebuilds and two locks make
    // the 4 publications, the second lock included although nothing changed.
    vault.setMasterPassword("pw");
    runTask(vault.lock());
    runTask(vault.lock()); // a second locked state after a locked one
    EXPECT_EQ(publications, 4);
    EXPECT_EQ(device.browser->refreshes, 4);
}

TEST_F(PersoVaultOrchestratorTest, NothingIsWrittenAfterALock)
{
    vault.setRawContent(sampleContent());
    vault.setMasterPassword("pw");
    runTask(vault.persist());
    runTask(vault.lock());
    // The refused write must leave the file and the has-password flag as they were. After a lock
    // there is no content, and writing without it would lose the vault's data.
    const std::string before = fileText();
    EXPECT_THROW(runTask(vault.persist()), VaultLockedException);
    EXPECT_EQ(fileText(), before);
    EXPECT_TRUE(runTask(device.persistence().hasPassword.hasPassword(1)));
}

TEST_F(PersoVaultOrchestratorTest, LockWritesQueuedEventsFirstAndLosesNone)
{
    vault.setRawContent(sampleContent());
    vault.setMasterPassword("pw");
    runTask(vault.persist());
    vault.addEvent(FolderCreationEvent({.elId = "1_4", .name = "Queued before", .parentID = "0_0"}));

    // A write is under way when the lock comes; an event is queued while it runs.
    auto running = vault.persist();
    // Neither task has been awaited yet, so the vault still has its content and takes the next
    // event. The write under way started before that event was queued; a lock that merely waited
    // for it would lose the event, so it has to be in a later write.
    auto locking = vault.lock();
    vault.addEvent(FolderCreationEvent({.elId = "1_5", .name = "Queued during", .parentID = "0_0"}));
    runTask(std::move(running));
    runTask(std::move(locking));
    EXPECT_TRUE(vault.value().isLocked());
    EXPECT_EQ(vault.rawContent(), nullptr);

    // With the old object dropped, the folders and the queue below can only come from the file.
    device.forgetPersoVault(1);
    auto& reopened = device.persoVault(1);
    openAndLoad(reopened, "pw");
    const auto& folders = reopened.value().unlockedState()->folders();
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_EQ(folders[0].name(), "Queued before");
    EXPECT_EQ(folders[1].name(), "Queued during");
    // The sample's two queued events and the two folders.
    EXPECT_EQ(reopened.rawContent()->eventQueue.size(), 4u);
}

// The unlock's derivation seals every later write: the header (tag, algorithm, limits, salt) of the
// file it opened, a fresh nonce each time, and each text opens with the password as any file does.
// A file written with other limits than today's gets a key of its own at its first write.
TEST_F(PersoVaultOrchestratorTest, WritesSealUnderTheKeyOfTheUnlockWithAFreshNonce)
{
    const auto fieldsOf = [](const std::string& line) {
        std::vector<std::string> fields;
        for (const auto field : v2format::splitFields(line))
            fields.emplace_back(field);
        return fields;
    };
    vault.setRawContent(sampleContent());
    vault.setMasterPassword("correct horse");
    runTask(vault.persist());
    runTask(vault.lock());
    openAndLoad(vault, "correct horse");
    // Fields are picked by position: 0 to 4 are tag, algorithm, operation limit, memory limit and
    // salt, and 7 is the nonce.
    const auto unlocked = fieldsOf(PersoDataFileContent::parse(fileText()).encryptedVaultContent);
    std::set<std::string> nonces{unlocked.at(7)};
    for (int write = 0; write < 2; ++write) {
        vault.addEvent(
            FolderCreationEvent({.elId = "1_" + std::to_string(10 + write), .name = "f", .parentID = "0_0"}));
        runTask(vault.persist());
        const std::string line = PersoDataFileContent::parse(fileText()).encryptedVaultContent;
        const auto fields = fieldsOf(line);
        EXPECT_EQ(std::vector<std::string>(fields.begin(), fields.begin() + 5),
                  std::vector<std::string>(unlocked.begin(), unlocked.begin() + 5));
        // `second` is false for a nonce already in the set, which starts with that of the opened
        // file. Since the writes share one key, a repeated nonce would break the encryption's
        // secrecy.
        EXPECT_TRUE(nonces.insert(fields.at(7)).second);
        const auto opened = runTask(LockWrenCryptographyV2::decryptWithPassword(line, "correct horse"));
        ASSERT_TRUE(opened.authenticationSuccess());
        // The sample queues two events, so the first write must hold 3 and the second 4.
        EXPECT_EQ(RawPersoVaultContent::fromJsonText(*opened.value()).eventQueue.size(),
                  sampleContent().eventQueue.size() + write + 1);
    }

    runTask(vault.lock());
    // Test programs write at the least limits, which are the cheap line's: today's limits must differ.
    v2format::writeAtLeastLimitsForTests(false);
    // The switch applies to the whole test program, so it is set back even if the test leaves
    // early. Otherwise later tests would hash at the full cost.
    const auto leastLimitsAgain = qScopeGuard([] { v2format::writeAtLeastLimitsForTests(true); });
    writeFile(cheapLine1(sampleContent().toJsonText(), "cheap") + "\nline 2");
    openAndLoad(vault, "cheap");
    runTask(vault.persist());
    const auto rewritten = fieldsOf(PersoDataFileContent::parse(fileText()).encryptedVaultContent);
    const auto today = v2format::interactiveLimits();
    EXPECT_EQ(rewritten.at(1), "argon2id13");
    EXPECT_EQ(rewritten.at(2), std::to_string(today.opsLimit));
    EXPECT_EQ(rewritten.at(3), std::to_string(today.memLimit));
    // The opened line had a salt of sixteen bytes of 1. Another salt here means a key was derived
    // anew, not just new limits put into the header.
    EXPECT_NE(rewritten.at(4), base64Encode(std::string(16, '\x01')));
    EXPECT_TRUE(runTask(LockWrenCryptographyV2::decryptWithPassword(
                            PersoDataFileContent::parse(fileText()).encryptedVaultContent, "cheap"))
                    .authenticationSuccess());
}

TEST(PersoVaultDevices, TwoDevicesInOneProgramKeepTheirOwnFilesAndReports)
{
    TestDevice laptop, phone;
    auto& onLaptop = laptop.persoVault(1);
    auto& onPhone = phone.persoVault(1);
    onLaptop.setRawContent(sampleContent());
    onLaptop.setMasterPassword("laptop pw");
    runTask(onLaptop.persist());
    // Both vaults have index 1, but the phone has no file yet and must not find the laptop's.
    EXPECT_THROW(runTask(onPhone.openVaultFile("laptop pw", onPhone.lockGeneration())),
                 EmptyVaultDataException);
    runTask(phone.persistence().persoVaults.write(1, cheapLine1("{]", "phone pw") + "\nx"));
    EXPECT_THROW(openAndLoad(onPhone, "phone pw"), CorruptedVaultDataException);
    openAndLoad(onLaptop, "laptop pw");
    processEventsUntil([] { return false; }, 50);
    EXPECT_EQ(phone.reporter->reports.size(), 1u);
    EXPECT_TRUE(laptop.reporter->reports.empty());
    // The laptop's single refresh comes from its one rebuild. The phone's opening failed before it
    // got that far.
    EXPECT_EQ(laptop.browser->refreshes, 1);
    EXPECT_EQ(phone.browser->refreshes, 0);
}

TEST_F(PersoVaultOrchestratorTest, AFailedWriteAtLockIsReportedAndTheVaultLocksAllTheSame)
{
    // Writing a file with this persistence throws, so the lock below fails exactly at its write.
    LocalPersistence failing(
        LockWrenFiles(LockWrenFiles::fixedDirectory(device.directory()),
                      [](const QString&, QByteArrayView) { throw std::runtime_error("disk full"); }),
        makeInMemorySecretProtector(), nullptr);
    auto deps = device.persoVaultDependencies();
    PersoVaultOrchestrator broken(PersoVaultPublicDescription(2, "Broken"),
                                  {failing.persoVaults, failing.hasPassword, deps.reporter, deps.browser});
    broken.setRawContent(sampleContent());
    broken.setMasterPassword("pw");
    // The failure reaches the caller, but the vault is locked by then. Staying open because of a
    // full disk would keep the decrypted content in memory.
    EXPECT_ANY_THROW(runTask(broken.lock()));
    EXPECT_TRUE(broken.value().isLocked());
    processEventsUntil([] { return false; }, 50);
    EXPECT_EQ(device.reporter->reports.size(), 1u);
}

} // namespace
} // namespace lockwren::testing
