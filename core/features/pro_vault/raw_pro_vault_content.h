#pragma once

#include "core/cryptography/base64_key_pair.h"
#include "core/features/pro_vault/element_list.h"
#include "core/model/connector_account_dto.h"
#include "core/model/credit_card_dto.h"
#include "core/model/events/lockwren_event.h"
#include "core/model/folder_dto.h"
#include "core/model/iban_dto.h"
#include "core/model/internet_account_dto.h"
#include "core/model/password_history_entry.h"
#include "core/model/secure_code_dto.h"
#include "core/utils/json_value.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lockwren {

class PendingEventQueue;

// Identifier under which a queued creation was made -> identifier it takes in the document it is
// applied to.
using IdRemap = std::map<std::string, std::string>;

// One device's public half (base64) of its master-password backup key pair.
struct DevicePasswordBackupPublicKey {
    std::string deviceId;
    std::string publicKey;

    static DevicePasswordBackupPublicKey fromJson(const Json& json);
    Json toJson() const;
    bool operator==(const DevicePasswordBackupPublicKey&) const = default;
};

// Text keys to text values, in the order they were read or first set.
using OrderedTextMap = std::vector<std::pair<std::string, std::string>>;

// The decrypted document of a professional vault: its whole content, changed in memory by applying
// vault events and written back whole over the JSON object it was read from, so that keys a later
// version added survive.
class RawProVaultContent {
public:
    // The element lists, named like their JSON keys. Lists keep their order; new elements go last.
    struct Lists {
        ElementList<CreditCardDTO> creditCardList;
        ElementList<IbanDTO> ibanList;
        ElementList<FolderDTO> folderList; // the root "0_0" has no record
        ElementList<SecureCodeDTO> secureCodeList;
        ElementList<InternetAccountDTO> internetAccountList;
        ElementList<ConnectorAccountDTO> connectorAccountList;
        ElementList<PasswordHistoryEntry> passwordHistory;
    };

    // Reads the decoded document and repairs duplicate identifiers of secure codes, then of
    // internet accounts, giving the copies that differ new identifiers from the counter. Fails with
    // JsonReadError when a required key is missing or ill-typed; no partial document is made.
    static RawProVaultContent fromJson(const Json& json);
    // The document of a new vault: counter 0, one backup key (this device's), empty lists and an
    // empty shared-vault placement map.
    static RawProVaultContent empty(std::string deviceId, std::string devicePasswordBackupPublicKey,
                                    Base64KeyPair sharingKeyPair);

    // The eleven keys in their order, laid over the object the document was read from. Never fails.
    Json toJson() const;
    // The compact text of `toJson()`, written list by list without the document's JSON built whole
    // (what an upload encrypts).
    std::string toJsonText() const;

    // Raises the counter by one and returns it in decimal ("1" first); std::overflow_error once it
    // is at kMaxElementCounter, the counter unchanged.
    std::string nextElementID();

    // Applies one event in place. Element ids taken from the event go through `idRemap` (the server
    // id of a shared vault being placed does not). Kinds a professional vault cannot hold raise
    // RefusedEventError before anything changes.
    void applyEvent(const LockWrenEvent& event, const IdRemap& idRemap = {});
    // The record of the internet account, secure code or connector account `id` as the events of
    // `queue`, queued for this document, will leave it (applied to a copy of that record alone);
    // none when they leave none. Costs one look-up in one list and one pass over the queue.
    template <class Record>
    std::optional<Record> recordAsQueued(const std::string& id, const PendingEventQueue& queue) const;

    const Base64KeyPair& sharingKeyPair() const { return sharingKeyPair_; }
    std::int64_t lastElementIndex() const { return lastElementIndex_; }
    // Sets the counter, so that the next identifier handed out follows `index` (after a rebase).
    void setLastElementIndex(std::int64_t index) { lastElementIndex_ = index; }
    const std::vector<DevicePasswordBackupPublicKey>& devicePasswordBackupPublicKeyList() const
    {
        return devicePasswordBackupPublicKeyList_;
    }
    void setDevicePasswordBackupPublicKeyList(std::vector<DevicePasswordBackupPublicKey> keys)
    {
        devicePasswordBackupPublicKeyList_ = std::move(keys);
    }
    const std::vector<CreditCardDTO>& creditCardList() const { return lists_.creditCardList.records(); }
    const std::vector<IbanDTO>& ibanList() const { return lists_.ibanList.records(); }
    const std::vector<FolderDTO>& folderList() const { return lists_.folderList.records(); }
    const std::vector<SecureCodeDTO>& secureCodeList() const { return lists_.secureCodeList.records(); }
    const std::vector<InternetAccountDTO>& internetAccountList() const
    {
        return lists_.internetAccountList.records();
    }
    const std::vector<ConnectorAccountDTO>& connectorAccountList() const
    {
        return lists_.connectorAccountList.records();
    }
    const std::vector<PasswordHistoryEntry>& passwordHistory() const
    {
        return lists_.passwordHistory.records();
    }
    // Shared vault server id (decimal) -> folder that shows it; no value when the document holds
    // null or lacks the key.
    const std::optional<OrderedTextMap>& sharedVaultParentMap() const { return sharedVaultParentMap_; }

private:
    RawProVaultContent(Base64KeyPair sharingKeyPair, std::int64_t lastElementIndex, Json loadedJson);
    // The top level laid over the loaded object; the lists' values null unless `withLists`.
    Json topLevel(bool withLists) const;

    Base64KeyPair sharingKeyPair_;
    std::int64_t lastElementIndex_;
    std::vector<DevicePasswordBackupPublicKey> devicePasswordBackupPublicKeyList_;
    Lists lists_;
    std::optional<OrderedTextMap> sharedVaultParentMap_;
    // The keys of the object read, in order, with the values of those this document does not write.
    Json loadedJson_;
};

} // namespace lockwren
