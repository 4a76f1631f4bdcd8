/*
 * Sets up a fake server with two users, a key store in a temporary directory and helpers that
 * bring a client to the stage a test needs. The order is fixed: client builds it, enrol stores a
 * signing key and gets the device authorised, createVault signs the challenge and uploads the
 * first document, and unlockedClient runs all three. The clients of a test share the server and
 * the key store, where the index keeps their keys apart. The service locator and the HTTP clients
 * are global, so they are reset before and after each test, and tests cannot share a process in
 * parallel.
 */
#pragma once

#include "core/api/local_persistors/key_pair_persistors.h"
#include "core/api/local_persistors/lockwren_files.h"
#include "core/api/local_persistors/secret_protector.h"
#include "core/api/lockwren_pro_api/lockwren_pro_api.h"
#include "core/cryptography/lockwren_cryptography.h"
#include "core/errors/error_reporter.h"
#include "core/exceptions/core_exceptions.h"
#include "core/utils/http/proxied_request.h"
#include "platform/runtime/service_locator.h"
#include "tests/support/event_loop.h"
#include "tests/support/fake_pro_server.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace lockwren::protest {

using testing::FakeProServer;
using testing::runTask;
using Json = nlohmann::ordered_json;

inline const std::string kAlice = "alice@example.org";
inline const std::string kBob = "bob@example.org";
inline const std::string kPassword = "correct horse battery staple";

// The hashing costs the tests' servers may name: the floor lowered so that the fake server's small
// limits hash quickly; the ceiling is the application's.
inline v2format::ChallengeCostBounds cheapChallengeBounds()
{
    auto bounds = v2format::ChallengeCostBounds::standard();
    bounds.argon2idFloor = {1, 8192};
    bounds.argon2iFloor = {1, 8192};
    return bounds;
}

// Stands in the service locator as the error reporter and keeps the log lines in memory, where
// tests can read and clear them.
class LogRecorder : public ErrorReporter {
public:
    std::vector<std::string> lines;
    QCoro::Task<void> initialize(AppFlavor, StartRoutine start, std::string, std::string) override
    {
        // The start routine has to be awaited here, or whatever the caller passed in would not
        // run.
        co_await start();
    }
    QCoro::Task<std::string> reportException(std::optional<StackTrace>, std::exception_ptr) override
    {
        // The exception is dropped and a fixed id returned, so a test cannot learn from this class
        // that something was reported.
        co_return "id";
    }
    QCoro::Task<void> addLog(std::string line) override
    {
        lines.push_back(std::move(line));
        co_return;
    }
};

// The outcome of a call as one text: "ok", "<exception kind>[: <error text>]" or "plain: <what>".
inline std::string outcomeOf(const std::function<void()>& call)
{
    // Handlers are tried in order, so the more specific one comes first. An exception of neither
    // kind leaves the function and fails the test.
    try {
        call();
        return "ok";
    } catch (const LockWrenCoreException& e) {
        // A refusal with the text "Forbidden" gives "OtherAPIException: Forbidden", while an
        // exception without an error gives its kind alone, such as "LastManagerException".
        return e.error().isNone() ? std::string(e.kindName())
                                  : std::string(e.kindName()) + ": " + e.toString();
    } catch (const std::exception& e) {
        return std::string("plain: ") + e.what();
    }
}

class ProApiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The reset comes before the registrations below, which it would otherwise wipe out.
        ServiceLocator::global().reset();
        ProxiedRequest::resetClients();
        log_ = std::make_shared<LogRecorder>();
        ServiceLocator::global().registerSingleton<ErrorReporter>(log_);
        // The same version as in the device metadata given by client.
        ServiceLocator::global().registerAppVersion("6.2.1");
        runTask(LockWrenCryptographyV2::init());
        // A failed assertion in SetUp keeps the test body from running, so the key store is not
        // used without its directory.
        ASSERT_TRUE(dir_.isValid());
        // The key files lie in the temporary directory and their wrapping key only in memory, so
        // no key is carried over to another test.
        keys_ = std::make_shared<ProDeviceAuthenticationKeyPairPersistor>(
            LockWrenFiles(LockWrenFiles::fixedDirectory(dir_.path())),
            std::make_shared<SealingSecretProtector>(std::make_shared<InMemoryWrappingKeyStore>()));
        server_.addUser(kAlice, kPassword);
        // unlockedClient repeats this password literally, so the two must change together.
        server_.addUser(kBob, "bob's password");
    }
    void TearDown() override
    {
        // TearDown runs before the members are destroyed, so the HTTP clients go while the server
        // still exists.
        ProxiedRequest::resetClients();
        ServiceLocator::global().reset();
    }

    std::unique_ptr<LockWrenProApi> client(const std::string& email = kAlice,
                                           const std::string& deviceId = "device-1", std::int64_t index = 1,
                                           std::string serverUrl = {},
                                           v2format::ChallengeCostBounds bounds = cheapChallengeBounds())
    {
        // Empty means the fixture's own server. It is filled in here because a default argument
        // cannot use a non-static member.
        if (serverUrl.empty()) serverUrl = server_.serverUrl();
        return std::make_unique<LockWrenProApi>(
            ProVaultPublicDescription(index, deviceId, email, ProVaultConfig("Org"), serverUrl,
                                      ProVaultDeviceMetadata("Laptop", "Linux", "6.2.1")),
            keys_, bounds);
    }

    // Makes and stores the device's signing pair; answers the public key.
    std::string newDeviceKey(std::int64_t index)
    {
        // The private half stays in the key store under the index, and only the public half is
        // returned for the enrolment request.
        const auto pair = LockWrenCryptographyV2::generateSigningKeyPair();
        runTask(keys_->set(static_cast<int>(index), pair));
        return pair.publicKey();
    }

    // Enrolment as the vault list runs it, the device being authorised at once.
    void enrol(LockWrenProApi& api)
    {
        // Has to be set before the request below, whose answer depends on it.
        server_.setEnrolment(FakeProServer::Enrolment::authorized);
        const auto key = newDeviceKey(api.description().index());
        // A failed ASSERT leaves only this helper, not the test that called it. It also needs a
        // function returning void, so a value cannot simply be returned here.
        ASSERT_EQ(runTask(api.requestDeviceAccess("Laptop", key, "linux", "Debian 12")),
                  DeviceAccessRequestResult::authorized);
    }

    // The first unlock of a user without data: the vault's document is created and uploaded.
    void createVault(LockWrenProApi& api, const std::string& password)
    {
        const auto challenges = runTask(api.getAuthenticationChallenges(false));
        // std::get throws std::bad_variant_access for any other kind of answer, so this helper
        // suits only a user without a vault.
        const auto& challenge = std::get<DeviceChallenge>(challenges);
        // Relies on enrol having stored a pair under this index, as the result is dereferenced
        // without a check.
        const auto keyPair = runTask(keys_->get(static_cast<int>(api.description().index())));
        const auto signature =
            LockWrenCryptographyV2::signWithPrivateKey(challenge.deviceChallenge, keyPair->privateKey());
        // The server keeps the document as it is; a real encryption would only slow the tests down.
        const std::string document = "formatP003-document-of-" + api.description().email();
        // Stored before the upload, so that at() below finds it, and kept so that tests can open
        // what others seal for this user.
        sharingKeys_.insert_or_assign(api.description().email(),
                                      LockWrenCryptographyV2::generateEncryptionKeyPair());
        runTask(
            api.addProVaultData(signature, document, sharingKeys_.at(api.description().email()).publicKey()));
        // The upload above gets by with the signature. The password is handed over only now, for
        // the later calls that sign in with it.
        api.setMasterPassword(password);
    }

    // An enrolled device of a user with data, unlocked.
    std::unique_ptr<LockWrenProApi> unlockedClient(const std::string& email = kAlice,
                                                   const std::string& deviceId = "device-1",
                                                   std::int64_t index = 1)
    {
        auto api = client(email, deviceId, index);
        enrol(*api);
        // Knows the passwords of the two users from SetUp only: any address other than Alice's
        // gets Bob's.
        createVault(*api, email == kAlice ? kPassword : "bob's password");
        return api;
    }

    std::size_t count(const std::string& operation) const
    {
        // Held in a local so that begin and end belong to the same container even if the server
        // returns a copy.
        const auto names = server_.operations();
        return static_cast<std::size_t>(std::count(names.begin(), names.end(), operation));
    }

    static std::vector<std::string> keysOf(const Json& object)
    {
        // Json is the ordered variant, so the keys come out in the order they have in the body and
        // not sorted.
        std::vector<std::string> keys;
        for (const auto& item : object.items())
            keys.push_back(item.key());
        return keys;
    }

    // Members are destroyed in reverse order, so the key store goes before its directory and the
    // server goes last.
    FakeProServer server_;
    std::shared_ptr<LogRecorder> log_;
    QTemporaryDir dir_;
    std::shared_ptr<ProDeviceAuthenticationKeyPairPersistor> keys_;
    std::map<std::string, Base64KeyPair> sharingKeys_;
};

} // namespace lockwren::protest
