#pragma once

// The operations on the shared vaults of a professional vault: creation, invitation of colleagues,
// their rights, leaving, renaming, deletion, and the one way the element operations hand an event to
// a shared vault. Every operation refuses the compatibility mode (V5CompatModeUnimplementedException)
// before anything else; the guarded ones then run under the synchronisation state, which shows their
// failure, and the caller sees none unless it asks for it with GuardedFailure::alsoRaised.

#include "core/model/events/lockwren_event.h"
#include "core/sync/guarded_failure.h"

#include <QCoro/QCoroTask>

#include <cstdint>
#include <optional>
#include <string>

namespace lockwren {

class ProVaultOrchestrator;

class ProSharedVaultMethods {
public:
    explicit ProSharedVaultMethods(ProVaultOrchestrator& vault) : vault_(vault) {}

    // A new shared vault, managed by the user, sealed for the own sharing key; without a name a
    // one-element shared vault named "-". Guarded; returns its id. When the server made none, or the
    // vault was locked before the answer (VaultLockedException; the next unlock lists it), the
    // published failure is raised as well.
    QCoro::Task<std::int64_t> createSharedFolder(std::optional<std::string> name,
                                                 bool withStateRebuild = true);
    // The colleague's public key is checked, then the shared vault's key sealed for it; the colleague
    // joins without the manager right. Not guarded: failures reach the caller.
    QCoro::Task<void> inviteRecipientToSharedVault(std::int64_t sharedVaultId, std::string emailAddress);
    // Guarded. The user who takes the right from themselves no longer manages the shared vault
    // locally (seen at the next rebuild). With GuardedFailure::alsoRaised the published failure is
    // raised as well, for a caller that reports the outcome (so for the leaving).
    QCoro::Task<void>
    updateRecipientRightsOnSharedVault(std::int64_t recipientId, std::int64_t sharedVaultId,
                                       bool willBeManager,
                                       GuardedFailure failure = GuardedFailure::publishedOnly);
    // Guarded. The shared vault leaves the vault, with its pending events and its offline record.
    QCoro::Task<void> leaveSharedVault(std::int64_t sharedVaultId,
                                       std::optional<std::int64_t> myRecipientId = std::nullopt,
                                       GuardedFailure failure = GuardedFailure::publishedOnly);
    QCoro::Task<void> renameSharedVault(std::int64_t sharedVaultId, std::string newName);
    QCoro::Task<void> deleteSharedVault(std::int64_t sharedVaultId, bool withStateRebuild = true,
                                        GuardedFailure failure = GuardedFailure::publishedOnly);
    // Queues the event in the shared vault (which must be loaded: std::invalid_argument otherwise)
    // and, when asked, synchronises that shared vault at once, raising its failure. No rebuild.
    QCoro::Task<void> applyAndSyncEventForSharedVault(std::int64_t sharedVaultId, LockWrenEvent event,
                                                      bool withSync);

    // The bodies of the guarded operations, raising their failures, for composite operations that
    // publish one outcome of their own.
    QCoro::Task<std::int64_t> createSharedFolderBody(std::optional<std::string> name, bool withStateRebuild);
    QCoro::Task<void> renameSharedVaultBody(std::int64_t sharedVaultId, std::string newName);
    QCoro::Task<void> deleteSharedVaultBody(std::int64_t sharedVaultId, bool withStateRebuild);
    // The queueing step alone (same checks).
    void queueForSharedVault(std::int64_t sharedVaultId, LockWrenEvent event);

private:
    void refuseCompatMode() const;

    ProVaultOrchestrator& vault_;
};

} // namespace lockwren
