#include "app/features/credentials/credential_menu_flows.h"
#include "app/features/credentials/vault_content_source.h"
#include "app/l10n/app_localizations.h"
#include "core/model/element_id.h"
#include "tests/app/features/credentials/bulk_action_doubles.h"
#include "tests/core/features/pro_vault/pro_content_fixture.h"
#include "tests/support/event_loop.h"

#include <gtest/gtest.h>

namespace lockwren::provaulttest::credential_menus {
namespace {

using app::BulkNotice;
using app::CredentialMenuEntry;
using app::bulk_doubles::ScriptedMenuUi;
using Notices = std::vector<std::pair<QString, BulkNotice>>;

// A secure code of a professional vault is shared alone without a name or a contact check, then
// taken back, against the fake professional server.
TEST_F(ProContentTest, AMenuSharesACredentialAloneAndUnsharesIt)
{
    document_->applyEvent(
        SecureCodeCreationEvent({document_->nextElementID(), "Door", "1234", "0_0", std::nullopt}));
    openAlice();
    const auto l10n = lookupAppLocalizations(QStringLiteral("en"));
    auto ui = std::make_shared<ScriptedMenuUi>();
    app::CredentialMenuDeps deps;
    deps.vault = std::make_shared<app::ProCredentialMenuVault>(*orchestrator_);
    deps.ui = ui;
    deps.selection = std::make_shared<app::SelectedCredentials>();
    deps.l10n = l10n.get();
    deps.seams.allDevicesUpToVersion = [](const std::string&) { return true; };
    app::ProVaultContentSource source(*orchestrator_);
    const auto code = [&source] {
        const auto lists = source.lists();
        return app::ElementRef(lists, &lists->secureCodes.at(0));
    };

    runTask(app::runCredentialAction(deps, CredentialMenuEntry::share, code()));
    EXPECT_TRUE(ui->textsAsked.empty());
    EXPECT_EQ(ui->notices, (Notices{{"Credential successfully shared", BulkNotice::success}}));
    const auto shared = code();
    ASSERT_TRUE(shared->isOneElementSharedVault());
    const std::int64_t id = orchestrator_->sharedVaultOrchestrators().at(0).first;
    EXPECT_EQ(shared->id(), stateID(id, ElementIDX::elementIDInSharedVault(shared->id())));
    EXPECT_TRUE(server_.sharedVaultExists(id));

    ui->notices.clear();
    runTask(app::runCredentialAction(deps, CredentialMenuEntry::unshare, shared));
    EXPECT_EQ(ui->notices, (Notices{{"Credential unshared", BulkNotice::success}}));
    EXPECT_FALSE(server_.sharedVaultExists(id));
    EXPECT_FALSE(ElementIDX::isShared(code()->id()));
    EXPECT_EQ(code()->name(), "Door");
}

} // namespace
} // namespace lockwren::provaulttest::credential_menus
