#pragma once

#include "core/exceptions/core_exceptions.h"
#include "core/features/pro_vault/pro_migration_cleanup.h"
#include "core/features/pro_vault/pro_shared_vault_methods.h"
#include "core/features/pro_vault/pro_vault_events_methods.h"
#include "core/model/element_id.h"
#include "tests/core/features/pro_vault/pro_vault_fixture.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace lockwren::provaulttest {

inline const std::string kBob = "bob@example.org";

// A folder chain a colleague may leave in a shared vault: a recursion over it overflows the stack in
// the sanitizer build (which survives a few thousand levels at most), and a scan of every folder per
// folder takes minutes.
inline constexpr int kDeepFolderChain = 20000;

// A connector account of the partner at `url`.
inline ConnectorAccountCreationEvent partnerAccount(std::string id, std::string parent,
                                                    std::string url = "https://partner.example.org")
{
    return ConnectorAccountCreationEvent({std::move(id), "Bank link", std::move(url), "user", "secret",
                                          std::nullopt, std::move(parent), kEditDate, JsonObjectList()});
}

// Alice's vault as in ProVaultOrchestratorTest, with a connectivity and a partner service the test
// controls, and her colleague Bob with a vault of his own on the same server.
class ProContentTest : public ProVaultOrchestratorTest {
protected:
    void TearDown() override
    {
        bob_.reset();
        bobApi_.reset();
        ProVaultOrchestratorTest::TearDown();
    }

    // Alice's vault, created on the server from `document_` and unlocked.
    void openAlice()
    {
        createVault();
        orchestrator_ = makeVault(api_);
        unlockOnline();
    }

    // Alice's vault, created on the server from `document_` with a shared vault of `content` that she
    // alone manages, and unlocked; answers the shared vault's id.
    std::int64_t openAliceWithSharedVault(const RawProSharedVaultContent& content, const std::string& name)
    {
        createVault();
        const std::int64_t id = createSharedVault(content, name);
        orchestrator_ = makeVault(api_);
        unlockOnline();
        return id;
    }

    std::shared_ptr<ProVaultOrchestrator> makeVault(std::shared_ptr<LockWrenProApi> api)
    {
        auto partner = [this](std::string url, std::string, std::string) -> QCoro::Task<DeletionStatus> {
            partnerDeletions_.push_back(url);
            const auto answer = partnerAnswers_.find(url);
            co_return answer == partnerAnswers_.end() ? partnerAnswer_ : answer->second;
        };
        return std::make_shared<ProVaultOrchestrator>(
            api->description(),
            ProVaultOrchestratorDependencies{
                api, cache_, backupKeys_, authKeys_, {}, nullptr, [this] { return online_; }, partner});
    }

    // Alice's vault opened with a shared vault in which a colleague left a chain of `depth` folders,
    // each inside the one before, the first ("1") under its root; answers the shared vault's id.
    std::int64_t openAliceWithFolderChain(int depth)
    {
        // Written as the document it reads from: applying the creations one by one is quadratic.
        Json document = RawProSharedVaultContent::empty().toJson();
        Json& folders = document["folderList"];
        std::string parent(kRootFolderID);
        for (int level = 1; level <= depth; ++level) {
            std::string folder = std::to_string(level);
            folders.push_back(FolderDTO(folder, "Level", parent, false).toJson());
            parent = std::move(folder);
        }
        document["lastElementID"] = depth;
        return openAliceWithSharedVault(RawProSharedVaultContent::fromJson(document), "Team");
    }

    // Bob enrols his device (vault index 7), creates his vault and opens it.
    std::shared_ptr<ProVaultOrchestrator> openBob()
    {
        server_.addUser(kBob, kPassword);
        bobApi_ = enrolledClient("bob-device", 7, kBob);
        const auto challenges = runTask(bobApi_->getAuthenticationChallenges(false));
        const auto keyPair = runTask(authKeys_->get(7));
        const auto signature = LockWrenCryptographyV2::signWithPrivateKey(
            std::get<DeviceChallenge>(challenges).deviceChallenge, keyPair->privateKey());
        const auto document = RawProVaultContent::empty(
            "bob-device", LockWrenCryptographyV2::generateEncryptionKeyPair().publicKey(),
            LockWrenCryptographyV2::generateEncryptionKeyPair());
        const auto ciphertext =
            runTask(LockWrenCryptographyV2::encryptWithPassword(document.toJson().dump(), kPassword, true));
        runTask(bobApi_->addProVaultData(signature, ciphertext, document.sharingKeyPair().publicKey()));
        bobApi_->setMasterPassword(kPassword);
        bob_ = makeVault(bobApi_);
        runTask(bob_->initVaultData(false));
        return bob_;
    }

    const ProVaultStateUnlocked& state(const std::shared_ptr<ProVaultOrchestrator>& vault) const
    {
        const auto* unlocked = vault->value().asUnlocked();
        EXPECT_NE(unlocked, nullptr);
        return *unlocked;
    }

    template <class State> static const State* find(const std::vector<State>& states, const std::string& id)
    {
        const auto it =
            std::find_if(states.begin(), states.end(), [&](const State& s) { return s.id() == id; });
        return it == states.end() ? nullptr : &*it;
    }

    template <class State> static std::vector<std::string> names(const std::vector<State>& states)
    {
        std::vector<std::string> found;
        for (const auto& item : states)
            found.push_back(item.name());
        return found;
    }

    // The key of a shared vault made through the operations, read back from the server with
    // Alice's sharing key, so the test can open the server's copy.
    void learnSharedKey(std::int64_t id)
    {
        const auto record = runTask(api_->getSharedVaultData(id));
        const auto keyText =
            LockWrenCryptographyV2::decryptWithPrivateKey(record.encryptedKey, document_->sharingKeyPair());
        sharedKeys_[id] = *base64Decode(keyText);
    }

    std::size_t uploadsOf(std::int64_t sharedVaultId) const
    {
        std::size_t uploads = 0;
        const auto names = server_.operations();
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i] == "update-shared-vault-data" &&
                server_.body(i).at("sharedVaultId") == sharedVaultId)
                ++uploads;
        return uploads;
    }

    bool online_ = true;
    DeletionStatus partnerAnswer_ = DeletionStatus::done;
    // Answers by partner address, for a partner that answers otherwise than the others.
    std::map<std::string, DeletionStatus> partnerAnswers_;
    std::vector<std::string> partnerDeletions_;
    std::shared_ptr<LockWrenProApi> bobApi_;
    std::shared_ptr<ProVaultOrchestrator> bob_;
};

} // namespace lockwren::provaulttest
