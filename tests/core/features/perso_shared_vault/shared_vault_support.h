#pragma once

// Personal vaults that share vaults, each on its own device against one fake personal server, with
// the trusted-contact relationships between them set up directly at the server. A vault receives
// the shared vaults its contacts send it through a stand-in of the contacts' message pull.

#include "core/cryptography/lockwren_cryptography.h"
#include "core/features/perso_shared_vault/perso_move_methods.h"
#include "core/features/perso_shared_vault/perso_shared_vault_list.h"
#include "core/features/perso_shared_vault/shared_vault_methods.h"
#include "core/sync/sync_state.h"
#include "core/utils/json_parse.h"
#include "tests/core/features/perso_vault/perso_sync_support.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lockwren::testing {

class SharingDevice;

// The vault's synchronisation with shared vaults, and for the contacts only what the shared vaults
// need of them: each contact's "sharedVault" messages become "createSharedVault" events.
class SharingCollaborators : public PersoSharedVaultSyncCollaborators {
public:
    SharingCollaborators(PersoSharedVaultEnvironment env, SharingDevice& device)
        : PersoSharedVaultSyncCollaborators(env), device_(device)
    {}
    QCoro::Task<std::vector<ContactPull>> pullTrustedContactEvents(PersoVaultOrchestrator& vault) override;

private:
    SharingDevice& device_;
};

class SharingDevice {
public:
    SharingDevice(FakePersonalServer& server, const SharedIdentity& identity, int deviceIndex,
                  std::string name)
        : name(std::move(name)), identity(identity), device(server.origin())
    {
        device.steps = std::make_shared<PersoSharedVaultSteps>(environment());
        auto& held = vault();
        held.setRawContent(newVaultContent(identity.syncId, identity.authCode, identity.syncKey,
                                           identity.backupKey, std::nullopt, deviceIndex));
        held.setMasterPassword(kSyncVaultPassword);
        held.rebuildFullState();
        runTask(held.persist());
        makeEngines();
    }

    PersoSharedVaultEnvironment environment()
    {
        return {.api = &device.api(), .files = &device.persistence().persoSharedVaults};
    }
    PersoVaultOrchestrator& vault() { return device.persoVault(kSyncVaultIndex); }
    const RawPersoVaultContent& content() { return *vault().rawContent(); }
    std::shared_ptr<const PersoVaultStateUnlocked> state() { return vault().value().sharedUnlockedState(); }

    std::vector<std::shared_ptr<const LockWrenCoreException>> fullSync()
    {
        return runTask(sync->launchFullSynchro());
    }
    void deviceSync() { runTask(sync->launchDeviceSynchro()); }
    // The application quit (locking the vault) and started again: unlocked from the vault file.
    void restart()
    {
        if (vault().rawContent()) runTask(vault().lock());
        moves.reset();
        shares.reset();
        ops.reset();
        sync.reset();
        device.forgetPersoVault(kSyncVaultIndex);
        runTask(authWithPassword(vault(), kSyncVaultPassword));
        makeEngines();
    }

    std::shared_ptr<PersoSharedVaultOrchestrator> shared(const std::string& localId)
    {
        return findSharedVault(vault(), localId);
    }
    // The local id of the only shared vault the vault holds.
    std::string onlySharedVault()
    {
        const auto& map = vault().sharedVaultOrchestrators();
        if (map.size() != 1) throw std::runtime_error("not exactly one shared vault");
        return map.front()->localId();
    }
    bool hasSharedVaultFile(const std::string& localId)
    {
        return runTask(device.persistence().persoSharedVaults.hasFile(kSyncVaultIndex, localId));
    }
    // The names of the internet accounts the state shows inside shared vault `localId`, sorted.
    std::vector<std::string> sharedAccountNames(const std::string& localId)
    {
        std::vector<std::string> names;
        for (const auto& account : state()->internetAccounts())
            if (account.id().starts_with(localId + "/")) names.push_back(account.name());
        std::sort(names.begin(), names.end());
        return names;
    }

    const std::string name;
    const SharedIdentity identity;
    TestDevice device;
    std::map<std::string, ContactForSharing> contacts;
    std::unique_ptr<PersoVaultSync> sync;
    std::unique_ptr<PersoEventMethods> ops;
    std::unique_ptr<SharedVaultMethods> shares;
    std::unique_ptr<PersoMoveMethods> moves;
    // Calls to the connector accounts' partner.
    int partnerDeletions = 0;

private:
    void makeEngines()
    {
        sync = std::make_unique<PersoVaultSync>(vault(), device.api(),
                                                std::make_shared<SharingCollaborators>(environment(), *this));
        ops = std::make_unique<PersoEventMethods>(
            *sync, [this](std::string, std::string, std::string) -> QCoro::Task<DeletionStatus> {
                ++partnerDeletions;
                co_return DeletionStatus::done;
            });
        shares = std::make_unique<SharedVaultMethods>(
            *sync, *ops, environment(),
            [this](PersoVaultOrchestrator&, const std::string& id) -> std::optional<ContactForSharing> {
                const auto found = contacts.find(id);
                if (found == contacts.end()) return std::nullopt;
                return found->second;
            });
        moves = std::make_unique<PersoMoveMethods>(*sync, *ops, *shares);
    }
};

inline QCoro::Task<std::vector<PersoSyncCollaborators::ContactPull>>
SharingCollaborators::pullTrustedContactEvents(PersoVaultOrchestrator& vault)
{
    std::vector<ContactPull> pulls;
    const SharedIdentity identity = device_.identity;
    const int deviceIndex = static_cast<int>(vault.rawContent()->metadata.currentDeviceIndex());
    const auto contacts = device_.contacts;
    for (const auto& [relationshipId, contact] : contacts) {
        ContactPull pull;
        auto fetch = device_.device.api().getContactMessages(relationshipId, identity.syncId,
                                                             identity.authCode, deviceIndex);
        const std::vector<std::string> messages = co_await std::move(fetch);
        const auto key = *base64Decode(contact.secretKey);
        for (const auto& sealed : messages) {
            const auto opened = LockWrenCryptographyV2::decryptWithSecretKey(sealed, key);
            if (!opened.authenticationSuccess() || !opened.value()) continue;
            const Json message = parseJson(*opened.value());
            if (message.value("T", "") != "sharedVault") continue;
            vault.addEvent(
                SharedVaultCreationEvent({.elId = device_.ops->nextElementID(),
                                          .serverId = message.at("serverSharedVaultID").get<std::string>(),
                                          .secretKey = message.at("sharedVaultSecret").get<std::string>()}));
            pull.changed = true;
        }
        auto clean = device_.device.api().cleanUpContactMessages(relationshipId, identity.syncId,
                                                                 identity.authCode, deviceIndex);
        co_await std::move(clean);
        pulls.push_back(pull);
    }
    co_return pulls;
}

// Makes `a` and `b` confirmed trusted contacts of each other at the server, sharing a new key.
inline std::string makeSharingContacts(SharingDevice& a, SharingDevice& b)
{
    auto& api = a.device.api();
    const auto relationshipId =
        runTask(api.createTrustedContactRelationship(a.identity.syncId, a.identity.authCode, 1));
    const auto invitation = runTask(api.generateContactInvitation(a.identity.syncId, a.identity.authCode, 1,
                                                                  "sealed", "code", relationshipId));
    runTask(b.device.api().getContactInvitationData(b.identity.syncId, b.identity.authCode, 1,
                                                    invitation.invitationId, "code"));
    const std::string key = randomKeyText();
    a.contacts[relationshipId] = {relationshipId, b.name, key, b.identity.syncId};
    b.contacts[relationshipId] = {relationshipId, a.name, key, a.identity.syncId};
    return relationshipId;
}

// The relationship id between two contacts.
inline std::string sharingRelationship(SharingDevice& a, SharingDevice& b)
{
    for (const auto& [id, contact] : a.contacts)
        if (contact.serverVaultID == b.identity.syncId) return id;
    throw std::runtime_error("not contacts");
}

// The text of the failure the synchronisation state shows, or "" when it shows none.
inline std::string publishedSyncFailure()
{
    const auto& state = synchronizationState().value();
    if (!state.isFailure()) return "";
    try {
        std::rethrow_exception(state.error());
    } catch (const LockWrenCoreException& core) {
        return core.kindName();
    } catch (const std::exception& error) {
        return error.what();
    }
}

} // namespace lockwren::testing
