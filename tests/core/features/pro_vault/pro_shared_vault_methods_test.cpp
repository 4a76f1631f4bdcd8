#include "core/features/pro_shared_vault/recipient_key.h"
#include "tests/core/features/pro_vault/pro_content_fixture.h"

#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <map>

namespace lockwren::provaulttest {
namespace {

// An RSA public key of `bits` bits as the server would give it: base64 of a SubjectPublicKeyInfo.
std::string rsaPublicKey(unsigned bits)
{
    EVP_PKEY* key = EVP_RSA_gen(bits);
    unsigned char* der = nullptr;
    const int length = i2d_PUBKEY(key, &der);
    std::string text = base64Encode(std::span<const std::uint8_t>(der, static_cast<std::size_t>(length)));
    OPENSSL_free(der);
    EVP_PKEY_free(key);
    return text;
}

TEST(RecipientKey, AcceptsABoxKeyOrALongEnoughRsaKeyAndNothingElse)
{
    runTask(LockWrenCryptographyV2::init());
    const std::string boxKey = LockWrenCryptographyV2::generateEncryptionKeyPair().publicKey();
    ASSERT_EQ(boxKey.size(), 44u);
    EXPECT_EQ(recipientKeyKind(boxKey), RecipientKeyKind::sealedBox);
    EXPECT_EQ(recipientKeyKind(rsaPublicKey(2048)), RecipientKeyKind::rsa);

    struct Case {
        const char* name;
        std::string key;
    };
    const Case refused[] = {
        {"RSA 1024", rsaPublicKey(1024)},
        // 44 characters that are not a 32-byte key: never taken for a first-generation key.
        {"44 characters, 33 bytes", std::string(44, 'A')},
        {"44 characters, not base64", std::string(43, '*') + "="},
        {"not a key", base64Encode(std::string_view("not a key at all, just some bytes"))},
        {"empty", ""},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(recipientKeyKind(c.key), OtherAPIException);
    }
}

TEST_F(ProContentTest, ASharedVaultIsSharedItsRightsChangedAndLeftAndTheOtherSideSeesEachStep)
{
    openAlice();
    const auto bob = openBob();
    auto& sharing = orchestrator_->sharing();
    const std::int64_t id = runTask(sharing.createSharedFolder(std::string("Team")));
    const std::string root = stateID(id, kRootFolderID);
    ASSERT_TRUE(find(state(orchestrator_).folders, root));
    EXPECT_EQ(server_.sharedVaultName(id), "Team");
    EXPECT_TRUE(runTask(cache_->readOfflineCache(1))->sharedVaults.size() == 1);
    runTask(orchestrator_->events().createSecureCode("Door", "1234", std::nullopt, root));

    // Invited: Bob opens the key sealed for him and sees the shared vault, without managing it.
    runTask(sharing.inviteRecipientToSharedVault(id, kBob));
    EXPECT_EQ(server_.sharedVaultMembers(id), (std::map<std::string, bool>{{kAlice, true}, {kBob, false}}));
    runTask(bob->initVaultData(false));
    const std::string door = stateID(id, "1");
    ASSERT_TRUE(find(state(bob).secureCodes, door));
    EXPECT_EQ(find(state(bob).secureCodes, door)->code(), "1234");
    EXPECT_FALSE(bob->amIOwner(root));

    // Made a manager, Bob manages it at his next load, and his edit reaches Alice.
    runTask(sharing.updateRecipientRightsOnSharedVault(server_.recipientIdOf(kBob), id, true));
    EXPECT_TRUE(synchronizationState().value().isSuccess());
    runTask(bob->initVaultData(false));
    EXPECT_TRUE(bob->amIOwner(root));
    bob->events().editSecureCodeCode(door, "9999");
    runTask(bob->launchFullSynchro());
    runTask(orchestrator_->launchFullSynchro());
    EXPECT_EQ(find(state(orchestrator_).secureCodes, door)->code(), "9999");

    // Bob takes the right from himself: his vault no longer counts him a manager.
    runTask(bob->sharing().updateRecipientRightsOnSharedVault(server_.recipientIdOf(kBob), id, false));
    EXPECT_FALSE(bob->amIOwner(root));
    EXPECT_FALSE(server_.sharedVaultMembers(id).at(kBob));

    // Alice, the last manager, cannot give the right up: the failure shows, the caller sees none.
    runTask(sharing.updateRecipientRightsOnSharedVault(server_.recipientIdOf(kAlice), id, false));
    ASSERT_TRUE(synchronizationState().value().isFailure());
    EXPECT_THROW(std::rethrow_exception(synchronizationState().value().error()), LastManagerException);
    EXPECT_TRUE(orchestrator_->amIOwner(root));

    // Bob leaves: gone from his vault and from his offline copy; Alice sees one recipient left.
    ASSERT_EQ(runTask(cache_->readOfflineCache(7))->sharedVaults.size(), 1u);
    runTask(bob->sharing().leaveSharedVault(id));
    EXPECT_TRUE(synchronizationState().value().isSuccess());
    EXPECT_FALSE(find(state(bob).folders, root));
    EXPECT_FALSE(find(state(bob).secureCodes, door));
    EXPECT_TRUE(runTask(cache_->readOfflineCache(7))->sharedVaults.empty());
    const auto recipients = runTask(orchestrator_->getRecipientsForSharedVaults(id));
    ASSERT_EQ(recipients.size(), 1u);
    EXPECT_EQ(recipients[0].email, kAlice);

    // Renamed, then deleted: on the server, in the state and in the offline copy.
    runTask(sharing.renameSharedVault(id, "Team 2"));
    EXPECT_EQ(server_.sharedVaultName(id), "Team 2");
    EXPECT_EQ(find(state(orchestrator_).folders, root)->name(), "Team 2");
    EXPECT_EQ(runTask(cache_->readOfflineCache(1))->sharedVaults.at(0).name, "Team 2");
    runTask(sharing.deleteSharedVault(id));
    EXPECT_FALSE(server_.sharedVaultExists(id));
    EXPECT_FALSE(find(state(orchestrator_).folders, root));
    EXPECT_TRUE(runTask(cache_->readOfflineCache(1))->sharedVaults.empty());
}

TEST_F(ProContentTest, ASharedVaultLeftWhileItsUploadIsAnsweredStaysOutOfTheOfflineCopy)
{
    openAlice();
    const auto bob = openBob();
    const std::int64_t id = runTask(orchestrator_->sharing().createSharedFolder(std::string("Team")));
    runTask(orchestrator_->sharing().inviteRecipientToSharedVault(id, kBob));
    runTask(bob->initVaultData(false));
    ASSERT_EQ(runTask(cache_->readOfflineCache(7))->sharedVaults.size(), 1u);

    server_.delayNext("update-shared-vault-data", std::chrono::milliseconds(800));
    server_.clearRequests();
    auto creating = bob->events().createSecureCode("Door", "1", std::nullopt, stateID(id, "0_0"));
    // The upload is taken; Bob leaves before its answer comes back.
    ASSERT_TRUE(testing::processEventsUntil([&] { return count("update-shared-vault-data") == 1; }));
    runTask(bob->sharing().leaveSharedVault(id));
    runTask(std::move(creating));
    EXPECT_TRUE(runTask(cache_->readOfflineCache(7))->sharedVaults.empty());
}

TEST_F(ProContentTest, AWeakRecipientKeyIsRefusedBeforeAnythingIsSealedForIt)
{
    openAlice();
    openBob();
    const std::int64_t id = runTask(orchestrator_->sharing().createSharedFolder(std::string("Team")));
    for (const std::string& key : {rsaPublicKey(1024), std::string(44, 'A')}) {
        server_.setSharingPublicKey(kBob, key);
        server_.clearRequests();
        EXPECT_THROW(runTask(orchestrator_->sharing().inviteRecipientToSharedVault(id, kBob)),
                     OtherAPIException);
        EXPECT_EQ(count("add-recipient-to-shared-vault"), 0u);
    }
    EXPECT_EQ(server_.sharedVaultMembers(id).size(), 1u);
}

// A screen that reports the outcome asks the rights change and the leaving to raise what they
// published; the failure still shows in the synchronisation state.
TEST_F(ProContentTest, RightsChangesAndLeavingRaiseTheirPublishedFailureWhenAsked)
{
    openAlice();
    const std::int64_t id = runTask(orchestrator_->sharing().createSharedFolder(std::string("Team")));
    const std::int64_t alice = server_.recipientIdOf(kAlice);

    EXPECT_THROW(runTask(orchestrator_->sharing().updateRecipientRightsOnSharedVault(
                     alice, id, false, GuardedFailure::alsoRaised)),
                 LastManagerException);
    EXPECT_TRUE(synchronizationState().value().isFailure());

    server_.failNext("remove-recipient-from-shared-vault", FakeProServer::refusal(500, {{"error", "boom"}}));
    EXPECT_THROW(runTask(orchestrator_->sharing().leaveSharedVault(id, alice, GuardedFailure::alsoRaised)),
                 LockWrenCoreException);
    EXPECT_TRUE(synchronizationState().value().isFailure());
    EXPECT_TRUE(orchestrator_->sharedVault(id));

    // Succeeding, they raise nothing.
    EXPECT_NO_THROW(runTask(orchestrator_->sharing().updateRecipientRightsOnSharedVault(
        alice, id, true, GuardedFailure::alsoRaised)));
    EXPECT_TRUE(synchronizationState().value().isSuccess());
}

TEST_F(ProContentTest, SharedVaultOperationsRefuseTheCompatibilityModeAndPublishServerFailures)
{
    openAlice();
    const std::int64_t id = runTask(orchestrator_->sharing().createSharedFolder(std::nullopt));
    EXPECT_EQ(server_.sharedVaultName(id), "-");
    learnSharedKey(id);
    EXPECT_EQ(serverSharedDocument(id).isOneElementVault(), true);

    // A failed leave keeps the shared vault; a failed creation is raised as well as published.
    server_.failNext("remove-recipient-from-shared-vault", FakeProServer::refusal(500, {{"error", "boom"}}));
    runTask(orchestrator_->sharing().leaveSharedVault(id, server_.recipientIdOf(kAlice)));
    EXPECT_TRUE(synchronizationState().value().isFailure());
    EXPECT_TRUE(orchestrator_->sharedVault(id));
    server_.failNext("create-shared-vault", FakeProServer::refusal(500, {{"error", "boom"}}));
    EXPECT_THROW(runTask(orchestrator_->sharing().createSharedFolder(std::string("X"))),
                 LockWrenCoreException);

    orchestrator_->setV5CompatMode(true);
    EXPECT_THROW(runTask(orchestrator_->sharing().createSharedFolder(std::string("X"))),
                 V5CompatModeUnimplementedException);
    EXPECT_THROW(runTask(orchestrator_->sharing().leaveSharedVault(id)), V5CompatModeUnimplementedException);
    EXPECT_THROW(runTask(orchestrator_->sharing().inviteRecipientToSharedVault(id, kBob)),
                 V5CompatModeUnimplementedException);
}

// The server's vault data asked for before this device creates, leaves or deletes a shared vault,
// and answered after: by a load of the unlocked vault, or by an upload found outdated. The answer
// must not bring back the shared vault left or deleted, nor drop the one created, in the vault or in
// its offline copy.
enum class SharedVaultChange { creation, leaving, deletion };
enum class DataAskedBy { load, outdatedUpload };

struct ChangeDuringAnAnswer {
    const char* name;
    SharedVaultChange change;
    DataAskedBy askedBy;
};

void PrintTo(const ChangeDuringAnAnswer& c, std::ostream* os)
{
    *os << c.name;
}

const ChangeDuringAnAnswer kChangesDuringAnAnswer[] = {
    {"CreatedDuringALoad", SharedVaultChange::creation, DataAskedBy::load},
    {"LeftDuringALoad", SharedVaultChange::leaving, DataAskedBy::load},
    {"DeletedDuringALoad", SharedVaultChange::deletion, DataAskedBy::load},
    {"CreatedDuringAnOutdatedUpload", SharedVaultChange::creation, DataAskedBy::outdatedUpload},
    {"LeftDuringAnOutdatedUpload", SharedVaultChange::leaving, DataAskedBy::outdatedUpload},
    {"DeletedDuringAnOutdatedUpload", SharedVaultChange::deletion, DataAskedBy::outdatedUpload},
};

QCoro::Task<void> askForTheVaultData(std::shared_ptr<ProVaultOrchestrator> vault, DataAskedBy askedBy)
{
    if (askedBy == DataAskedBy::load) {
        auto loading = vault->initVaultData(false);
        co_await std::move(loading);
        co_return;
    }
    auto uploading = vault->launchProVaultSynchro(false);
    co_await std::move(uploading);
}

class ProChangeDuringAnAnswerTest : public ProContentTest,
                                    public ::testing::WithParamInterface<ChangeDuringAnAnswer> {};

TEST_P(ProChangeDuringAnAnswerTest, TheAnswerDoesNotUndoTheChange)
{
    const ChangeDuringAnAnswer& c = GetParam();
    openAlice();
    auto& sharing = orchestrator_->sharing();
    std::int64_t id = 0;
    if (c.change != SharedVaultChange::creation) {
        id = runTask(sharing.createSharedFolder(std::string("Team")));
        // Bob manages it too, so that Alice may leave it.
        openBob();
        runTask(sharing.inviteRecipientToSharedVault(id, kBob));
        runTask(sharing.updateRecipientRightsOnSharedVault(server_.recipientIdOf(kBob), id, true));
    }
    if (c.askedBy == DataAskedBy::outdatedUpload) uploadFromOtherDevice(serverDocument());

    const auto answer = server_.holdAnswerOfNext("get-vault-data");
    auto asking = askForTheVaultData(orchestrator_, c.askedBy);
    ASSERT_TRUE(testing::processEventsUntil([&] { return answer->arrived(); }));
    switch (c.change) {
    case SharedVaultChange::creation:
        id = runTask(sharing.createSharedFolder(std::string("Team")));
        break;
    case SharedVaultChange::leaving:
        runTask(sharing.leaveSharedVault(id, server_.recipientIdOf(kAlice)));
        break;
    case SharedVaultChange::deletion:
        runTask(sharing.deleteSharedVault(id));
        break;
    }
    ASSERT_TRUE(synchronizationState().value().isSuccess());
    answer->release();
    runTask(std::move(asking));

    const bool kept = c.change == SharedVaultChange::creation;
    orchestrator_->rebuildFullState();
    EXPECT_EQ(find(state(orchestrator_).folders, stateID(id, kRootFolderID)) != nullptr, kept);
    const auto cache = runTask(cache_->readOfflineCache(1));
    ASSERT_TRUE(cache);
    std::vector<std::int64_t> cached;
    for (const auto& record : cache->sharedVaults)
        cached.push_back(record.id);
    EXPECT_EQ(cached, kept ? std::vector<std::int64_t>{id} : std::vector<std::int64_t>{});
}

INSTANTIATE_TEST_SUITE_P(Changes, ProChangeDuringAnAnswerTest, ::testing::ValuesIn(kChangesDuringAnAnswer),
                         [](const ::testing::TestParamInfo<ChangeDuringAnAnswer>& param) {
                             return std::string(param.param.name);
                         });

void PrintTo(DataAskedBy askedBy, std::ostream* os)
{
    *os << (askedBy == DataAskedBy::load ? "ByALoad" : "ByAnOutdatedUpload");
}

// The vault data asked for once the server made the shared vault, and taken in before the creation's
// answer comes back: it brings the new shared vault, which the creation keeps as its own.
class ProCreationAnsweredAfterTheDataTest : public ProContentTest,
                                            public ::testing::WithParamInterface<DataAskedBy> {};

TEST_P(ProCreationAnsweredAfterTheDataTest, TheCreationSucceedsWithTheSharedVaultHeldOnce)
{
    openAlice();
    if (GetParam() == DataAskedBy::outdatedUpload) uploadFromOtherDevice(serverDocument());
    const auto answer = server_.holdAnswerOfNext("create-shared-vault");
    auto creating = orchestrator_->sharing().createSharedFolder(std::string("Team"));
    ASSERT_TRUE(testing::processEventsUntil([&] { return answer->arrived(); }));
    runTask(askForTheVaultData(orchestrator_, GetParam()));
    ASSERT_EQ(orchestrator_->sharedVaultOrchestrators().size(), 1u);
    answer->release();

    std::int64_t id = 0;
    ASSERT_NO_THROW(id = runTask(std::move(creating)));
    EXPECT_TRUE(synchronizationState().value().isSuccess());
    ASSERT_EQ(orchestrator_->sharedVaultOrchestrators().size(), 1u);
    EXPECT_EQ(orchestrator_->sharedVaultOrchestrators().front().first, id);
    const std::string root = stateID(id, kRootFolderID);
    EXPECT_EQ(std::ranges::count_if(state(orchestrator_).folders,
                                    [&](const auto& folder) { return folder.id() == root; }),
              1);
    const auto cache = runTask(cache_->readOfflineCache(1));
    ASSERT_TRUE(cache);
    ASSERT_EQ(cache->sharedVaults.size(), 1u);
    EXPECT_EQ(cache->sharedVaults[0].id, id);
}

INSTANTIATE_TEST_SUITE_P(Changes, ProCreationAnsweredAfterTheDataTest,
                         ::testing::Values(DataAskedBy::load, DataAskedBy::outdatedUpload),
                         [](const ::testing::TestParamInfo<DataAskedBy>& param) {
                             return ::testing::PrintToString(param.param);
                         });

} // namespace
} // namespace lockwren::provaulttest
