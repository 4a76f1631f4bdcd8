/*
 * Exercises the operations on a device's list of professional vaults with real engines, a fake
 * server and real files. The fixture builds the list from the installation, one offline cache
 * shared by the factory and the list, and fixed device facts; tests then call the free functions
 * on the list with the index an enrolment returned. A vault goes from enrolment to challenges,
 * then to its first data, and from there can be locked, unlocked, moved to another address or
 * revoked. Failures are scripted on the server or forced on the disk, and the tests compare three
 * places that must agree: the list in memory, the list file and the stored key pairs.
 */
#include "core/exceptions/core_exceptions.h"
#include "core/features/browser_extension_channel/browser_extension_vaults.h"
#include "core/features/pro_vault/pro_shared_vault_methods.h"
#include "core/features/pro_vault/pro_vault_events_methods.h"
#include "core/features/vault_list/pro_vault_factory.h"
#include "core/features/vault_list/pro_vault_list_operations.h"
#include "core/features/vault_list/pro_vault_v5_list_operations.h"
#include "core/utils/http/proxied_request.h"
#include "platform/runtime/service_locator.h"
#include "tests/core/features/vault_list/vault_list_support.h"
#include "tests/support/event_loop.h"
#include "tests/support/fake_pro_server.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/scoped_locale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace lockwren::testing {
namespace {

const std::string kAlice = "alice@example.org";
const std::string kPassword = "correct horse battery staple";

// An enrolled e-mail, then the same e-mail typed in another case.
struct CaseVariant {
    // Views of string literals, which live as long as the program; the server and the enrolment
    // get std::string copies of them.
    std::string_view label, enrolled, typed;
};
// The second row needs more than ASCII folding: in UTF-8 the accented letter takes two bytes, and
// a comparison that lowers only A to Z would see two different addresses.
constexpr CaseVariant kCaseVariants[] = {
    {"ASCII capital", "info@bank.example", "Info@bank.example"},
    {"accented capital", "élodie@x.fr", "Élodie@x.fr"},
};

// A device's vault list with real professional orchestrators, against the fake professional server.
class ProVaultListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ServiceLocator::global().reset();
        ProxiedRequest::resetClients();
        // The same reporter is given to the list's dependencies below, so failures reported by
        // either way end in one place.
        ServiceLocator::global().registerSingleton<ErrorReporter>(installation.reporter);
        ServiceLocator::global().registerAppVersion("6.2.1");
        server->addUser(kAlice, kPassword);
        // The floors are lowered to the fake server's cheap Argon2 limits, which the standard
        // bounds would not admit.
        auto bounds = v2format::ChallengeCostBounds::standard();
        bounds.argon2idFloor = {1, 8192};
        bounds.argon2iFloor = {1, 8192};
        auto dependencies = installation.dependencies();
        // One cache for both the factory and the list: what the engines write for offline use must
        // be what the offline unlock reads.
        const auto cache = makeProVaultOfflineCache(installation.persistence);
        dependencies.pro = {.factory = std::make_shared<ProVaultFactory>(
                                ProVaultSources{.persistence = installation.persistence,
                                                .offlineCache = cache,
                                                .challengeCostBounds = bounds}),
                            .offlineCache = cache,
                            .deviceFacts = []() -> QCoro::Task<ProDeviceFacts> {
                                // Fixed facts, so that the enrolments do not depend on the machine
                                // running the tests.
                                co_return ProDeviceFacts{"Laptop", "Debian 12", "linux", "6.2.1"};
                            },
                            .reporter = installation.reporter};
        // The list is built here and not as a plain member, since its dependencies are only
        // complete at this point.
        list.emplace(std::move(dependencies));
        runTask(list->fetchVaultList());
    }
    void TearDown() override
    {
        // The list goes first, while the server and the locator its vaults use still exist.
        list.reset();
        server.reset();
        ProxiedRequest::resetClients();
        ServiceLocator::global().reset();
    }

    // True when both key pairs are stored. A false answer therefore means that at least one is
    // gone, not necessarily both.
    bool hasKeys(std::int64_t index)
    {
        return runTask(installation.persistence->authenticationKeyPairs.get(static_cast<int>(index)))
                   .has_value() &&
               runTask(installation.persistence->passwordBackupKeyPairs.get(static_cast<int>(index)))
                   .has_value();
    }

    // Alice's device enrolled and authorised, and her vault created with its first data, unlocked;
    // answers its index.
    std::int64_t createdVault()
    {
        server->setEnrolment(FakeProServer::Enrolment::authorized);
        const auto index =
            runTask(initNonValidatedProVault(*list, kAlice, server->serverUrl(), ProVaultConfig("Org")))
                .vaultIndex;
        // An authorised device of a user without data gets a DeviceChallenge. Its answer is what
        // createProVaultData needs, so the challenge has to be requested first.
        const auto first = runTask(getProVaultChallenges(*list, index));
        EXPECT_TRUE(std::holds_alternative<DeviceChallenge>(first));
        runTask(createProVaultData(*list, index, kPassword, std::get<DeviceChallenge>(first)));
        return index;
    }

    // Each row's e-mail enrolled, then its other case refused before anything is stored.
    void expectCaseVariantsRefused()
    {
        server->setEnrolment(FakeProServer::Enrolment::authorized);
        for (const auto& row : kCaseVariants) {
            SCOPED_TRACE(row.label);
            // The server learns just the enrolled spelling; the typed one must be refused on the
            // strength of the list alone.
            server->addUser(std::string(row.enrolled), kPassword);
            runTask(initNonValidatedProVault(*list, std::string(row.enrolled), server->serverUrl(),
                                             ProVaultConfig("Org")));
            // Taken after the row's enrolment, so it grows with the rows: 1 for the first, 2 for
            // the second. The refused attempt must leave it there.
            const auto listed = list->rawVaultList().proVaultList().size();
            EXPECT_THROW(runTask(initNonValidatedProVault(*list, std::string(row.typed), server->serverUrl(),
                                                          ProVaultConfig("Org"))),
                         AlreadyRegisteredEmailException);
            EXPECT_EQ(list->rawVaultList().proVaultList().size(), listed);
        }
    }

    VaultListInstallation installation{"http://127.0.0.1:" + std::to_string(closedLoopbackPort())};
    // Optional so that a test can destroy it in mid-run and so play a server that has stopped.
    std::optional<FakeProServer> server{std::in_place};
    std::optional<VaultListOrchestrator> list;
};

// Follows one vault through its whole normal life: a mailed code, the first upload, a wrong and a
// right password, and finally an unlock with no server.
TEST_F(ProVaultListTest, EnrolmentToOnlineAndOfflineUnlock)
{
    server->setEnrolment(FakeProServer::Enrolment::mailSent);
    const auto enrolment =
        runTask(initNonValidatedProVault(*list, kAlice, server->serverUrl(), ProVaultConfig("Org")));
    EXPECT_EQ(enrolment.access, DeviceAccessRequestResult::mailSent);
    const auto index = enrolment.vaultIndex;
    const auto deviceId = list->proVault(static_cast<int>(index)).description().deviceId();
    // The e-mail again, with the stored key: the code that counts is the last one mailed.
    server->clearRequests();
    runTask(resendEmail(*list, index));
    // Exactly one request: sending the mail again neither enrols a second device nor asks for
    // challenges.
    EXPECT_EQ(server->operations(), std::vector<std::string>{"request-device-access"});
    const auto code = server->mailedCode(kAlice, deviceId);
    ASSERT_TRUE(code.has_value());
    runTask(list->proVault(static_cast<int>(index)).orchestrator()->checkDevice(*code));
    // Indexes start at 1 in an empty installation, which is why the literal 1 is used for this
    // vault further down.
    EXPECT_EQ(index, 1);
    EXPECT_TRUE(hasKeys(index));
    ASSERT_EQ(runTask(installation.persistence->vaultList.read()).proVaultList().size(), 1u);

    // Authorised, no data yet: the first upload makes the vault, unlocked.
    const auto first = runTask(getProVaultChallenges(*list, index));
    ASSERT_TRUE(std::holds_alternative<DeviceChallenge>(first));
    runTask(createProVaultData(*list, index, kPassword, std::get<DeviceChallenge>(first)));
    EXPECT_TRUE(list->proVault(1).isUnlocked());
    EXPECT_TRUE(server->vaultData(kAlice).has_value());

    runTask(list->lockAll());
    EXPECT_FALSE(list->proVault(1).isUnlocked());
    EXPECT_THROW(runTask(unlockProVaultWithPassword(*list, index, "wrong password")),
                 WrongMasterPasswordException);
    // A wrong password must leave the vault locked, besides throwing.
    EXPECT_FALSE(list->proVault(1).isUnlocked());
    EXPECT_TRUE(runTask(unlockProVaultWithPassword(*list, index, kPassword)).empty());
    EXPECT_TRUE(list->proVault(1).isUnlocked());

    // The server stops: the offline copy opens the vault.
    runTask(list->lockAll());
    server.reset();
    EXPECT_TRUE(runTask(unlockProVaultWithPasswordOffline(*list, index, kPassword)).empty());
    EXPECT_TRUE(list->proVault(1).isUnlocked());
}

// Collects the conditions of an enrolment: one entry for an address on a server, one device id for
// all users of that server, and nothing stored when it fails.
TEST_F(ProVaultListTest, EnrolmentRules)
{
    server->setEnrolment(FakeProServer::Enrolment::authorized);
    const auto first =
        runTask(initNonValidatedProVault(*list, kAlice, server->serverUrl(), ProVaultConfig("Org")));
    EXPECT_EQ(first.access, DeviceAccessRequestResult::authorized);
    // Case aside, the same e-mail on the same server: refused before anything is made.
    EXPECT_THROW(runTask(initNonValidatedProVault(*list, "ALICE@example.org", server->serverUrl(),
                                                  ProVaultConfig("Org"))),
                 AlreadyRegisteredEmailException);
    // Alice has index 1, so 2 is the one the refused enrolment would have taken; no key pair may
    // have been left there.
    EXPECT_FALSE(runTask(installation.persistence->authenticationKeyPairs.get(2)).has_value());
    // Another user on the same server shares the device id.
    server->addUser("bob@example.org", kPassword);
    const auto second = runTask(
        initNonValidatedProVault(*list, "bob@example.org", server->serverUrl(), ProVaultConfig("Org")));
    EXPECT_EQ(list->proVault(static_cast<int>(second.vaultIndex)).description().deviceId(),
              list->proVault(static_cast<int>(first.vaultIndex)).description().deviceId());
    // A refused enrolment stores nothing.
    EXPECT_THROW(runTask(initNonValidatedProVault(*list, "mallory@example.org", server->serverUrl(),
                                                  ProVaultConfig("Org"))),
                 LockWrenCoreException);
    // Only an https server is spoken to: a plain address stores nothing either.
    std::string plain = server->serverUrl();
    // Replaces the five characters "https" by "http" and keeps the host and port, so the scheme is
    // the one thing that differs from a working address.
    plain.replace(0, 5, "http");
    EXPECT_ANY_THROW(
        runTask(initNonValidatedProVault(*list, "carol@example.org", plain, ProVaultConfig("Org"))));
    // Alice and Bob: the three refused attempts have added nothing to the file.
    EXPECT_EQ(runTask(installation.persistence->vaultList.read()).proVaultList().size(), 2u);
    // Offline unlock without a cache.
    try {
        // This vault was enrolled but has had no data yet, so there is no offline copy to open.
        runTask(unlockProVaultWithPasswordOffline(*list, first.vaultIndex, kPassword));
        ADD_FAILURE() << "no cache, no unlock";
    } catch (const UnhandledException& failure) {
        EXPECT_NE(failure.error().textValue().find("while the cache was empty"), std::string::npos);
    }
}

TEST_F(ProVaultListTest, SameEmailInAnotherCaseIsRefused)
{
    // Runs under the locale the test process already has; the next test repeats the same rows
    // under another one.
    expectCaseVariantsRefused();
}

TEST_F(ProVaultListTest, SameEmailInAnotherCaseIsRefusedUnderATurkishLocale)
{
    // There 'I' has no ASCII lower case.
    const ScopedCharacterLocale turkish("tr_TR.UTF-8");
    // Without the locale the rows would run under the former one and pass without testing
    // anything, so the test is skipped instead.
    if (!turkish.isSet()) GTEST_SKIP() << "the tr_TR.UTF-8 locale is not installed";
    expectCaseVariantsRefused();
}

// Contrasts two refusals: a pending device may still be authorised, so its keys and its entry
// stay, while a revoked one is taken off the list.
TEST_F(ProVaultListTest, PendingKeepsKeysAndRevokedDevicesAreRemoved)
{
    server->setEnrolment(FakeProServer::Enrolment::pending);
    const auto enrolment =
        runTask(initNonValidatedProVault(*list, kAlice, server->serverUrl(), ProVaultConfig("Org")));
    const auto index = enrolment.vaultIndex;
    const auto deviceId = list->proVault(static_cast<int>(index)).description().deviceId();
    EXPECT_THROW(runTask(getProVaultChallenges(*list, index)), PendingAuthorizationException);
    EXPECT_TRUE(hasKeys(index));
    EXPECT_EQ(runTask(installation.persistence->vaultList.read()).proVaultList().size(), 1u);

    // Changed on the server alone; the device finds out at its next request for challenges, and
    // that same call does the local removal.
    server->setDeviceStatus(kAlice, deviceId, FakeProServer::DeviceStatus::revoked);
    EXPECT_THROW(runTask(getProVaultChallenges(*list, index)), ProDeviceRevokedException);
    EXPECT_FALSE(
        runTask(installation.persistence->authenticationKeyPairs.get(static_cast<int>(index))).has_value());
    EXPECT_TRUE(runTask(installation.persistence->vaultList.read()).proVaultList().empty());

    // A device whose key pair is gone counts as revoked, without asking the server.
    server->setEnrolment(FakeProServer::Enrolment::authorized);
    server->addUser("bob@example.org", kPassword);
    const auto bob = runTask(
        initNonValidatedProVault(*list, "bob@example.org", server->serverUrl(), ProVaultConfig("Org")));
    // Removes the key pair behind the list's back, while the server still regards the device as
    // authorised.
    runTask(installation.persistence->authenticationKeyPairs.remove(static_cast<int>(bob.vaultIndex)));
    server->clearRequests();
    EXPECT_THROW(runTask(getProVaultChallenges(*list, bob.vaultIndex)), ProDeviceRevokedException);
    const auto operations = server->operations();
    // No challenge was requested, so the verdict came from the missing key pair and not from an
    // answer of the server.
    EXPECT_EQ(std::count(operations.begin(), operations.end(), "get-authentication-challenges"), 0);
    EXPECT_TRUE(runTask(installation.persistence->vaultList.read()).proVaultList().empty());
}

TEST_F(ProVaultListTest, NewEmailAddressesAreFollowedAFewTimesOnly)
{
    server->setEnrolment(FakeProServer::Enrolment::authorized);
    const auto index =
        runTask(initNonValidatedProVault(*list, kAlice, server->serverUrl(), ProVaultConfig("Org")))
            .vaultIndex;
    // Kept for a comparison of addresses only: a change of e-mail must put another orchestrator in
    // its place.
    auto* before = list->proVault(static_cast<int>(index)).orchestrator().get();
    server->clearRequests();
    // Scripts successful answers, not errors. One more than the permitted number of changes is
    // queued, so the limit is reached while the server is still announcing an address.
    server->failNext("get-authentication-challenges",
                     FakeProServer::ok({{"newEmailAddress", "alice2@example.org"}}),
                     kMaxEmailChangesPerChallenge + 1);
    try {
        runTask(getProVaultChallenges(*list, index));
        ADD_FAILURE() << "a server that keeps changing the e-mail is not followed forever";
    } catch (const UnhandledException& failure) {
        EXPECT_NE(failure.error().textValue().find("new e-mail addresses"), std::string::npos);
    }
    // The first request plus one retry for each permitted change; the answer to the last retry is
    // the one that ends in the exception.
    ASSERT_EQ(server->operations().size(), static_cast<std::size_t>(kMaxEmailChangesPerChallenge + 1));
    // Every retry spoke for the new address, on a new orchestrator; the list file keeps it.
    EXPECT_EQ(FakeProServer::textOf(server->body(1), "userEmail"), "alice2@example.org");
    EXPECT_NE(list->proVault(static_cast<int>(index)).orchestrator().get(), before);
    EXPECT_EQ(runTask(installation.persistence->vaultList.read()).proVaultList().at(0).email(),
              "alice2@example.org");
}

// Edits the server refused are kept over a lock for the next unlock, in the own document and in a
// shared vault. The server then announces a new address for the user: the vault's engine is replaced
// by one that speaks for it, and the next unlock publishes the kept edits all the same.
TEST_F(ProVaultListTest, EditsKeptOverALockArePublishedUnderTheNewEmailAddress)
{
    const std::string moved = "alice.moved@example.org";
    const auto index = createdVault();
    auto vault = list->proVault(static_cast<int>(index)).orchestrator();
    const std::int64_t shared = runTask(vault->sharing().createSharedFolder(std::string("Team")));
    // Each kind of upload is refused once, since the own document and the shared vault are sent by
    // separate operations and keep separate queues.
    server->failNext("update-vault-data", FakeProServer::refusal(503, FakeProServer::Json::object()));
    server->failNext("update-shared-vault-data", FakeProServer::refusal(503, FakeProServer::Json::object()));
    runTask(vault->events().createSecureCode("Door", "1234", std::nullopt, "0_0"));
    // The prefix selects the shared vault: for an id of 7 the folder is "sv7/0_0", whereas a bare
    // "0_0" is the folder in the user's own document.
    runTask(vault->events().createSecureCode("Safe", "5678", std::nullopt,
                                             "sv" + std::to_string(shared) + "/0_0"));
    // One kept edit in each queue, which confirms that both refusals took place before the vault
    // is locked.
    ASSERT_EQ(vault->pendingEvents().size(), 1u);
    ASSERT_EQ(vault->sharedVault(shared)->pendingEvents().size(), 1u);
    runTask(list->lockAll());

    server->setNewEmailAddress(kAlice, moved);
    // This request is where the new address is announced and followed, so the engine is replaced
    // here, while the vault is locked.
    const auto challenges = runTask(getProVaultChallenges(*list, index));
    // The vault has data by now, so the password is part of the challenge, unlike at the first
    // request after enrolment.
    ASSERT_TRUE(std::holds_alternative<DeviceAndPasswordChallenge>(challenges));
    ASSERT_EQ(list->proVault(static_cast<int>(index)).description().email(), moved);
    runTask(unlockProVaultWithPassword(*list, index, kPassword));
    // Fetched again: the earlier pointer keeps the replaced engine alive, and looking at its
    // queues would say nothing about the new one.
    vault = list->proVault(static_cast<int>(index)).orchestrator();
    runTask(vault->launchFullSynchro(true));
    EXPECT_TRUE(vault->pendingEvents().empty());

    // Locked and opened again: what the server holds now.
    runTask(list->lockAll());
    // Opening the vault anew checks that the edits survive outside the memory of the engine that
    // published them.
    runTask(unlockProVaultWithPassword(*list, index, kPassword));
    const auto* state = vault->value().asUnlocked();
    ASSERT_NE(state, nullptr);
    std::vector<std::string> names;
    for (const auto& code : state->secureCodes)
        names.push_back(code.name());
    // Sorted because the order of the codes in the state is not what is being tested.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Door", "Safe"}));
}

// The server is asked first and the local data goes after, so a failed revocation can be tried
// again with the keys still in place.
TEST_F(ProVaultListTest, RevocationThenLocalDeletion)
{
    server->setEnrolment(FakeProServer::Enrolment::authorized);
    server->addUser("bob@example.org", kPassword);
    const auto alice =
        runTask(initNonValidatedProVault(*list, kAlice, server->serverUrl(), ProVaultConfig("Org")))
            .vaultIndex;
    const auto bob = runTask(initNonValidatedProVault(*list, "bob@example.org", server->serverUrl(),
                                                      ProVaultConfig("Org")))
                         .vaultIndex;
    const auto deviceId = list->proVault(static_cast<int>(alice)).description().deviceId();

    // A refused revocation deletes nothing.
    server->failNext("revoke-device", FakeProServer::refusal(500, {{"error", "boom"}}));
    EXPECT_ANY_THROW(runTask(revokeAndDeleteProVault(*list, alice, true)));
    // The keys are needed to sign the next attempt, so they must survive together with the entry
    // in the list.
    EXPECT_TRUE(hasKeys(alice));
    EXPECT_EQ(runTask(installation.persistence->vaultList.read()).proVaultList().size(), 2u);

    runTask(revokeAndDeleteProVault(*list, alice, true));
    EXPECT_EQ(server->deviceStatus(kAlice, deviceId), FakeProServer::DeviceStatus::revoked);
    EXPECT_FALSE(
        runTask(installation.persistence->authenticationKeyPairs.get(static_cast<int>(alice))).has_value());

    // 401 counts as done.
    server->failNext("revoke-device", FakeProServer::refusal(401, FakeProServer::Json::object()));
    runTask(revokeAndDeleteProVault(*list, bob, true));
    EXPECT_TRUE(runTask(installation.persistence->vaultList.read()).proVaultList().empty());
    EXPECT_FALSE(hasKeys(bob));
}

// The vaults a list holds, personal then professional.
std::pair<std::vector<PersoVaultPublicDescription>, std::vector<ProVaultPublicDescription>>
listedVaults(const RawVaultList& list)
{
    // The next free index is left out, so two lists that differ in that counter alone compare as
    // equal.
    return {list.persoVaultList(), list.proVaultList()};
}

// A list file that cannot be written leaves the list in memory as the file holds it: the vault the
// call would have listed is listed nowhere, and the same call again succeeds and stores it.
TEST_F(ProVaultListTest, AListThatCannotBeWrittenKeepsWhatItsFileHolds)
{
    server->setEnrolment(FakeProServer::Enrolment::authorized);
    server->addUser("bob@example.org", kPassword);
    const auto home = runTask(list->createPersoVault("Home")).index();
    const auto alice =
        runTask(initNonValidatedProVault(*list, kAlice, server->serverUrl(), ProVaultConfig("Org")))
            .vaultIndex;
    const ProVaultPublicDescriptionV5 previous{.id = 3,
                                               .deviceId = "device-of-the-previous-version",
                                               .email = "carol@example.org",
                                               .displayName = "Org",
                                               .serverUrl = server->serverUrl(),
                                               .deviceName = "PC",
                                               .osVersion = "Debian 11",
                                               .appVersion = "5.9.0"};
    // Builds a predicate that owns its copy of the name, because it is called long after this
    // lambda has returned.
    const auto hasPerso = [](std::string name) {
        return [name](const RawVaultList& stored) {
            const auto& perso = stored.persoVaultList();
            return std::any_of(perso.begin(), perso.end(), [&](const auto& v) { return v.name() == name; });
        };
    };
    const auto hasPro = [](std::string email) {
        return [email](const RawVaultList& stored) {
            const auto& pro = stored.proVaultList();
            return std::any_of(pro.begin(), pro.end(), [&](const auto& v) { return v.email() == email; });
        };
    };
    struct Case {
        const char* name;
        // Run twice in each round: it must throw while the file is blocked and succeed once the
        // file is back.
        std::function<void()> call;
        // Looks for the effect of the call in the list read from disk, after the second run.
        std::function<bool(const RawVaultList&)> stored;
    };
    // The rows share one list and build on each other, so their order matters. "Away" is added
    // first and the home vault is deleted last, which leaves 2 - 1 = 1 personal vault for the
    // final predicate.
    const std::vector<Case> cases{
        {"new personal vault", [&] { runTask(list->createPersoVault("Away")); }, hasPerso("Away")},
        {"renamed personal vault", [&] { runTask(list->editPersoVaultName(home, "House")); },
         hasPerso("House")},
        {"enrolment",
         [&] {
             runTask(initNonValidatedProVault(*list, "bob@example.org", server->serverUrl(),
                                              ProVaultConfig("Org")));
         },
         hasPro("bob@example.org")},
        {"device of the previous version",
         [&] {
             runTask(addProVaultFromV5(*list, previous, LockWrenCryptographyV2::generateSigningKeyPair(),
                                       LockWrenCryptographyV2::generateEncryptionKeyPair()));
         },
         hasPro("carol@example.org")},
        {"new e-mail address", [&] { runTask(list->updateProVaultEmail(alice, "alice@example.com")); },
         hasPro("alice@example.com")},
        {"deleted personal vault", [&] { runTask(list->deletePersoVault(home)); },
         [](const RawVaultList& stored) { return stored.persoVaultList().size() == 1; }},
    };
    const QString listPath = QDir(installation.dir.path()).filePath("v6-vaults.json");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile file(listPath);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // The exact bytes are saved so that the file can be put back after the failure, as it was
        // before the call.
        const QByteArray written = file.readAll();
        file.close();
        ASSERT_TRUE(QFile::remove(listPath));
        // Puts a directory with something in it where the list file belongs. Writing the file then
        // fails whichever user runs the test, which taking away write permission would not ensure.
        ASSERT_TRUE(QDir().mkpath(QDir(listPath).filePath("blocked")));
        EXPECT_ANY_THROW(c.call());
        // The obstacle is removed and the former content restored before anything is compared,
        // since the check below reads the file.
        ASSERT_TRUE(QDir(listPath).removeRecursively());
        installation.writeFile("v6-vaults.json", written);
        // After the failure the list in memory must not be ahead of the file: a vault that could
        // not be stored must not appear, and a deleted one must still be there.
        EXPECT_EQ(listedVaults(list->rawVaultList()),
                  listedVaults(runTask(installation.persistence->vaultList.read())));

        EXPECT_NO_THROW(c.call());
        const RawVaultList stored = runTask(installation.persistence->vaultList.read());
        EXPECT_TRUE(c.stored(stored));
        // The success must reach both sides as well, so the next row starts from a list and a file
        // that agree.
        EXPECT_EQ(listedVaults(list->rawVaultList()), listedVaults(stored));
    }
}

} // namespace
} // namespace lockwren::testing

namespace lockwren::testing {
namespace {

// A browser extension creates and updates accounts in an unlocked professional vault through the
// vault's own element operations: the state shows them and the server receives them.
TEST_F(ProVaultListTest, BrowserExtensionsCreateAndUpdateAccountsInAProfessionalVault)
{
    // The vault is created and left unlocked, since the browser side is offered unlocked vaults
    // only.
    const auto index = createdVault();
    auto vault = list->proVault(static_cast<int>(index)).orchestrator();
    const auto vaults = makeBrowserExtensionVaults(*list, {});

    auto view = vaults->findUnlockedVault(index);
    ASSERT_TRUE(view.has_value());
    ASSERT_TRUE(view->isPro);
    server->clearRequests();
    runTask(vaults->createInternetAccount(
        *view, NewInternetAccount{"example.org", {"https://example.org/login"}, "alice", "first secret"}));
    const auto* unlocked = vault->value().asUnlocked();
    ASSERT_NE(unlocked, nullptr);
    ASSERT_EQ(unlocked->internetAccounts.size(), 1u);
    // A copy, because the edits below replace the content of the state, while the id is still
    // needed to address the account.
    const auto created = unlocked->internetAccounts.front();
    EXPECT_EQ(created.login(), "alice");
    EXPECT_EQ(created.password(), "first secret");
    // Counts the uploads since the last clearRequests(), so the same lambda serves for the
    // creation and then for the edits.
    const auto uploads = [&] {
        const auto names = server->operations();
        return std::count(names.begin(), names.end(), "update-vault-data");
    };
    EXPECT_GE(uploads(), 1);

    // The view is requested anew after the creation, so the edits start from the vault as it now
    // stands.
    view = vaults->findUnlockedVault(index);
    ASSERT_TRUE(view.has_value());
    // Without this the upload of the creation would satisfy the last count, even if the edits had
    // not been sent.
    server->clearRequests();
    runTask(vaults->editInternetAccountLogin(*view, created.id(), "alice.b"));
    runTask(vaults->editInternetAccountPassword(*view, created.id(), "second secret"));
    // Synchronised without the browser waiting; the state then shows both edits.
    ASSERT_TRUE(processEventsUntil(
        [&] {
            // The state is fetched at each poll and checked for null, as synchronising can replace
            // it between two calls.
            const auto* now = vault->value().asUnlocked();
            return now && now->internetAccounts.size() == 1 &&
                   now->internetAccounts.front().login() == "alice.b" &&
                   now->internetAccounts.front().password() == "second secret" &&
                   vault->pendingEvents().empty();
        },
        10000));
    EXPECT_GE(uploads(), 1);
    const auto stored = server->vaultData(kAlice);
    ASSERT_TRUE(stored.has_value());

    // Locked, the vault is no longer offered for changes.
    runTask(list->lockAll());
    // The same lookup that found the vault twice above now answers nothing, so a browser cannot
    // obtain a view to edit with.
    EXPECT_FALSE(vaults->findUnlockedVault(index).has_value());
}

} // namespace
} // namespace lockwren::testing
