// The internet account creation screen over a professional vault on the fake professional server: a
// creation whose upload is refused shows its failure and keeps the screen with what was typed.
#include "app/app_shell.h"
#include "app/features/internet_account/internet_account_form.h"
#include "app/features/vault/current_vault.h"
#include "app/routing/app_router.h"
#include "core/features/vault_list/lockwren_core.h"
#include "core/features/vault_list/pro_vault_list_operations.h"
#include "core/sync/sync_state.h"
#include "tests/app/qstring_print.h"
#include "tests/app/support/shell_harness.h"
#include "tests/support/event_loop.h"
#include "tests/support/fake_personal_server.h"
#include "tests/support/fake_pro_server.h"

#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace lockwren::testing::internet_account_pro_test {
namespace {

const std::string kCarol = "carol@example.org";
const std::string kCarolPassword = "Correct-horse-battery-8";

class QuietNetwork : public ConnectivitySource {
public:
    void listen(Listener) override {}
};

class ProAccountCreation : public ::testing::Test {
protected:
    void SetUp() override
    {
        synchronizationState().setValue(SyncState::syncing());
        runTask(core.initialize(cheapCoreEnvironment(installation, personalServer.origin())));
        server.addUser(kCarol, kCarolPassword);
        personalServer.state().registerProServer(server.serverUrl());
        container = shellContainer(
            app::VaultServices{.core = &core, .biometry = std::make_shared<ScriptedBiometry>()});
        ASSERT_TRUE(harness.startOnVaultList(*container, Language::en));
    }
    void TearDown() override { harness.stopAndSettle(container, core); }

    app::InternetAccountForm* form() const
    {
        return harness.find<app::InternetAccountForm>("InternetAccountForm");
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

TEST_F(ProAccountCreation, ARefusedUploadKeepsTheScreenAndShowsNoSuccess)
{
    const int index = enrolledProVault(core, server, kCarol, kCarolPassword);
    ASSERT_TRUE(
        runTask(unlockProVaultWithPassword(core.vaultListOrchestrator(), index, kCarolPassword)).empty());
    app::currentVaultProvider.set(*container, app::CurrentVault{true, index});
    app::go(app::VaultRoute{}, harness.shell().context());
    ASSERT_TRUE(harness.waitForPage("VaultScreen"));
    app::go(app::InternetAccountCreationRoute{}, harness.shell().context());
    ASSERT_TRUE(harness.waitForPage("InternetAccountCreationScreen"));
    ASSERT_TRUE(processEventsUntil([&] { return form() && form()->isVisible(); }));

    form()->nameField()->setText(QStringLiteral("Intranet"));
    form()->passwordField()->setText(QStringLiteral("Intra-Password-9"));
    server.failNext("update-vault-data", FakeProServer::refusal(500, {{"error", "unavailable"}}));
    form()->nameField()->setFocus();
    QTest::keyClick(form()->nameField(), Qt::Key_Return);
    ASSERT_TRUE(processEventsUntil([&] { return !harness.toasts().empty(); }, 20000));
    ASSERT_TRUE(harness.idle(*container));
    ASSERT_TRUE(processEventsUntil([] { return !synchronizationState().value().isSyncing(); }));
    QTest::qWait(100);
    EXPECT_FALSE(toastShown(harness.shell().context().l10n->connector_account_create_success()));
    EXPECT_EQ(harness.page(), QStringLiteral("InternetAccountCreationScreen"));
    ASSERT_NE(form(), nullptr);
    EXPECT_EQ(form()->nameField()->text(), QStringLiteral("Intranet"));
}

} // namespace
} // namespace lockwren::testing::internet_account_pro_test
