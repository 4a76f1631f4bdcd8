#include "core/api/lockwren_pro_api/lockwren_pro_api.h"

#include "core/api/local_persistors/key_pair_persistors.h"
#include "core/api/lockwren_pro_api/pro_api_reply.h"
#include "core/cryptography/lockwren_cryptography.h"
#include "core/exceptions/core_exceptions.h"
#include "core/utils/http/proxied_request.h"
#include "core/utils/unsafe_uri.h"
#include "platform/runtime/service_locator.h"

#include <nlohmann/json.hpp>

#include <QUrl>

namespace lockwren {

LockWrenProApi::LockWrenProApi(ProVaultPublicDescription description,
                               std::shared_ptr<ProDeviceKeyPairPersistor> deviceAuthenticationKeys)
    : description_(std::move(description)), deviceAuthenticationKeys_(std::move(deviceAuthenticationKeys)),
      appVersion_(ServiceLocator::global().appVersion())
{}

LockWrenProApi::~LockWrenProApi() = default;

void LockWrenProApi::setMasterPassword(std::string password)
{
    masterPassword_ = std::make_unique<SecretBytes>(SecretBytes::copyOf(std::string_view(password)));
    wipe(password.data(), password.size());
}

QCoro::Task<LockWrenApiResponse> LockWrenProApi::postRequest(std::string serverUrl, std::string path,
                                                             Json body)
{
    const QString address = urlWithCleanEnd(QString::fromStdString(serverUrl)) + QStringLiteral("/api2/") +
                            QString::fromStdString(path);
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        throw std::invalid_argument("the professional server address is not a valid URL");
    auto response = co_await ProxiedRequest::postForJSON(url, std::move(body));
    co_return response;
}

Json LockWrenProApi::sessionValue() const
{
    return deviceSession_ ? Json(*deviceSession_) : Json(nullptr);
}

Json LockWrenProApi::authenticatedBody() const
{
    return Json{{"userEmail", description_.email()},
                {"deviceId", description_.deviceId()},
                {"deviceSession", sessionValue()},
                {"appVersion", appVersion_}};
}

QCoro::Task<LockWrenApiResponse> LockWrenProApi::post(std::string path, Json body) const
{
    auto response = co_await postRequest(description_.serverUrl(), std::move(path), std::move(body));
    co_return response;
}

QCoro::Task<LockWrenApiResponse> LockWrenProApi::postWithReauth(std::string path, Json body)
{
    // The address as stored; the user's address only masked, since logs leave the device.
    co_await proreply::addLog("Pro POST request: " + description_.serverUrl() + "/" + path + " for user " +
                              proreply::maskedEmail(description_.email()));
    const std::uint64_t runsWhenSent = reauthRuns_;
    auto response = co_await post(path, body);
    if (response.statusCode == 404) throw ProServerNotFoundException();
    if (response.statusCode != 401) co_return response;

    co_await reauthOnce(runsWhenSent);
    // Sent once more with the renewed session: the refused one would only be refused again.
    body["deviceSession"] = sessionValue();
    auto resent = co_await post(std::move(path), std::move(body));
    co_return resent;
}

QCoro::Task<void> LockWrenProApi::reauthOnce(std::uint64_t runsWhenSent)
{
    auto guard = co_await reauthMutex_.lock();
    // A re-authentication that ran after this request went out already answered its 401: share
    // its outcome rather than hash the password and authenticate again.
    if (reauthRuns_ == runsWhenSent) {
        lastReauthFailure_ = nullptr;
        try {
            co_await fullReauth();
        } catch (...) {
            lastReauthFailure_ = std::current_exception();
        }
        ++reauthRuns_;
    }
    if (lastReauthFailure_) std::rethrow_exception(lastReauthFailure_);
}

QCoro::Task<std::string> LockWrenProApi::signDeviceChallenge(std::string deviceChallenge)
{
    if (!deviceAuthenticationKeys_)
        throw std::runtime_error("no device authentication key pair for this vault");
    const auto keyPair = co_await deviceAuthenticationKeys_->get(static_cast<int>(description_.index()));
    if (!keyPair) throw std::runtime_error("no device authentication key pair for this vault");
    co_return LockWrenCryptographyV2::signWithPrivateKey(deviceChallenge, keyPair->privateKey());
}

QCoro::Task<LockWrenApiResponse>
LockWrenProApi::postAnsweringChallenge(std::string path, Json body,
                                       std::optional<std::string> deviceChallengeResponse,
                                       ChallengeTest asksForChallenge)
{
    bool signedOne = false;
    while (true) {
        Json sent = body;
        if (deviceChallengeResponse) sent["deviceChallengeResponse"] = *deviceChallengeResponse;
        auto response = co_await post(path, std::move(sent));
        if (!asksForChallenge(response)) co_return response;
        // A server that asks again after a signed answer would keep the client going forever.
        if (signedOne) proreply::failWithText("Device challenge asked again after a signed response");
        const auto challenge = proreply::text(proreply::object(response, path), "deviceChallenge", path);
        deviceChallengeResponse = co_await signDeviceChallenge(challenge);
        signedOne = true;
    }
}

} // namespace lockwren
