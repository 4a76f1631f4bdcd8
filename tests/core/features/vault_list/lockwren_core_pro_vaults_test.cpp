/*
 * Takes one professional vault through the core facade, from enrolment to revocation, against a
 * fake server. The fixture holds the installation, the server and the core as members and joins
 * them in SetUp, where the error reporter is set up before the core is initialised. The test is
 * one chain: the index answered by the enrolment feeds the later calls, so each step starts from
 * the state its predecessor left. Outcomes are checked on the vault object, in the list file read
 * back from disk and in the server's device status.
 */
#include "core/errors/initialize_error_reporter.h"
#include "core/exceptions/core_exceptions.h"
#include "core/features/vault_list/lockwren_core.h"
#include "core/features/vault_list/pro_vault_factory.h"
#include "core/utils/http/proxied_request.h"
#include "platform/runtime/fire_and_forget.h"
#include "platform/runtime/service_locator.h"
#include "tests/core/features/vault_list/vault_list_support.h"
#include "tests/support/event_loop.h"
#include "tests/support/fake_pro_server.h"
#include "tests/support/loopback_http_server.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>

namespace lockwren::testing::corepro {

const std::string kEmail = "alice@example.org";
const std::string kSecret = "correct horse battery staple";

// Drops the listener it is handed, so no connectivity report can reach the core and start a
// synchronisation in the middle of the chain.
class OfflineConnectivity : public ConnectivitySource {
public:
    void listen(Listener) override {}
};

// The facade started over an empty installation, its professional vaults against the fake server.
class LockWrenCoreProVaultsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The locator is shared by the whole process, so entries of an earlier test must go before
        // the reporter and the core register theirs.
        ServiceLocator::global().reset();
        // Clears the sink for the duration of the test and keeps the former one, which TearDown
        // puts back.
        previousSink_ = setUnhandledFailureSink(nullptr);
        runTask(initializeErrorReporter(quietErrorReporterSources()));
        server.addUser(kEmail, kSecret);
        server.setEnrolment(FakeProServer::Enrolment::authorized);
        // The standard Argon2 floors are lowered to the fake server's own cheap limits; with the
        // standard ones its challenges would fall under the floor.
        auto bounds = v2format::ChallengeCostBounds::standard();
        bounds.argon2idFloor = {1, 8192};
        bounds.argon2iFloor = {1, 8192};
        const auto factory = std::make_shared<ProVaultFactory>(
            ProVaultSources{.persistence = installation.persistence,
                            .offlineCache = makeProVaultOfflineCache(installation.persistence),
                            .challengeCostBounds = bounds});
        runTask(core.initialize({.persistence = installation.persistence, .proVaults = factory}));
    }
    void TearDown() override
    {
        setUnhandledFailureSink(std::move(previousSink_));
        ProxiedRequest::resetClients();
        ServiceLocator::global().reset();
    }

    RawVaultList storedList() { return runTask(installation.persistence->vaultList.read()); }

    VaultListInstallation installation{"http://127.0.0.1:" + std::to_string(closedLoopbackPort())};
    FakeProServer server;
    // Declared after the installation and the server, so it is destroyed before both of them.
    LockWrenCore core{std::make_unique<OfflineConnectivity>()};
    UnhandledFailureSink previousSink_;
};

TEST_F(LockWrenCoreProVaultsTest, FromEnrolmentToRevocationThroughTheFacade)
{
    const auto enrolment =
        runTask(core.initNonValidatedProVault(kEmail, server.serverUrl(), ProVaultConfig("Org")));
    EXPECT_EQ(enrolment.access, DeviceAccessRequestResult::authorized);
    const auto index = enrolment.vaultIndex;
    auto& vault = core.proVault(static_cast<int>(index));
    const auto deviceId = vault.description().deviceId();
    runTask(core.resendEmail(index));

    const auto challenges = runTask(core.getProVaultChallenges(index));
    ASSERT_TRUE(std::holds_alternative<DeviceChallenge>(challenges));
    runTask(core.createProVaultData(index, kSecret, std::get<DeviceChallenge>(challenges)));
    EXPECT_TRUE(vault.isUnlocked());
    runTask(core.vaultListOrchestrator().lockAll());
    EXPECT_THROW(runTask(core.unlockProVaultWithPassword(index, "not it")), WrongMasterPasswordException);
    // With the third argument true the password is checked and accepted, yet the vault stays
    // locked; the same call without it is what unlocks.
    EXPECT_TRUE(runTask(core.unlockProVaultWithPassword(index, kSecret, true)).empty());
    EXPECT_FALSE(vault.isUnlocked());
    EXPECT_TRUE(runTask(core.unlockProVaultWithPassword(index, kSecret)).empty());
    EXPECT_TRUE(vault.isUnlocked());
    runTask(core.vaultListOrchestrator().lockAll());
    EXPECT_TRUE(runTask(core.unlockProVaultWithPasswordOffline(index, kSecret)).empty());

    // The list keeps the new device metadata; the orchestrator keeps its own description.
    runTask(core.updateLocalMetadata(index, "7.0.0", "New name", "Debian 13"));
    const auto metadata = storedList().proVaultList().at(0).deviceMetadata();
    // The call takes the version first, the metadata type takes it last: "7.0.0", "New name",
    // "Debian 13" comes back as name, system, version.
    EXPECT_EQ(metadata, ProVaultDeviceMetadata("New name", "Debian 13", "7.0.0"));
    EXPECT_EQ(core.vaultListOrchestrator().rawVaultList().proVaultList().at(0).deviceMetadata(), metadata);
    // One vault is enrolled, so the index after it belongs to nobody and must be refused rather
    // than ignored.
    EXPECT_THROW(runTask(core.updateLocalMetadata(index + 1, "7.0.0", "x", "y")), UnknownVaultIndexError);

    // Revoked as the unlocked vault (full authentication), then deleted here.
    runTask(core.unlockProVaultWithPassword(index, kSecret));
    runTask(core.revokeAndDeleteProVault(index, false));
    EXPECT_EQ(server.deviceStatus(kEmail, deviceId), FakeProServer::DeviceStatus::revoked);
    EXPECT_TRUE(storedList().proVaultList().empty());
    EXPECT_FALSE(runTask(installation.persistence->authenticationKeyPairs.get(static_cast<int>(index))));
    EXPECT_FALSE(vault.isUnlocked());
}

} // namespace lockwren::testing::corepro
