// The operations of one personal shared vault on its recipients: inviting a contact, removing a
// recipient (or leaving), and removing every recipient when the shared vault is deleted.
#include "core/cryptography/lockwren_cryptography.h"
#include "core/features/perso_shared_vault/perso_shared_vault_key.h"
#include "core/features/perso_shared_vault/perso_shared_vault_orchestrator.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <stdexcept>

namespace lockwren {

QCoro::Task<void> PersoSharedVaultOrchestrator::inviteTrustedContactToShareVaultWithSync(
    std::string contactRelationshipId, std::string contactVaultServerId, std::string contactName,
    SharedVaultInvitationSender sendInvitation)
{
    checkServices();
    const auto keep = shared_from_this();
    if (!isOwner()) throw NotSharedVaultOwnerError("You must be owner to invite a recipient.");
    const std::int64_t deviceIndex = identity_.currentDeviceIndex;

    // The new recipient, queued and written first: a failure later leaves it for the next upload.
    addEvent(SharedVaultRecipientAdditionEvent(
        {.idx = nextRecipientIndex(), .serverId = contactVaultServerId, .name = contactName}));
    refreshVaultRecipientList();
    co_await persistSharedVault();

    // The server lets the contact in, with the accepted log sealed again under the shared key; only
    // then is the contact told the key, so that a contact who synchronises at once finds its access.
    std::vector<EncryptedEvent> history;
    {
        const SecretBytes key = decodeSharedVaultKey(identity_.secretKey);
        history.reserve(eventList.events.size());
        for (const auto& [index, event] : eventList.events)
            history.push_back({.eventIndex = index,
                               .encryptedData = LockWrenCryptographyV2::encryptWithSecretKey(
                                   event.toJsonSafe().dump(), key)});
    }
    auto invite = services_.api->inviteContactToSharedVault(identity_.syncID, identity_.syncAuthCode,
                                                            deviceIndex, identity_.serverId,
                                                            contactRelationshipId, std::move(history));
    co_await std::move(invite);

    auto send = sendInvitation(contactRelationshipId, identity_.serverId, identity_.secretKey);
    co_await std::move(send);

    co_await synchronizeSharedVault();
}

QCoro::Task<void> PersoSharedVaultOrchestrator::removeRecipientWithSync(std::int64_t recipientIndex)
{
    checkServices();
    const auto keep = shared_from_this();
    const bool leaving = membership_.myRecipientIndex == recipientIndex;
    if (!leaving && !isOwner()) throw NotSharedVaultOwnerError("You must be owner to remove a recipient.");
    const std::int64_t deviceIndex = identity_.currentDeviceIndex;
    const auto listed = [this](std::int64_t index) {
        const auto& list = membership_.recipients;
        return std::find_if(list.begin(), list.end(), [index](const auto& r) { return r.index() == index; });
    };

    if (leaving) {
        // The removal reaches the log while this vault still has access, then the access ends. A
        // leave that stopped after its removal was queued or uploaded no longer finds this vault in
        // the list, and must still end the access: it goes by this vault's own id, and queues the
        // removal only once.
        refreshVaultRecipientList();
        if (listed(recipientIndex) != membership_.recipients.end())
            addEvent(SharedVaultRecipientRemovalEvent({.idx = recipientIndex}));
        const bool revoked = co_await synchronizeSharedVault();
        if (revoked) co_return; // already gone
        auto leave = services_.api->removeRecipientFromSharedVault(
            identity_.syncID, identity_.syncAuthCode, deviceIndex, identity_.serverId, identity_.syncID);
        co_await std::move(leave);
        co_return;
    }
    const auto recipient = listed(recipientIndex);
    if (recipient == membership_.recipients.end())
        throw std::invalid_argument("No recipient with this index in the shared vault");
    const std::string recipientVaultId = recipient->serverId();
    // An excluded recipient loses its access first: when the log cannot be updated afterwards, the
    // removal waits in the queue, but the recipient is out all the same.
    auto exclude = services_.api->removeRecipientFromSharedVault(
        identity_.syncID, identity_.syncAuthCode, deviceIndex, identity_.serverId, recipientVaultId);
    co_await std::move(exclude);
    addEvent(SharedVaultRecipientRemovalEvent({.idx = recipientIndex}));
    co_await synchronizeSharedVault();
}

QCoro::Task<void> PersoSharedVaultOrchestrator::removeAllRecipients()
{
    checkServices();
    const auto keep = shared_from_this();
    if (!isOwner()) throw NotSharedVaultOwnerError("You must be owner to revoke recipients from a vault.");
    std::vector<std::string> others;
    for (const auto& recipient : membership_.recipients)
        if (recipient.serverId() != identity_.syncID) others.push_back(recipient.serverId());
    others.push_back(identity_.syncID); // this vault last
    for (const auto& vaultId : others) {
        auto remove = services_.api->removeRecipientFromSharedVault(identity_.syncID, identity_.syncAuthCode,
                                                                    identity_.currentDeviceIndex,
                                                                    identity_.serverId, vaultId);
        co_await std::move(remove);
    }
}

} // namespace lockwren
