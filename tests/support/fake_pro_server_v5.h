#pragma once

#include "tests/support/loopback_http_server.h"
#include "tests/support/test_https_certificate.h"

#include <QFuture>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace lockwren::testing {

class FakeProServer;

// An RSA key pair as the previous version kept it: base64 DER SubjectPublicKeyInfo and PKCS#8.
struct RsaKeyPairV5 {
    std::string publicKey;
    std::string privateKey;
};
RsaKeyPairV5 makeRsaKeyPairV5(int bits = 2048);
// Whether `signatureBase64` is an RSASSA-PSS-SHA256 signature (salt of the digest's length) of the
// decoded challenge bytes under the public key.
bool rsaPssSignatureMatches(const std::string& publicKeyBase64, const std::string& challengeBase64,
                            const std::string& signatureBase64);

// A professional server of the previous major version on 127.0.0.1, over HTTPS, with real state:
// users, their device (its RSA key, or once migrated its signing key), the challenges it verifies
// (password responses recomputed from the password it is told, device signatures checked), sessions,
// the previous version's data and shared items with their contacts, and the current side of the
// same server that a migration writes to ("api2/..." calls: the current document, shared vaults
// and their members). Any operation can be made to answer a scripted reply instead, without touching
// the state. Operations are named by their path: "get-data", "api2/create-shared-vault".
class FakeProServerV5 {
public:
    using Json = nlohmann::ordered_json;

    enum class DeviceState { authorized, pending, revoked, revokedByAdmin, testExpired };

    struct Member {
        bool isManager = false;
        std::string encryptedKey;
    };
    struct SharedVault {
        std::string ownerEmail;
        std::string name;
        std::string encryptedData;
        std::string lastUpdatedAt;
        Json contentDetails;
        std::map<std::int64_t, Member> members; // by recipient id, the owner included
    };

    FakeProServerV5();
    ~FakeProServerV5();

    // "https://127.0.0.1:<port>".
    std::string serverUrl() const;
    LoopbackHttpServer& http() { return http_; }

    // The operations received, in order, and the body of request i.
    std::vector<std::string> operations() const;
    Json body(std::size_t i) const;
    void clearRequests() { http_.clearRequests(); }

    // A user whose device `deviceId` holds the RSA key `devicePublicKey`; `recipientId` is how
    // colleagues' shared items name the user.
    void addUser(const std::string& email, const std::string& password, const std::string& deviceId,
                 const std::string& devicePublicKey, std::int64_t recipientId);
    void setDeviceState(const std::string& email, DeviceState state);
    void setNewEmailAddress(const std::string& email, const std::string& newEmail);
    // The previous version's document (formatP001) and its date; without it the server holds no data.
    void setV5Data(const std::string& email, std::string encryptedData, std::string lastUpdateDate);
    // A shared item of the user as the server keeps it ("id", "type", ..., "isMigrated").
    void addSharedItem(const std::string& email, Json item);
    // Who an item or a folder is shared with (the objects "get-contacts-..." answer).
    void setItemContacts(std::int64_t itemId, Json contacts);
    void setFolderContacts(std::int64_t folderId, Json contacts);
    void setSharedVaultKeysToMigrate(const std::string& email, Json keys);
    // A device already enrolled in the current version signs with this key (base64 Ed25519).
    void setDeviceSigningKey(const std::string& email, std::string publicKey);
    // The current document, as if another device had migrated the vault.
    void setCurrentData(const std::string& email, std::string encryptedData);
    void expireSessions() { sessions_.clear(); }

    // What the user's migration left on the server.
    std::optional<std::string> currentData(const std::string& email) const;
    std::optional<std::string> deviceSigningKey(const std::string& email) const;
    std::optional<std::string> sharingPublicKey(const std::string& email) const;
    std::map<std::string, std::string> passwordBackups(const std::string& email) const;
    std::set<std::int64_t> migratedItems(const std::string& email) const;
    Json migratedSharedVaultKeys(const std::string& email) const;
    const std::map<std::int64_t, SharedVault>& sharedVaults() const { return sharedVaults_; }
    std::string deviceId(const std::string& email) const { return users_.at(email).deviceId; }

    // From now on the current version's routes of this address ("api2/...") are `current`'s, and
    // what both versions read lives there: the current document, the device's signing key, the
    // password backups, the sharing key, the sessions and the shared vaults. A device enrolled in
    // the current version then meets one server: while only the previous version's data exist, its
    // challenge request announces the migration ("needs_migration") and the migration's own request
    // gets this server's challenge; the migration's writes land in `current`; the unlock that
    // follows reads them. `current` must know the users and outlive this server.
    void serveCurrentVersionWith(FakeProServer& current) { current_ = &current; }

    // Fault injection: the next `times` requests to `operation` get `response`.
    void failNext(const std::string& operation, ScriptedResponse response, int times = 1);
    // Every request to `operation` is answered by `handler` (until cleared with an empty one).
    void overrideRoute(const std::string& operation, RouteHandler handler);

    static ScriptedResponse ok(const Json& body);
    static ScriptedResponse refusal(int status, const Json& body);

private:
    struct User {
        std::string password;
        std::string deviceId;
        std::string devicePublicKey;
        std::optional<std::string> deviceSigningKey;
        std::int64_t recipientId = 0;
        DeviceState state = DeviceState::authorized;
        std::optional<std::string> newEmail;
        std::optional<std::string> v5Data;
        std::string v5Date;
        std::optional<std::string> currentData;
        std::string currentDate;
        Json sharedItems = Json::array();
        Json keysToMigrate = Json::array();
        Json migratedKeys = Json::array();
        std::optional<std::string> sharingPublicKey;
        std::map<std::string, std::string> backups;
        std::optional<std::string> deviceChallenge;
        std::optional<std::pair<std::string, std::string>> passwordChallenge; // challenge, salt
        // The first generation's answer to that challenge (a user without the current document),
        // derived on a pool thread from the moment the challenge is sent: the server shares the
        // tests' event loop, which its derivation (tens of milliseconds) would otherwise hold up,
        // and a client takes as long to derive its own answer. A QFuture, not a std::async future:
        // the last copy of the latter waits for its thread when it goes, so a challenge replaced or
        // spent unanswered held the loop anyway.
        QFuture<std::string> expectedV1Response;
    };

    ScriptedResponse handle(const RecordedRequest& request);
    ScriptedResponse dispatch(const std::string& operation, const Json& body);
    ScriptedResponse challenges(const std::string& operation, const Json& body);
    ScriptedResponse authenticate(const Json& body);
    // A new session of the user, answered to an authentication that passed.
    ScriptedResponse openSession(const std::string& email);
    ScriptedResponse data(const std::string& operation, User& user, const std::string& email,
                          const Json& body);
    ScriptedResponse keys(const std::string& operation, User& user, const Json& body);
    ScriptedResponse sharing(const std::string& operation, User& user, const std::string& email,
                             const Json& body);
    // The user of a valid session (its e-mail address), or nothing.
    std::optional<std::string> sessionUser(const Json& body) const;
    bool deviceSignatureMatches(const std::string& email, const std::string& challenge,
                                const std::string& signature) const;
    // Where the state both versions read lives: here, or in the attached current server.
    ScriptedResponse currentVersionRoute(const std::string& operation, const RecordedRequest& request);
    std::optional<std::string> documentDate(const std::string& email) const;
    void storeDocument(const std::string& email, std::string encryptedData);
    std::string newToken(const char* prefix);

    TestTlsIdentity identity_;
    ScopedTrustedCertificate trust_;
    LoopbackHttpServer http_;
    std::map<std::string, User> users_;
    std::map<std::string, std::string> sessions_; // session -> e-mail
    std::map<std::int64_t, Json> itemContacts_;
    std::map<std::int64_t, Json> folderContacts_;
    std::map<std::int64_t, SharedVault> sharedVaults_;
    std::map<std::string, std::deque<ScriptedResponse>> faults_;
    std::map<std::string, RouteHandler> overrides_;
    std::int64_t counter_ = 0;
    std::int64_t lastSharedVaultId_ = 500;
    FakeProServer* current_ = nullptr;

    // The forgotten-password operations ("request-password-reset", "get-password-backup"), answered
    // before any session exists (fake_pro_server_v5_reset.cpp). Each asks the device to sign a
    // challenge first.
public:
    // The user's master password sealed for the device's previous-version backup key; with
    // `needsApproval` a request waits for approveResetRequest before its code is mailed.
    void setV5PasswordBackup(const std::string& email, std::string sealedPassword,
                             bool needsApproval = false);
    void approveResetRequest(const std::string& email) { resets_.at(email).approved = true; }
    // The code mailed for the user's last request, or nothing before one was mailed.
    std::optional<std::string> mailedResetCode(const std::string& email) const;

private:
    struct Reset {
        std::string sealedPassword;
        bool needsApproval = false;
        bool approved = false;
        std::optional<std::string> code;
        std::optional<std::string> deviceChallenge;
    };
    ScriptedResponse passwordReset(const std::string& operation, const Json& body);
    std::map<std::string, Reset> resets_;
};

} // namespace lockwren::testing
