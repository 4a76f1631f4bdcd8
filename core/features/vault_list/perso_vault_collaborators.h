#pragma once

// A personal vault with both its trusted contacts and its shared vaults: the synchronisation and
// unlock steps of the two run together in one vault, the shared-vault operations find contacts in
// the vault's contact cache and hand them shared vaults through the contacts' messages, and one
// holder builds every operation of an unlocked vault on one synchronisation.

#include "core/features/perso_shared_vault/perso_move_methods.h"
#include "core/features/perso_shared_vault/perso_shared_vault_list.h"
#include "core/features/perso_shared_vault/shared_vault_methods.h"
#include "core/features/perso_vault/perso_event_methods.h"
#include "core/features/perso_vault/perso_import_export_methods.h"
#include "core/features/perso_vault/perso_vault_steps.h"
#include "core/features/perso_vault/perso_vault_sync.h"
#include "core/features/trusted_contacts/contact_backup_methods.h"
#include "core/features/trusted_contacts/trusted_contact_methods.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <string>
#include <vector>

namespace lockwren {

// The vault's trusted contact with this relationship id, from its contact cache.
ContactLookup trustedContactLookup();
// Hands a contact a shared vault as the contact message "sharedVault".
SharedVaultInvitationSender sharedVaultInvitationThrough(TrustedContactMethods& contacts);

// What the trusted contacts and the shared vaults add to the vault's synchronisation: the
// contacts' messages pulled, each shared vault synchronised, and after each device
// synchronisation the contact cache refreshed, then the shared-vault map, then the dropped shared
// vaults cleaned up (which rebuilds the state).
class PersoVaultCollaborators : public PersoSyncCollaborators {
public:
    PersoVaultCollaborators(LockWrenApi& api, PersoSharedVaultEnvironment env) : contacts_(api), shared_(env)
    {}

    QCoro::Task<std::vector<ContactPull>> pullTrustedContactEvents(PersoVaultOrchestrator& vault) override;
    QCoro::Task<bool> synchronizeSharedVault(PersoVaultOrchestrator& vault,
                                             std::shared_ptr<PersoSharedVaultOrchestrator> shared) override;
    QCoro::Task<void> refreshAfterDeviceSynchro(PersoVaultOrchestrator& vault) override;
    QCoro::Task<void> applySharedEvent(PersoVaultOrchestrator& vault, std::string localId,
                                       LockWrenEvent event, bool withSync) override;
    std::string nextSharedElementID(PersoVaultOrchestrator& vault, const std::string& localId) override;

private:
    TrustedContactSyncCollaborators contacts_;
    PersoSharedVaultSyncCollaborators shared_;
};

// What they add to an unlock (the shared-vault map built and loaded, then the contact cache), to a
// password change (the contacts' data backups made again, then a device synchronisation) and to the
// deletion of an unlocked vault's local data (this device's leaving).
class PersoVaultJoinedSteps : public PersoVaultSteps {
public:
    PersoVaultJoinedSteps(LockWrenApi* api, PersoSharedVaultEnvironment env)
        : api_(api), env_(env), contacts_(api), shared_(env)
    {}

    QCoro::Task<void> refreshAfterLoad(PersoVaultOrchestrator& vault) override;
    QCoro::Task<void> recreateDataBackups(PersoVaultOrchestrator& vault) override;
    // The device synchronisation that ends a password change: it uploads the new password's
    // event, so the run that holds it reports success only when the server took it.
    QCoro::Task<void> deviceSynchro(PersoVaultOrchestrator& vault, RunningSyncs::Ticket held) override;
    // Queues this device's "removeDevice", uploads it, then has the server revoke the device. A
    // failure ends it where it happened (the caller deletes the local data all the same).
    QCoro::Task<void> revokeThisDevice(PersoVaultOrchestrator& vault) override;

private:
    LockWrenApi* api_;
    PersoSharedVaultEnvironment env_;
    TrustedContactSteps contacts_;
    PersoSharedVaultSteps shared_;
};

// Every operation of one personal vault, on one synchronisation that runs the contacts and the
// shared vaults. The vault, the client and the files outlive it.
struct PersoVaultOperations {
    PersoVaultOperations(PersoVaultOrchestrator& vault, PersoSharedVaultEnvironment env,
                         PartnerAccountDeletion partnerDeletion);

    PersoVaultSync sync;
    PersoEventMethods elements;
    TrustedContactMethods contacts;
    ContactBackupMethods backups;
    SharedVaultMethods shares;
    PersoMoveMethods moves;
    // Exports the vault's own elements and those of the shared vaults it owns.
    PersoImportExportMethods csv;
};

} // namespace lockwren
