#include "tests/core/features/pro_vault/pro_vault_fixture.h"

#include "core/api/local_persistors/atomic_file.h"
#include "core/exceptions/core_exceptions.h"
#include "core/features/pro_vault_offline_cache/pro_vault_offline_cache.h"

#include <QDir>
#include <QFile>

#include <algorithm>

namespace lockwren::provaulttest {
namespace {

using ::testing::ElementsAre;

SecureCodeCreationEvent code(std::string id, std::string name)
{
    return SecureCodeCreationEvent({std::move(id), std::move(name), "0000", "0_0", std::nullopt});
}

TEST_F(ProVaultOrchestratorTest, LoadsOnlineThenOfflineFromTheCacheWithTheChallengeHidden)
{
    document_->applyEvent(FolderCreationEvent({document_->nextElementID(), "Work", "0_0"}));
    document_->applyEvent(code(document_->nextElementID(), "Door"));
    createVault();
    auto shared = RawProSharedVaultContent::empty();
    shared.applyEvent(InternetAccountCreationEvent({shared.nextElementID(),
                                                    "Mail",
                                                    {"https://mail.example.org"},
                                                    "me",
                                                    "pw",
                                                    std::nullopt,
                                                    std::nullopt,
                                                    "0_0",
                                                    kEditDate}));
    const auto sharedId = createSharedVault(shared, "Team");

    std::vector<bool> published;
    orchestrator_->addObserver([&](const ProVaultState& state) { published.push_back(state.isLocked()); });
    EXPECT_TRUE(unlockOnline().empty());
    const auto* state = orchestrator_->value().asUnlocked();
    ASSERT_NE(state, nullptr);
    EXPECT_THAT(ids(state->folders), ElementsAre("1", "sv" + std::to_string(sharedId) + "/0_0"));
    EXPECT_THAT(ids(state->secureCodes), ElementsAre("2"));
    EXPECT_THAT(ids(state->internetAccounts), ElementsAre("sv" + std::to_string(sharedId) + "/1"));
    EXPECT_EQ(orchestrator_->getPasswordOccurencesCount("pw"), 1);
    const auto sharedAccount = "sv" + std::to_string(sharedId) + "/1";
    EXPECT_EQ(orchestrator_->getSharedVaultName(sharedAccount), "Team");
    EXPECT_TRUE(orchestrator_->amIOwner(sharedAccount)); // its creator manages it
    EXPECT_FALSE(orchestrator_->amIOwner("sv999/1"));
    ASSERT_EQ(orchestrator_->getPasswordEditionHistory(sharedAccount).size(), 1u);
    EXPECT_EQ(orchestrator_->getPasswordEditionHistory(sharedAccount)[0].password(), "pw");
    EXPECT_TRUE(orchestrator_->amIOwner("2"));
    EXPECT_TRUE(orchestrator_->checkPassword(kPassword));
    EXPECT_EQ(runTask(orchestrator_->stats()).nbCodes, 1);
    EXPECT_FALSE(orchestrator_->checkPassword("guess"));
    EXPECT_TRUE(orchestrator_->allowedToExport());
    EXPECT_GT(browserRefreshes_, 0);
    // The load asked for this device's password backup: registered and uploaded with the document.
    EXPECT_TRUE(server_.passwordBackup(kAlice, "device-1"));
    EXPECT_FALSE(runTask(orchestrator_->hasMismatchedPublicPasswordBackupKey()));

    // The cache holds what the server holds, challenge hidden, and still opens with the password.
    const auto cached = runTask(cache_->readOfflineCache(1));
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->encryptedDataWithoutChallenge, hideChallenges(*server_.vaultData(kAlice)));
    EXPECT_NE(cached->encryptedDataWithoutChallenge, *server_.vaultData(kAlice));
    EXPECT_EQ(cached->lastUpdatedAt, orchestrator_->lastUpdatedAt());
    ASSERT_EQ(cached->sharedVaults.size(), 1u);
    EXPECT_EQ(cached->sharedVaults[0].id, sharedId);

    runTask(orchestrator_->lock());
    EXPECT_TRUE(orchestrator_->value().isLocked());
    EXPECT_EQ(orchestrator_->document(), nullptr);
    EXPECT_EQ(orchestrator_->getPasswordOccurencesCount("pw"), 0);

    // Offline: the password is checked against the cache, then the vault opens from it, silently.
    server_.clearRequests();
    api_->setMasterPassword("wrong password");
    EXPECT_THROW(runTask(orchestrator_->initVaultDataOffline(*cached, true)), WrongMasterPasswordException);
    api_->setMasterPassword(kPassword);
    EXPECT_TRUE(runTask(orchestrator_->initVaultDataOffline(*cached, true)).empty());
    EXPECT_TRUE(orchestrator_->value().isLocked());
    EXPECT_TRUE(runTask(orchestrator_->initVaultDataOffline(*cached, false)).empty());
    state = orchestrator_->value().asUnlocked();
    ASSERT_NE(state, nullptr);
    EXPECT_THAT(ids(state->folders), ElementsAre("1", "sv" + std::to_string(sharedId) + "/0_0"));
    EXPECT_THAT(ids(state->internetAccounts), ElementsAre("sv" + std::to_string(sharedId) + "/1"));
    EXPECT_TRUE(server_.operations().empty());
    EXPECT_EQ(published.back(), false);

    // An organisation that no longer allows offline use: the next load deletes the cache.
    server_.setAllowedOffline(false);
    runTask(orchestrator_->lock());
    unlockOnline();
    EXPECT_FALSE(runTask(cache_->hasOfflineCache(1)));
}

TEST_F(ProVaultOrchestratorTest, ANewVaultIsCreatedEmptyWithItsPasswordBackups)
{
    api_ = enrolledClient("device-1", 1);
    orchestrator_ = std::make_shared<ProVaultOrchestrator>(
        api_->description(), ProVaultOrchestratorDependencies{api_, cache_, backupKeys_, authKeys_, {}});
    const auto backupKeys = LockWrenCryptographyV2::generateEncryptionKeyPair();
    runTask(backupKeys_->set(1, backupKeys));
    const auto challenges = runTask(api_->getAuthenticationChallenges(false));
    runTask(orchestrator_->setupVirginData(std::get<DeviceChallenge>(challenges), kPassword));

    const auto* state = orchestrator_->value().asUnlocked();
    ASSERT_NE(state, nullptr);
    EXPECT_TRUE(state->folders.empty() && state->internetAccounts.empty());
    EXPECT_TRUE(orchestrator_->lastUpdatedAt());
    EXPECT_TRUE(orchestrator_->allowedOffline());
    const auto server = serverDocument();
    ASSERT_EQ(server.devicePasswordBackupPublicKeyList().size(), 1u);
    EXPECT_EQ(server.devicePasswordBackupPublicKeyList()[0].publicKey, backupKeys.publicKey());
    const auto backup = server_.passwordBackup(kAlice, "device-1");
    ASSERT_TRUE(backup);
    EXPECT_EQ(LockWrenCryptographyV2::decryptWithPrivateKey(*backup, backupKeys), kPassword);
    EXPECT_FALSE(runTask(cache_->hasOfflineCache(1)));
}

TEST_F(ProVaultOrchestratorTest, OutdatedWithPendingEventsRebasesOntoTheServerCopy)
{
    createVault();
    unlockOnline();
    // A colleague's device: the server's copy now has element "40" and counter 40.
    auto theirs = serverDocument();
    theirs.applyEvent(code("40", "Server code"));
    theirs.setLastElementIndex(40);
    uploadFromOtherDevice(theirs);

    const auto first = orchestrator_->document()->nextElementID();
    orchestrator_->appendPendingEvent(code(first, "First"));
    orchestrator_->appendPendingEvent(code(orchestrator_->document()->nextElementID(), "Second"));
    orchestrator_->appendPendingEvent(SecureCodeNameEditionEvent({first, "First renamed", kEditDate}));
    orchestrator_->appendPendingEvent(SecureCodeNameEditionEvent({"40", "Server code renamed", kEditDate}));
    runTask(orchestrator_->launchProVaultSynchro());

    const auto server = serverDocument();
    EXPECT_THAT(codes(server.secureCodeList()),
                ElementsAre("40:Server code renamed", "41:First renamed", "42:Second"));
    EXPECT_EQ(server.lastElementIndex(), 42);
    EXPECT_TRUE(orchestrator_->pendingEvents().empty());
    EXPECT_EQ(orchestrator_->document()->nextElementID(), "43");
    // The cache was rewritten from the accepted upload.
    EXPECT_EQ(runTask(cache_->readOfflineCache(1))->encryptedDataWithoutChallenge,
              hideChallenges(*server_.vaultData(kAlice)));
}

TEST_F(ProVaultOrchestratorTest, OutdatedWithNothingPendingTakesTheServerCopy)
{
    createVault();
    unlockOnline();
    auto theirs = serverDocument();
    theirs.applyEvent(code(theirs.nextElementID(), "Theirs"));
    uploadFromOtherDevice(theirs);
    const auto token = runTask(other().getVaultData()).lastUpdatedAt;

    server_.clearRequests();
    runTask(orchestrator_->launchProVaultSynchro());
    EXPECT_EQ(count("update-vault-data"), 1u);
    EXPECT_THAT(codes(orchestrator_->document()->secureCodeList()), ElementsAre("1:Theirs"));
    EXPECT_EQ(orchestrator_->lastUpdatedAt(), token);
    orchestrator_->rebuildFullState();
    EXPECT_THAT(ids(orchestrator_->value().asUnlocked()->secureCodes), ElementsAre("1"));
}

TEST_F(ProVaultOrchestratorTest, EventsAddedWhileARebasedUploadIsHeldKeepUniqueIdsAndReachTheServer)
{
    createVault();
    unlockOnline();
    auto theirs = serverDocument();
    theirs.applyEvent(code("2", "Theirs"));
    theirs.setLastElementIndex(40);
    uploadFromOtherDevice(theirs);

    orchestrator_->appendPendingEvent(code(orchestrator_->document()->nextElementID(), "Mine")); // "1" here
    const auto outdated = server_.holdNext("update-vault-data");
    const auto rebased = server_.holdNext("update-vault-data");
    auto sync = orchestrator_->launchProVaultSynchro();
    ASSERT_TRUE(testing::processEventsUntil([&] { return outdated->arrived(); }));
    outdated->release();
    ASSERT_TRUE(testing::processEventsUntil([&] { return rebased->arrived(); }));
    // Made against the local document while the rebased one is on its way: "2" here, which the
    // server's copy already uses.
    const auto late = orchestrator_->document()->nextElementID();
    ASSERT_EQ(late, "2");
    orchestrator_->appendPendingEvent(code(late, "Late"));
    orchestrator_->appendPendingEvent(SecureCodeNameEditionEvent({late, "Late renamed", kEditDate}));
    rebased->release();
    runTask(std::move(sync));
    EXPECT_EQ(orchestrator_->pendingEvents().size(), 2u);

    runTask(orchestrator_->launchProVaultSynchro());
    const auto server = serverDocument();
    EXPECT_THAT(codes(server.secureCodeList()), ElementsAre("2:Theirs", "41:Mine", "42:Late renamed"));
    EXPECT_TRUE(orchestrator_->pendingEvents().empty());
    EXPECT_EQ(orchestrator_->document()->nextElementID(), "43");
}

TEST_F(ProVaultOrchestratorTest, LockWhileOfflinePublishesLockedAtOnceAndLosesNothing)
{
    createVault();
    unlockOnline();
    // The network is gone: the upload fails, the server is never told of the lock.
    server_.failNext("update-vault-data", FakeProServer::refusal(503, FakeProServer::Json::object()));
    orchestrator_->appendPendingEvent(code(orchestrator_->document()->nextElementID(), "Written offline"));
    EXPECT_ANY_THROW(runTask(orchestrator_->launchProVaultSynchro()));
    EXPECT_EQ(orchestrator_->pendingEvents().size(), 1u);

    const auto disconnect = server_.holdNext("disconnect");
    auto locking = orchestrator_->lock();
    // Before any answer: locked, and nothing decrypted left.
    EXPECT_TRUE(orchestrator_->value().isLocked());
    EXPECT_EQ(orchestrator_->document(), nullptr);
    EXPECT_FALSE(api_->hasMasterPassword());
    EXPECT_THROW(runTask(orchestrator_->launchProVaultSynchro()), VaultLockedException);
    server_.clearRequests();
    runTask(orchestrator_->launchFullSynchro());
    EXPECT_TRUE(server_.operations().empty() ||
                server_.operations() == std::vector<std::string>{"disconnect"});
    ASSERT_TRUE(testing::processEventsUntil([&] { return disconnect->arrived(); }));
    disconnect->release();
    runTask(std::move(locking));

    // Unlocked offline: the event is still there and shows.
    api_->setMasterPassword(kPassword);
    const auto cached = runTask(cache_->readOfflineCache(1));
    runTask(orchestrator_->initVaultDataOffline(*cached, false));
    EXPECT_EQ(orchestrator_->pendingEvents().size(), 1u);
    EXPECT_THAT(ids(orchestrator_->value().asUnlocked()->secureCodes), ElementsAre("1"));

    // Online again: it reaches the server.
    runTask(orchestrator_->launchFullSynchro(true));
    EXPECT_TRUE(synchronizationState().value().isSuccess());
    EXPECT_THAT(codes(serverDocument().secureCodeList()), ElementsAre("1:Written offline"));
    EXPECT_TRUE(orchestrator_->pendingEvents().empty());
}

TEST_F(ProVaultOrchestratorTest, SharedVaultEventsSurviveALockAndReachTheServerAfterUnlock)
{
    createVault();
    const auto id = createSharedVault(RawProSharedVaultContent::empty(), "Team");
    unlockOnline();
    const auto vault = orchestrator_->sharedVault(id);
    vault->appendPendingEvent(code(vault->mutableContent().nextElementID(), "Kept"));
    runTask(orchestrator_->lock());

    unlockOnline();
    EXPECT_EQ(orchestrator_->sharedVault(id)->pendingEvents().size(), 1u);
    EXPECT_THAT(ids(orchestrator_->value().asUnlocked()->secureCodes),
                ElementsAre("sv" + std::to_string(id) + "/1"));
    runTask(orchestrator_->launchFullSynchro(true));
    EXPECT_TRUE(synchronizationState().value().isSuccess());
    const auto server = serverSharedDocument(id);
    std::vector<std::string> found;
    for (const auto& c : server.secureCodeList())
        found.push_back(c.id() + ":" + c.name());
    EXPECT_THAT(found, ElementsAre("1:Kept"));
    EXPECT_TRUE(orchestrator_->sharedVault(id)->pendingEvents().empty());
}

TEST_F(ProVaultOrchestratorTest, LoadsManySharedVaultsAndKeepsTheUnreadableOnesOnTheServer)
{
    createVault();
    std::vector<std::int64_t> made;
    for (int i = 0; i < 120; ++i)
        made.push_back(createSharedVault(RawProSharedVaultContent::empty(), "Team " + std::to_string(i)));
    // One whose document is under another key, one whose key cannot be opened.
    const auto wrongKey = LockWrenCryptographyV2::generateSecretKeyForEncryption();
    const auto undecryptable =
        runTask(api_->createProSharedVault(
                    LockWrenCryptographyV2::encryptWithSecretKey("{}", wrongKey),
                    LockWrenCryptographyV2::encryptWithPublicKey(
                        base64Encode(LockWrenCryptographyV2::generateSecretKeyForEncryption()),
                        document_->sharingKeyPair().publicKey()),
                    "Broken"))
            .first;
    const auto unreadableKey =
        runTask(api_->createProSharedVault("formatK002-x", "bm90IGEgYm94", "Odd")).first;

    const auto failures = unlockOnline();
    ASSERT_EQ(failures.size(), 2u);
    const auto* broken = dynamic_cast<const UnableToDecryptProSharedVaultException*>(failures[0].get());
    ASSERT_NE(broken, nullptr);
    EXPECT_EQ(broken->sharedVaultName(), "Broken");
    EXPECT_NE(dynamic_cast<const DecryptionException*>(failures[1].get()), nullptr);
    EXPECT_TRUE(server_.sharedVaultExists(undecryptable));
    EXPECT_TRUE(server_.sharedVaultExists(unreadableKey));
    EXPECT_EQ(count("remove-recipient-from-shared-vault"), 0u);

    std::vector<std::int64_t> loaded;
    for (const auto& [id, vault] : orchestrator_->sharedVaultOrchestrators())
        loaded.push_back(id);
    EXPECT_EQ(loaded, made);
    EXPECT_EQ(orchestrator_->value().asUnlocked()->folders.size(), 120u);

    // A full synchronisation visits every shared vault.
    server_.clearRequests();
    runTask(orchestrator_->launchFullSynchro(true));
    EXPECT_EQ(count("get-shared-vault-data"), 120u);
    EXPECT_EQ(count("update-vault-data"), 0u);
}

TEST_F(ProVaultOrchestratorTest, SharedVaultPendingCreationsRebaseOntoANewerCopy)
{
    createVault();
    const auto id = createSharedVault(RawProSharedVaultContent::empty(), "Team");
    unlockOnline();
    // The colleague's copy: counter 7.
    auto theirs = RawProSharedVaultContent::empty();
    theirs.applyEvent(SecureCodeCreationEvent({"7", "Theirs", "1", "0_0", std::nullopt}));
    theirs.setLastElementID(7);
    const auto record = runTask(other().getSharedVaultData(id));
    runTask(other().updateSharedVaultData(
        theirs.getContentDetailsForServerView(), record.lastUpdatedAt,
        LockWrenCryptographyV2::encryptWithSecretKey(theirs.toJson().dump(), sharedKeys_.at(id)), id,
        VaultStats{}));

    const auto vault = orchestrator_->sharedVault(id);
    const auto first = vault->mutableContent().nextElementID();
    vault->appendPendingEvent(code(first, "First"));
    vault->appendPendingEvent(code(vault->mutableContent().nextElementID(), "Second"));
    vault->appendPendingEvent(
        SecureCodeNameEditionEvent({"sv" + std::to_string(id) + "/" + first, "First renamed", kEditDate}));
    runTask(orchestrator_->launchProSharedVaultSynchro(id));

    const auto server = serverSharedDocument(id);
    std::vector<std::string> found;
    for (const auto& c : server.secureCodeList())
        found.push_back(c.id() + ":" + c.name());
    EXPECT_THAT(found, ElementsAre("7:Theirs", "8:First renamed", "9:Second"));
    EXPECT_EQ(server.lastElementID(), 9);
    EXPECT_TRUE(vault->pendingEvents().empty());
    const auto cached = runTask(cache_->readOfflineCache(1));
    EXPECT_EQ(cached->sharedVaults.at(0).lastUpdatedAt, vault->lastUpdatedAt());
}

// The same steps in one store of Alice's vault: her own document, or a shared vault of hers.
class ProVaultStoreTest : public ProVaultOrchestratorTest {
protected:
    void unlockWithStore(bool inSharedVault)
    {
        createVault();
        if (inSharedVault) shared_ = createSharedVault(RawProSharedVaultContent::empty(), "Team");
        unlockOnline();
    }
    // How the vault's elements name the store's element `id`.
    std::string shownId(const std::string& id) const
    {
        return shared_ ? "sv" + std::to_string(*shared_) + "/" + id : id;
    }
    std::string uploadRoute() const { return shared_ ? "update-shared-vault-data" : "update-vault-data"; }
    std::string nextElementID()
    {
        return shared_ ? orchestrator_->sharedVault(*shared_)->mutableContent().nextElementID()
                       : orchestrator_->document()->nextElementID();
    }
    void queue(const LockWrenEvent& event)
    {
        if (shared_)
            orchestrator_->sharedVault(*shared_)->appendPendingEvent(event);
        else
            orchestrator_->appendPendingEvent(event);
    }
    std::size_t pending() const
    {
        return shared_ ? orchestrator_->sharedVault(*shared_)->pendingEvents().size()
                       : orchestrator_->pendingEvents().size();
    }
    void synchronise()
    {
        if (shared_)
            runTask(orchestrator_->launchProSharedVaultSynchro(*shared_));
        else
            runTask(orchestrator_->launchProVaultSynchro());
    }
    std::vector<std::string> onServer()
    {
        return codes(shared_ ? serverSharedDocument(*shared_).secureCodeList()
                             : serverDocument().secureCodeList());
    }
    std::vector<std::string> shown()
    {
        return codes(shared_ ? orchestrator_->sharedVault(*shared_)->content().secureCodeList()
                             : orchestrator_->document()->secureCodeList());
    }
    // Another device adds the code `id` to the server's copy, whose counter it sets to `id`.
    void colleagueAdds(const std::string& id, const std::string& name)
    {
        const auto counter = std::stoll(id);
        if (shared_) {
            auto theirs = RawProSharedVaultContent::empty();
            theirs.applyEvent(code(id, name));
            theirs.setLastElementID(counter);
            const auto record = runTask(other().getSharedVaultData(*shared_));
            runTask(other().updateSharedVaultData(theirs.getContentDetailsForServerView(),
                                                  record.lastUpdatedAt,
                                                  LockWrenCryptographyV2::encryptWithSecretKey(
                                                      theirs.toJson().dump(), sharedKeys_.at(*shared_)),
                                                  *shared_, VaultStats{}));
        } else {
            auto theirs = serverDocument();
            theirs.applyEvent(code(id, name));
            theirs.setLastElementIndex(counter);
            uploadFromOtherDevice(theirs);
        }
    }

    std::optional<std::int64_t> shared_;
};

// A creation that failed to upload stays queued over a lock; meanwhile another device takes its id,
// so the unlock renumbers it: the vault then shows the other device's element as "1" and ours as
// "2". What the user changes afterwards names the ids shown, in the own document as in a shared one.
struct ChangeAfterRenumbering {
    const char* name;
    bool inSharedVault;
    LockWrenEvent (*change)(const std::string& id);
    std::vector<std::string> onServer;
};

void PrintTo(const ChangeAfterRenumbering& c, std::ostream* os)
{
    *os << c.name;
}

LockWrenEvent deleteCode(const std::string& id)
{
    return SecureCodeDeletionEvent({id});
}
LockWrenEvent renameCode(const std::string& id)
{
    return SecureCodeNameEditionEvent({id, "Renamed", kEditDate});
}

const ChangeAfterRenumbering kChangesAfterRenumbering[] = {
    {"DeleteInOwnVault", false, deleteCode, {"2:Mine"}},
    {"RenameInOwnVault", false, renameCode, {"1:Renamed", "2:Mine"}},
    {"DeleteInSharedVault", true, deleteCode, {"2:Mine"}},
    {"RenameInSharedVault", true, renameCode, {"1:Renamed", "2:Mine"}},
};

class ProVaultRenumberedQueueTest : public ProVaultStoreTest,
                                    public ::testing::WithParamInterface<ChangeAfterRenumbering> {};

TEST_P(ProVaultRenumberedQueueTest, ALaterChangeLandsOnTheElementShownUnderItsId)
{
    const ChangeAfterRenumbering& c = GetParam();
    unlockWithStore(c.inSharedVault);

    queue(code("1", "Mine"));
    server_.failNext(uploadRoute(), FakeProServer::refusal(503, FakeProServer::Json::object()));
    EXPECT_ANY_THROW(synchronise());
    runTask(orchestrator_->lock());

    colleagueAdds("1", "Theirs");
    unlockOnline();
    ASSERT_EQ(shown(), (std::vector<std::string>{"1:Theirs", "2:Mine"}));

    queue(c.change("1"));
    synchronise();
    EXPECT_EQ(onServer(), c.onServer);
}

INSTANTIATE_TEST_SUITE_P(Changes, ProVaultRenumberedQueueTest, ::testing::ValuesIn(kChangesAfterRenumbering),
                         [](const ::testing::TestParamInfo<ChangeAfterRenumbering>& param) {
                             return std::string(param.param.name);
                         });

// What reaches the client instead of the server's answer: the connection closes, or a proxy answers
// with its error page.
testing::ScriptedResponse lostAnswer(bool connectionClosed)
{
    if (connectionClosed) return FakeProServer::connectionClosed();
    testing::ScriptedResponse badGateway;
    badGateway.status = 502;
    badGateway.reasonPhrase = "Bad Gateway";
    badGateway.headers.emplace_back("Content-Type", "text/html");
    badGateway.body = "<html><body>502 Bad Gateway</body></html>";
    return badGateway;
}

// An upload the server stored, whose answer never came back: the next download shows our own
// upload, which is then taken as accepted. Its element is not created a second time, and what was
// queued afterwards lands on the element as the server numbers it.
struct LostUploadAnswer {
    const char* name;
    bool inSharedVault;
    bool connectionClosed; // otherwise a proxy's 502 once the server had done the work
    bool foundAtUnlock;    // the next download is the unlock's, not the synchronisation's
    bool rebased;          // a colleague changed the copy first: the lost upload was a rebase
    std::vector<std::string> onServer;
    // Uploads the server refused (an answer read: nothing stored) before the next download, more
    // than the lost uploads a queue remembers.
    int refusedAfter = 0;
};

void PrintTo(const LostUploadAnswer& c, std::ostream* os)
{
    *os << c.name;
}

// After the lost upload of "X", the user creates "Y" (it takes the next id here, "2") and renames X.
// A lost rebase gave X the server's "2" (a colleague's code took "1"): Y's "2" is not X's.
const LostUploadAnswer kLostUploadAnswers[] = {
    {"OwnVaultProxyError", false, false, false, false, {"1:Renamed", "2:Y"}},
    {"OwnVaultConnectionClosed", false, true, false, false, {"1:Renamed", "2:Y"}},
    {"SharedVaultProxyError", true, false, false, false, {"1:Renamed", "2:Y"}},
    {"SharedVaultConnectionClosed", true, true, false, false, {"1:Renamed", "2:Y"}},
    {"OwnVaultFoundAtUnlock", false, true, true, false, {"1:Renamed", "2:Y"}},
    {"SharedVaultFoundAtUnlock", true, false, true, false, {"1:Renamed", "2:Y"}},
    {"OwnVaultLostRebase", false, false, false, true, {"1:Theirs", "2:Renamed", "3:Y"}},
    {"SharedVaultLostRebase", true, true, false, true, {"1:Theirs", "2:Renamed", "3:Y"}},
    {"OwnVaultRefusedAfterwards", false, true, false, false, {"1:Renamed", "2:Y"}, 9},
};

class ProVaultLostAnswerTest : public ProVaultStoreTest,
                               public ::testing::WithParamInterface<LostUploadAnswer> {};

TEST_P(ProVaultLostAnswerTest, TheStoredUploadIsTakenAsAcceptedAtTheNextDownload)
{
    const LostUploadAnswer& c = GetParam();
    unlockWithStore(c.inSharedVault);
    if (c.rebased) {
        colleagueAdds("1", "Theirs");
        // The own document's first upload is found outdated, as the server would say: the rebased
        // one is lost. A shared vault downloads first and uploads the rebased copy at once.
        if (!shared_) server_.failNext(uploadRoute(), FakeProServer::refusal(409, {{"error", "outdated"}}));
    }
    const auto id = nextElementID();
    ASSERT_EQ(id, "1");
    queue(code(id, "X"));
    server_.serveThenAnswerNext(uploadRoute(), lostAnswer(c.connectionClosed));
    EXPECT_ANY_THROW(synchronise());
    EXPECT_EQ(pending(), 1u);
    queue(code(nextElementID(), "Y"));
    queue(renameCode(shownId(id)));
    for (int i = 0; i < c.refusedAfter; ++i) {
        server_.failNext(uploadRoute(), FakeProServer::refusal(429, {{"error", "too_many_requests"}}));
        EXPECT_ANY_THROW(synchronise());
    }

    if (c.foundAtUnlock) {
        runTask(orchestrator_->lock());
        unlockOnline();
    }
    synchronise();
    EXPECT_EQ(onServer(), c.onServer);
    EXPECT_EQ(shown(), c.onServer);
    EXPECT_EQ(pending(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Answers, ProVaultLostAnswerTest, ::testing::ValuesIn(kLostUploadAnswers),
                         [](const ::testing::TestParamInfo<LostUploadAnswer>& param) {
                             return std::string(param.param.name);
                         });

TEST_F(ProVaultOrchestratorTest, ResetThroughTheAdministratorSurvivesADroppedUpload)
{
    createVault();
    unlockOnline(); // registers this device's password backup
    ASSERT_TRUE(server_.passwordBackup(kAlice, "device-1"));
    runTask(orchestrator_->lock());

    server_.setResetNeedsAdminCheck(true);
    EXPECT_EQ(runTask(orchestrator_->requestPasswordReset()), PasswordResetRequestStatus::pendingAdminCheck);
    server_.approvePasswordReset(kAlice);
    const auto token = server_.resetToken(kAlice);
    ASSERT_TRUE(token);
    EXPECT_ANY_THROW(runTask(orchestrator_->verifyResetToken("not the code")));
    runTask(orchestrator_->verifyResetToken(*token));
    EXPECT_TRUE(orchestrator_->value().isLocked());
    EXPECT_TRUE(api_->masterPasswordEquals(kPassword));

    // The first upload under the new password is dropped: the retrieved password stays held, so the
    // reset can simply be run again.
    const std::string newPassword = "a brand new passphrase";
    server_.failNext("update-vault-data", FakeProServer::refusal(503, FakeProServer::Json::object()));
    EXPECT_ANY_THROW(runTask(orchestrator_->updateMasterPasswordFromLockedVault(newPassword)));
    EXPECT_TRUE(api_->masterPasswordEquals(kPassword));
    EXPECT_TRUE(runTask(orchestrator_->updateMasterPasswordFromLockedVault(newPassword)).empty());
    EXPECT_TRUE(api_->masterPasswordEquals(newPassword));
    EXPECT_FALSE(orchestrator_->value().isLocked());
    const auto opened =
        runTask(LockWrenCryptographyV2::decryptWithPassword(*server_.vaultData(kAlice), newPassword));
    EXPECT_TRUE(opened.authenticationSuccess());
    // The backup now holds the new password, and so does the offline copy.
    const auto backupKeys = runTask(backupKeys_->get(1));
    EXPECT_EQ(LockWrenCryptographyV2::decryptWithPrivateKey(*server_.passwordBackup(kAlice, "device-1"),
                                                            *backupKeys),
              newPassword);
    EXPECT_EQ(runTask(cache_->readOfflineCache(1))->lastUpdatedAt, orchestrator_->lastUpdatedAt());
}

TEST_F(ProVaultOrchestratorTest, PasswordChangeReloadsAnOutdatedCopyAFewTimesOnly)
{
    createVault();
    unlockOnline();
    // A colleague's device changed the server's copy: reloaded, then changed on the second attempt.
    auto changed = serverDocument();
    changed.setLastElementIndex(changed.lastElementIndex() + 5);
    uploadFromOtherDevice(changed);
    const std::string newPassword = "a brand new passphrase";
    runTask(orchestrator_->updateMasterPassword(newPassword));
    EXPECT_TRUE(synchronizationState().value().isSuccess());
    EXPECT_TRUE(api_->masterPasswordEquals(newPassword));
    const auto opened =
        runTask(LockWrenCryptographyV2::decryptWithPassword(*server_.vaultData(kAlice), newPassword));
    ASSERT_TRUE(opened.authenticationSuccess());
    EXPECT_EQ(RawProVaultContent::fromJson(parseJson(*opened.value())).lastElementIndex(),
              changed.lastElementIndex());

    // A server that always answers "outdated" is not asked forever; the password stays as it was.
    server_.setPassword(kAlice, newPassword);
    server_.clearRequests();
    server_.failNext("update-vault-data", FakeProServer::refusal(409, {{"error", "outdated"}}),
                     ProVaultOrchestrator::kMaxPasswordChangeAttempts + 5);
    runTask(orchestrator_->updateMasterPassword("yet another passphrase"));
    EXPECT_TRUE(synchronizationState().value().isFailure());
    EXPECT_TRUE(api_->masterPasswordEquals(newPassword));
    const auto operations = server_.operations();
    EXPECT_EQ(std::count(operations.begin(), operations.end(), "update-vault-data"),
              ProVaultOrchestrator::kMaxPasswordChangeAttempts);
}

TEST_F(ProVaultOrchestratorTest, ARefusedPasswordChangeReachesTheCallerOnlyWhenAsked)
{
    createVault();
    unlockOnline();
    const std::string held = kPassword;
    for (const GuardedFailure failure : {GuardedFailure::publishedOnly, GuardedFailure::alsoRaised}) {
        SCOPED_TRACE(failure == GuardedFailure::alsoRaised ? "raised" : "published");
        server_.failNext("update-vault-data", FakeProServer::refusal(409, {{"error", "outdated"}}),
                         ProVaultOrchestrator::kMaxPasswordChangeAttempts);
        bool raised = false;
        try {
            runTask(orchestrator_->updateMasterPassword("a refused passphrase", failure));
        } catch (const std::exception&) {
            raised = true;
        }
        EXPECT_EQ(raised, failure == GuardedFailure::alsoRaised);
        EXPECT_TRUE(synchronizationState().value().isFailure());
        EXPECT_TRUE(api_->masterPasswordEquals(held));
    }
    // Accepted, asked or not: nothing raised.
    runTask(orchestrator_->updateMasterPassword("an accepted passphrase", GuardedFailure::alsoRaised));
    EXPECT_TRUE(api_->masterPasswordEquals("an accepted passphrase"));

    // The server took the document but not the backups: the change stands, the failure is
    // published and returned, not raised.
    server_.failNext("backup-password", FakeProServer::refusal(500, FakeProServer::Json::object()));
    const auto failures = runTask(
        orchestrator_->updateMasterPassword("a passphrase without backup", GuardedFailure::alsoRaised));
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(dynamic_cast<const PasswordBackupFailedException*>(failures.front().get()), nullptr);
    EXPECT_TRUE(synchronizationState().value().isFailure());
    EXPECT_TRUE(api_->masterPasswordEquals("a passphrase without backup"));
}

// The server took the document under the new password, then the offline copy could not be written
// (its file had become a folder): the change stands, in an open vault as in a reset. The new
// password is held and backed up, and the failure returned, not raised, is the file's.
class ProVaultPasswordChangeCacheTest : public ProVaultOrchestratorTest,
                                        public ::testing::WithParamInterface<bool> {};

TEST_P(ProVaultPasswordChangeCacheTest, TheChangeStandsWhenTheOfflineCopyCannotBeWritten)
{
    const bool throughReset = GetParam();
    createVault();
    unlockOnline();
    const QString cacheFile = QDir(dir_.path()).filePath("v6-vault1.OFFLINE_CACHE.json");
    ASSERT_TRUE(QFile::exists(cacheFile));
    const std::string password = "a brand new passphrase";
    if (throughReset) {
        runTask(orchestrator_->lock());
        runTask(orchestrator_->requestPasswordReset());
        runTask(orchestrator_->verifyResetToken(*server_.resetToken(kAlice)));
    }
    server_.http().setRequestObserver([&](const testing::RecordedRequest& request, int status) {
        if (status == 200 && request.path.ends_with("/update-vault-data") && QFile::remove(cacheFile))
            QDir().mkdir(cacheFile);
    });

    LoadFailures failures;
    if (throughReset)
        EXPECT_NO_THROW(failures = runTask(orchestrator_->updateMasterPasswordFromLockedVault(password)));
    else
        EXPECT_NO_THROW(
            failures = runTask(orchestrator_->updateMasterPassword(password, GuardedFailure::alsoRaised)));
    expectPasswordChangedTo(password);
    ASSERT_EQ(failures.size(), 1u);
    ASSERT_TRUE(failures.front()->error().causeFailure());
    EXPECT_THROW(std::rethrow_exception(failures.front()->error().causeFailure()), LocalFileException);
}

INSTANTIATE_TEST_SUITE_P(Roads, ProVaultPasswordChangeCacheTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return std::string(param.param ? "Reset" : "OpenVault");
                         });

// A password change whose upload the server stored, but whose answer never came (a proxy's 502, a
// dropped connection): the change stands as if the answer had come, in an open vault as in a reset
// through the administrator. A refused upload, or one that got the same non-answer but was not
// stored, still fails the change, the old password kept.
struct LostPasswordChange {
    const char* name;
    bool throughReset;
    bool connectionClosed; // otherwise a proxy's 502
};

void PrintTo(const LostPasswordChange& c, std::ostream* os)
{
    *os << c.name;
}

const LostPasswordChange kLostPasswordChanges[] = {
    {"OpenVaultProxyError", false, false},
    {"OpenVaultConnectionClosed", false, true},
    {"ResetProxyError", true, false},
    {"ResetConnectionClosed", true, true},
};

class ProVaultLostPasswordChangeTest : public ProVaultOrchestratorTest,
                                       public ::testing::WithParamInterface<LostPasswordChange> {
protected:
    LoadFailures change(const std::string& password)
    {
        if (GetParam().throughReset)
            return runTask(orchestrator_->updateMasterPasswordFromLockedVault(password));
        return runTask(orchestrator_->updateMasterPassword(password, GuardedFailure::alsoRaised));
    }
    bool serverOpensWith(const std::string& password)
    {
        return runTask(LockWrenCryptographyV2::decryptWithPassword(*server_.vaultData(kAlice), password))
            .authenticationSuccess();
    }
};

TEST_P(ProVaultLostPasswordChangeTest, TheStoredChangeStandsAndTheVaultOpensWithTheNewPassword)
{
    const LostPasswordChange& c = GetParam();
    createVault();
    unlockOnline(); // registers this device's password backup
    if (c.throughReset) {
        runTask(orchestrator_->lock());
        runTask(orchestrator_->requestPasswordReset());
        runTask(orchestrator_->verifyResetToken(*server_.resetToken(kAlice)));
    }
    const std::string password = "a brand new passphrase";

    // Refused: the server said it stored nothing, and the change fails without asking more.
    server_.failNext("update-vault-data", FakeProServer::refusal(403, {{"error", "forbidden"}}));
    EXPECT_ANY_THROW(change(password));
    EXPECT_EQ(server_.operations().back(), "update-vault-data");
    EXPECT_TRUE(api_->masterPasswordEquals(kPassword));
    // Not stored, the answer lost: the server's copy is still the old one, and the change fails.
    server_.failNext("update-vault-data", lostAnswer(c.connectionClosed));
    EXPECT_ANY_THROW(change(password));
    EXPECT_EQ(server_.operations().back(), "get-vault-data");
    EXPECT_TRUE(api_->masterPasswordEquals(kPassword));
    EXPECT_TRUE(serverOpensWith(kPassword));

    // Stored, the answer lost: the change stands, with its offline copy and its backups.
    server_.serveThenAnswerNext("update-vault-data", lostAnswer(c.connectionClosed));
    LoadFailures failures;
    EXPECT_NO_THROW(failures = change(password));
    EXPECT_TRUE(failures.empty());
    EXPECT_TRUE(api_->masterPasswordEquals(password));
    ASSERT_TRUE(serverOpensWith(password));
    EXPECT_EQ(orchestrator_->lastUpdatedAt(), server_.lastUpdatedAt(kAlice));
    const auto backupKeys = runTask(backupKeys_->get(1));
    EXPECT_EQ(LockWrenCryptographyV2::decryptWithPrivateKey(*server_.passwordBackup(kAlice, "device-1"),
                                                            *backupKeys),
              password);
    const auto cached = runTask(cache_->readOfflineCache(1));
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->encryptedDataWithoutChallenge, hideChallenges(*server_.vaultData(kAlice)));
    EXPECT_EQ(cached->lastUpdatedAt, server_.lastUpdatedAt(kAlice));
    // The token taken is the server's: the next upload is not found outdated.
    server_.clearRequests();
    runTask(orchestrator_->launchProVaultSynchro());
    EXPECT_EQ(count("get-vault-data"), 0u);

    // The server now checks the password against the new document: this device and another open
    // the vault with the new password.
    server_.setPassword(kAlice, password);
    runTask(orchestrator_->lock());
    api_->setMasterPassword(password);
    runTask(api_->fullReauth());
    EXPECT_TRUE(runTask(orchestrator_->initVaultData(false)).empty());
    EXPECT_FALSE(orchestrator_->value().isLocked());
    const auto second = enrolledClient("device-2", 2);
    second->setMasterPassword(password);
    runTask(second->fullReauth());
    const auto secondVault = std::make_shared<ProVaultOrchestrator>(
        second->description(), ProVaultOrchestratorDependencies{second, cache_, backupKeys_, authKeys_, {}});
    EXPECT_TRUE(runTask(secondVault->initVaultData(false)).empty());
    EXPECT_FALSE(secondVault->value().isLocked());
}

INSTANTIATE_TEST_SUITE_P(Answers, ProVaultLostPasswordChangeTest, ::testing::ValuesIn(kLostPasswordChanges),
                         [](const ::testing::TestParamInfo<LostPasswordChange>& param) {
                             return std::string(param.param.name);
                         });

} // namespace
} // namespace lockwren::provaulttest
