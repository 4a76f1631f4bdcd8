// The user's authorised devices and this device's metadata.

#include "core/api/lockwren_pro_api/lockwren_pro_api.h"
#include "core/api/lockwren_pro_api/pro_api_reply.h"
#include "core/exceptions/core_exceptions.h"

#include <nlohmann/json.hpp>

namespace lockwren {

// Lists the user's devices, renames one of them, and reports this device's name and versions to
// the server. The first two calls start from authenticatedBody and go through postWithReauth; the
// metadata call names the user and device itself and proves the device by signing a challenge.
// updateDeviceMetadata drives that exchange with at most two calls of updateDeviceMetadataOnce,
// which interprets the replies.
QCoro::Task<std::vector<ProAuthorizedDevice>> LockWrenProApi::getAuthorizedDevices()
{
    const auto response = co_await postWithReauth("get-authorized-devices", authenticatedBody());
    if (response.statusCode > 400) proreply::failWithReasonPhrase(response);
    const Json reply = proreply::object(response, "get-authorized-devices");
    const Json* devices = jsonFind(reply, "devices");
    // An empty array is a valid answer and gives an empty vector; a missing or non-array "devices"
    // throws, so a caller can tell "no devices" from a malformed reply.
    if (!devices || !devices->is_array())
        throw ProApiReplyError("get-authorized-devices: reply has no device list");
    std::vector<ProAuthorizedDevice> list;
    for (const auto& device : *devices)
        list.push_back(ProAuthorizedDevice::fromMap(device));
    co_return list;
}

QCoro::Task<void> LockWrenProApi::renameDevice(std::string deviceToRename, std::string newName)
{
    Json body = authenticatedBody();
    body["deviceToRename"] = std::move(deviceToRename);
    body["newName"] = std::move(newName);
    const auto response = co_await postWithReauth("rename-device", std::move(body));
    if (response.statusCode >= 400) proreply::failWithReasonPhrase(response);
}

// Makes one round trip. An empty optional means a 200, a string is the challenge to sign for the
// next round, and other outcomes leave by exception. The reference parameters must outlive the
// suspension; they do, because updateDeviceMetadata awaits this call while its own by-value
// strings live in its coroutine frame.
QCoro::Task<std::optional<std::string>>
LockWrenProApi::updateDeviceMetadataOnce(std::optional<std::string> deviceChallengeResponse,
                                         const std::string& deviceName, const std::string& osVersion)
{
    Json body{{"userEmail", description_.email()},
              {"deviceId", description_.deviceId()},
              {"deviceName", deviceName},
              {"osVersion", osVersion},
              {"appVersion", appVersion_},
              {"deviceChallengeResponse",
               deviceChallengeResponse ? Json(*deviceChallengeResponse) : Json(nullptr)}};
    const auto response = co_await post("update-device-metadata", std::move(body));
    if (response.statusCode == 404) throw ProServerNotFoundException();
    if (response.statusCode == 200) co_return std::nullopt;
    const Json reply = proreply::object(response, "update-device-metadata");
    const Json* challenge = jsonFind(reply, "deviceChallenge");
    if (challenge && challenge->is_string()) co_return challenge->get<std::string>();
    proreply::failWithReasonPhrase(response);
}

QCoro::Task<void> LockWrenProApi::updateDeviceMetadata(std::string deviceName, std::string osVersion)
{
    try {
        // The first round carries a null challenge response; a 200 here ends the exchange without
        // signing anything.
        const auto challenge = co_await updateDeviceMetadataOnce(std::nullopt, deviceName, osVersion);
        if (!challenge) co_return;
        const auto signature = co_await signDeviceChallenge(*challenge);
        // A further challenge is not answered.
        co_await updateDeviceMetadataOnce(signature, deviceName, osVersion);
    } catch (...) {
        // Metadata is a courtesy to the administrators: it never fails the start-up.
    }
}

} // namespace lockwren
