#pragma once

#include "core/api/lockwren_pro_api/records/pro_sharing_records.h"
#include "core/features/pro_vault/raw_pro_vault_content.h"
#include "core/features/pro_vault/vault_stats_computation.h"
#include "core/model/connector_account_dto.h"
#include "core/model/events/lockwren_event.h"
#include "core/model/folder_dto.h"
#include "core/model/internet_account_dto.h"
#include "core/model/password_history_entry.h"
#include "core/model/secure_code_dto.h"
#include "core/model/vault_stats.h"
#include "core/utils/json_value.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lockwren {

// The decrypted document of a professional shared vault, held by its orchestrator, changed in memory
// by applying vault events and written back whole over the JSON object it was read from. It holds no
// cards, no IBANs and no nested shared vaults; its identifiers come from its own counter.
class RawProSharedVaultContent {
public:
    struct Lists {
        ElementList<FolderDTO> folderList; // the root "0_0" has no record
        ElementList<InternetAccountDTO> internetAccountList;
        ElementList<ConnectorAccountDTO> connectorAccountList;
        ElementList<SecureCodeDTO> secureCodeList;
        ElementList<PasswordHistoryEntry> passwordHistory;
    };

    // Reads the decoded document, back-fills the history with each account's current password
    // where it lacks it, then repairs duplicate identifiers of secure codes and internet accounts.
    // Fails with JsonReadError when a required key is missing or ill-typed.
    static RawProSharedVaultContent fromJson(const Json& json);
    static RawProSharedVaultContent empty(bool isOneElementVault = false);

    // The seven keys in their order, laid over the object the document was read from.
    Json toJson() const;

    // Raises the counter by one and returns it in decimal ("1" first); std::overflow_error once it
    // is at kMaxElementCounter, the counter unchanged.
    std::string nextElementID();

    // Applies one event in place. Ids taken from the event lose any shared-vault prefix (the part up
    // to the last "/") and then go through `idRemap`. Kinds a shared vault cannot hold raise
    // RefusedEventError before anything changes.
    void applyEvent(const LockWrenEvent& event, const IdRemap& idRemap = {});
    // The record of the internet account, secure code or connector account `id` (with or without
    // the shared-vault prefix) as the events of `queue`, queued for this document, will leave it;
    // none when they leave none. Costs one look-up in one list and one pass over the queue.
    template <class Record>
    std::optional<Record> recordAsQueued(const std::string& id, const PendingEventQueue& queue) const;

    // The plain summary uploaded beside the encrypted document: identifiers, names, the scheme and
    // host of each address, and the logins of internet accounts. No secret.
    SharedVaultContentDetails getContentDetailsForServerView() const;

    // The counters uploaded with the document.
    VaultStats getStats(const PasswordOccurrences& passwordOccurrences) const;
    VaultStats getStats(const PasswordOccurrences& passwordOccurrences, PasswordRatingCache& cache) const;

    std::int64_t lastElementID() const { return lastElementID_; }
    // Sets the counter, so that the next identifier handed out follows `id` (after a rebase).
    void setLastElementID(std::int64_t id) { lastElementID_ = id; }
    const std::vector<FolderDTO>& folderList() const { return lists_.folderList.records(); }
    const std::vector<InternetAccountDTO>& internetAccountList() const
    {
        return lists_.internetAccountList.records();
    }
    const std::vector<ConnectorAccountDTO>& connectorAccountList() const
    {
        return lists_.connectorAccountList.records();
    }
    const std::vector<SecureCodeDTO>& secureCodeList() const { return lists_.secureCodeList.records(); }
    const std::vector<PasswordHistoryEntry>& passwordHistory() const
    {
        return lists_.passwordHistory.records();
    }
    // No value when the document holds null or lacks the key (read as false).
    const std::optional<bool>& isOneElementVault() const { return isOneElementVault_; }

private:
    RawProSharedVaultContent(std::int64_t lastElementID, std::optional<bool> isOneElementVault,
                             Json loadedJson);

    std::int64_t lastElementID_;
    Lists lists_;
    std::optional<bool> isOneElementVault_;
    // The keys of the object read, in order, with the values of those this document does not write.
    Json loadedJson_;
};

// The date given to a history entry that the reading back-fills: 12 July 2023, midnight, local time.
DateTime sharedVaultHistoryBackfillDate();

} // namespace lockwren
