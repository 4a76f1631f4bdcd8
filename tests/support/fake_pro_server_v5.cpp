/*
 * Plays the previous version's professional server for migration tests, with signatures and
 * password responses really verified. handle() tries scripted faults and route overrides first,
 * then dispatch() demands a session for everything except challenges, authentication and password
 * resets. challenges() has to run before authenticate(), which uses up what it left in the user.
 * When current_ is set, the current document, signing key, sharing key and backups live in that
 * server, and "api2/" requests go to it, except two that a user with only previous data still
 * needs answered here.
 */
#include "tests/support/fake_pro_server_v5.h"

#include "core/cryptography/v1/format_v1.h"
#include "core/utils/base64.h"
#include "tests/support/fake_pro_server.h"

#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <sodium.h>

#include <memory>
#include <stdexcept>
#include <utility>

namespace lockwren::testing {

namespace {

// Operation names keep this prefix, so a fault or an override for such a route is registered with
// it, as in "api2/update-vault-data".
constexpr std::string_view kApi2 = "api2/";

std::string base64Of(const unsigned char* data, int length)
{
    return base64Encode(std::vector<std::uint8_t>(data, data + length));
}

// `count` is in bytes before encoding: 6 bytes give 8 characters, 32 give 44. The bytes come from
// libsodium, which the server's constructor initialises.
std::string randomBase64V5(std::size_t count)
{
    std::vector<std::uint8_t> bytes(count);
    randombytes_buf(bytes.data(), bytes.size());
    return base64Encode(bytes);
}

// An absent field and one that is not a text both read as empty, so a malformed request fails the
// comparison or lookup that follows instead of throwing.
std::string textIn(const nlohmann::ordered_json& body, const char* key)
{
    const auto it = body.find(key);
    return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The challenges' derivation parameters of the current format, low so that tests hash quickly.
FakeProServer::ChallengeParameters currentParameters()
{
    // The defaults of ChallengeParameters. challenges() announces these values and authenticate()
    // verifies with them, so both must keep taking them from here.
    return {};
}

} // namespace

// Gives both halves as base64 of DER: the public key as SubjectPublicKeyInfo, which
// rsaPssSignatureMatches() reads back, and the private key as unencrypted PKCS#8. Throws when
// OpenSSL cannot generate the key.
RsaKeyPairV5 makeRsaKeyPairV5(int bits)
{
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_RSA_gen(static_cast<unsigned>(bits)),
                                                            &EVP_PKEY_free);
    if (!key) throw std::runtime_error("RSA key generation failed");
    RsaKeyPairV5 pair;
    // Given a null pointer, the i2d functions allocate the buffer themselves and leave it to the
    // caller to free.
    unsigned char* der = nullptr;
    int length = i2d_PUBKEY(key.get(), &der);
    pair.publicKey = base64Of(der, length);
    OPENSSL_free(der);
    PKCS8_PRIV_KEY_INFO* info = EVP_PKEY2PKCS8(key.get());
    // Must be null again before the second encoding: with the old value OpenSSL would write into
    // the buffer just freed.
    der = nullptr;
    length = i2d_PKCS8_PRIV_KEY_INFO(info, &der);
    pair.privateKey = base64Of(der, length);
    OPENSSL_free(der);
    PKCS8_PRIV_KEY_INFO_free(info);
    return pair;
}

// Checks an RSA-PSS signature with SHA-256 over the decoded challenge bytes, not over their base64
// text. Input that does not decode, or a key that does not parse, counts as a mismatch.
bool rsaPssSignatureMatches(const std::string& publicKeyBase64, const std::string& challengeBase64,
                            const std::string& signatureBase64)
{
    const auto der = base64Decode(publicKeyBase64);
    const auto challenge = base64Decode(challengeBase64);
    const auto signature = base64Decode(signatureBase64);
    if (!der || !challenge || !signature) return false;
    // d2i_PUBKEY moves the pointer it is given past what it read, hence a separate cursor.
    const unsigned char* cursor = der->data();
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        d2i_PUBKEY(nullptr, &cursor, static_cast<long>(der->size())), &EVP_PKEY_free);
    if (!key) return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> digest(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // Set by EVP_DigestVerifyInit and owned by the digest context, so it is not freed here. The
    // padding and salt length can only be set on it after that call and must be set before the
    // verification.
    EVP_PKEY_CTX* context = nullptr;
    if (EVP_DigestVerifyInit(digest.get(), &context, EVP_sha256(), nullptr, key.get()) != 1) return false;
    EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_PSS_PADDING);
    // The salt is as long as the digest, 32 bytes for SHA-256; a signature made with another salt
    // length does not match.
    EVP_PKEY_CTX_set_rsa_pss_saltlen(context, RSA_PSS_SALTLEN_DIGEST);
    // OpenSSL returns 0 for a wrong signature and may return a negative value for an error, so
    // only 1 counts as a match.
    return EVP_DigestVerify(digest.get(), signature->data(), signature->size(), challenge->data(),
                            challenge->size()) == 1;
}

FakeProServerV5::FakeProServerV5()
    : identity_(makeSelfSignedIdentity()), trust_(identity_.certificate), http_(identity_)
{
    // sodium_init() returns 1 when the library was initialised already, for instance by another
    // server in the same process; only a negative result is a failure.
    if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
    http_.setFallback([this](const RecordedRequest& request) { return handle(request); });
}

FakeProServerV5::~FakeProServerV5() = default;

std::string FakeProServerV5::serverUrl() const
{
    return "https://127.0.0.1:" + std::to_string(http_.port());
}

std::vector<std::string> FakeProServerV5::operations() const
{
    std::vector<std::string> names;
    // Drops the leading slash only, which gives the same names that failNext() and overrideRoute()
    // take.
    for (const auto& request : http_.requests())
        names.push_back(request.path.substr(1));
    return names;
}

FakeProServerV5::Json FakeProServerV5::body(std::size_t i) const
{
    // Throws when there is no request i or when its body is not JSON.
    return Json::parse(http_.requests().at(i).body);
}

ScriptedResponse FakeProServerV5::ok(const Json& body)
{
    return ScriptedResponse::json(body.dump());
}

ScriptedResponse FakeProServerV5::refusal(int status, const Json& body)
{
    // The routes here refuse with 400, 401, 403 or 404, so the last case stands for 403.
    const char* reason = status == 401   ? "Unauthorized"
                         : status == 404 ? "Not Found"
                         : status == 400 ? "Bad Request"
                                         : "Forbidden";
    return ScriptedResponse::json(body.dump(), status, reason);
}

void FakeProServerV5::addUser(const std::string& email, const std::string& password,
                              const std::string& deviceId, const std::string& devicePublicKey,
                              std::int64_t recipientId)
{
    // Adding an address that exists already replaces these five fields and leaves the rest of the
    // user, such as documents and backups, as it was.
    User& user = users_[email];
    user.password = password;
    user.deviceId = deviceId;
    user.devicePublicKey = devicePublicKey;
    user.recipientId = recipientId;
}

void FakeProServerV5::setDeviceState(const std::string& email, DeviceState state)
{
    users_.at(email).state = state;
}

void FakeProServerV5::setNewEmailAddress(const std::string& email, const std::string& newEmail)
{
    // The user answers under the new address from now on; the old one only tells it.
    User moved = users_.at(email);
    // The copy above has to be taken before this, since erasing destroys the entry.
    users_.erase(email);
    users_[newEmail] = std::move(moved);
    // A fresh entry with nothing but the new address is enough: challenges() looks at newEmail
    // before it compares the device id.
    User& stub = users_[email];
    stub.newEmail = newEmail;
}

void FakeProServerV5::setV5Data(const std::string& email, std::string encryptedData,
                                std::string lastUpdateDate)
{
    User& user = users_.at(email);
    user.v5Data = std::move(encryptedData);
    user.v5Date = std::move(lastUpdateDate);
}

void FakeProServerV5::addSharedItem(const std::string& email, Json item)
{
    users_.at(email).sharedItems.push_back(std::move(item));
}

void FakeProServerV5::setItemContacts(std::int64_t itemId, Json contacts)
{
    itemContacts_[itemId] = std::move(contacts);
}

void FakeProServerV5::setFolderContacts(std::int64_t folderId, Json contacts)
{
    folderContacts_[folderId] = std::move(contacts);
}

void FakeProServerV5::setSharedVaultKeysToMigrate(const std::string& email, Json keys)
{
    users_.at(email).keysToMigrate = std::move(keys);
}

void FakeProServerV5::setDeviceSigningKey(const std::string& email, std::string publicKey)
{
    User& user = users_.at(email);
    // With a current server attached the key is stored there only, and deviceSigningKey() reads it
    // from there. From then on deviceSignatureMatches() expects this key instead of the RSA one.
    if (current_)
        current_->setDeviceKey(email, user.deviceId, std::move(publicKey));
    else
        user.deviceSigningKey = std::move(publicKey);
}

void FakeProServerV5::setCurrentData(const std::string& email, std::string encryptedData)
{
    storeDocument(email, std::move(encryptedData));
}

// Both the test's setCurrentData() and the uploads in data() end here, so the document and its
// date change together. Without a current server each call makes a new date, and an upload that
// names the earlier one is then answered "outdated".
void FakeProServerV5::storeDocument(const std::string& email, std::string encryptedData)
{
    if (current_) {
        current_->setVaultData(email, std::move(encryptedData));
        return;
    }
    User& user = users_.at(email);
    user.currentData = std::move(encryptedData);
    user.currentDate = newToken("date-");
}

std::optional<std::string> FakeProServerV5::currentData(const std::string& email) const
{
    return current_ ? current_->vaultData(email) : users_.at(email).currentData;
}

// The date an upload over the current document names; nothing without one.
std::optional<std::string> FakeProServerV5::documentDate(const std::string& email) const
{
    // Without this check the result would hold a date even for a user with no document, and data()
    // would not fall back on the previous version's date.
    if (!currentData(email)) return std::nullopt;
    return current_ ? current_->lastUpdatedAt(email) : users_.at(email).currentDate;
}

std::optional<std::string> FakeProServerV5::deviceSigningKey(const std::string& email) const
{
    if (current_) return current_->devicePublicKey(email, users_.at(email).deviceId);
    return users_.at(email).deviceSigningKey;
}

std::optional<std::string> FakeProServerV5::sharingPublicKey(const std::string& email) const
{
    return current_ ? current_->sharingPublicKey(email) : users_.at(email).sharingPublicKey;
}

std::map<std::string, std::string> FakeProServerV5::passwordBackups(const std::string& email) const
{
    if (!current_) return users_.at(email).backups;
    const std::string& device = users_.at(email).deviceId;
    std::map<std::string, std::string> backups;
    // The current server is asked for the user's one device known here, so the map has one entry
    // at most; without that server it holds each device id that was uploaded.
    if (auto backup = current_->passwordBackup(email, device)) backups[device] = std::move(*backup);
    return backups;
}

std::set<std::int64_t> FakeProServerV5::migratedItems(const std::string& email) const
{
    std::set<std::int64_t> ids;
    // An item whose "isMigrated" is absent or not a boolean counts as not migrated.
    for (const auto& item : users_.at(email).sharedItems)
        if (const auto flag = item.find("isMigrated");
            flag != item.end() && flag->is_boolean() && flag->get<bool>())
            ids.insert(item.at("id").get<std::int64_t>());
    return ids;
}

FakeProServerV5::Json FakeProServerV5::migratedSharedVaultKeys(const std::string& email) const
{
    return users_.at(email).migratedKeys;
}

void FakeProServerV5::failNext(const std::string& operation, ScriptedResponse response, int times)
{
    // Answers queue up behind those already waiting for the operation; handle() uses one per
    // request, in that order. A count of zero or less adds nothing.
    for (int i = 0; i < times; ++i)
        faults_[operation].push_back(response);
}

void FakeProServerV5::overrideRoute(const std::string& operation, RouteHandler handler)
{
    if (handler)
        overrides_[operation] = std::move(handler);
    else
        overrides_.erase(operation);
}

std::string FakeProServerV5::newToken(const char* prefix)
{
    // The counter, shared by dates, sessions and shared vaults, keeps tokens distinct even if the
    // random part repeated: "date-7-" and eight characters may be followed by "session-8-" and
    // eight others.
    return std::string(prefix) + std::to_string(++counter_) + "-" + randomBase64V5(6);
}

// The order matters: a scripted fault wins over an override, and both come before the body is
// parsed, so they also answer requests whose body is not JSON. A fault leaves the users and
// sessions untouched.
ScriptedResponse FakeProServerV5::handle(const RecordedRequest& request)
{
    if (request.method != "POST" || request.path.size() < 2) return refusal(404, Json::object());
    const std::string operation = request.path.substr(1);
    if (auto fault = faults_.find(operation); fault != faults_.end() && !fault->second.empty()) {
        // Copied out first, because pop_front() destroys the element.
        auto response = fault->second.front();
        fault->second.pop_front();
        return response;
    }
    if (auto custom = overrides_.find(operation); custom != overrides_.end()) return custom->second(request);
    if (current_ && operation.starts_with(kApi2)) return currentVersionRoute(operation, request);
    Json body;
    try {
        body = Json::parse(request.body);
    } catch (const Json::parse_error&) {
        return refusal(400, Json::object());
    }
    if (!body.is_object()) return refusal(400, Json::object());
    return dispatch(operation, body);
}

ScriptedResponse FakeProServerV5::currentVersionRoute(const std::string& operation,
                                                      const RecordedRequest& request)
{
    // Parses without exceptions: a malformed body gives a value that is not an object, the address
    // stays empty, and the current server gets the request as it came.
    const Json body = Json::parse(request.body, nullptr, false);
    const std::string email = body.is_object() ? textIn(body, "userEmail") : std::string();
    const auto user = users_.find(email);
    // True until the first current document is stored. After that upload the same user's "api2/"
    // requests all go to the current server.
    const bool previousDataOnly = user != users_.end() && user->second.v5Data && !currentData(email);
    if (previousDataOnly && operation == "api2/get-authentication-challenges") {
        const auto migration = body.find("isMigration");
        // A client that does not announce a migration is told that one is needed and gets no
        // challenge. One that sends "isMigration": true gets the previous version's challenges.
        if (migration == body.end() || !migration->is_boolean() || !migration->get<bool>())
            return ok({{"error", "needs_migration"}});
        return challenges("get-authentication-challenges", body);
    }
    // The first current document is checked against the previous version's date.
    if (previousDataOnly && operation == "api2/update-vault-data") return dispatch(operation, body);
    return current_->answer(request);
}

// A session counts only together with the address it was opened for and that user's device id; a
// mismatch in one of the three is answered like an unknown session, with 401 from dispatch().
std::optional<std::string> FakeProServerV5::sessionUser(const Json& body) const
{
    const auto found = sessions_.find(textIn(body, "deviceSession"));
    if (found == sessions_.end() || found->second != textIn(body, "userEmail")) return std::nullopt;
    const auto user = users_.find(found->second);
    if (user == users_.end() || user->second.deviceId != textIn(body, "deviceId")) return std::nullopt;
    return found->second;
}

ScriptedResponse FakeProServerV5::dispatch(const std::string& operation, const Json& body)
{
    if (operation == "get-v5-or-v6-authentication-challenges" || operation == "get-authentication-challenges")
        return challenges(operation, body);
    if (operation == "authenticate") return authenticate(body);
    if (operation == "request-password-reset" || operation == "get-password-backup")
        return passwordReset(operation, body);
    // From here on a session is required, so an unknown operation gives 401 without one and 404
    // with one.
    const auto email = sessionUser(body);
    if (!email) return refusal(401, Json::object());
    User& user = users_.at(*email);
    // "api2/update-vault-data" has to be caught here, before the prefix test below would send it
    // to sharing().
    if (operation == "get-data" || operation == "get-data-v6" || operation == "update-data-v6" ||
        operation == "api2/update-vault-data")
        return data(operation, user, *email, body);
    if (operation.starts_with(kApi2) || operation.starts_with("get-contacts") ||
        operation == "mark-all-migrated-shared-items")
        return sharing(operation, user, *email, body);
    return keys(operation, user, body);
}

// Issues the challenges and remembers them in the user, replacing earlier ones, so only the latest
// pair can be answered. The user's state is checked first: a device that is not authorised gets no
// challenge.
ScriptedResponse FakeProServerV5::challenges(const std::string& operation, const Json& body)
{
    const auto found = users_.find(textIn(body, "userEmail"));
    // Unknown user: 404 without an error word.
    if (found == users_.end()) return refusal(404, Json::object());
    User& user = found->second;
    if (user.newEmail) return ok({{"newEmailAddress", *user.newEmail}});
    if (user.deviceId != textIn(body, "deviceId")) return refusal(404, Json::object());
    switch (user.state) {
    case DeviceState::revoked:
        return refusal(403, {{"error", "revoked"}});
    case DeviceState::revokedByAdmin:
        return refusal(403, {{"error", "revoked_by_admin"}});
    case DeviceState::testExpired:
        return refusal(403, {{"error", "test_expired"}});
    case DeviceState::pending:
        return refusal(403, {{"error", "other_authorization_status"}});
    case DeviceState::authorized:
        break;
    }
    user.deviceChallenge = randomBase64V5(32);
    const auto document = currentData(found->first);
    // With no document of either version there is no password challenge. An authentication tried
    // after this answer finds none and gets "expired".
    if (!user.v5Data && !document) {
        user.passwordChallenge.reset();
        return ok({{"error", "empty_data"}, {"deviceChallenge", *user.deviceChallenge}});
    }
    // The challenge first, then the salt. authenticate() checks the response against this same
    // pair, whichever format applies.
    user.passwordChallenge = std::pair{randomBase64V5(32), randomBase64V5(16)};
    // Only a user without the current document answers the first generation's challenge.
    user.expectedV1Response =
        document
            ? QFuture<std::string>{}
            : QtConcurrent::run([password = user.password, challenge = *user.passwordChallenge] {
                  // Runs on a worker thread with its own copies of the password and the challenge,
                  // since the user's entry may be changed, moved or erased before the derivation
                  // ends.
                  return v1::computePasswordChallengeResponse(password, challenge.first, challenge.second);
              });
    Json reply{{"deviceChallenge", *user.deviceChallenge},
               {"passwordChallenge", user.passwordChallenge->first},
               {"passwordDerivationSalt", user.passwordChallenge->second}};
    // Only the combined route names the format and its parameters; the plain route gives the three
    // basic fields even when there is a current document.
    if (document && operation == "get-v5-or-v6-authentication-challenges") {
        const auto parameters = currentParameters();
        reply["dataFormat"] = "formatP003";
        reply["derivationAlgorithm"] = parameters.algorithm;
        reply["cpuCost"] = parameters.cpuCost;
        reply["memoryCost"] = parameters.memoryCost;
        reply["hasPasswordBackup"] = !passwordBackups(found->first).empty();
    }
    return ok(reply);
}

bool FakeProServerV5::deviceSignatureMatches(const std::string& email, const std::string& challenge,
                                             const std::string& signature) const
{
    // A signing key on record decides the scheme: an Ed25519 signed message once there is one,
    // RSA-PSS with the user's original key before that.
    if (const auto key = deviceSigningKey(email)) return signedChallengeMatches(*key, challenge, signature);
    return rsaPssSignatureMatches(users_.at(email).devicePublicKey, challenge, signature);
}

ScriptedResponse FakeProServerV5::authenticate(const Json& body)
{
    const std::string email = textIn(body, "userEmail");
    const auto found = users_.find(email);
    // An unknown user and a wrong device get the same answer, and the pending challenges are kept.
    if (found == users_.end() || found->second.deviceId != textIn(body, "deviceId"))
        return refusal(403, {{"error", "unknown_device"}});
    User& user = found->second;
    // Taken out of the user before anything is checked, so challenges serve one attempt, even a
    // failed one: a second try without new challenges gets "expired".
    const auto deviceChallenge = std::exchange(user.deviceChallenge, std::nullopt);
    const auto passwordChallenge = std::exchange(user.passwordChallenge, std::nullopt);
    const auto expectedV1Response = std::exchange(user.expectedV1Response, {});
    if (!deviceChallenge || !passwordChallenge) return ok({{"error", "expired"}});
    if (!deviceSignatureMatches(email, *deviceChallenge, textIn(body, "deviceChallengeResponse")))
        return refusal(403, {{"error", "bad_device_signature"}});
    const auto response = textIn(body, "passwordChallengeResponse");
    // The current document answers the current format's challenge; the previous one, the first
    // generation's, once its derivation has ended: the answer waits for it without holding the loop.
    if (currentData(email)) {
        if (!passwordResponseMatches(user.password, passwordChallenge->first, passwordChallenge->second,
                                     currentParameters(), response))
            return refusal(401, Json::object());
        return openSession(email);
    }
    if (!expectedV1Response.isValid()) return refusal(401, Json::object()); // the document went
    // Reading result() is immediate only once the derivation has finished; before that it would
    // block the event loop.
    if (expectedV1Response.isFinished())
        return expectedV1Response.result() == response ? openSession(email) : refusal(401, Json::object());
    ScriptedResponse later;
    // Captures the address, not the user: the entry may be gone when the derivation ends, and
    // openSession() looks it up again.
    later.deferred = [this, email, response,
                      expectedV1Response](std::function<void(const ScriptedResponse&)> write) {
        // A child of the HTTP server, so it is destroyed with it and the callback cannot run on a
        // server that no longer exists.
        auto* watcher = new QFutureWatcher<std::string>(&http_);
        // Connected before setFuture(), so that a derivation ending in between is not missed.
        QObject::connect(
            watcher, &QFutureWatcherBase::finished, watcher, [this, watcher, email, response, write] {
                // Deletion is only scheduled, because the watcher is still emitting its signal and
                // its result is read on the next line.
                watcher->deleteLater();
                write(watcher->result() == response ? openSession(email) : refusal(401, Json::object()));
            });
        watcher->setFuture(expectedV1Response);
    };
    return later;
}

ScriptedResponse FakeProServerV5::openSession(const std::string& email)
{
    const auto found = users_.find(email); // gone while the answer waited
    if (found == users_.end()) return refusal(403, {{"error", "unknown_device"}});
    auto session = newToken("session-");
    sessions_[session] = email;
    // The same session is opened in the current server, so that the "api2/" requests passed on to
    // it are accepted with it.
    if (current_) current_->openSession(session, email, found->second.deviceId);
    return ok({{"deviceSession", session}});
}

ScriptedResponse FakeProServerV5::data(const std::string& operation, User& user, const std::string& email,
                                       const Json& body)
{
    if (operation == "get-data" || operation == "get-data-v6") {
        // A state the test sets after the session was opened takes effect here, and the answer is
        // a 200 with a word in the body, not an error status.
        if (user.state == DeviceState::revoked) return ok({{"error", "revoked"}});
        if (user.state == DeviceState::pending) return ok({{"authorizationStatus", "PENDING"}});
        if (operation == "get-data") {
            if (!user.v5Data) return refusal(404, Json::object());
            return ok({{"encryptedData", *user.v5Data},
                       {"lastUpdateDate", user.v5Date},
                       {"sharedItems", user.sharedItems}});
        }
        const auto document = currentData(email);
        if (!document) return refusal(404, Json::object());
        return ok({{"encryptedData", *document},
                   {"lastUpdatedAt", *documentDate(email)},
                   {"sharedVaults", Json::array()},
                   {"allowedToExport", true},
                   {"allowedOffline", true},
                   {"needsPasswordBackup", false}});
    }
    // Uploads: the first current document is made on the previous version's date, later ones on
    // the current document's.
    const auto date = documentDate(email);
    // For example, a user with previous data dated D and no current document must name D in the
    // first upload. The answer gives the new document's date, and the next upload must name that
    // one.
    const std::string expected = date ? *date : user.v5Date;
    // Only "api2/update-vault-data" can make the first current document; this route needs one to
    // replace.
    if (operation == "update-data-v6" && !date) return refusal(404, Json::object());
    if (textIn(body, "lastUpdatedAt") != expected) return ok({{"error", "outdated"}});
    if (operation == "api2/update-vault-data" && !body.contains("vaultStats"))
        return refusal(400, {{"error", "missing_stats"}});
    // Reached only when all checks passed, so a refused upload leaves the document and its date
    // alone. The date in the answer is read again after the change.
    storeDocument(email, textIn(body, "newEncryptedData"));
    return ok({{"lastUpdatedAt", *documentDate(email)}});
}

ScriptedResponse FakeProServerV5::keys(const std::string& operation, User& user, const Json& body)
{
    // The session's own address: sessionUser() refused the request if "userEmail" named another.
    const std::string email = textIn(body, "userEmail");
    if (operation == "migrate-sharing-public-key") {
        if (current_)
            current_->setSharingPublicKey(email, textIn(body, "newSharingPublicKey"));
        else
            user.sharingPublicKey = textIn(body, "newSharingPublicKey");
        return ok(Json::object());
    }
    if (operation == "migrate-device-authentication-key") {
        setDeviceSigningKey(email, textIn(body, "newDeviceAuthenticationKey"));
        return ok(Json::object());
    }
    if (operation == "backup-password") {
        const auto backups = body.find("backups");
        if (backups == body.end() || !backups->is_array()) return refusal(400, Json::object());
        for (const auto& backup : *backups) {
            if (current_)
                current_->setPasswordBackup(email, textIn(backup, "deviceId"),
                                            textIn(backup, "encryptedPassword"));
            else
                user.backups[textIn(backup, "deviceId")] = textIn(backup, "encryptedPassword");
        }
        return ok(Json::object());
    }
    if (operation == "get-shared-vault-keys-to-migrate") return ok({{"sharedVaultKeys", user.keysToMigrate}});
    if (operation == "migrate-shared-vault-keys") {
        const auto keys = body.find("newSharedVaultKeys");
        if (keys == body.end() || !keys->is_array()) return refusal(400, Json::object());
        // Added to what earlier uploads left, while the list offered for migration stays as the
        // test set it.
        for (const auto& key : *keys)
            user.migratedKeys.push_back(key);
        return ok(Json::object());
    }
    return refusal(404, Json::object());
}

// Serves the contacts and the marking of migrated items in both setups. The shared vault routes
// below run only without a current server, since currentVersionRoute() passes them on otherwise.
ScriptedResponse FakeProServerV5::sharing(const std::string& operation, User& user, const std::string& email,
                                          const Json& body)
{
    if (operation == "get-contacts-public-keys") {
        const auto found = itemContacts_.find(body.value("itemId", std::int64_t{-1}));
        return ok({{"contactsPublicKeys", found == itemContacts_.end() ? Json::array() : found->second}});
    }
    if (operation == "get-contacts-for-shared-folder") {
        const auto found = folderContacts_.find(body.value("folderId", std::int64_t{-1}));
        return ok({{"contacts", found == folderContacts_.end() ? Json::array() : found->second}});
    }
    if (operation == "mark-all-migrated-shared-items") {
        const auto ids = body.find("itemIds");
        if (ids == body.end() || !ids->is_array()) return refusal(400, Json::object());
        // Ids that match no item are ignored; migratedItems() reads the flag set here.
        for (auto& item : user.sharedItems)
            for (const auto& id : *ids)
                if (item.at("id") == id) item["isMigrated"] = true;
        return ok(Json::object());
    }
    if (operation == "api2/create-shared-vault") {
        const std::int64_t id = ++lastSharedVaultId_;
        SharedVault& vault = sharedVaults_[id];
        vault.ownerEmail = email;
        vault.name = textIn(body, "sharedVaultName");
        vault.encryptedData = textIn(body, "encryptedData");
        vault.lastUpdatedAt = newToken("shared-");
        // The creator is the first member, with the manager right, under the recipient id given to
        // addUser().
        vault.members[user.recipientId] = Member{true, textIn(body, "encryptedSharedVaultKey")};
        return ok({{"sharedVaultId", id}, {"lastUpdatedAt", vault.lastUpdatedAt}});
    }
    const auto found = sharedVaults_.find(body.value("sharedVaultId", std::int64_t{-1}));
    // A vault that does not exist and one owned by somebody else are refused alike. Members other
    // than the owner cannot change it through these routes.
    if (found == sharedVaults_.end() || found->second.ownerEmail != email)
        return refusal(403, {{"error", "not_allowed"}});
    SharedVault& vault = found->second;
    if (operation == "api2/update-shared-vault-data") {
        // Each change gives a new token: an update that names "shared-4-…" succeeds once and may
        // return "shared-5-…", after which the first token is outdated.
        if (textIn(body, "lastUpdatedAt") != vault.lastUpdatedAt) return ok({{"error", "outdated"}});
        vault.encryptedData = textIn(body, "newEncryptedData");
        // Replaced on each update, so leaving the field out clears the earlier details.
        vault.contentDetails = body.value("contentDetails", Json::object());
        vault.lastUpdatedAt = newToken("shared-");
        return ok({{"lastUpdatedAt", vault.lastUpdatedAt}});
    }
    if (operation == "api2/add-recipient-to-shared-vault") {
        // Members are kept by recipient id: adding one again replaces the right and the key
        // instead of making a second entry.
        vault.members[body.value("recipientId", std::int64_t{-1})] =
            Member{body.value("isManager", false), textIn(body, "encryptedSharedVaultKey")};
        return ok(Json::object());
    }
    return refusal(404, Json::object());
}

} // namespace lockwren::testing
