/*
 * Gives each test a professional vault of its own, with a fake server, a temporary directory for
 * the files and fresh global services. A test edits document_ first; createVault() then encrypts
 * and uploads it and builds the orchestrator, and unlockOnline() loads it back, so edits made to
 * document_ after that do not reach the server. Changes sent through other() leave the first
 * device's copy outdated. The server-side readers decrypt what the server holds without going
 * through the orchestrator under test.
 */
#pragma once

#include "core/api/local_persistors/key_pair_persistors.h"
#include "core/api/local_persistors/lockwren_files.h"
#include "core/api/local_persistors/secret_protector.h"
#include "core/api/local_persistors/vault_file_persistors.h"
#include "core/api/lockwren_pro_api/lockwren_pro_api.h"
#include "core/cryptography/lockwren_cryptography.h"
#include "core/errors/error_reporter.h"
#include "core/features/pro_vault/pro_vault_orchestrator.h"
#include "core/sync/sync_state.h"
#include "core/utils/base64.h"
#include "core/utils/http/proxied_request.h"
#include "core/utils/json_parse.h"
#include "platform/runtime/service_locator.h"
#include "tests/support/event_loop.h"
#include "tests/support/fake_pro_server.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

namespace lockwren::provaulttest {

using testing::FakeProServer;
using testing::runTask;

inline const std::string kAlice = "alice@example.org";
inline const std::string kPassword = "correct horse battery staple";
inline const DateTime kEditDate = DateTime::parse("2025-06-01T10:00:00.000");

class SilentReporter : public ErrorReporter {
public:
    int reports = 0;
    QCoro::Task<void> initialize(AppFlavor, StartRoutine start, std::string, std::string) override
    {
        // The routine handed in is still awaited, so what the caller wraps in it runs although the
        // other arguments are ignored.
        co_await start();
    }
    QCoro::Task<std::string> reportException(std::optional<StackTrace>, std::exception_ptr) override
    {
        ++reports;
        co_return "id";
    }
    QCoro::Task<void> addLog(std::string) override { co_return; }
};

// Alice's professional vault against the fake professional server: the first device enrols and
// creates the vault from a document the test writes; a second device of hers plays the colleague
// who changes the server's copy meanwhile.
class ProVaultOrchestratorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The locator and the HTTP clients are process-wide, so what an earlier test left there is
        // dropped before anything is registered.
        ServiceLocator::global().reset();
        ProxiedRequest::resetClients();
        ServiceLocator::global().registerSingleton<ErrorReporter>(reporter_);
        ServiceLocator::global().registerAppVersion("6.2.1");
        runTask(LockWrenCryptographyV2::init());
        // A failure here leaves SetUp early and googletest skips the test body. TearDown still
        // runs, and resetting its null pointers does nothing.
        ASSERT_TRUE(dir_.isValid());
        const auto protector =
            std::make_shared<SealingSecretProtector>(std::make_shared<InMemoryWrappingKeyStore>());
        authKeys_ = std::make_shared<ProDeviceAuthenticationKeyPairPersistor>(files(), protector);
        backupKeys_ = std::make_shared<ProDevicePasswordBackupKeyPairPersistor>(files(), protector);
        cache_ =
            std::make_shared<ProVaultOfflineCache>(std::make_shared<ProVaultOfflineCachePersistor>(files()));
        server_.addUser(kAlice, kPassword);
        // enrolledClient() expects its access request to be authorized at once, so this must be
        // set before any client is made.
        server_.setEnrolment(FakeProServer::Enrolment::authorized);
        // Filled here and not at its declaration, so that the keys are generated after init() has
        // run. The private half of the first pair is dropped at once: nothing sealed to that
        // public key can be opened later.
        document_.emplace(RawProVaultContent::empty(
            "device-1", LockWrenCryptographyV2::generateEncryptionKeyPair().publicKey(),
            LockWrenCryptographyV2::generateEncryptionKeyPair()));
    }
    void TearDown() override
    {
        // The orchestrator goes first, as it was given api_ and a callback that captures this
        // fixture. The locator is reset last, so services can still be resolved while the others
        // are destroyed.
        orchestrator_.reset();
        api_.reset();
        other_.reset();
        ProxiedRequest::resetClients();
        ServiceLocator::global().reset();
    }

    LockWrenFiles files() const { return LockWrenFiles(LockWrenFiles::fixedDirectory(dir_.path())); }

    // Both devices share authKeys_, so each needs an index of its own: 1 for device-1, 2 for
    // device-2. The client comes back enrolled but without a master password, which the caller
    // sets.
    std::shared_ptr<LockWrenProApi> enrolledClient(const std::string& deviceId, std::int64_t index,
                                                   const std::string& email = kAlice)
    {
        auto bounds = v2format::ChallengeCostBounds::standard();
        // Sets the floor for both Argon2 variants to {1, 8192}, so challenges that cheap are
        // accepted; the other bounds stay standard.
        bounds.argon2idFloor = {1, 8192};
        bounds.argon2iFloor = {1, 8192};
        auto api = std::make_shared<LockWrenProApi>(
            ProVaultPublicDescription(index, deviceId, email, ProVaultConfig("Org"), server_.serverUrl(),
                                      ProVaultDeviceMetadata("Laptop", "Linux", "6.2.1")),
            authKeys_, bounds);
        const auto pair = LockWrenCryptographyV2::generateSigningKeyPair();
        // Stored under the same index as in the description, where createVault() reads it back to
        // sign its challenge. The server is sent only the public half.
        runTask(authKeys_->set(static_cast<int>(index), pair));
        // EXPECT and not ASSERT, because googletest's fatal assertions need a function returning
        // void. After a refusal the client is still returned.
        EXPECT_EQ(runTask(api->requestDeviceAccess("Laptop", pair.publicKey(), "linux", "Debian 12")),
                  DeviceAccessRequestResult::authorized);
        return api;
    }

    // The vault is created on the server from `document_` by the first device, which stays signed in.
    void createVault()
    {
        api_ = enrolledClient("device-1", 1);
        const auto challenges = runTask(api_->getAuthenticationChallenges(false));
        // A vault without data is answered with a device challenge; with the other alternative
        // std::get would throw and end the test.
        const auto& challenge = std::get<DeviceChallenge>(challenges);
        const auto keyPair = runTask(authKeys_->get(1));
        const auto signature =
            LockWrenCryptographyV2::signWithPrivateKey(challenge.deviceChallenge, keyPair->privateKey());
        const auto ciphertext =
            runTask(LockWrenCryptographyV2::encryptWithPassword(document_->toJson().dump(), kPassword, true));
        runTask(api_->addProVaultData(signature, ciphertext, document_->sharingKeyPair().publicKey()));
        api_->setMasterPassword(kPassword);
        orchestrator_ = std::make_shared<ProVaultOrchestrator>(
            api_->description(), ProVaultOrchestratorDependencies{api_, cache_, backupKeys_, authKeys_,
                                                                  [this] { ++browserRefreshes_; }});
    }

    // A shared vault of Alice's, made by the first device; answers its id and keeps its key.
    std::int64_t createSharedVault(const RawProSharedVaultContent& content, const std::string& name)
    {
        // Needs createVault() first, since api_ is null until then. The content is encrypted with
        // the raw key, while the key itself travels as base64 sealed to the sharing key of the
        // uploaded document.
        const auto key = LockWrenCryptographyV2::generateSecretKeyForEncryption();
        const auto sealed = LockWrenCryptographyV2::encryptWithPublicKey(
            base64Encode(key), document_->sharingKeyPair().publicKey());
        const auto data = LockWrenCryptographyV2::encryptWithSecretKey(content.toJson().dump(), key);
        const auto id = runTask(api_->createProSharedVault(data, sealed, name)).first;
        sharedKeys_[id] = key;
        return id;
    }

    // Right after createVault() the password is already held and loading starts at once; after a
    // lock it is gone, so the client signs in again with kPassword. Shared vaults that cannot be
    // opened are returned as failures, not thrown.
    LoadFailures unlockOnline()
    {
        if (!api_->hasMasterPassword()) {
            api_->setMasterPassword(kPassword);
            runTask(api_->fullReauth());
        }
        return runTask(orchestrator_->initVaultData(true));
    }

    // A change to `password` stands: the vault holds it, the server's document opens with it and this
    // device's password backup gives it back.
    void expectPasswordChangedTo(const std::string& password)
    {
        EXPECT_TRUE(api_->masterPasswordEquals(password));
        EXPECT_TRUE(runTask(LockWrenCryptographyV2::decryptWithPassword(*server_.vaultData(kAlice), password))
                        .authenticationSuccess());
        // Index 1 is the first device's. An earlier load must have registered the backup.
        const auto backupKeys = runTask(backupKeys_->get(1));
        EXPECT_EQ(LockWrenCryptographyV2::decryptWithPrivateKey(*server_.passwordBackup(kAlice, "device-1"),
                                                                *backupKeys),
                  password);
    }

    // The second device, signed in.
    LockWrenProApi& other()
    {
        // Enrolled on first use, so other tests have a single device. That first call must come
        // while the server still accepts kPassword.
        if (!other_) {
            other_ = enrolledClient("device-2", 2);
            other_->setMasterPassword(kPassword);
            runTask(other_->fullReauth());
        }
        return *other_;
    }

    // The server's copy of the document, as any device would read it.
    RawProVaultContent serverDocument()
    {
        // Read straight from the fake server, so no request is recorded. It opens only while the
        // document is under kPassword.
        const auto opened =
            runTask(LockWrenCryptographyV2::decryptWithPassword(*server_.vaultData(kAlice), kPassword));
        return RawProVaultContent::fromJson(parseJson(*opened.value()));
    }

    // The second device replaces the server's copy with `document`.
    void uploadFromOtherDevice(const RawProVaultContent& document)
    {
        // Fetched just before the upload for its lastUpdatedAt: the server refuses an upload based
        // on an older copy as outdated.
        const auto data = runTask(other().getVaultData());
        const auto ciphertext =
            runTask(LockWrenCryptographyV2::encryptWithPassword(document.toJson().dump(), kPassword, true));
        runTask(other().updateVaultData(data.lastUpdatedAt, ciphertext, VaultStats{}));
    }

    // Unlike serverDocument(), this sends a request, which shows in the recorded operations. The
    // id must come from createSharedVault(), or at() throws.
    RawProSharedVaultContent serverSharedDocument(std::int64_t id)
    {
        const auto record = runTask(other().getSharedVaultData(id));
        const auto opened =
            LockWrenCryptographyV2::decryptWithSecretKey(record.encryptedData, sharedKeys_.at(id));
        return RawProSharedVaultContent::fromJson(parseJson(*opened.value()));
    }

    // Counts exact names among the requests recorded since the last clearRequests().
    std::size_t count(const std::string& operation) const
    {
        const auto names = server_.operations();
        return static_cast<std::size_t>(std::count(names.begin(), names.end(), operation));
    }

    // Gives "id:name" in list order, such as "1:Theirs", so one comparison checks numbering, names
    // and order.
    static std::vector<std::string> codes(const std::vector<SecureCodeDTO>& list)
    {
        std::vector<std::string> found;
        for (const auto& code : list)
            found.push_back(code.id() + ":" + code.name());
        return found;
    }

    template <class State> static std::vector<std::string> ids(const std::vector<State>& states)
    {
        std::vector<std::string> found;
        for (const auto& state : states)
            found.push_back(state.id());
        return found;
    }

    // Members are destroyed in reverse order, so the server and the directory outlive the clients
    // and persistors declared below them.
    FakeProServer server_;
    std::shared_ptr<SilentReporter> reporter_ = std::make_shared<SilentReporter>();
    QTemporaryDir dir_;
    std::shared_ptr<ProDeviceAuthenticationKeyPairPersistor> authKeys_;
    std::shared_ptr<ProDevicePasswordBackupKeyPairPersistor> backupKeys_;
    std::shared_ptr<ProVaultOfflineCache> cache_;
    std::optional<RawProVaultContent> document_;
    std::shared_ptr<LockWrenProApi> api_;
    std::shared_ptr<LockWrenProApi> other_;
    std::shared_ptr<ProVaultOrchestrator> orchestrator_;
    // Raw keys by shared vault id, kept so a test can read or replace the server's copy itself.
    std::map<std::int64_t, std::vector<std::uint8_t>> sharedKeys_;
    int browserRefreshes_ = 0;
};

} // namespace lockwren::provaulttest
