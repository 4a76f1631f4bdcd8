#pragma once

// A core whose professional vaults live on the fake professional server: their factory at the
// fake server's Argon2 limits, and a user's vault enrolled there.

#include "core/features/vault_list/lockwren_core.h"
#include "core/features/vault_list/pro_vault_factory.h"
#include "core/features/vault_list/pro_vault_list_operations.h"
#include "tests/core/features/vault_list/vault_list_support.h"
#include "tests/support/event_loop.h"
#include "tests/support/fake_pro_server.h"

#include <memory>
#include <string>

namespace lockwren::testing {

// Professional vaults whose challenges may name the least Argon2 limits (the fake servers' own).
inline std::shared_ptr<ProVaultFactory> cheapProVaultFactory(std::shared_ptr<LocalPersistence> persistence)
{
    auto bounds = v2format::ChallengeCostBounds::standard();
    bounds.argon2idFloor = {1, 8192};
    bounds.argon2iFloor = {1, 8192};
    return std::make_shared<ProVaultFactory>(
        ProVaultSources{.persistence = persistence,
                        .offlineCache = makeProVaultOfflineCache(persistence),
                        .challengeCostBounds = bounds});
}

// What a test's core starts on: the installation's files, the personal server at `origin`, and
// professional vaults at the fake servers' Argon2 limits.
inline CoreEnvironment cheapCoreEnvironment(const VaultListInstallation& installation, std::string origin)
{
    return {.persistence = installation.persistence,
            .personalServerOrigin = std::move(origin),
            .proVaults = cheapProVaultFactory(installation.persistence)};
}

// A professional vault of `email` on `server` (which knows the user), authorised at once, with its
// first data under `password`, locked; its index.
inline int enrolledProVault(LockWrenCore& core, FakeProServer& server, const std::string& email,
                            const std::string& password)
{
    server.setEnrolment(FakeProServer::Enrolment::authorized);
    VaultListOrchestrator& list = core.vaultListOrchestrator();
    const auto enrolment =
        runTask(initNonValidatedProVault(list, email, server.serverUrl(), ProVaultConfig("Acme")));
    const auto first = runTask(getProVaultChallenges(list, enrolment.vaultIndex));
    runTask(createProVaultData(list, enrolment.vaultIndex, password, std::get<DeviceChallenge>(first)));
    runTask(list.lockAll());
    return static_cast<int>(enrolment.vaultIndex);
}

} // namespace lockwren::testing
