/*
 * Answers the JSON requests of a client from tables held in memory, over HTTPS on the loopback
 * address. A request enters through `handle`, where hooks queued by a test may replace, drop, or
 * hold its answer; otherwise `serve` parses the body and `dispatch` picks the handler by operation
 * name. A device is enrolled first, then signs a challenge it was given, and gains a session by
 * answering a password challenge or by storing the user's first vault data. Each device challenge
 * can be used once, so a client has to obtain a new one before every signed step. The setters and
 * getters for tests work on the same users, devices and sessions as the handlers.
 */
#include "tests/support/fake_pro_server.h"

#include "core/utils/base64.h"

#include <sodium.h>

#include <stdexcept>
#include <utility>

namespace lockwren::testing {

namespace {

constexpr std::string_view kApiPrefix = "/api2/";

// `count` is the number of random bytes before encoding, so the returned text is longer than
// `count`.
std::string randomBase64(std::size_t count)
{
    std::vector<std::uint8_t> bytes(count);
    randombytes_buf(bytes.data(), bytes.size());
    return base64Encode(bytes);
}

} // namespace

// A missing key and a value that is not a string both give an empty text. Handlers can therefore
// look up and compare fields without throwing, but must themselves refuse an empty text wherever
// it could match an empty stored value.
std::string FakeProServer::textOf(const Json& body, const char* key)
{
    const auto it = body.find(key);
    return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

FakeProServer::FakeProServer() : FakeProServer(makeSelfSignedIdentity()) {}

// Members are initialised in the order of their declaration, so `identity_` has to be declared
// before `trust_` and `http_`, which both read it here.
FakeProServer::FakeProServer(TestTlsIdentity identity)
    : identity_(std::move(identity)), trust_(identity_.certificate), http_(identity_)
{
    // A negative result is the failure; libsodium returns 1 when it is already initialised, so
    // several servers can exist in one process.
    if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
    // The handler captures `this`, so the server object has to stay at the same address as long as
    // `http_` can call it.
    http_.setFallback([this](const RecordedRequest& request) { return handle(request); });
}

FakeProServer::~FakeProServer() = default;

std::string FakeProServer::serverUrl() const
{
    return "https://127.0.0.1:" + std::to_string(http_.port());
}

// Names under the API prefix are shortened, "/api2/authenticate" to "authenticate"; other paths
// keep their leading slash, which tells the two kinds apart.
std::vector<std::string> FakeProServer::operations() const
{
    std::vector<std::string> names;
    for (const auto& request : http_.requests())
        names.push_back(request.path.starts_with(kApiPrefix) ? request.path.substr(kApiPrefix.size())
                                                             : request.path);
    return names;
}

// Throws when there is no request `i` or when its body is not valid JSON; `rawBody` can still show
// a malformed one.
FakeProServer::Json FakeProServer::body(std::size_t i) const
{
    return Json::parse(http_.requests().at(i).body);
}

std::string FakeProServer::rawBody(std::size_t i) const
{
    return http_.requests().at(i).body;
}

ScriptedResponse FakeProServer::ok(const Json& body)
{
    return ScriptedResponse::json(body.dump());
}

// Any status other than 401 and 409 gets the reason "Forbidden", which fits the 403 that the
// handlers here mostly send.
ScriptedResponse FakeProServer::refusal(int status, const Json& body)
{
    const char* reason = status == 401 ? "Unauthorized" : status == 409 ? "Conflict" : "Forbidden";
    return ScriptedResponse::json(body.dump(), status, reason);
}

ScriptedResponse FakeProServer::connectionClosed()
{
    ScriptedResponse closed;
    closed.closeWithoutAnswer = true;
    return closed;
}

void FakeProServer::addUser(const std::string& email, const std::string& password)
{
    auto& user = users_[email];
    user.password = password;
    // The new entry is already in the map when its size is read, so the first user added gets 101
    // and the second 102.
    user.recipientId = 100 + static_cast<std::int64_t>(users_.size());
}

void FakeProServer::setPassword(const std::string& email, const std::string& password)
{
    users_.at(email).password = password;
}

void FakeProServer::setNewEmailAddress(const std::string& email, const std::string& newEmail)
{
    // The user answers under the new address from now on, with the sessions and the shared vaults;
    // the old address only tells the new one to the devices it knew.
    User moved = users_.at(email);
    // The stub keeps the devices because `challenges` checks the device and its status before it
    // tells the new address. It has no vault data, which does no harm as the new address is tested
    // before the data.
    User stub;
    stub.devices = moved.devices;
    stub.newEmail = newEmail;
    users_[email] = std::move(stub);
    users_[newEmail] = std::move(moved);
    // A session stores the address it belongs to and `sessionUser` compares it with the request,
    // so an open session is accepted from here on with the new address and refused with the old
    // one.
    for (auto& [session, owner] : sessions_)
        if (owner.first == email) owner.first = newEmail;
    for (auto& [id, vault] : sharedVaults_)
        for (auto& [recipient, member] : vault.members)
            if (member.email == email) member.email = newEmail;
}

// An unknown user throws, while a known user without vault data gives `nullopt`.
std::optional<std::string> FakeProServer::vaultData(const std::string& email) const
{
    return users_.at(email).encryptedData;
}

std::optional<std::string> FakeProServer::sharingPublicKey(const std::string& email) const
{
    return users_.at(email).sharingPublicKey;
}

void FakeProServer::setSharingPublicKey(const std::string& email, std::string publicKey)
{
    users_.at(email).sharingPublicKey = std::move(publicKey);
}

// Turns the member table, keyed by recipient id, into one keyed by address. An unknown vault gives
// the same empty map as a vault without members.
std::map<std::string, bool> FakeProServer::sharedVaultMembers(std::int64_t id) const
{
    std::map<std::string, bool> members;
    const auto found = sharedVaults_.find(id);
    if (found == sharedVaults_.end()) return members;
    for (const auto& [recipientId, member] : found->second.members)
        members[member.email] = member.isManager;
    return members;
}

std::optional<std::string> FakeProServer::sharedVaultName(std::int64_t id) const
{
    const auto found = sharedVaults_.find(id);
    if (found == sharedVaults_.end()) return std::nullopt;
    return found->second.name;
}

std::int64_t FakeProServer::recipientIdOf(const std::string& email) const
{
    return users_.at(email).recipientId;
}

// Throws for an unknown user but returns null for an unknown device, which the getters built on it
// turn into `nullopt`.
const FakeProServer::Device* FakeProServer::findDevice(const std::string& email,
                                                       const std::string& deviceId) const
{
    const auto& devices = users_.at(email).devices;
    const auto it = devices.find(deviceId);
    return it == devices.end() ? nullptr : &it->second;
}

// An empty stored code counts as none. That is the case before a code has been mailed and again
// after `checkDevice` has accepted it.
std::optional<std::string> FakeProServer::mailedCode(const std::string& email,
                                                     const std::string& deviceId) const
{
    const Device* device = findDevice(email, deviceId);
    if (!device || device->validationCode.empty()) return std::nullopt;
    return device->validationCode;
}

std::optional<FakeProServer::DeviceStatus> FakeProServer::deviceStatus(const std::string& email,
                                                                       const std::string& deviceId) const
{
    const Device* device = findDevice(email, deviceId);
    if (!device) return std::nullopt;
    return device->status;
}

// The device must already exist, otherwise this throws; `setDeviceKey` is the setter that creates
// one.
void FakeProServer::setDeviceStatus(const std::string& email, const std::string& deviceId,
                                    DeviceStatus status)
{
    users_.at(email).devices.at(deviceId).status = status;
}

std::optional<std::string> FakeProServer::deviceName(const std::string& email,
                                                     const std::string& deviceId) const
{
    const Device* device = findDevice(email, deviceId);
    if (!device) return std::nullopt;
    return device->name;
}

// Overwrites the challenge of every device with a marker that `checkDeviceResponse` reports as
// expired. Encoded challenges are made from 32 bytes and are much longer than the marker, so none
// can be mistaken for it. The next challenge issued to a device replaces the marker.
void FakeProServer::expireDeviceChallenges()
{
    for (auto& [email, user] : users_)
        for (auto& [id, device] : user.devices)
            device.deviceChallenge = "expired";
}

std::optional<FakeProServer::Json> FakeProServer::sharedVaultContentDetails(std::int64_t id) const
{
    const auto it = sharedVaults_.find(id);
    if (it == sharedVaults_.end()) return std::nullopt;
    return it->second.contentDetails;
}

// Has to come after the client's reset request, because each request sets the approval anew. The
// token already exists by then, and the mail observer is not called here.
void FakeProServer::approvePasswordReset(const std::string& email)
{
    users_.at(email).resetApproved = true;
}

// The token can be read before the reset is approved. It is gone once the backup has been handed
// out, since that closes the request.
std::optional<std::string> FakeProServer::resetToken(const std::string& email) const
{
    const auto& user = users_.at(email);
    if (!user.resetRequested || user.resetToken.empty()) return std::nullopt;
    return user.resetToken;
}

// Marks the resets known now; a later reset request clears the mark for its user.
void FakeProServer::expireResetTokens()
{
    for (auto& [email, user] : users_)
        user.resetExpired = true;
}

std::optional<std::string> FakeProServer::passwordBackup(const std::string& email,
                                                         const std::string& deviceId) const
{
    const auto& backups = users_.at(email).backups;
    const auto it = backups.find(deviceId);
    if (it == backups.end()) return std::nullopt;
    return it->second;
}

// Skips all challenges. The address must belong to an existing user, because `sessionUser` looks
// it up with `at` once a request matches the session.
void FakeProServer::openSession(const std::string& session, const std::string& email,
                                const std::string& deviceId)
{
    sessions_[session] = {email, deviceId};
}

void FakeProServer::setVaultData(const std::string& email, std::string encryptedData)
{
    User& user = users_.at(email);
    user.encryptedData = std::move(encryptedData);
    // The value is an opaque revision token and not a time; a new one is drawn so that it differs
    // from the one handed out with the previous data.
    user.lastUpdatedAt = newToken("v");
}

void FakeProServer::setPasswordBackup(const std::string& email, const std::string& deviceId,
                                      std::string sealedPassword)
{
    users_.at(email).backups[deviceId] = std::move(sealedPassword);
}

// Creates the device if needed and makes it authorized at once, without the enrolment request or a
// mailed code.
void FakeProServer::setDeviceKey(const std::string& email, const std::string& deviceId, std::string publicKey)
{
    Device& device = users_.at(email).devices[deviceId];
    device.publicKey = std::move(publicKey);
    device.status = DeviceStatus::authorized;
}

std::optional<std::string> FakeProServer::devicePublicKey(const std::string& email,
                                                          const std::string& deviceId) const
{
    const Device* device = findDevice(email, deviceId);
    if (!device) return std::nullopt;
    return device->publicKey;
}

// Appends `times` copies behind the faults already queued for the operation, and each matching
// request uses up one. A count of zero or less queues nothing.
void FakeProServer::failNext(const std::string& operation, ScriptedResponse response, int times)
{
    for (int i = 0; i < times; ++i)
        faults_[operation].push_back(response);
}

// The operation takes effect on the server but the client receives `response` instead of the real
// answer. With `connectionClosed()` this plays an answer lost on its way, after which a client may
// repeat a request that has already been served.
void FakeProServer::serveThenAnswerNext(const std::string& operation, ScriptedResponse response)
{
    lostAnswers_[operation].push_back(std::move(response));
}

// One delay is kept per operation, so a second call before it is used replaces the first.
void FakeProServer::delayNext(const std::string& operation, std::chrono::milliseconds delay)
{
    delays_[operation] = delay;
}

// The hold keeps a plain pointer to this server, so the server must still exist when the hold is
// released. Until a matching request arrives, `release` and `answer` do nothing.
std::shared_ptr<HeldRequest> FakeProServer::holdNext(const std::string& operation)
{
    auto hold = std::make_shared<HeldRequest>();
    hold->server_ = this;
    holds_[operation].push_back(hold);
    return hold;
}

// The request is served when it arrives and only its answer waits, whereas a hold from `holdNext`
// is served at its release. The flag can be set after queuing because the queue shares the same
// object.
std::shared_ptr<HeldRequest> FakeProServer::holdAnswerOfNext(const std::string& operation)
{
    auto hold = holdNext(operation);
    hold->servedAtArrival_ = true;
    return hold;
}

// Does nothing before the request has arrived and the HTTP server has passed on its answer
// function, or once the request has been answered.
void HeldRequest::release()
{
    if (!request_ || released_ || !answer_) return;
    released_ = true;
    if (served_) {
        answer_(*served_);
        return;
    }
    // Taking the text after the last slash works both for "/api2/<operation>" and for the older
    // paths without the prefix. `serve` is called directly, so queued faults and overrides do not
    // apply, and the state used is that of the moment of release.
    const std::string operation = request_->path.substr(request_->path.rfind('/') + 1);
    answer_(server_->serve(operation, *request_));
}

// Sends `response` in place of the server's answer. For a hold from `holdNext` the operation then
// never runs; for one from `holdAnswerOfNext` it has already taken effect.
void HeldRequest::answer(const ScriptedResponse& response)
{
    if (!request_ || released_ || !answer_) return;
    released_ = true;
    answer_(response);
}

// An override stays until it is removed with an empty handler, unlike the queued hooks, which each
// serve one request.
void FakeProServer::overrideRoute(const std::string& operation, RouteHandler handler)
{
    if (handler)
        overrides_[operation] = std::move(handler);
    else
        overrides_.erase(operation);
}

// The counter is shared by all prefixes and makes tokens distinct even if the random parts were
// equal: a third token with prefix "v" starts with "v3-".
std::string FakeProServer::newToken(const char* prefix)
{
    return std::string(prefix) + std::to_string(++counter_) + "-" + randomBase64(6);
}

// The order of the hooks is their priority: fault, lost answer, override, hold, then normal
// serving. A hook further down stays queued while one above it answers; a hold, for instance,
// waits as long as an override is set for its operation.
ScriptedResponse FakeProServer::handle(const RecordedRequest& request)
{
    if (request.method != "POST") return ScriptedResponse::json("{}", 404, "Not Found");
    std::string operation;
    if (request.path.starts_with(kApiPrefix))
        operation = request.path.substr(kApiPrefix.size());
    else if (request.path.size() > 1 && isKeptV5Operation(std::string_view(request.path).substr(1)))
        operation = request.path.substr(1);
    else
        return ScriptedResponse::json("{}", 404, "Not Found");
    // The request is not served at all, so a fault leaves users, devices and challenges as they
    // were.
    if (auto fault = faults_.find(operation); fault != faults_.end() && !fault->second.empty()) {
        auto response = fault->second.front();
        fault->second.pop_front();
        return response;
    }
    // A delay set for the operation is used up by this call to `serve` and vanishes with the
    // discarded answer.
    if (auto lost = lostAnswers_.find(operation); lost != lostAnswers_.end() && !lost->second.empty()) {
        auto response = lost->second.front();
        lost->second.pop_front();
        serve(operation, request);
        return response;
    }
    if (auto custom = overrides_.find(operation); custom != overrides_.end()) return custom->second(request);
    if (auto held = holds_.find(operation); held != holds_.end() && !held->second.empty()) {
        auto hold = held->second.front();
        held->second.pop_front();
        // The request is copied because the reference is good only during this call, while the
        // release comes later.
        hold->request_ = request;
        if (hold->servedAtArrival_) hold->served_ = serve(operation, request);
        ScriptedResponse later;
        // The lambda shares ownership of the hold, so it survives even if the test has dropped its
        // own pointer. Storing the answer function is what lets `release` and `answer` act.
        later.deferred = [hold](std::function<void(const ScriptedResponse&)> answer) {
            hold->answer_ = std::move(answer);
        };
        return later;
    }
    // Only normal serving is timed. Hooked requests are left out, and so is a set delay, which
    // `serve` merely notes in the response.
    const auto start = std::chrono::steady_clock::now();
    auto response = serve(operation, request);
    servingTimes_[operation] += std::chrono::steady_clock::now() - start;
    return response;
}

std::chrono::nanoseconds FakeProServer::servingTime(const std::string& operation) const
{
    const auto found = servingTimes_.find(operation);
    return found == servingTimes_.end() ? std::chrono::nanoseconds{0} : found->second;
}

// Handlers rely on getting a JSON object, so broken JSON and other values such as "[]" end here
// with 400. Such a request does not use up a waiting delay.
ScriptedResponse FakeProServer::serve(const std::string& operation, const RecordedRequest& request)
{
    Json body;
    try {
        body = Json::parse(request.body);
    } catch (const Json::parse_error&) {
        return ScriptedResponse::json("{}", 400, "Bad Request");
    }
    if (!body.is_object()) return ScriptedResponse::json("{}", 400, "Bad Request");
    auto response = dispatch(operation, body);
    if (const auto delay = delays_.find(operation); delay != delays_.end()) {
        response.delay = delay->second;
        delays_.erase(delay);
    }
    return response;
}

// Operations above the session check either need no proof or check the device themselves;
// everything below it needs an open session.
ScriptedResponse FakeProServer::dispatch(const std::string& operation, const Json& body)
{
    if (operation == "bank-config") return ok({{"bankName", bankName_}});
    if (operation == "request-device-access") return requestDeviceAccess(body);
    if (operation == "check-device") return checkDevice(body);
    if (operation == "get-authentication-challenges") return challenges(body);
    if (operation == "authenticate") return authenticate(body);
    // Always succeeds, also for an unknown session, so a client may repeat it.
    if (operation == "disconnect") {
        sessions_.erase(textOf(body, "deviceSession"));
        return ok(Json::object());
    }
    if (operation == "add-new-data") return addNewData(body);
    if (operation == "update-device-metadata") return updateDeviceMetadata(body);
    if (operation == "request-password-reset" || operation == "get-password-backup")
        return passwordReset(operation, body);
    // The mere presence of the "deviceSession" key selects the session route, even when its value
    // is null; without the key the device proves itself by a challenge.
    if (operation == "revoke-device" && !body.contains("deviceSession")) return revokeDevice(body);
    User* user = sessionUser(body);
    if (!user) return refusal(401, Json::object());
    return authenticated(operation, *user, body);
}

// Token, address and device must all match: a token opened for one device is refused when sent
// with another device's id.
FakeProServer::User* FakeProServer::sessionUser(const Json& body)
{
    const auto it = sessions_.find(textOf(body, "deviceSession"));
    if (it == sessions_.end() || it->second.first != textOf(body, "userEmail") ||
        it->second.second != textOf(body, "deviceId"))
        return nullptr;
    return &users_.at(it->second.first);
}

// Replaces a challenge still open, so only the latest one handed to the device can be answered.
std::string FakeProServer::issueDeviceChallenge(Device& device)
{
    device.deviceChallenge = randomBase64(32);
    return *device.deviceChallenge;
}

// Returns "ok", "bad" or "expired". The challenge is taken out before it is checked, so a wrong
// answer spends it too, and a second try with the same one gives "expired", as does answering when
// none was issued.
std::string FakeProServer::checkDeviceResponse(Device& device, const Json& body, const char* key)
{
    const auto challenge = std::exchange(device.deviceChallenge, std::nullopt);
    if (!challenge || *challenge == "expired") return "expired";
    return signedChallengeMatches(device.publicKey, *challenge, textOf(body, key)) ? "ok" : "bad";
}

// Leaves the password challenge in place, being const; `authenticate` discards it afterwards.
bool FakeProServer::checkPasswordResponse(const User& user, const Device& device,
                                          const std::string& response) const
{
    if (!device.passwordChallenge) return false;
    return passwordResponseMatches(user.password, device.passwordChallenge->first,
                                   device.passwordChallenge->second, parameters_, response);
}

// The client sends libsodium's combined form, the signature followed by the message, and the
// message is the decoded challenge and not its Base64 text. For a 32-byte challenge that makes 64
// + 32 = 96 bytes.
bool signedChallengeMatches(const std::string& publicKeyBase64, const std::string& challengeBase64,
                            const std::string& signedBase64)
{
    const auto signedMessage = base64Decode(signedBase64);
    const auto publicKey = base64Decode(publicKeyBase64);
    const auto expected = base64Decode(challengeBase64);
    // The key length is checked because `crypto_sign_open` takes no length for it, and the message
    // length because the subtraction below would wrap around for anything shorter than a
    // signature.
    if (!signedMessage || !publicKey || !expected || publicKey->size() != crypto_sign_PUBLICKEYBYTES ||
        signedMessage->size() < crypto_sign_BYTES)
        return false;
    std::vector<std::uint8_t> message(signedMessage->size() - crypto_sign_BYTES);
    unsigned long long length = 0;
    if (crypto_sign_open(message.data(), &length, signedMessage->data(), signedMessage->size(),
                         publicKey->data()) != 0)
        return false;
    message.resize(length);
    // A good signature alone is not enough: one made for an earlier challenge verifies as well but
    // carries other bytes.
    return message == *expected;
}

// Repeats the client's calculation: a key is derived from password and salt with Argon2, and the
// response must be the `crypto_auth` code of the decoded challenge under that key. Input that
// cannot be decoded counts as a wrong password.
bool passwordResponseMatches(const std::string& password, const std::string& challengeBase64,
                             const std::string& saltBase64,
                             const FakeProServer::ChallengeParameters& parameters,
                             const std::string& responseBase64)
{
    const auto challenge = base64Decode(challengeBase64);
    const auto salt = base64Decode(saltBase64);
    const auto given = base64Decode(responseBase64);
    if (!challenge || !salt || !given || given->size() != crypto_auth_BYTES) return false;
    // The key the client derives: 64 bytes, box key then challenge key.
    std::vector<std::uint8_t> key(64);
    const int algorithm =
        parameters.algorithm == "argon2i13" ? crypto_pwhash_ALG_ARGON2I13 : crypto_pwhash_ALG_ARGON2ID13;
    // The costs go in as libsodium's operation and memory limits, the latter in bytes. Values it
    // rejects, or too little memory, make the derivation fail, which the client sees as a wrong
    // password.
    if (crypto_pwhash(key.data(), key.size(), password.data(), password.size(), salt->data(),
                      static_cast<unsigned long long>(parameters.cpuCost),
                      static_cast<std::size_t>(parameters.memoryCost), algorithm) != 0)
        return false;
    // With P003 announced the second half of the key, bytes 32 to 63, authenticates the challenge;
    // otherwise bytes 0 to 31 do. The client has to choose by the same flag, which reaches it as
    // "dataFormat".
    const std::size_t offset = parameters.announceP003 ? 32 : 0;
    std::vector<std::uint8_t> mac(crypto_auth_BYTES);
    crypto_auth(mac.data(), challenge->data(), challenge->size(), key.data() + offset);
    return crypto_verify_32(mac.data(), given->data()) == 0;
}

// Creates the device or enrols a known one again: key, metadata and status are overwritten, so a
// revoked device can also come back this way. `enrolment_` decides whether it is authorized at
// once, waits, or needs a mailed code.
ScriptedResponse FakeProServer::requestDeviceAccess(const Json& body)
{
    const auto user = users_.find(textOf(body, "userEmail"));
    if (user == users_.end()) return refusal(403, {{"error", "email_address_not_allowed"}});
    Device& device = user->second.devices[textOf(body, "deviceId")];
    device.publicKey = textOf(body, "devicePublicKey");
    device.name = textOf(body, "deviceName");
    device.type = textOf(body, "deviceType");
    device.osVersion = textOf(body, "osVersion");
    device.appVersion = textOf(body, "appVersion");
    device.createdAt = "2026-12-14T10:00:00.000Z";
    switch (enrolment_) {
    case Enrolment::authorized:
        device.status = DeviceStatus::authorized;
        return ok({{"authorizationStatus", "AUTHORIZED"}});
    case Enrolment::pending:
        device.status = DeviceStatus::pending;
        return ok({{"authorizationStatus", "PENDING"}});
    case Enrolment::mailSent:
        break;
    }
    device.status = DeviceStatus::mailSent;
    // The random part runs from 0 to 899999, so the code lies between 100000 and 999999 and has
    // six digits without a leading zero.
    device.validationCode = std::to_string(100000 + randombytes_uniform(900000));
    // The flag belongs to the whole server and not to one device, so mailing a new code lifts the
    // expiry for all.
    codesExpired_ = false;
    if (mailObserver_) mailObserver_(user->first, "validation code", device.validationCode);
    return ok({{"authorizationStatus", "MAIL_SENT"}});
}

// Works in two calls: without a response the device gets a challenge, and with one it must also
// send the mailed code. A wrong code has already spent the challenge, so the client starts again
// with the first call.
ScriptedResponse FakeProServer::checkDevice(const Json& body)
{
    const auto user = users_.find(textOf(body, "userEmail"));
    if (user == users_.end()) return refusal(403, {{"error", "unknown_user"}});
    const auto found = user->second.devices.find(textOf(body, "deviceId"));
    if (found == user->second.devices.end()) return refusal(403, {{"error", "unknown_device"}});
    Device& device = found->second;
    if (!body.contains("deviceChallengeResponse"))
        return ok({{"deviceChallenge", issueDeviceChallenge(device)}});
    if (device.status == DeviceStatus::revoked || device.status == DeviceStatus::revokedByAdmin)
        return refusal(403, {{"error", "revoked"}});
    if (checkDeviceResponse(device, body) != "ok")
        return refusal(403, {{"error", "bad_device_challenge_response"}});
    // The test for an empty stored code matters because a missing field reads as an empty text:
    // without it, a device with no code outstanding would pass by sending none.
    if (device.validationCode.empty() || textOf(body, "deviceValidationCode") != device.validationCode)
        return refusal(403, {{"error", "bad_code"}});
    // Tested after the code itself, so a wrong code is reported as "bad_code" even when codes have
    // expired.
    if (codesExpired_) return refusal(403, {{"error", "expired_code"}});
    device.status = DeviceStatus::authorized;
    device.validationCode.clear();
    return ok(Json::object());
}

FakeProServer::Json FakeProServer::challengeReply(User& user, Device& device)
{
    // The pair holds the challenge and then the salt. Both are new in each reply, so the client
    // must derive its key again for every login; the salt has exactly the length that
    // `crypto_pwhash` reads.
    device.passwordChallenge = std::pair{randomBase64(16), randomBase64(crypto_pwhash_SALTBYTES)};
    Json reply{{"deviceChallenge", issueDeviceChallenge(device)},
               {"passwordChallenge", device.passwordChallenge->first},
               {"passwordDerivationSalt", device.passwordChallenge->second}};
    if (parameters_.announceP003) reply["dataFormat"] = "formatP003";
    reply["derivationAlgorithm"] = parameters_.algorithm;
    reply["cpuCost"] = parameters_.cpuCost;
    reply["memoryCost"] = parameters_.memoryCost;
    // True if any device of the user has a backup, not necessarily the one asking.
    reply["hasPasswordBackup"] = !user.backups.empty();
    return reply;
}

// The device must be authorized before it learns anything about the account. After that come a
// changed address, an account without data, and the normal reply with both challenges.
ScriptedResponse FakeProServer::challenges(const Json& body)
{
    const auto user = users_.find(textOf(body, "userEmail"));
    if (user == users_.end()) return refusal(403, {{"error", "unknown_user"}});
    const auto found = user->second.devices.find(textOf(body, "deviceId"));
    if (found == user->second.devices.end()) return refusal(403, {{"error", "unknown_device"}});
    Device& device = found->second;
    switch (device.status) {
    case DeviceStatus::revoked:
        return refusal(403, {{"error", "revoked"}});
    case DeviceStatus::revokedByAdmin:
        return refusal(403, {{"error", "revoked_by_admin"}});
    case DeviceStatus::pending:
    case DeviceStatus::mailSent:
        return refusal(403, {{"error", "other_authorization_status"}});
    case DeviceStatus::authorized:
        break;
    }
    if (user->second.newEmail) return ok({{"newEmailAddress", *user->second.newEmail}});
    // Sent as a success, since the client needs this device challenge to store the first vault
    // data with "add-new-data".
    if (!user->second.encryptedData)
        return ok({{"error", "empty_data"}, {"deviceChallenge", issueDeviceChallenge(device)}});
    return ok(challengeReply(user->second, device));
}

ScriptedResponse FakeProServer::authenticate(const Json& body)
{
    const auto user = users_.find(textOf(body, "userEmail"));
    if (user == users_.end()) return refusal(403, {{"error", "unknown_user"}});
    const auto found = user->second.devices.find(textOf(body, "deviceId"));
    if (found == user->second.devices.end()) return refusal(403, {{"error", "unknown_device"}});
    Device& device = found->second;
    // With a limit of 3, three wrong passwords are answered as such and the fourth attempt is
    // refused even if its password is right. The count belongs to the user, across devices; a
    // limit of zero turns blocking off. No challenge is spent here.
    if (blockAfter_ > 0 && user->second.failedPasswords >= blockAfter_)
        return refusal(403, {{"error", "blocked"}, {"nextRetryDate", nextRetryDate_}});
    const auto deviceCheck = checkDeviceResponse(device, body);
    if (deviceCheck == "expired") return refusal(403, {{"error", "expired"}});
    if (deviceCheck != "ok") return refusal(403, {{"error", "bad_device_challenge_response"}});
    const bool passwordOk =
        checkPasswordResponse(user->second, device, textOf(body, "passwordChallengeResponse"));
    // Dropped whether the password was right or wrong, so each response needs a new password
    // challenge.
    device.passwordChallenge.reset();
    if (!passwordOk) {
        ++user->second.failedPasswords;
        return refusal(403, {{"error", "bad_password"}});
    }
    // Only failures in a row count towards the block.
    user->second.failedPasswords = 0;
    const auto session = newToken("session-");
    sessions_[session] = {user->first, found->first};
    return ok({{"deviceSession", session}});
}

// The route without a session. A missing or failed response is refused with a new challenge in the
// answer, so the client can sign that one and repeat the call at once.
ScriptedResponse FakeProServer::revokeDevice(const Json& body)
{
    const auto user = users_.find(textOf(body, "userEmail"));
    if (user == users_.end()) return refusal(403, {{"error", "unknown_user"}});
    const auto found = user->second.devices.find(textOf(body, "deviceId"));
    if (found == user->second.devices.end()) return refusal(403, {{"error", "unknown_device"}});
    if (!body.contains("deviceChallengeResponse"))
        return refusal(403, {{"deviceChallenge", issueDeviceChallenge(found->second)}});
    if (checkDeviceResponse(found->second, body) != "ok")
        return refusal(403, {{"deviceChallenge", issueDeviceChallenge(found->second)}});
    // Without a session a device may only remove itself.
    if (textOf(body, "deviceToDelete") != found->first) return refusal(403, {{"error", "not_allowed"}});
    // The entry is kept, so later requests of the device are told "revoked" and not
    // "unknown_device".
    found->second.status = DeviceStatus::revoked;
    return ok(Json::object());
}

// Stores the first vault data of a user and opens a session straight away, on the strength of the
// device's signature alone. Existing data is never replaced here.
ScriptedResponse FakeProServer::addNewData(const Json& body)
{
    const auto user = users_.find(textOf(body, "userEmail"));
    if (user == users_.end()) return refusal(403, {{"error", "unknown_user"}});
    const auto found = user->second.devices.find(textOf(body, "deviceId"));
    if (found == user->second.devices.end() || found->second.status != DeviceStatus::authorized)
        return refusal(403, {{"error", "other_authorization_status"}});
    const auto check = checkDeviceResponse(found->second, body);
    // An expired challenge is reported inside a successful answer, while a wrong signature is a
    // 403.
    if (check == "expired") return ok({{"error", "expired"}});
    if (check != "ok") return refusal(403, {{"error", "bad_device_challenge_response"}});
    if (user->second.encryptedData) return refusal(403, {{"error", "data_exists"}});
    user->second.encryptedData = textOf(body, "newEncryptedData");
    user->second.sharingPublicKey = textOf(body, "sharingPublicKey");
    user->second.lastUpdatedAt = newToken("v");
    const auto session = newToken("session-");
    sessions_[session] = {user->first, found->first};
    return ok({{"lastUpdatedAt", user->second.lastUpdatedAt},
               {"deviceSession", session},
               {"allowedOffline", allowedOffline_}});
}

ScriptedResponse FakeProServer::updateDeviceMetadata(const Json& body)
{
    const auto user = users_.find(textOf(body, "userEmail"));
    if (user == users_.end()) return refusal(403, {{"error", "unknown_user"}});
    const auto found = user->second.devices.find(textOf(body, "deviceId"));
    if (found == user->second.devices.end()) return refusal(403, {{"error", "unknown_device"}});
    // `value` with a null default treats a missing field and an explicit null alike; both get a
    // challenge to sign.
    if (body.value("deviceChallengeResponse", Json()).is_null() ||
        checkDeviceResponse(found->second, body) != "ok")
        return refusal(403, {{"deviceChallenge", issueDeviceChallenge(found->second)}});
    // All three texts are overwritten, so a field the client leaves out becomes empty.
    found->second.name = textOf(body, "deviceName");
    found->second.osVersion = textOf(body, "osVersion");
    found->second.appVersion = textOf(body, "appVersion");
    return ok(Json::object());
}

// Serves both steps of a reset, the request and the fetching of the backup. Each needs its own
// signed challenge, and a call without a valid one gets a new challenge in the refusal.
ScriptedResponse FakeProServer::passwordReset(const std::string& operation, const Json& body)
{
    const auto user = users_.find(textOf(body, "userEmail"));
    if (user == users_.end()) return refusal(403, {{"error", "unknown_user"}});
    const auto found = user->second.devices.find(textOf(body, "deviceId"));
    if (found == user->second.devices.end()) return refusal(403, {{"error", "unknown_device"}});
    if (!body.contains("deviceChallengeResponse") || checkDeviceResponse(found->second, body) != "ok")
        return refusal(403, {{"deviceChallenge", issueDeviceChallenge(found->second)}});
    User& account = user->second;
    // A repeated request starts over: the old token stops working, its expiry is cleared, and an
    // approval already given is lost if an administrator is needed.
    if (operation == "request-password-reset") {
        account.resetRequested = true;
        account.resetApproved = !resetNeedsAdmin_;
        account.resetExpired = false;
        account.resetToken = newToken("reset-");
        if (mailObserver_ && account.resetApproved)
            mailObserver_(user->first, "reset token", account.resetToken);
        return ok({{"resetStatus", resetNeedsAdmin_ ? "pending_admin_check" : "mail_sent"}});
    }
    if (!account.resetRequested) return refusal(403, {{"error", "no_request"}});
    if (!account.resetApproved) return refusal(403, {{"error", "not_admin_authorized"}});
    if (textOf(body, "resetToken") != account.resetToken) return refusal(403, {{"error", "bad_token"}});
    if (account.resetExpired) return refusal(403, {{"error", "expired"}});
    // Backups are kept per device, so the device gets its own and not one stored by another device
    // of the user.
    const auto backup = account.backups.find(found->first);
    if (backup == account.backups.end()) return refusal(403, {{"error", "no_backup"}});
    // Closes the request so that the token works once. The refusals above leave it open, and the
    // client can try again.
    account.resetRequested = false;
    return ok({{"encryptedPasswordBackup", backup->second}});
}

} // namespace lockwren::testing
