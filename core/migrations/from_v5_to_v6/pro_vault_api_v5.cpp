/*
 * Talks to the professional server for the migration: it sends JSON requests, turns refusals into
 * typed exceptions and reads replies into records. Two senders build the bodies: v5Request adds
 * the app version and insists on https, api2Request goes through LockWrenProApi. Both take the
 * address, device id and session from the object, and the session is null until authenticate has
 * stored one. A caller therefore asks for the challenges, answers them with authenticate, then
 * reads or writes data. The readers check status, error words and special answers in a fixed
 * order, because a refusal may also carry a readable body.
 */
#include "core/migrations/from_v5_to_v6/pro_vault_api_v5.h"

#include "core/api/lockwren_pro_api/lockwren_pro_api.h"
#include "core/api/lockwren_pro_api/pro_api_reply.h"
#include "core/cryptography/v1/lockwren_cryptography_v1.h"
#include "core/errors/error_reporter.h"
#include "core/exceptions/core_exceptions.h"
#include "core/migrations/from_v5_to_v6/pro_shared_items_v5.h"
#include "core/utils/http/proxied_request.h"
#include "core/utils/unsafe_uri.h"
#include "platform/runtime/service_locator.h"

#include <nlohmann/json.hpp>

#include <QUrl>

#include <stdexcept>

namespace lockwren {

namespace {

// A record the server sent that cannot be read: reported, then raised again.
template <typename Read> auto readReported(Read read) -> decltype(read())
{
    // The report is made here, where the failing record is known, and the same exception object is
    // raised again, so the caller sees its original type.
    try {
        return read();
    } catch (...) {
        reportWithoutWaiting(std::current_exception());
        throw;
    }
}

// Reads every element of the list under `key` with `fromJson`.
template <typename Record, typename FromJson>
std::vector<Record> readRecordList(const Json& reply, std::string_view key, FromJson fromJson)
{
    // An absent list or another type raises, while an empty list gives an empty vector. One
    // unreadable element fails the whole reading: a shortened list would pass for a complete one.
    const Json* list = jsonFind(reply, key);
    if (!list || !list->is_array()) throw JsonReadError("\"" + std::string(key) + "\" must be a list");
    std::vector<Record> records;
    records.reserve(list->size());
    for (const auto& element : *list)
        records.push_back(readReported([&] { return fromJson(element); }));
    return records;
}

// Stricter than requireBelow400: a 302 passes there but is not a success here.
bool isSuccess(const LockWrenApiResponse& response)
{
    return response.statusCode >= 200 && response.statusCode < 300;
}

// Any status below 400 succeeds; OtherAPIException with the reason otherwise.
void requireBelow400(const LockWrenApiResponse& response)
{
    if (response.statusCode >= 400) proreply::failWithReasonPhrase(response);
}

// The challenge answers shared by both challenge operations (steps that both read alike); a
// current-format challenge is read only when `acceptsCurrentFormat`.
std::optional<AuthenticationChallenges> readChallenges(const LockWrenApiResponse& response,
                                                       std::string_view operation, bool acceptsCurrentFormat)
{
    // Checked before the body is parsed, since a reply with this status need not hold JSON.
    if (response.statusCode == 400) proreply::failWithReasonPhrase(response);
    // The raw text is searched because a plain 404 page may not be JSON. Without the word "error"
    // the answer is "no challenge"; with it, the reply is parsed below and its error word decides.
    if (response.statusCode == 404 && response.body.find("error") == std::string::npos) return std::nullopt;
    if (response.statusCode == 408) throw TimeOutAPIException();
    const Json reply = proreply::object(response, operation);
    if (const auto word = proreply::errorWord(reply)) {
        // Raises for the words it knows and returns for the others, so "empty_data" is tested
        // after it.
        proreply::failOnDeviceStatusWord(*word);
        if (*word == "empty_data") {
            // The same word has two readings: a caller that accepts the current format gets a
            // challenge for the device alone, one that does not is told that the device is
            // revoked.
            if (!acceptsCurrentFormat) throw ProDeviceRevokedException();
            return DeviceChallenge{proreply::text(reply, "deviceChallenge", operation)};
        }
        proreply::failWithReasonPhrase(response);
    }
    // Tested before the challenge fields, so a reply announcing a new address raises even if it
    // also carries a challenge.
    if (proreply::has(reply, "newEmailAddress"))
        throw NewEmailAddressException(proreply::text(reply, "newEmailAddress", operation));
    const bool hasThree = proreply::has(reply, "deviceChallenge") &&
                          proreply::has(reply, "passwordChallenge") &&
                          proreply::has(reply, "passwordDerivationSalt");
    // Precedes the status test so that a 401 without a complete challenge fails here; the test
    // below lets 401 through and relies on the three texts being present.
    if (!hasThree) proreply::failWithReasonPhrase(response);
    // Some servers answer this unauthenticated request with 401 and a complete challenge; any other
    // refusal is not a challenge.
    if (response.statusCode != 401) proreply::failOnRefusalStatus(response);
    auto deviceChallenge = proreply::text(reply, "deviceChallenge", operation);
    auto passwordChallenge = proreply::text(reply, "passwordChallenge", operation);
    auto salt = proreply::text(reply, "passwordDerivationSalt", operation);
    // The reply's own content tells the formats apart: without "derivationAlgorithm" it is a
    // previous-version challenge, even from the operation that can answer with either.
    if (!acceptsCurrentFormat || !proreply::has(reply, "derivationAlgorithm"))
        return DeviceAndPasswordChallengeV5{std::move(deviceChallenge), std::move(passwordChallenge),
                                            std::move(salt)};
    DeviceAndPasswordChallenge challenge{std::move(deviceChallenge), std::move(passwordChallenge),
                                         std::move(salt)};
    try {
        proreply::readChallengeParameters(reply, challenge);
    } catch (const JsonReadError&) {
        // Unreadable parameters become an error that names the operation, so callers need not know
        // about the JSON reader's exception. Other exceptions pass unchanged.
        throw ProApiReplyError(std::string(operation) + ": the challenge's parameters cannot be read");
    }
    return challenge;
}

void readAuthenticateReply(const LockWrenApiResponse& response, std::string& session)
{
    // A 401 means a wrong password whatever the body holds, so it is settled before the test for
    // an empty body.
    if (response.statusCode == 401) throw WrongMasterPasswordException();
    if (response.body.empty()) proreply::failWithReasonPhrase(response);
    const Json reply = proreply::object(response, "authenticate");
    if (const auto word = proreply::errorWord(reply)) {
        // A word other than these three does not raise by itself; such a reply then fails below
        // for want of a session or by its status.
        if (*word == "blocked")
            throw proreply::blockedUntil(proreply::text(reply, "nextRetryDate", "authenticate"));
        if (*word == "expired") throw ChallengeExpiredException();
        if (*word == "failed_challenges") throw WrongMasterPasswordException();
    }
    const Json* given = jsonFind(reply, "deviceSession");
    if (!given || !given->is_string()) proreply::failWithReasonPhrase(response);
    proreply::failOnRefusalStatus(response);
    // Written last, after the checks, so a refused attempt leaves the caller's text untouched.
    session = given->get<std::string>();
}

// The answers "get-data" and "get-data-v6" share: refusals, a new address, a pending
// authorisation. `revokedByAdmin`: whether the operation knows that word.
Json readDataReply(const LockWrenApiResponse& response, std::string_view operation, bool revokedByAdmin)
{
    // Tested before the body, because a 404 with an empty body would otherwise be raised as a
    // general failure with the reason phrase.
    if (response.statusCode == 404) throw ProServerNotFoundException();
    if (response.body.empty()) proreply::failWithReasonPhrase(response);
    const Json reply = proreply::object(response, operation);
    if (const auto word = proreply::errorWord(reply)) {
        if (*word == "revoked") throw ProDeviceRevokedException();
        // With revokedByAdmin false, as for "get-data", the same word falls through to the general
        // failure below, which carries the word as its text.
        if (revokedByAdmin && *word == "revoked_by_admin") throw RevokedByAdminException();
        proreply::failWithText(*word);
    }
    if (proreply::has(reply, "newEmailAddress"))
        throw NewEmailAddressException(proreply::text(reply, "newEmailAddress", operation));
    // The presence of the key is enough and its value is not read: such a reply announces a device
    // awaiting authorisation instead of data.
    if (proreply::has(reply, "authorizationStatus")) throw PendingAuthorizationException();
    proreply::failOnRefusalStatus(response);
    return reply;
}

// A record that cannot be read is reported by readReported, then wrapped with its cause in
// OtherAPIException, so callers of the data operations meet an API exception and not one of the
// JSON reader.
template <typename Record> Record readDataRecord(const Json& reply)
{
    try {
        return readReported([&] { return Record::fromMap(reply); });
    } catch (...) {
        throw OtherAPIException(std::current_exception());
    }
}

} // namespace

// The app version is read once, at construction. Address and session live in a separately owned
// State, so that a running request can hold on to it; the session starts empty.
ProVaultApiV5::ProVaultApiV5(std::string serverUrl, std::string userEmail, std::string deviceId)
    : serverUrl_(std::move(serverUrl)), deviceId_(std::move(deviceId)),
      appVersion_(ServiceLocator::global().appVersion()),
      state_(std::make_shared<State>(State{std::move(userEmail), std::nullopt}))
{}

QCoro::Task<LockWrenApiResponse> ProVaultApiV5::v5Request(std::string path, Json ownKeys) const
{
    // The end of the address is cleaned before the slash is added, so a server typed with a
    // trailing slash and one typed without give the same URL.
    const QUrl url = parseUnsafeUri(urlWithCleanEnd(QString::fromStdString(serverUrl_)) +
                                    QStringLiteral("/") + QString::fromStdString(path));
    // The lenient reading completes a missing scheme with https but keeps a typed "http".
    if (url.scheme().compare(QStringLiteral("https"), Qt::CaseInsensitive) != 0 || url.host().isEmpty())
        throw std::invalid_argument("the professional server address must start with https://");
    // The common keys are written after the caller's and replace any of the same name. api2Request
    // does the opposite.
    Json body = std::move(ownKeys);
    body["appVersion"] = appVersion_;
    body["userEmail"] = state_->userEmail;
    body["deviceId"] = deviceId_;
    // Before authentication the key is sent with a JSON null instead of being left out, so the
    // body has the same keys in both cases.
    body["deviceSession"] = state_->deviceSession ? Json(*state_->deviceSession) : Json(nullptr);
    auto sending = ProxiedRequest::postForJSON(url, std::move(body));
    auto response = co_await std::move(sending);
    co_return response;
}

QCoro::Task<LockWrenApiResponse> ProVaultApiV5::api2Request(std::string path, Json ownKeys) const
{
    // The common keys come first here and the caller's are laid over them, so an own key of the
    // same name wins. The app version is not among the keys set here.
    Json body{{"userEmail", state_->userEmail},
              {"deviceId", deviceId_},
              {"deviceSession", state_->deviceSession ? Json(*state_->deviceSession) : Json(nullptr)}};
    for (auto& [key, value] : ownKeys.items())
        body[key] = std::move(value);
    auto sending = LockWrenProApi::postRequest(serverUrl_, std::move(path), std::move(body));
    auto response = co_await std::move(sending);
    co_return response;
}

QCoro::Task<std::optional<AuthenticationChallenges>> ProVaultApiV5::getV5OrV6AuthenticationChallenges()
{
    // The same text serves as the request path and as the operation name in the errors
    // readChallenges raises.
    constexpr std::string_view kPath = "get-v5-or-v6-authentication-challenges";
    auto sending = v5Request(std::string(kPath), Json::object());
    const auto response = co_await std::move(sending);
    co_return readChallenges(response, kPath, true);
}

QCoro::Task<std::optional<DeviceAndPasswordChallengeV5>> ProVaultApiV5::getAuthenticationChallenges()
{
    constexpr std::string_view kPath = "get-authentication-challenges";
    auto sending = v5Request(std::string(kPath), Json::object());
    const auto response = co_await std::move(sending);
    const auto challenges = readChallenges(response, kPath, false);
    // Nothing is passed on for a plain 404, before the variant is opened below.
    if (!challenges) co_return std::nullopt;
    // Cannot fail on the type: with acceptsCurrentFormat false, readChallenges either raises,
    // gives nothing or returns this alternative.
    co_return std::get<DeviceAndPasswordChallengeV5>(*challenges);
}

QCoro::Task<void> ProVaultApiV5::authenticate(std::string passwordChallengeResponse,
                                              std::string deviceChallengeResponse)
{
    // Keeps the shared state alive across the wait, so the session is stored through this copy and
    // not through the object, which may have gone by then.
    const auto state = state_;
    Json keys{{"passwordChallengeResponse", std::move(passwordChallengeResponse)},
              {"deviceChallengeResponse", std::move(deviceChallengeResponse)}};
    auto sending = v5Request("authenticate", std::move(keys));
    const auto response = co_await std::move(sending);
    // Read into a local first: if the reply is refused, the session held before stays in use.
    std::string session;
    readAuthenticateReply(response, session);
    // From here on the requests of both senders carry this session.
    state->deviceSession = std::move(session);
}

QCoro::Task<ProDataResponseV5> ProVaultApiV5::getVaultData()
{
    auto sending = v5Request("get-data", Json::object());
    const auto response = co_await std::move(sending);
    // Settled before the body is read, with "401" as the error's text. getVaultDataV6 has no such
    // step and leaves a 401 to readDataReply, where an error word in the body comes first.
    if (response.statusCode == 401) throw OtherAPIException(ExceptionError::text("401"));
    const Json reply = readDataReply(response, "get-data", false);
    co_return readDataRecord<ProDataResponseV5>(reply);
}

QCoro::Task<ProDataResponse> ProVaultApiV5::getVaultDataV6()
{
    auto sending = v5Request("get-data-v6", Json::object());
    const auto response = co_await std::move(sending);
    // Passing true makes a removal by an administrator its own exception here, unlike in
    // getVaultData.
    const Json reply = readDataReply(response, "get-data-v6", true);
    co_return readDataRecord<ProDataResponse>(reply);
}

// Takes lastUpdatedAt first and the data second, the reverse of updateVaultData. Both are strings,
// so the compiler accepts them swapped; check the order when replacing one call with the other.
QCoro::Task<std::string> ProVaultApiV5::updateVaultDataV6(std::string lastUpdatedAt,
                                                          std::string newEncryptedData)
{
    Json keys{{"newEncryptedData", std::move(newEncryptedData)}, {"lastUpdatedAt", std::move(lastUpdatedAt)}};
    auto sending = v5Request("update-data-v6", std::move(keys));
    const auto response = co_await std::move(sending);
    if (response.statusCode == 404) throw ProServerNotFoundException();
    co_return proreply::uploadToken(response, "update-data-v6");
}

QCoro::Task<std::string> ProVaultApiV5::updateVaultData(std::string newEncryptedData,
                                                        std::string lastUpdatedAt, VaultStats vaultStats)
{
    // Unlike updateVaultDataV6, this one goes through api2Request and sends the statistics with
    // the data, so they have to be computed from the same document that was encrypted.
    Json keys{{"newEncryptedData", std::move(newEncryptedData)},
              {"lastUpdatedAt", std::move(lastUpdatedAt)},
              {"vaultStats", vaultStats.toMap()}};
    auto sending = api2Request("update-vault-data", std::move(keys));
    const auto response = co_await std::move(sending);
    if (response.statusCode == 404) throw ProServerNotFoundException();
    // Raised before uploadToken reads the reply, so a 401 is reported by its reason phrase
    // whatever the body says.
    if (response.statusCode == 401) proreply::failWithReasonPhrase(response);
    co_return proreply::uploadToken(response, "update-vault-data");
}

// Success is judged by the status alone and the reply's body is not read, as in
// migrateDeviceAuthenticationKey.
QCoro::Task<void> ProVaultApiV5::migrateSharingKey(std::string newSharingPublicKey)
{
    Json keys{{"newSharingPublicKey", std::move(newSharingPublicKey)}};
    auto sending = v5Request("migrate-sharing-public-key", std::move(keys));
    const auto response = co_await std::move(sending);
    requireBelow400(response);
}

// Sent with the session held at that moment; the object keeps no copy of the new key.
QCoro::Task<void> ProVaultApiV5::migrateDeviceAuthenticationKey(std::string newDeviceAuthenticationKey)
{
    Json keys{{"newDeviceAuthenticationKey", std::move(newDeviceAuthenticationKey)}};
    auto sending = v5Request("migrate-device-authentication-key", std::move(keys));
    const auto response = co_await std::move(sending);
    requireBelow400(response);
}

QCoro::Task<void> ProVaultApiV5::backupPassword(std::vector<ProPasswordBackup> backups)
{
    // Started as an explicit array so that an empty input is sent as an empty list and not as
    // null, which a default Json value would give.
    Json list = Json::array();
    for (const auto& backup : backups)
        list.push_back(backup.toJson());
    Json keys{{"backups", std::move(list)}};
    auto sending = v5Request("backup-password", std::move(keys));
    const auto response = co_await std::move(sending);
    if (response.statusCode == 404) throw ProServerNotFoundException();
    requireBelow400(response);
}

QCoro::Task<std::vector<SharedVaultKeysToMigrate>> ProVaultApiV5::getSharedVaultKeysToMigrate()
{
    constexpr std::string_view kPath = "get-shared-vault-keys-to-migrate";
    auto sending = v5Request(std::string(kPath), Json::object());
    const auto response = co_await std::move(sending);
    requireBelow400(response);
    // An empty body or a missing "sharedVaultKeys" is a failure, while a present but empty list is
    // the normal answer when no key is left to migrate.
    if (response.body.empty()) proreply::failWithReasonPhrase(response);
    const Json reply = proreply::object(response, kPath);
    if (!proreply::has(reply, "sharedVaultKeys")) proreply::failWithReasonPhrase(response);
    co_return readRecordList<SharedVaultKeysToMigrate>(reply, "sharedVaultKeys",
                                                       &SharedVaultKeysToMigrate::fromMap);
}

QCoro::Task<void> ProVaultApiV5::migrateSharedVaultKeys(std::vector<SharedVaultKeysToMigrate> keys)
{
    // Holds what migrateOldSharedVaultKeys could re-encrypt, which may be nothing; the explicit
    // array then goes out as an empty list.
    Json list = Json::array();
    for (const auto& key : keys)
        list.push_back(key.toMap());
    Json own{{"newSharedVaultKeys", std::move(list)}};
    auto sending = v5Request("migrate-shared-vault-keys", std::move(own));
    const auto response = co_await std::move(sending);
    requireBelow400(response);
}

QCoro::Task<std::vector<SharedItemRecipient>> ProVaultApiV5::getContactsForSharedFolder(std::int64_t folderId)
{
    constexpr std::string_view kPath = "get-contacts-for-shared-folder";
    // The public keys are asked for explicitly, as makeSharedVault seals the vault key with them
    // for each contact.
    Json keys{{"folderId", folderId}, {"returningPublicKeys", true}};
    auto sending = v5Request(std::string(kPath), std::move(keys));
    const auto response = co_await std::move(sending);
    // Exactly 200 is required, so a 204 without a body raises here too instead of being read as an
    // empty contact list.
    if (response.statusCode != 200) throw OtherAPIException();
    co_return readRecordList<SharedItemRecipient>(proreply::object(response, kPath), "contacts",
                                                  &SharedItemRecipient::fromMap);
}

QCoro::Task<std::vector<RecipientForSharedItemSimple>>
ProVaultApiV5::getContactsPublicKeysForSharedItem(std::int64_t itemId)
{
    constexpr std::string_view kPath = "get-contacts-public-keys";
    // Needs no flag for the keys, unlike the folder request; the reply's list also has another
    // name and record type.
    Json keys{{"itemId", itemId}};
    auto sending = v5Request(std::string(kPath), std::move(keys));
    const auto response = co_await std::move(sending);
    if (response.statusCode != 200) throw OtherAPIException();
    co_return readRecordList<RecipientForSharedItemSimple>(
        proreply::object(response, kPath), "contactsPublicKeys", &RecipientForSharedItemSimple::fromJson);
}

QCoro::Task<std::pair<std::int64_t, std::string>>
ProVaultApiV5::createProSharedVault(std::string encryptedData, std::string sharedVaultName,
                                    std::string encryptedSharedVaultKey)
{
    // The key arrives here already sealed for the user and the data already encrypted, while the
    // vault's name goes into the request as given.
    Json keys{{"encryptedData", std::move(encryptedData)},
              {"sharedVaultName", std::move(sharedVaultName)},
              {"encryptedSharedVaultKey", std::move(encryptedSharedVaultKey)}};
    auto sending = api2Request("create-shared-vault", std::move(keys));
    const auto response = co_await std::move(sending);
    if (response.statusCode == 404) throw ProServerNotFoundException();
    requireBelow400(response);
    // The id is needed for what follows, so a success status with an empty body counts as a
    // failure.
    if (response.body.empty()) proreply::failWithReasonPhrase(response);
    const Json reply = proreply::object(response, "create-shared-vault");
    try {
        // First the new vault's id, then the text that the first updateSharedVaultData call has to
        // pass as lastUpdatedAt. If either is missing or of the wrong type, the creation is
        // reported as unreadable.
        co_return std::pair{readJsonInt64(reply, "sharedVaultId"), readJsonText(reply, "lastUpdatedAt")};
    } catch (const JsonReadError&) {
        throw ProApiReplyError("create-shared-vault: the new shared vault cannot be read");
    }
}

QCoro::Task<std::string> ProVaultApiV5::updateSharedVaultData(std::int64_t sharedVaultId,
                                                              std::string newEncryptedData,
                                                              std::string lastUpdatedAt,
                                                              VaultStats vaultStats,
                                                              SharedVaultContentDetails contentDetails)
{
    // lastUpdatedAt is the text received from the creation or from an earlier upload of the same
    // shared vault, not a time taken on this device.
    Json keys{{"sharedVaultId", sharedVaultId},
              {"newEncryptedData", std::move(newEncryptedData)},
              {"lastUpdatedAt", std::move(lastUpdatedAt)},
              {"vaultStats", vaultStats.toMap()},
              {"contentDetails", contentDetails.toMap()}};
    auto sending = api2Request("update-shared-vault-data", std::move(keys));
    const auto response = co_await std::move(sending);
    // Has to come before requireBelow400, which would raise the general exception for a 404 as
    // well.
    if (response.statusCode == 404) throw ProServerNotFoundException();
    requireBelow400(response);
    co_return proreply::uploadToken(response, "update-shared-vault-data");
}

QCoro::Task<void> ProVaultApiV5::addRecipientToSharedVault(std::int64_t sharedVaultId,
                                                           std::int64_t recipientId,
                                                           std::string encryptedSharedVaultKey,
                                                           bool isManager)
{
    Json keys{{"sharedVaultId", sharedVaultId},
              {"recipientId", recipientId},
              {"encryptedSharedVaultKey", std::move(encryptedSharedVaultKey)},
              {"isManager", isManager}};
    auto sending = api2Request("add-recipient-to-shared-vault", std::move(keys));
    const auto response = co_await std::move(sending);
    // These two statuses stop the run, since they concern the server or the session and not this
    // one recipient. A 409, for example, goes on to the log line below.
    if (response.statusCode == 404) throw ProServerNotFoundException();
    if (response.statusCode == 401) proreply::failWithReasonPhrase(response);
    // Any other refusal counts as added: the server keeps refusing a colleague already added by an
    // earlier run, or one who left, and failing would stop the migration for good, each rerun
    // making one more copy of this shared vault.
    if (!isSuccess(response)) {
        auto logging = addMigrationLog("ProVaultApiV5.addRecipientToSharedVault/answered " +
                                       std::to_string(response.statusCode) + ", counted as added");
        co_await std::move(logging);
    }
}

QCoro::Task<void> ProVaultApiV5::markAllMigratedSharedItems(std::vector<std::int64_t> itemIds)
{
    // The ids go out in one request, so a refusal concerns the whole list; markMigrated then
    // records none of them.
    Json keys{{"itemIds", std::move(itemIds)}};
    auto sending = v5Request("mark-all-migrated-shared-items", std::move(keys));
    const auto response = co_await std::move(sending);
    requireBelow400(response);
}

// Sends a request and, if the server answers with a device challenge, signs it and sends the
// request once more. At most two requests go out: a challenge in the second reply raises.
QCoro::Task<ProVaultApiV5::ChallengedReply>
ProVaultApiV5::v5RequestAnsweringChallenge(std::string path, Json ownKeys, std::string devicePrivateKey,
                                           std::optional<std::string> deviceChallengeResponse) const
{
    for (int attempt = 0;; ++attempt) {
        // Copied on each pass because sending consumes the keys and the second request needs them
        // again, with the signed answer added.
        Json keys = ownKeys;
        if (deviceChallengeResponse) keys["deviceChallengeResponse"] = *deviceChallengeResponse;
        auto sending = v5Request(path, std::move(keys));
        auto response = co_await std::move(sending);
        if (response.statusCode == 404) throw ProServerNotFoundException();
        Json reply = proreply::object(response, path);
        // A reply without a challenge is the final one, whatever its status. Response and parsed
        // body are returned together, so the caller judges the status and reads the content
        // without parsing again.
        if (!proreply::has(reply, "deviceChallenge"))
            co_return ChallengedReply{std::move(response), std::move(reply)};
        // One signed answer; a server that asks again would keep the device signing forever.
        if (attempt > 0) proreply::failWithText("Repeated device challenge");
        auto challenge = proreply::text(reply, "deviceChallenge", path);
        auto signing = LockWrenRSA::signChallengeV1(std::move(challenge), devicePrivateKey);
        // Replaces an answer the caller may have given at the start: if the server still sent a
        // challenge, the new signature is what the second request carries.
        deviceChallengeResponse = co_await std::move(signing);
    }
}

QCoro::Task<std::string>
ProVaultApiV5::getPasswordBackupFromServer(std::string resetToken, std::string devicePrivateKey,
                                           std::optional<std::string> deviceChallengeResponse)
{
    // The reset token belongs to the caller's keys and is therefore sent again with the signed
    // answer.
    Json keys{{"resetToken", std::move(resetToken)}};
    auto exchange =
        v5RequestAnsweringChallenge("get-password-backup", std::move(keys), std::move(devicePrivateKey),
                                    std::move(deviceChallengeResponse));
    // The exchange has raised for a 404 and for a repeated challenge by now; other refusals are
    // still in the response and are left to passwordBackup.
    const auto answer = co_await std::move(exchange);
    co_return proreply::passwordBackup(answer.response, answer.reply);
}

QCoro::Task<PasswordResetRequestStatus>
ProVaultApiV5::requestPasswordReset(std::string devicePrivateKey,
                                    std::optional<std::string> deviceChallengeResponse)
{
    // Has no keys of its own, so the first request holds just the common keys, plus the challenge
    // answer if the caller already had one.
    auto exchange =
        v5RequestAnsweringChallenge("request-password-reset", Json::object(), std::move(devicePrivateKey),
                                    std::move(deviceChallengeResponse));
    const auto answer = co_await std::move(exchange);
    // Status and body are both handed over, since the exchange returns a refused request in the
    // same way as an accepted one.
    co_return proreply::resetStatus(answer.response, answer.reply);
}

} // namespace lockwren
