#include "app/features/credentials/vault_content_source.h"
#include "app/features/secure_code/secure_code_vault.h"
#include "tests/core/features/pro_vault/pro_content_fixture.h"
#include "tests/support/event_loop.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace lockwren::provaulttest::secure_code_calls {
namespace {

// The secure code creation of a professional vault whose server refuses the write fails for the
// screen, which then shows no success; once the server takes writes again, the code is created.
TEST_F(ProContentTest, ARefusedSecureCodeCreationFailsForTheScreen)
{
    openAlice();
    const std::shared_ptr<app::SecureCodeVault> vault = app::proSecureCodeVault(orchestrator_);
    server_.failNext("update-vault-data", FakeProServer::refusal(500, {{"error", "unavailable"}}));
    bool failed = false;
    try {
        runTask([&] { return vault->create("Door", "1234", "", "0_0"); });
    } catch (const std::exception&) {
        failed = true;
    }
    EXPECT_TRUE(failed);

    runTask([&] { return vault->create("Gate", "77", "", "0_0"); });
    app::ProVaultContentSource source(*orchestrator_);
    const auto lists = source.lists();
    const auto& codes = lists->secureCodes;
    EXPECT_TRUE(std::any_of(codes.begin(), codes.end(), [](const auto& c) { return c.name() == "Gate"; }));
}

} // namespace
} // namespace lockwren::provaulttest::secure_code_calls
