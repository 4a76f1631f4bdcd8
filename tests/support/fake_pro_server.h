#pragma once

#include "tests/support/loopback_http_server.h"
#include "tests/support/test_https_certificate.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace lockwren::testing {

// A professional server on 127.0.0.1 with real state: users and their devices, enrolment by
// e-mailed code, device and password challenges that it verifies (signatures with the enrolled
// public key, password responses recomputed with libsodium from the password it is told), sessions
// that expire on demand, vault documents with update tokens, shared vaults with members and rights,
// e-mail search sessions, password backups and resets. Any route can be made to answer a scripted
// reply instead (fault injection), without touching the state. It speaks HTTPS with a certificate of
// its own, which the process trusts for as long as the server lives.
class FakeProServer;

// A request that the fake professional server keeps without serving it until the test releases it:
// the server's state changes only at the release, and the answer is written then (from
// holdAnswerOfNext: served at its arrival, only the answer waits for the release).
class HeldRequest {
public:
    bool arrived() const { return request_.has_value(); }
    // Serves the request as the server would have (faults and delays aside) and answers it.
    // Nothing when it has not arrived or was released already.
    void release();
    // Answers the request with `response` instead of serving it: the server's state stays as it was.
    void answer(const ScriptedResponse& response);

private:
    friend class FakeProServer;
    FakeProServer* server_ = nullptr;
    std::optional<RecordedRequest> request_;
    // Served when it arrived (holdAnswerOfNext): the answer then written at the release.
    bool servedAtArrival_ = false;
    std::optional<ScriptedResponse> served_;
    std::function<void(const ScriptedResponse&)> answer_;
    bool released_ = false;
};

class FakeProServer {
public:
    using Json = nlohmann::ordered_json;

    enum class Enrolment { authorized, pending, mailSent };
    enum class DeviceStatus { pending, mailSent, authorized, revoked, revokedByAdmin };

    // What the challenges announce. Small Argon2 limits keep the tests quick; the client must use
    // whatever is named here.
    struct ChallengeParameters {
        std::string algorithm = "argon2id13";
        std::int64_t cpuCost = 1;
        std::int64_t memoryCost = 8192;
        bool announceP003 = true; // "dataFormat": "formatP003"; otherwise no "dataFormat" (P002)
    };

    FakeProServer();
    // Speaking with this identity instead of one of its own.
    explicit FakeProServer(TestTlsIdentity identity);
    ~FakeProServer();

    // "https://127.0.0.1:<port>", the address a vault description holds.
    std::string serverUrl() const;
    LoopbackHttpServer& http() { return http_; }

    // The operation names ("authenticate", ...) of the requests received, in order.
    std::vector<std::string> operations() const;
    // The body of request i as JSON, and as sent.
    Json body(std::size_t i) const;
    std::string rawBody(std::size_t i) const;
    void clearRequests() { http_.clearRequests(); }
    // The time spent serving the requests to `operation` so far (parsing the body included): the
    // fake's own share of a round trip, for benchmarks to set apart.
    std::chrono::nanoseconds servingTime(const std::string& operation) const;

    // Organisation.
    void setBankName(std::string name) { bankName_ = std::move(name); }
    void setUrlList(Json list) { urlList_ = std::move(list); }
    void setEnrolment(Enrolment enrolment) { enrolment_ = enrolment; }
    void setChallengeParameters(ChallengeParameters parameters) { parameters_ = std::move(parameters); }
    void setAllowedOffline(bool allowed) { allowedOffline_ = allowed; }
    void setAllowedToExport(bool allowed) { allowedToExport_ = allowed; }
    // Password failures before "blocked" (0: never).
    void setBlockAfterFailures(int failures) { blockAfter_ = failures; }
    // The date a blocked authentication names for the next attempt (ISO-8601, UTC).
    void setNextRetryDate(std::string date) { nextRetryDate_ = std::move(date); }

    // Users. A user of the organisation may enrol; the password is what challenges are checked against.
    void addUser(const std::string& email, const std::string& password);
    void setPassword(const std::string& email, const std::string& password);
    // The user's address changes: the user, the sessions and the shared vaults go under the new one,
    // and the old address answers the authentication challenges of its devices with the new one.
    void setNewEmailAddress(const std::string& email, const std::string& newEmail);
    std::optional<std::string> vaultData(const std::string& email) const;
    std::optional<std::string> sharingPublicKey(const std::string& email) const;
    // What "get-recipient-public-key" answers for the user from now on (a colleague's old or damaged key).
    void setSharingPublicKey(const std::string& email, std::string publicKey);
    std::int64_t recipientIdOf(const std::string& email) const;

    // What the server mails: a device's validation code ("validation code") or a password reset
    // token ("reset token"), with the address it goes to.
    using MailObserver =
        std::function<void(const std::string& email, const char* what, const std::string& text)>;
    void setMailObserver(MailObserver observer) { mailObserver_ = std::move(observer); }

    // Devices.
    std::optional<std::string> mailedCode(const std::string& email, const std::string& deviceId) const;
    std::optional<DeviceStatus> deviceStatus(const std::string& email, const std::string& deviceId) const;
    void setDeviceStatus(const std::string& email, const std::string& deviceId, DeviceStatus status);
    std::optional<std::string> deviceName(const std::string& email, const std::string& deviceId) const;
    void expireValidationCodes() { codesExpired_ = true; }
    // Device challenges issued so far no longer count ("expired").
    void expireDeviceChallenges();
    // Every session ends: authenticated requests are answered 401.
    void expireSessions() { sessions_.clear(); }
    std::size_t sessionCount() const { return sessions_.size(); }

    // Shared vaults.
    std::optional<Json> sharedVaultContentDetails(std::int64_t id) const;
    bool sharedVaultExists(std::int64_t id) const { return sharedVaults_.contains(id); }
    // The members of a shared vault by e-mail address, with their manager right.
    std::map<std::string, bool> sharedVaultMembers(std::int64_t id) const;
    std::optional<std::string> sharedVaultName(std::int64_t id) const;

    // Password reset.
    void setResetNeedsAdminCheck(bool needed) { resetNeedsAdmin_ = needed; }
    void approvePasswordReset(const std::string& email);
    std::optional<std::string> resetToken(const std::string& email) const;
    void expireResetTokens();
    std::optional<std::string> passwordBackup(const std::string& email, const std::string& deviceId) const;

    // The previous major version's data the server keeps for a user after the migration, which a
    // remigration reads again ("get-v5-vault-data"): the document (formatP001; none: the server
    // answers null) and the shared items (the server's objects; none: null). The previous version's
    // routes for those items ("get-contacts-public-keys", "get-contacts-for-shared-folder",
    // "get-shared-vault-keys-to-migrate", "migrate-shared-vault-keys",
    // "mark-all-migrated-shared-items", without the "api2/" prefix) answer on the same sessions.
    void setKeptV5Data(const std::string& email, std::optional<std::string> encryptedData,
                       std::optional<Json> sharedItems);
    void setKeptItemContacts(std::int64_t itemId, Json contacts)
    {
        keptItemContacts_[itemId] = std::move(contacts);
    }
    void setKeptFolderContacts(std::int64_t folderId, Json contacts)
    {
        keptFolderContacts_[folderId] = std::move(contacts);
    }
    // The ids of the user's kept shared items marked migrated.
    std::set<std::int64_t> markedSharedItems(const std::string& email) const;

    // The previous version's side of the same server (FakeProServerV5 answering both versions on
    // one address) writes into this state: a session its authentication opened, the first document
    // a migration uploads, a password backup, a device's new signing key (the device authorised).
    // `answer` serves a request that arrived there, faults and holds included.
    void openSession(const std::string& session, const std::string& email, const std::string& deviceId);
    void setVaultData(const std::string& email, std::string encryptedData);
    std::string lastUpdatedAt(const std::string& email) const { return users_.at(email).lastUpdatedAt; }
    void setPasswordBackup(const std::string& email, const std::string& deviceId, std::string sealedPassword);
    void setDeviceKey(const std::string& email, const std::string& deviceId, std::string publicKey);
    std::optional<std::string> devicePublicKey(const std::string& email, const std::string& deviceId) const;
    ScriptedResponse answer(const RecordedRequest& request) { return handle(request); }

    // Fault injection: the next `times` requests to `operation` get `response`.
    void failNext(const std::string& operation, ScriptedResponse response, int times = 1);
    // Every request to `operation` is answered by `handler` (until cleared with an empty one).
    void overrideRoute(const std::string& operation, RouteHandler handler);
    // The next request to `operation` is served as usual (its state changes at once) but answered
    // only after `delay`: a reply still on its way while the test acts.
    void delayNext(const std::string& operation, std::chrono::milliseconds delay);
    // The next request to `operation` is served as usual (its state changes at once) but answered
    // with `response`: an answer lost after the server did the work (a proxy's 502, or
    // `connectionClosed()`).
    void serveThenAnswerNext(const std::string& operation, ScriptedResponse response);
    // The next request to `operation` is held, unserved, until the test releases it. The handle must
    // not outlive the server.
    std::shared_ptr<HeldRequest> holdNext(const std::string& operation);
    // The next request to `operation` is served when it arrives (the state it reads or changes is
    // that of that moment), and its answer held until the test releases it: an answer still on its
    // way while the test acts.
    std::shared_ptr<HeldRequest> holdAnswerOfNext(const std::string& operation);

    // Reply helpers.
    static ScriptedResponse ok(const Json& body);
    static ScriptedResponse refusal(int status, const Json& body);
    // The connection closes without an answer.
    static ScriptedResponse connectionClosed();
    // A text field of a request body; empty when absent or not a text.
    static std::string textOf(const Json& body, const char* key);

private:
    struct Device {
        std::string publicKey;
        std::string name, type, osVersion, appVersion, createdAt;
        DeviceStatus status = DeviceStatus::pending;
        std::string validationCode;
        std::optional<std::string> deviceChallenge;
        std::optional<std::pair<std::string, std::string>> passwordChallenge; // challenge, salt
    };
    struct User {
        std::string password;
        std::int64_t recipientId = 0;
        std::optional<std::string> newEmail;
        std::optional<std::string> encryptedData;
        std::string lastUpdatedAt;
        std::optional<std::string> sharingPublicKey;
        std::map<std::string, Device> devices;
        std::map<std::string, std::string> backups; // device id -> sealed password
        int failedPasswords = 0;
        bool resetRequested = false, resetApproved = false, resetExpired = false;
        std::string resetToken;
        std::optional<std::string> keptV5Data;
        std::optional<Json> keptSharedItems = Json::array();
    };
    struct Member {
        std::string email;
        bool isManager = false;
        std::string encryptedKey;
    };
    struct SharedVault {
        std::string name, encryptedData, lastUpdatedAt;
        std::map<std::int64_t, Member> members; // by recipient id
        Json contentDetails;
    };

    ScriptedResponse handle(const RecordedRequest& request);
    // Serves a request that passed the faults, routes and holds.
    ScriptedResponse serve(const std::string& operation, const RecordedRequest& request);
    friend class HeldRequest;
    ScriptedResponse dispatch(const std::string& operation, const Json& body);
    // Authenticated routes: the user of a valid session, or nullptr.
    User* sessionUser(const Json& body);
    std::string newToken(const char* prefix);
    // The device `deviceId` of the user `email` (who must exist), or nothing.
    const Device* findDevice(const std::string& email, const std::string& deviceId) const;
    std::string issueDeviceChallenge(Device& device);
    // Consumes the device's challenge; "ok", "expired" or "bad".
    std::string checkDeviceResponse(Device& device, const Json& body,
                                    const char* key = "deviceChallengeResponse");
    bool checkPasswordResponse(const User& user, const Device& device, const std::string& response) const;
    Json challengeReply(User& user, Device& device);

    ScriptedResponse requestDeviceAccess(const Json& body);
    ScriptedResponse checkDevice(const Json& body);
    ScriptedResponse challenges(const Json& body);
    ScriptedResponse authenticate(const Json& body);
    ScriptedResponse revokeDevice(const Json& body);
    ScriptedResponse addNewData(const Json& body);
    ScriptedResponse updateDeviceMetadata(const Json& body);
    ScriptedResponse authenticated(const std::string& operation, User& user, const Json& body);
    ScriptedResponse sharedVaultOperation(const std::string& operation, User& user, const Json& body);
    ScriptedResponse passwordReset(const std::string& operation, const Json& body);
    // The kept previous-version routes (fake_pro_server_kept_v5.cpp).
    static bool isKeptV5Operation(std::string_view operation);
    ScriptedResponse keptV5(const std::string& operation, User& user, const Json& body);

    TestTlsIdentity identity_;
    ScopedTrustedCertificate trust_;
    LoopbackHttpServer http_;
    std::map<std::string, std::chrono::milliseconds> delays_;
    std::map<std::string, User> users_;
    std::map<std::string, std::pair<std::string, std::string>> sessions_; // session -> e-mail, device
    std::map<std::int64_t, SharedVault> sharedVaults_;
    std::map<std::string, std::deque<ScriptedResponse>> faults_;
    std::map<std::string, std::deque<ScriptedResponse>> lostAnswers_;
    std::map<std::string, RouteHandler> overrides_;
    std::map<std::int64_t, Json> keptItemContacts_;
    std::map<std::int64_t, Json> keptFolderContacts_;
    MailObserver mailObserver_;
    std::map<std::string, std::chrono::nanoseconds> servingTimes_;
    std::map<std::string, std::deque<std::shared_ptr<HeldRequest>>> holds_;
    std::string bankName_ = "Fake Organisation";
    Json urlList_ = Json::array();
    Enrolment enrolment_ = Enrolment::mailSent;
    ChallengeParameters parameters_;
    bool allowedOffline_ = true;
    bool allowedToExport_ = true;
    bool codesExpired_ = false;
    bool resetNeedsAdmin_ = false;
    int blockAfter_ = 0;
    std::string nextRetryDate_ = "2030-01-01T00:00:00.000Z";
    std::int64_t counter_ = 0;
    // Shared vault ids are never given twice, also after a deletion.
    std::int64_t lastSharedVaultId_ = 0;
};

// Whether `signedBase64` is the Ed25519 signed message (signature then message) of the decoded
// challenge under the public key: how a device of the current version answers a device challenge.
bool signedChallengeMatches(const std::string& publicKeyBase64, const std::string& challengeBase64,
                            const std::string& signedBase64);
// Whether `responseBase64` answers the password challenge for `password` with those parameters.
bool passwordResponseMatches(const std::string& password, const std::string& challengeBase64,
                             const std::string& saltBase64,
                             const FakeProServer::ChallengeParameters& parameters,
                             const std::string& responseBase64);

} // namespace lockwren::testing
