#pragma once

// Personal vaults on one fake personal server with their trusted-contact engines: each vault a
// device of its own (files directory, client, synchronisation, contact operations).

#include "core/cryptography/lockwren_cryptography.h"
#include "core/features/trusted_contacts/trusted_contact_methods.h"
#include "core/features/vault_list/perso_vault_collaborators.h"
#include "tests/core/features/perso_vault/perso_sync_support.h"

#include <memory>

namespace lockwren::testing {

// The steps a contact vault's unlocks and password changes run: the contacts' own, or the
// application's (a password change then ends with a device synchronisation).
enum class ContactVaultSteps { contacts, application };

class ContactVault {
public:
    // A vault of its own registered at the server, unlocked under kSyncVaultPassword.
    explicit ContactVault(FakePersonalServer& server, ContactVaultSteps steps = ContactVaultSteps::contacts)
        : ContactVault(server, registerSyncVault(server), 1, steps)
    {}
    ContactVault(FakePersonalServer& server, const SharedIdentity& identity, std::int64_t deviceIndex,
                 ContactVaultSteps steps = ContactVaultSteps::contacts)
        : device(server.origin())
    {
        if (steps == ContactVaultSteps::application)
            device.steps = std::make_shared<PersoVaultJoinedSteps>(
                &device.api(), PersoSharedVaultEnvironment{.api = &device.api(),
                                                           .files = &device.persistence().persoSharedVaults});
        else
            device.steps = std::make_shared<TrustedContactSteps>(&device.api());
        auto& v = device.persoVault(kSyncVaultIndex);
        DeviceAdditionEvent self({.deviceIndex = deviceIndex,
                                  .name = "Device " + std::to_string(deviceIndex),
                                  .appVersion = "6.0.0",
                                  .date = DateTime::nowLocal()});
        v.setRawContent(newVaultContent(identity.syncId, identity.authCode, identity.syncKey,
                                        identity.backupKey, self, deviceIndex));
        v.setMasterPassword(kSyncVaultPassword);
        v.rebuildFullState();
        runTask(v.persist());
        makeEngines();
    }

    PersoVaultOrchestrator& vault() { return device.persoVault(kSyncVaultIndex); }
    const RawPersoVaultContent& content() { return *vault().rawContent(); }
    std::string syncId() { return *content().metadata.syncID(); }
    const PersoVaultStateUnlocked& state() { return *vault().value().unlockedState(); }

    // Invites a new contact; the code to hand over.
    std::string invite(const std::string& ownName, const std::string& contactName)
    {
        return runTask(contacts->generateTrustedContactInvitation(ownName, contactName, std::nullopt))
            .physicalTransferCodes;
    }
    // Reads and accepts an invitation code under `contactName`; the relationship id.
    std::string accept(const std::string& code, const std::string& contactName)
    {
        auto data = runTask(contacts->retrieveContactDataFromPairingCode(code));
        runTask(contacts->acceptTrustedContactRelationship(data, contactName));
        return data.contactRelationshipID;
    }
    std::vector<std::shared_ptr<const LockWrenCoreException>> fullSync()
    {
        return runTask(sync->launchFullSynchro());
    }
    void restart()
    {
        if (vault().rawContent()) runTask(vault().lock());
        contacts.reset();
        sync.reset();
        device.forgetPersoVault(kSyncVaultIndex);
        runTask(authWithPassword(vault(), kSyncVaultPassword));
        makeEngines();
    }

    TestDevice device;
    std::unique_ptr<PersoVaultSync> sync;
    std::unique_ptr<TrustedContactMethods> contacts;

private:
    void makeEngines()
    {
        sync = std::make_unique<PersoVaultSync>(
            vault(), device.api(), std::make_shared<TrustedContactSyncCollaborators>(device.api()));
        contacts = std::make_unique<TrustedContactMethods>(*sync);
        refreshTrustedContactList(vault());
    }
};

// The queued and accepted events of one kind.
template <class Kind> std::vector<Kind> eventsOf(PersoVaultOrchestrator& vault)
{
    std::vector<Kind> found;
    for (const auto& event : vault.allVaultEvents())
        if (const auto* e = event.as<Kind>()) found.push_back(*e);
    return found;
}

} // namespace lockwren::testing
