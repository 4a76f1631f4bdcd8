// Enrolment of this device and revocation of devices.

#include "core/api/lockwren_pro_api/lockwren_pro_api.h"
#include "core/api/lockwren_pro_api/pro_api_reply.h"
#include "core/exceptions/core_exceptions.h"

#include <nlohmann/json.hpp>

namespace lockwren {

namespace {

// Enrols this device with the server and revokes devices. Enrolment first asks for access, which
// may be granted at once or left waiting, and checkDevice then submits a validation code in two
// rounds, the second carrying a signed challenge. Revocation has two routes: one uses the
// authenticated session, the other identifies the device by email and id and can answer a device
// challenge instead. The free functions turn replies into results or exceptions, so the methods
// mostly build bodies and send them.
constexpr std::string_view kRequestAccess = "request-device-access";
constexpr std::string_view kCheckDevice = "check-device";

// The order of checks decides which exception the caller sees: 400 and 404 are settled without
// reading the body, then the error word, then the general refusal status. A disallowed email
// address therefore gets its own exception even when the status would also count as a refusal.
DeviceAccessRequestResult readDeviceAccessReply(const LockWrenApiResponse& response)
{
    if (response.statusCode == 400) proreply::failWithReasonPhrase(response);
    if (response.statusCode == 404) throw ProServerNotFoundException();
    const Json reply = proreply::object(response, kRequestAccess);
    if (const auto word = proreply::errorWord(reply)) {
        if (*word == "email_address_not_allowed") throw UnauthorizedEmailAddressException();
        proreply::failWithReasonPhrase(response);
    }
    proreply::failOnRefusalStatus(response);
    const Json* status = jsonFind(reply, "authorizationStatus");
    // A missing, non-text or unfamiliar status falls through to the "Unknown response" failure; it
    // is not taken for pending.
    if (status && status->is_string()) {
        const auto& value = status->get_ref<const std::string&>();
        if (value == "AUTHORIZED") return DeviceAccessRequestResult::authorized;
        if (value == "PENDING") return DeviceAccessRequestResult::pending;
        if (value == "MAIL_SENT") return DeviceAccessRequestResult::mailSent;
    }
    proreply::failWithText("Unknown response");
}

// Judges the round that carries the signature. A 200 succeeds without its body being read; for
// other statuses the error word is tried before the refusal status, so a wrong code and an expired
// code stay distinct for the caller.
void readSecondCheckDeviceReply(const LockWrenApiResponse& response)
{
    if (response.statusCode == 400) proreply::failWithReasonPhrase(response);
    if (response.statusCode == 404) throw ProServerNotFoundException();
    if (response.statusCode == 200) return;
    const Json reply = proreply::object(response, kCheckDevice);
    if (const auto word = proreply::errorWord(reply)) {
        if (*word == "revoked") throw ProDeviceRevokedException();
        if (*word == "bad_code") throw WrongValidationCodeException();
        if (*word == "expired_code") throw ExpiredCodeException();
        proreply::failWithReasonPhrase(response);
    }
    proreply::failOnRefusalStatus(response);
}

// Tells postAnsweringChallenge whether a reply asks for a signature. Statuses 2xx, 401 and 404 are
// final and their bodies are not parsed; a 403 holding "deviceChallenge", for example, gives true.
bool selfRevokeAsksForChallenge(const LockWrenApiResponse& response)
{
    const int status = response.statusCode;
    if ((status >= 200 && status <= 299) || status == 401 || status == 404) return false;
    return proreply::has(proreply::object(response, "revoke-device"), "deviceChallenge");
}

} // namespace

QCoro::Task<DeviceAccessRequestResult> LockWrenProApi::requestDeviceAccess(std::string deviceName,
                                                                           std::string devicePublicKey,
                                                                           std::string deviceType,
                                                                           std::string osVersion)
{
    Json body{{"userEmail", description_.email()},
              {"deviceId", description_.deviceId()},
              {"deviceName", std::move(deviceName)},
              {"deviceType", std::move(deviceType)},
              {"osVersion", std::move(osVersion)},
              {"appVersion", appVersion_},
              {"devicePublicKey", std::move(devicePublicKey)}};
    const auto response = co_await post(std::string(kRequestAccess), std::move(body));
    co_return readDeviceAccessReply(response);
}

QCoro::Task<void> LockWrenProApi::checkDevice(std::string deviceValidationCode)
{
    Json body{{"userEmail", description_.email()},
              {"deviceId", description_.deviceId()},
              {"deviceValidationCode", std::move(deviceValidationCode)}};
    // The body is copied here, not moved, because the second round sends the same fields plus the
    // signature.
    const auto first = co_await post(std::string(kCheckDevice), body);
    const Json firstReply = proreply::object(first, kCheckDevice);
    const Json* challenge = jsonFind(firstReply, "deviceChallenge");
    // The first round exists to obtain a challenge, so a reply without one is an error whatever
    // its status.
    if (!challenge) throw ServerInternalErrorException();
    if (!challenge->is_string()) throw ProApiReplyError("check-device: \"deviceChallenge\" is not a text");
    body["deviceChallengeResponse"] = co_await signDeviceChallenge(challenge->get<std::string>());
    const auto second = co_await post(std::string(kCheckDevice), std::move(body));
    readSecondCheckDeviceReply(second);
}

QCoro::Task<void> LockWrenProApi::revokeAnyDeviceWhithFullAuthentication(std::string deviceToDelete)
{
    Json body = authenticatedBody();
    body["deviceToDelete"] = std::move(deviceToDelete);
    const auto response = co_await postWithReauth("revoke-device", std::move(body));
    if (response.statusCode >= 400) proreply::failWithReasonPhrase(response);
}

// Works without the session, so it does not go through postWithReauth. The caller may pass a
// challenge response it already has, or nothing.
QCoro::Task<void>
LockWrenProApi::selfRevokeDeviceWhithoutFullAuthentication(std::string deviceToDelete,
                                                           std::optional<std::string> deviceChallengeResponse)
{
    Json body{{"userEmail", description_.email()},
              {"deviceId", description_.deviceId()},
              {"deviceToDelete", std::move(deviceToDelete)}};
    const auto response = co_await postAnsweringChallenge(
        "revoke-device", std::move(body), std::move(deviceChallengeResponse), selfRevokeAsksForChallenge);
    const int status = response.statusCode;
    // A 401 ends normally, as a 2xx does. These statuses, with 404, are the ones
    // selfRevokeAsksForChallenge treats as final, so a change to either place must be matched in
    // the other.
    if ((status >= 200 && status <= 299) || status == 401) co_return;
    if (status == 404) throw ProServerNotFoundException();
    // The parsed value is unused; if parsing throws, that error reaches the caller in place of the
    // reason phrase.
    proreply::object(response, "revoke-device");
    proreply::failWithReasonPhrase(response);
}

} // namespace lockwren
