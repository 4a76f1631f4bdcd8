#pragma once

// A shell over a core whose professional vaults live on the fake professional server, for the screens
// of one professional vault: the servers, the installation, a core that never hears of the network,
// the container and the harness, gone in that order's reverse.

#include "app/features/vault/current_vault.h"
#include "app/routing/app_router.h"
#include "core/features/vault_list/lockwren_core.h"
#include "core/features/vault_list/pro_vault_list_operations.h"
#include "core/sync/sync_state.h"
#include "tests/app/support/shell_harness.h"
#include "tests/support/event_loop.h"
#include "tests/support/fake_personal_server.h"
#include "tests/support/fake_pro_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

namespace lockwren::testing {

// Never reports a change of the network: the tests decide when a synchronisation runs.
class QuietNetwork : public ConnectivitySource {
public:
    void listen(Listener) override {}
};

class ProShellTest : public ::testing::Test {
protected:
    // The shell on the vault list of a core that knows the fake professional server; the server's
    // users and settings are the test's, before or after.
    void startShell()
    {
        synchronizationState().setValue(SyncState::syncing());
        runTask(core.initialize(cheapCoreEnvironment(installation, personalServer.origin())));
        personalServer.state().registerProServer(server.serverUrl());
        container = shellContainer(
            app::VaultServices{.core = &core, .biometry = std::make_shared<ScriptedBiometry>()});
        ASSERT_TRUE(harness.startOnVaultList(*container, Language::en));
    }
    void TearDown() override { harness.stopAndSettle(container, core); }

    // The user's professional vault, enrolled and unlocked; its index.
    int unlockedProVault(const std::string& email, const std::string& password)
    {
        const int index = enrolledProVault(core, server, email, password);
        EXPECT_TRUE(
            runTask(unlockProVaultWithPassword(core.vaultListOrchestrator(), index, password)).empty());
        return index;
    }
    // The vault screen of the vault at `index` (a personal one when not `isPro`), shown.
    void showVault(int index, bool isPro = true)
    {
        app::currentVaultProvider.set(*container, app::CurrentVault{isPro, index});
        app::go(app::VaultRoute{}, harness.shell().context());
        ASSERT_TRUE(harness.waitForPage("VaultScreen"));
    }
    bool toastShown(const QString& text) const
    {
        const auto shown = harness.toasts();
        return std::find(shown.begin(), shown.end(), text) != shown.end();
    }

    QuietProcess quiet;
    AppliedTheme look;
    FakePersonalServer personalServer;
    FakeProServer server;
    VaultListInstallation installation{personalServer.origin()};
    LockWrenCore core{std::make_unique<QuietNetwork>()};
    std::unique_ptr<state::ProviderContainer> container;
    ShellHarness harness;
};

} // namespace lockwren::testing
