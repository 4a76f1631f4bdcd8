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
                               std::shared_ptr<ProDeviceKeyPairPersistor> deviceAuthenticationKeys,
                               v2format::ChallengeCostBounds challengeCostBounds)
    : description_(std::move(description)), deviceAuthenticationKeys_(std::move(deviceAuthenticationKeys)),
      challengeCostBounds_(challengeCostBounds), appVersion_(ServiceLocator::global().appVersion())
{}

LockWrenProApi::~LockWrenProApi()
{
    // Operations still waiting for the server see this when they resume, and fail without
    // touching the client.
    lifetime_->closed = true;
}

void LockWrenProApi::setMasterPassword(std::string password)
{
    setMasterPassword(SecretBytes::copyOf(std::string_view(password)));
    wipe(password.data(), password.size());
}

void LockWrenProApi::setMasterPassword(SecretBytes password)
{
    masterPassword_ = std::make_shared<const SecretBytes>(std::move(password));
}

QCoro::Task<std::string> LockWrenProApi::encryptWithMasterPassword(std::string text, bool withChallenge)
{
    if (!masterPassword_) throw std::logic_error("no master password to encrypt with");
    auto sealing =
        LockWrenCryptographyV2::encryptWithPassword(std::move(text), masterPassword_, withChallenge);
    auto sealed = co_await std::move(sealing);
    co_return sealed;
}

QCoro::Task<std::shared_ptr<PreparedPasswordEncryption>>
LockWrenProApi::prepareMasterPasswordEncryption(bool withChallenge)
{
    if (!masterPassword_) throw std::logic_error("no master password to encrypt with");
    auto preparing = LockWrenCryptographyV2::preparePasswordEncryption(masterPassword_, withChallenge);
    auto prepared = co_await std::move(preparing);
    co_return prepared;
}

QCoro::Task<DecryptionResult> LockWrenProApi::decryptWithMasterPassword(std::string text)
{
    if (!masterPassword_) throw std::logic_error("no master password to decrypt with");
    auto opening = LockWrenCryptographyV2::decryptWithPassword(std::move(text), masterPassword_);
    auto result = co_await std::move(opening);
    co_return result;
}

std::string LockWrenProApi::sealMasterPasswordFor(std::string_view publicKeyBase64) const
{
    if (!masterPassword_) throw std::logic_error("no master password to back up");
    const std::string_view password(reinterpret_cast<const char*>(masterPassword_->data()),
                                    masterPassword_->size());
    return LockWrenCryptographyV2::encryptWithPublicKey(password, publicKeyBase64);
}

bool LockWrenProApi::masterPasswordEquals(std::string_view candidate) const
{
    return masterPassword_ && masterPassword_->holds(candidate);
}

void LockWrenProApi::requireOpen(const Lifetime& lifetime)
{
    if (lifetime.closed)
        throw ProApiSessionEndedError(
            "the professional server client was closed while a request was in flight");
}

bool LockWrenProApi::isLate(const Lifetime& lifetime, std::uint64_t disconnectsWhenSent)
{
    return lifetime.closed || lifetime.disconnects != disconnectsWhenSent;
}

QCoro::Task<void> LockWrenProApi::endLateSession(std::string serverUrl, std::string session)
{
    try {
        Json body{{"deviceSession", std::move(session)}};
        auto sending = postRequest(std::move(serverUrl), "disconnect", std::move(body));
        co_await std::move(sending);
    } catch (...) {
        // The session was never used; the server lets it expire if it cannot be told.
    }
}

QCoro::Task<LockWrenApiResponse> LockWrenProApi::postRequest(std::string serverUrl, std::string path,
                                                             Json body)
{
    const QString address = urlWithCleanEnd(QString::fromStdString(serverUrl)) + QStringLiteral("/api2/") +
                            QString::fromStdString(path);
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        throw std::invalid_argument("the professional server address is not a valid URL");
    // The bodies carry the user's e-mail address, sessions and password challenge responses (which
    // a listener could use to guess the master password offline): never in clear.
    if (url.scheme().compare(QStringLiteral("https"), Qt::CaseInsensitive) != 0)
        throw std::invalid_argument("the professional server address must start with https://");
    auto sending = ProxiedRequest::postForJSON(url, std::move(body));
    auto response = co_await std::move(sending);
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
    const auto lifetime = lifetime_;
    auto sending = postRequest(description_.serverUrl(), std::move(path), std::move(body));
    auto response = co_await std::move(sending);
    requireOpen(*lifetime);
    co_return response;
}

QCoro::Task<void> LockWrenProApi::addLog(std::string line)
{
    const auto lifetime = lifetime_;
    auto logging = proreply::addLog(std::move(line));
    co_await std::move(logging);
    requireOpen(*lifetime);
}

QCoro::Task<LockWrenApiResponse> LockWrenProApi::postWithReauth(std::string path, Json body)
{
    // The address as stored; the user's address only masked, since logs leave the device.
    co_await addLog("Pro POST request: " + description_.serverUrl() + "/" + path + " for user " +
                    proreply::maskedEmail(description_.email()));
    const std::uint64_t runsWhenSent = lifetime_->reauthRuns;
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
    // Only `lifetime` past this first await: the client may be gone by the time the lock is ours or
    // the re-authentication ends, and the guard must unlock a mutex that still exists.
    const auto lifetime = lifetime_;
    auto guard = co_await lifetime->reauthMutex.lock();
    // A re-authentication that ran after this request went out already answered its 401: share
    // its outcome rather than hash the password and authenticate again.
    if (lifetime->reauthRuns == runsWhenSent) {
        lifetime->lastReauthFailure = nullptr;
        try {
            requireOpen(*lifetime);
            co_await fullReauth();
        } catch (...) {
            lifetime->lastReauthFailure = std::current_exception();
        }
        ++lifetime->reauthRuns;
    }
    if (lifetime->lastReauthFailure) std::rethrow_exception(lifetime->lastReauthFailure);
    requireOpen(*lifetime);
}

QCoro::Task<std::string> LockWrenProApi::signDeviceChallenge(std::string deviceChallenge)
{
    const auto lifetime = lifetime_;
    // Held here too: the client may hold the last reference to the persistor.
    const auto keys = deviceAuthenticationKeys_;
    if (!keys) throw std::runtime_error("no device authentication key pair for this vault");
    auto reading = keys->get(static_cast<int>(description_.index()));
    const auto keyPair = co_await std::move(reading);
    requireOpen(*lifetime);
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
