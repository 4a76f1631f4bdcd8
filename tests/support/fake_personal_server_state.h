#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace lockwren::testing {

// One answer of the fake personal server.
struct FakeReply {
    int status = 200;
    std::string reason = "OK";
    std::string body;
};

// The state and the rules of the fake personal server, without any HTTP: `handle` answers one
// request (path and body) as the server would and keeps what it changed. Every vault call checks
// the credentials, the application version and the device's revocation first; refusals are JSON
// objects {"error": <word>} with the words the client knows.
class FakePersonalServerState {
public:
    using Json = nlohmann::ordered_json;
    using Clock = std::chrono::system_clock;

    FakePersonalServerState();

    // Answers "/api/<operation>" or "/api2/<operation>".
    FakeReply handle(std::string_view path, std::string_view body);

    // --- Configuration and time, for tests -----------------------------------------------------
    void setMinimumAllowedAppVersion(std::string version) { minimumAppVersion_ = std::move(version); }
    void setAppVersions(Json answer) { appVersions_ = std::move(answer); }
    void setEmergencyMessage(Json answer) { emergencyMessage_ = std::move(answer); }
    void registerProServer(std::string url) { proServers_.insert(std::move(url)); }
    void registerPartner(std::string url) { partners_.insert(std::move(url)); }
    // A vault of the previous version, known by its old sync auth code.
    void registerV5Vault(std::string oldSyncAuthCode) { v5Vaults_.insert(std::move(oldSyncAuthCode)); }
    // A trusted-contact registration of the previous version, with the contact's vault if known.
    void registerV5Contact(std::string oldSyncId, std::string oldSyncCode,
                           std::optional<std::string> contactVaultId);
    void advanceClock(std::chrono::seconds by) { clockOffset_ += by; }
    Clock::time_point now() const { return Clock::now() + clockOffset_; }
    std::chrono::seconds transferLifetime{600};
    std::chrono::seconds invitationLifetime{7 * 24 * 3600};

    // --- Inspection, for tests -----------------------------------------------------------------
    struct StoredEvent {
        std::string encryptedData;
        Clock::time_point createdAt;
    };
    struct DeviceStatus {
        std::string appVersion;
        std::int64_t lastEventIndex = -1;
        std::vector<std::int64_t> missing; // as last reported
        std::set<std::int64_t> redeliver;  // re-sent by another device since the report
        Clock::time_point createdAt;
        Clock::time_point activeAt;
    };
    // A numbered log with the missing-event bookkeeping of its devices. Devices are keyed by
    // "<vault id>#<device index>" so a shared vault's log tells its members' devices apart.
    struct EventLog {
        std::map<std::int64_t, StoredEvent> events;
        std::int64_t nextIndex = 0;
        std::map<std::string, DeviceStatus> devices;
    };
    struct Vault {
        std::string syncAuthCode;
        EventLog log;
        std::set<std::int64_t> revokedDevices;
    };
    struct SharedVaultMember {
        std::optional<std::string> relationshipId; // how the member was invited (none: the owner)
        bool accessRevoked = false;
    };
    struct SharedVault {
        std::string ownerVaultId;
        EventLog log;
        std::map<std::string, SharedVaultMember> members;
    };
    struct Invitation {
        std::string relationshipId;
        std::string authCode;
        std::string encryptedContactData;
        Clock::time_point expiresAt;
    };
    struct Relationship {
        std::string initiatorVaultId;
        std::optional<std::string> contactVaultId;
        bool revoked = false;
        std::map<std::string, std::vector<std::string>> inbox; // by recipient vault
        std::map<std::string, std::string> backupsHeldBy;      // by holding vault
    };
    struct Transfer {
        std::string syncCode;
        std::string syncType;
        std::string encryptedData;
        std::string vaultId;
        Clock::time_point expiresAt;
        bool consumed = false;
    };

    const std::map<std::string, Vault>& vaults() const { return vaults_; }
    // Appends an event with this encrypted data to a vault's log as if a device had sent it; its index.
    std::int64_t plantEvent(const std::string& vaultId, std::string encryptedData);
    const std::map<std::string, SharedVault>& sharedVaults() const { return sharedVaults_; }
    const std::map<std::string, Relationship>& relationships() const { return relationships_; }
    const std::map<std::string, Transfer>& transfers() const { return transfers_; }

private:
    struct Request;
    using Handler = FakeReply (FakePersonalServerState::*)(Request&);
    static const std::map<std::string, Handler, std::less<>>& routes();

    std::string newId(std::string_view prefix);
    // An id that is one group of a one-time code: eight characters, the number padded with zeros
    // after the prefix ("tr000006").
    std::string newCodeId(std::string_view prefix);
    std::string iso(Clock::time_point time) const;

    // Checks that raise refusals (as `Refusal`, turned into answers by `handle`).
    Vault& authVault(Request& request, std::string_view idKey, std::string_view codeKey, bool withDevice);
    SharedVault& memberSharedVault(Request& request, const std::string& vaultId, bool missingIsOther);
    Relationship& partyRelationship(const std::string& relationshipId, const std::string& vaultId);
    static const std::string& otherParty(const Relationship& relationship, const std::string& vaultId);

    // Event logs.
    Json eventsAfter(EventLog& log, const std::string& deviceKey, std::int64_t lastEventIndex);
    Json appendEvents(EventLog& log, const std::string& deviceKey, const Json& queue, const Json& missing);
    void reportStatus(EventLog& log, const std::string& deviceKey, const std::string& appVersion,
                      std::int64_t lastEventIndex, const Json& missing);
    Json eventJson(std::int64_t index, const StoredEvent& event) const;

    // Vault synchronisation and devices.
    FakeReply createPersoVault(Request&);
    FakeReply getPersoVaultEvents(Request&);
    FakeReply updatePersoVaultEvents(Request&);
    FakeReply updateDeviceSyncStatus(Request&);
    FakeReply getAllPersoVaultEvents(Request&);
    FakeReply getDeviceSyncStatuses(Request&);
    FakeReply revokeDevice(Request&);
    // Shared vaults.
    FakeReply createSharedVault(Request&);
    FakeReply getSharedVaultEvents(Request&);
    FakeReply updateSharedVaultEvents(Request&);
    FakeReply updateSharedVaultDeviceSyncStatus(Request&);
    FakeReply inviteContactToSharedVault(Request&);
    FakeReply removeRecipientFromSharedVault(Request&);
    FakeReply acknowledgeSharedVaultRevocation(Request&);
    // Trusted contacts.
    FakeReply createTrustedContactRelationship(Request&);
    FakeReply revokeContactRelationship(Request&);
    FakeReply cleanUpContactRelationship(Request&);
    FakeReply generateContactInvitation(Request&);
    FakeReply getContactInvitationData(Request&);
    FakeReply getContactVaultId(Request&);
    FakeReply sendMessageToTrustedContact(Request&);
    FakeReply getContactMessages(Request&);
    FakeReply cleanUpContactMessages(Request&);
    FakeReply entrustContactWithDataBackups(Request&);
    FakeReply getContactDataBackups(Request&);
    FakeReply stopTrustingContactWithDataBackups(Request&);
    // One-time transfers.
    FakeReply sendEncryptedDataForOneTimeSync(Request&);
    FakeReply getEncryptedDataForOneTimeSync(Request&);
    FakeReply getOneTimeSyncStatus(Request&);
    FakeReply cancelOneTimeSync(Request&);
    Transfer& checkedTransfer(Request&, bool checkType);
    // Checks, information, previous version.
    FakeReply checkIsPro(Request&);
    FakeReply checkPartner(Request&);
    FakeReply getAppVersions(Request&);
    FakeReply getEmergencyMessage(Request&);
    FakeReply migrateTrustedContactRelationship(Request&);
    FakeReply migratePersoVault(Request&);

    std::string minimumAppVersion_ = "0.0.0";
    Json appVersions_;
    Json emergencyMessage_;
    std::set<std::string> proServers_;
    std::set<std::string> partners_;
    std::set<std::string> v5Vaults_;
    struct V5Contact {
        std::string oldSyncCode;
        std::optional<std::string> contactVaultId;
    };
    std::map<std::string, V5Contact> v5Contacts_;
    std::chrono::seconds clockOffset_{0};
    std::uint64_t nextId_ = 1;

    std::map<std::string, Vault> vaults_;
    std::map<std::string, SharedVault> sharedVaults_;
    std::map<std::string, Relationship> relationships_;
    std::map<std::string, Invitation> invitations_;
    std::map<std::string, Transfer> transfers_;
};

// Compares dotted version texts numerically ("6.10.0" > "6.9.3"); a missing part counts as 0.
int compareVersions(std::string_view a, std::string_view b);

} // namespace lockwren::testing
