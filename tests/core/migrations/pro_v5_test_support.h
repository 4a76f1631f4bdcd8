/*
 * Gives a test suite a reset service registry, a fake server and a platform object that answers
 * cryptographic calls with the v1 functions. SetUp rebuilds the registry, registers the log
 * recorder and the application version, and then installs the platform object, so code under test
 * finds all of them from its first request. TearDown drops the HTTP clients and registrations
 * while the fixture's server still exists. The device key pair is the one piece of state that
 * outlives a test.
 */
#pragma once

// What the tests of the previous version's professional vault share: the services a client reads
// (error reporter, application version) and one device key of that version for the whole suite.

#include "core/cryptography/lockwren_cryptography.h"
#include "core/cryptography/v1/format_v1.h"
#include "core/cryptography/v1/rsa_v1.h"
#include "core/utils/base64.h"
#include "core/utils/http/proxied_request.h"
#include "platform/runtime/service_locator.h"
#include "platform/runtime/worker.h"
#include "plugin/core_platform_interface/lockwren_core_platform.h"
#include "tests/core/api/lockwren_pro_api/pro_api_fixture.h"
#include "tests/plugin/core_platform_interface/platform_instance_guard.h"
#include "tests/support/event_loop.h"
#include "tests/support/fake_pro_server_v5.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

namespace lockwren::testing {

// The previous version's password and public-key operations computed in-process, as the platform
// plugin answers them: the password derivations on a worker, as the plugin runs them.
class ProV5CryptoPlatform : public LockwrenCorePlatform {
public:
    QCoro::Task<std::string> computePasswordChallengeResponse(std::string password, std::string challenge,
                                                              std::string salt) override
    {
        // The strings are moved into the closure, so the worker owns what it reads and shares
        // nothing with the suspended coroutine.
        auto computing = runOnWorker(
            [password = std::move(password), challenge = std::move(challenge), salt = std::move(salt)] {
                return v1::computePasswordChallengeResponse(password, challenge, salt);
            });
        std::string response = co_await std::move(computing);
        co_return response;
    }
    QCoro::Task<DecryptionResult> decryptStringWithPassword(std::string encryptedMessage,
                                                            std::string password) override
    {
        auto opening =
            runOnWorker([encryptedMessage = std::move(encryptedMessage), password = std::move(password)] {
                return v1::decryptStringWithPassword(encryptedMessage, password);
            });
        DecryptionResult result = co_await std::move(opening);
        co_return result;
    }
    QCoro::Task<DecryptionResult> decryptStringWithKey(std::string encryptedMessage,
                                                       PlatformBytes key) override
    {
        // The v1 function takes the key as Base64 text while the platform interface passes raw
        // bytes, hence the encoding here.
        co_return v1::decryptStringWithKey(encryptedMessage, base64Encode(key));
    }
    QCoro::Task<std::string> encryptToStringWithPublicKey(std::string message, std::string publicKey) override
    {
        // The three key pair operations run directly in the coroutine, without a worker, so the
        // calling thread does the work.
        co_return v1::encryptToStringWithPublicKey(message, publicKey);
    }
    QCoro::Task<std::string> decryptStringWithPrivateKey(std::string ciphertext,
                                                         std::string privateKey) override
    {
        co_return v1::decryptStringWithPrivateKey(ciphertext, privateKey);
    }
    QCoro::Task<std::string> signChallenge(std::string challenge, std::string privateKey) override
    {
        co_return v1::signChallenge(challenge, privateKey);
    }
};

// A professional entry of the previous version's list: organisation "Corp", a device "PC" under
// "Win" with version 5.2.
inline nlohmann::ordered_json proEntryV5(std::int64_t id, const std::string& deviceId,
                                         const std::string& email, const std::string& serverUrl)
{
    // nlohmann reads a list of string-led pairs as an object, and ordered_json keeps the order
    // written here. "oidcConfig" is present with a null value, which is not the same as leaving
    // the key out.
    return {{"id", id},
            {"deviceId", deviceId},
            {"type", "PRO"},
            {"email", email},
            {"config", {{"displayName", "Corp"}}},
            {"serverUrl", serverUrl},
            {"deviceMetadata", {{"deviceName", "PC"}, {"osVersion", "Win"}, {"appVersion", "5.2"}}},
            {"oidcConfig", nullptr}};
}

class ProV5TestBase : public ::testing::Test {
protected:
    // Being an inline static of the base class, this is one object for all fixtures derived from
    // it, whichever source file they are in.
    static inline RsaKeyPairV5 deviceKey;

    // GoogleTest calls this once per suite. The emptiness check lets a second suite in the same
    // program reuse the first one's key pair.
    static void SetUpTestSuite()
    {
        if (deviceKey.publicKey.empty()) deviceKey = makeRsaKeyPairV5();
    }

    void SetUp() override
    {
        // Resetting must come before the registrations below, which it would otherwise undo.
        ServiceLocator::global().reset();
        ProxiedRequest::resetClients();
        log_ = std::make_shared<protest::LogRecorder>();
        ServiceLocator::global().registerSingleton<ErrorReporter>(log_);
        ServiceLocator::global().registerAppVersion("6.2.1");
        runTask(LockWrenCryptographyV2::init());
        LockwrenCorePlatform::setInstance(std::make_shared<ProV5CryptoPlatform>());
    }

    void TearDown() override
    {
        // Members are destroyed after TearDown, so the clients go while server_ is still alive.
        ProxiedRequest::resetClients();
        ServiceLocator::global().reset();
    }

    // Declared first, so it is constructed before SetUp installs the platform object and destroyed
    // last, after the server and the log.
    PlatformInstanceGuard platformGuard_;
    FakeProServerV5 server_;
    // The same object is registered as the ErrorReporter, so a test can look at what the code
    // under test reported.
    std::shared_ptr<protest::LogRecorder> log_;
};

} // namespace lockwren::testing
