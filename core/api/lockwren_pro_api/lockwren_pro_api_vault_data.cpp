// The user's encrypted vault document.

#include "core/api/lockwren_pro_api/lockwren_pro_api.h"
#include "core/api/lockwren_pro_api/pro_api_reply.h"
#include "core/exceptions/core_exceptions.h"

#include <nlohmann/json.hpp>

namespace lockwren {

namespace {

constexpr std::string_view kGetVaultData = "get-vault-data";
constexpr std::string_view kUpdateVaultData = "update-vault-data";
constexpr std::string_view kAddNewData = "add-new-data";

// The checks run from the most telling to the least: an empty body, the error word, the other keys
// that name an outcome, then the status. A refusal with status 403 and "error": "revoked"
// therefore ends as ProDeviceRevokedException, not as the text "403: ..." that the status check
// would give.
ProDataResponse readVaultData(const LockWrenApiResponse& response)
{
    if (response.body.empty()) proreply::failWithReasonPhrase(response);
    const Json reply = proreply::object(response, kGetVaultData);
    if (const auto word = proreply::errorWord(reply)) {
        if (*word == "revoked") throw ProDeviceRevokedException();
        if (*word == "revoked_by_admin") throw RevokedByAdminException();
        proreply::failWithText(*word);
    }
    if (proreply::has(reply, "newEmailAddress"))
        throw NewEmailAddressException(proreply::text(reply, "newEmailAddress", kGetVaultData));
    if (proreply::has(reply, "authorizationStatus")) throw PendingAuthorizationException();
    proreply::failOnRefusalStatus(response);
    // The record's readers throw JsonReadError on a missing or mistyped key. It is wrapped here so
    // that callers meet the same exception type as for the other failed replies; a body that is no
    // JSON object has already left as ProApiReplyError.
    try {
        return ProDataResponse::fromMap(reply);
    } catch (...) {
        throw OtherAPIException(std::current_exception());
    }
}

} // namespace

QCoro::Task<ProDataResponse> LockWrenProApi::getVaultData()
{
    const auto response = co_await postWithReauth(std::string(kGetVaultData), authenticatedBody());
    co_return readVaultData(response);
}

// `lastUpdatedAt` names the version the new data was made from, and the returned text names the
// version the upload created. Pass the returned one to the next upload: a reply of "outdated" is
// raised as OutdatedDataException.
QCoro::Task<std::string> LockWrenProApi::updateVaultData(std::string lastUpdatedAt,
                                                         std::string newEncryptedData, VaultStats vaultStats)
{
    Json body = authenticatedBody();
    body["newEncryptedData"] = std::move(newEncryptedData);
    body["lastUpdatedAt"] = std::move(lastUpdatedAt);
    body["vaultStats"] = vaultStats.toMap();
    const auto response = co_await postWithReauth(std::string(kUpdateVaultData), std::move(body));
    co_return proreply::uploadToken(response, kUpdateVaultData);
}

// The strings are held by value in this coroutine while it waits, which keeps the references given
// to addProVaultDataOnce valid across its suspensions.
QCoro::Task<std::pair<std::string, bool>> LockWrenProApi::addProVaultData(std::string deviceChallengeResponse,
                                                                          std::string encryptedData,
                                                                          std::string sharingPublicKey)
{
    auto result = co_await addProVaultDataOnce(std::move(deviceChallengeResponse), encryptedData,
                                               sharingPublicKey, false);
    co_return result;
}

// Makes one upload attempt and, when the challenge has expired, calls itself once more with
// `renewed` set. On success it stores the new device session and returns the version token with
// the offline permission. The two reference parameters must outlive the whole task.
QCoro::Task<std::pair<std::string, bool>>
LockWrenProApi::addProVaultDataOnce(std::string deviceChallengeResponse, const std::string& encryptedData,
                                    const std::string& sharingPublicKey, bool renewed)
{
    // The lifetime and its disconnect count are read before the first suspension, because the late
    // check after the reply needs the state as it was at sending.
    const auto lifetime = lifetime_;
    const auto disconnectsWhenSent = lifetime->disconnects;
    // Kept as a copy so that a late session is ended on the same server that opened it.
    auto serverUrl = description_.serverUrl();
    Json body{{"newEncryptedData", encryptedData},
              {"sharingPublicKey", sharingPublicKey},
              {"deviceChallengeResponse", deviceChallengeResponse},
              {"deviceId", description_.deviceId()},
              {"userEmail", description_.email()}};
    // Sent without the closing check of `post`: a session that arrives once the client is closed
    // or locked is ended below rather than left open on the server.
    auto sending = postRequest(serverUrl, std::string(kAddNewData), std::move(body));
    const auto response = co_await std::move(sending);
    if (response.statusCode == 404) throw ProServerNotFoundException();
    if (response.body.empty()) proreply::failWithReasonPhrase(response);
    const Json reply = proreply::object(response, kAddNewData);
    // A reply without an error word compares unequal and goes on. So does any other word, which
    // then meets the key check below.
    if (proreply::errorWord(reply) == "expired") {
        requireOpen(*lifetime);
        // One renewal of a challenge that grew too old; a server that keeps answering "expired"
        // would otherwise keep the client going forever.
        if (renewed) proreply::failWithText("expired");
        const auto challenges = co_await getAuthenticationChallenges(false);
        // The pointer looks into `challenges`, so that variant must stay alive while the signature
        // is awaited. A first upload is proved by the device alone, hence the other kinds of
        // challenge do not fit.
        const auto* challenge = std::get_if<DeviceChallenge>(&challenges);
        if (!challenge)
            throw std::runtime_error("add-new-data: the renewed challenge is not a device challenge");
        const auto signature = co_await signDeviceChallenge(challenge->deviceChallenge);
        // With `renewed` true a second "expired" fails instead of looping: first upload,
        // "expired", new signature, second upload, "expired", failure. At most two uploads are
        // sent.
        auto result = co_await addProVaultDataOnce(signature, encryptedData, sharingPublicKey, true);
        co_return result;
    }
    const Json* token = jsonFind(reply, "lastUpdatedAt");
    const Json* session = jsonFind(reply, "deviceSession");
    // Missing keys are reported before the status: a 500 without them gives "Bad response", a 500
    // with both gives "500: " and the reason phrase.
    if (!token || !session) proreply::failWithText("Bad response");
    proreply::failOnRefusalStatus(response);
    // The three values are read before the member is written, so a reply with a mistyped value
    // throws and leaves the previous device session in place.
    auto lastUpdatedAt = proreply::text(reply, "lastUpdatedAt", kAddNewData);
    auto newSession = proreply::text(reply, "deviceSession", kAddNewData);
    const bool allowedOffline = readJsonBool(reply, "allowedOffline");
    // The late session is ended and never stored. After the wait, requireOpen gets the first say
    // on why the client cannot go on; if it returns, the session-ended error is thrown, so this
    // branch never reports a success.
    if (isLate(*lifetime, disconnectsWhenSent)) {
        co_await endLateSession(std::move(serverUrl), std::move(newSession));
        requireOpen(*lifetime);
        throw ProApiSessionEndedError("the session was ended while the vault was uploaded");
    }
    deviceSession_ = std::move(newSession);
    co_return std::pair{std::move(lastUpdatedAt), allowedOffline};
}

QCoro::Task<ProDataV5ToRemigrateResponse> LockWrenProApi::getV5VaultData()
{
    const auto response = co_await postWithReauth("get-v5-vault-data", authenticatedBody());
    // Stricter than the other replies here: a status other than 200 is a failure, even another 2xx
    // one.
    if (response.body.empty() || response.statusCode != 200) proreply::failWithReasonPhrase(response);
    // C++ forbids co_await inside a catch handler, so the exception is kept here and the log line
    // is awaited after the handler has ended.
    std::exception_ptr failure;
    try {
        co_return ProDataV5ToRemigrateResponse::fromMap(proreply::object(response, "get-v5-vault-data"));
    } catch (...) {
        failure = std::current_exception();
    }
    co_await proreply::addLog("ProDataV5ToRemigrateResponse.fromMap error: " + describeFailure(failure));
    throw OtherAPIException(failure);
}

} // namespace lockwren
