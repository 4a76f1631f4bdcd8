// Authentication: challenges, authenticate, the re-authentication and disconnect.

#include "core/api/lockwren_pro_api/lockwren_pro_api.h"
#include "core/api/lockwren_pro_api/pro_api_reply.h"
#include "core/cryptography/lockwren_cryptography.h"
#include "core/exceptions/core_exceptions.h"

#include <nlohmann/json.hpp>

namespace lockwren {

namespace {

constexpr std::string_view kChallenges = "get-authentication-challenges";
constexpr std::string_view kAuthenticate = "authenticate";

AuthenticationChallenges readChallenges(const LockWrenApiResponse& response, bool isMigration)
{
    if (response.statusCode == 400) proreply::failWithReasonPhrase(response);
    if (response.statusCode == 404) throw ProServerNotFoundException();
    const Json reply = proreply::object(response, kChallenges);
    if (const auto word = proreply::errorWord(reply)) {
        proreply::failOnDeviceStatusWord(*word);
        if (*word == "empty_data")
            return DeviceChallenge{proreply::text(reply, "deviceChallenge", kChallenges)};
        if (*word == "needs_migration") throw NeedsMigrationException();
        proreply::failWithReasonPhrase(response);
    }
    if (proreply::has(reply, "newEmailAddress"))
        throw NewEmailAddressException(proreply::text(reply, "newEmailAddress", kChallenges));
    if (!proreply::has(reply, "deviceChallenge") || !proreply::has(reply, "passwordChallenge") ||
        !proreply::has(reply, "passwordDerivationSalt"))
        proreply::failWithReasonPhrase(response);
    // 401 is how some servers answer this unauthenticated request: its complete challenge is read.
    if (response.statusCode != 401) proreply::failOnRefusalStatus(response);

    const auto deviceChallenge = proreply::text(reply, "deviceChallenge", kChallenges);
    const auto passwordChallenge = proreply::text(reply, "passwordChallenge", kChallenges);
    const auto salt = proreply::text(reply, "passwordDerivationSalt", kChallenges);
    if (isMigration) {
        if (passwordChallenge == "NONE") throw V4DataException();
        return DeviceAndPasswordChallengeV5{deviceChallenge, passwordChallenge, salt};
    }
    DeviceAndPasswordChallenge challenge{deviceChallenge, passwordChallenge, salt};
    proreply::readChallengeParameters(reply, challenge);
    return challenge;
}

// The session of a successful reply.
std::string readAuthenticateReply(const LockWrenApiResponse& response)
{
    if (response.statusCode == 400) proreply::failWithReasonPhrase(response);
    const Json reply = proreply::object(response, kAuthenticate);
    if (const auto word = proreply::errorWord(reply)) {
        if (*word == "blocked")
            throw proreply::blockedUntil(proreply::text(reply, "nextRetryDate", kAuthenticate));
        if (*word == "expired") proreply::failWithText("expired");
        if (*word == "bad_password") throw WrongMasterPasswordException();
        if (*word == "bad_device_challenge_response") throw BadDeviceChallengeResponse();
        // Any other word: the session decides.
    }
    const Json* session = jsonFind(reply, "deviceSession");
    if (!session || !session->is_string()) proreply::failWithReasonPhrase(response);
    proreply::failOnRefusalStatus(response);
    return session->get<std::string>();
}

} // namespace

QCoro::Task<AuthenticationChallenges> LockWrenProApi::getAuthenticationChallenges(bool isMigration)
{
    Json body{{"userEmail", description_.email()},
              {"deviceId", description_.deviceId()},
              {"isMigration", isMigration}};
    const auto response = co_await post(std::string(kChallenges), std::move(body));
    co_return readChallenges(response, isMigration);
}

QCoro::Task<void> LockWrenProApi::authenticate(std::string deviceChallengeResponse,
                                               std::string passwordChallengeResponse)
{
    const auto lifetime = lifetime_;
    const auto disconnectsWhenSent = lifetime->disconnects;
    auto serverUrl = description_.serverUrl();
    Json body{{"deviceId", description_.deviceId()},
              {"userEmail", description_.email()},
              {"passwordChallengeResponse", std::move(passwordChallengeResponse)},
              {"deviceChallengeResponse", std::move(deviceChallengeResponse)}};
    auto sending = postRequest(serverUrl, std::string(kAuthenticate), std::move(body));
    const auto response = co_await std::move(sending);
    auto session = readAuthenticateReply(response);
    // Locked (or closed) while the server answered: the session is ended, never brought back.
    if (isLate(*lifetime, disconnectsWhenSent)) {
        co_await endLateSession(std::move(serverUrl), std::move(session));
        requireOpen(*lifetime);
        throw ProApiSessionEndedError("the session was ended while authenticating");
    }
    deviceSession_ = std::move(session);
}

QCoro::Task<std::string> LockWrenProApi::getPasswordChallengeResponse(DeviceAndPasswordChallenge challenge)
{
    if (!masterPassword_) throw std::logic_error("no master password to answer the password challenge");
    const auto lifetime = lifetime_;
    // The costs the server names are checked before any hashing: below the floor the response
    // would be cheap to guess from, above the ceiling the hashing would never end. The password
    // stays in guarded memory, shared with the worker.
    auto hashing = LockWrenCryptographyV2::computePasswordChallengeResponse(
        masterPassword_, std::move(challenge.passwordChallenge), std::move(challenge.passwordDerivationSalt),
        challenge.cpuCost, challenge.dataFormat, std::move(challenge.derivationAlgorithm),
        challenge.memoryCost, challengeCostBounds_);
    auto response = co_await std::move(hashing);
    requireOpen(*lifetime);
    co_return response;
}

QCoro::Task<void> LockWrenProApi::fullReauth()
{
    const auto disconnectsWhenStarted = lifetime_->disconnects;
    const auto challenges = co_await getAuthenticationChallenges(false);
    const auto* challenge = std::get_if<DeviceAndPasswordChallenge>(&challenges);
    if (!challenge) throw std::runtime_error("Should not reauthenticate with a DeviceChallenge");
    auto passwordResponse = co_await getPasswordChallengeResponse(*challenge);
    const auto deviceResponse = co_await signDeviceChallenge(challenge->deviceChallenge);
    // Locked while hashing: nothing is sent, so no session is opened.
    if (isLate(*lifetime_, disconnectsWhenStarted)) {
        wipe(passwordResponse.data(), passwordResponse.size());
        throw ProApiSessionEndedError("the session was ended while authenticating");
    }
    auto authenticating = authenticate(deviceResponse, std::move(passwordResponse));
    co_await std::move(authenticating);
}

QCoro::Task<void> LockWrenProApi::disconnect()
{
    // Everything is let go of here, before the server is asked: a server that never answers must
    // not keep the password and the session in memory.
    ++lifetime_->disconnects;
    Json body{{"deviceSession", sessionValue()}};
    auto serverUrl = description_.serverUrl();
    deviceSession_.reset();
    searchSession_.reset();
    masterPassword_.reset(); // SecretBytes wipes its guarded memory once no worker holds it
    try {
        auto sending = postRequest(std::move(serverUrl), "disconnect", std::move(body));
        co_await std::move(sending);
    } catch (...) {
        // Locking never fails for want of a server.
    }
}

} // namespace lockwren
