#pragma once

// Personal vaults that share vaults, each on its own device against one fake personal server, with
// every operation of a vault as the application builds them: the trusted contacts between them made
// by real invitations, and the shared vaults handed over through the contacts' messages.

#include "core/cryptography/lockwren_cryptography.h"
#include "core/features/perso_shared_vault/perso_move_methods.h"
#include "core/features/perso_shared_vault/perso_shared_vault_list.h"
#include "core/features/perso_shared_vault/shared_vault_methods.h"
#include "core/features/vault_list/perso_vault_collaborators.h"
#include "core/sync/sync_state.h"
#include "core/utils/json_parse.h"
#include "tests/core/features/perso_vault/perso_sync_support.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lockwren::testing {

class SharingDevice {
public:
    SharingDevice(FakePersonalServer& server, const SharedIdentity& identity, std::int64_t deviceIndex,
                  std::string name)
        : name(std::move(name)), identity(identity), device(server.origin())
    {
        device.steps = std::make_shared<PersoVaultJoinedSteps>(&device.api(), environment());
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
        operations.reset();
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
    std::unique_ptr<PersoVaultOperations> operations;
    PersoVaultSync* sync = nullptr;
    PersoEventMethods* ops = nullptr;
    TrustedContactMethods* contacts = nullptr;
    SharedVaultMethods* shares = nullptr;
    PersoMoveMethods* moves = nullptr;
    // Calls to the connector accounts' partner.
    int partnerDeletions = 0;

private:
    void makeEngines()
    {
        operations = std::make_unique<PersoVaultOperations>(
            vault(), environment(),
            [this](std::string, std::string, std::string) -> QCoro::Task<DeletionStatus> {
                ++partnerDeletions;
                co_return DeletionStatus::done;
            });
        sync = &operations->sync;
        ops = &operations->elements;
        contacts = &operations->contacts;
        shares = &operations->shares;
        moves = &operations->moves;
    }
};

// Makes `a` and `b` trusted contacts of each other by an invitation of `a` that `b` accepts; `a`
// confirms it at its next full synchronisation. The relationship id.
inline std::string makeSharingContacts(SharingDevice& a, SharingDevice& b)
{
    const auto code = runTask(a.contacts->generateTrustedContactInvitation(a.name, b.name, std::nullopt))
                          .physicalTransferCodes;
    auto data = runTask(b.contacts->retrieveContactDataFromPairingCode(code));
    runTask(b.contacts->acceptTrustedContactRelationship(data, a.name));
    a.fullSync();
    return data.contactRelationshipID;
}

// The relationship id between two contacts, as `a` knows it.
inline std::string sharingRelationship(SharingDevice& a, SharingDevice& b)
{
    for (const auto& contact : a.vault().trustedContacts())
        if (contact.serverVaultID == b.identity.syncId) return contact.contactRelationshipID;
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
