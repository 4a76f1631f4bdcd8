#include "app/features/credentials/credential_bulk_actions.h"
#include "app/features/credentials/vault_content_source.h"
#include "app/l10n/app_localizations.h"
#include "tests/app/features/credentials/bulk_action_doubles.h"
#include "tests/core/features/pro_vault/pro_content_fixture.h"
#include "tests/support/event_loop.h"

#include <gtest/gtest.h>

namespace lockwren::provaulttest::bulk {
namespace {

using app::bulk_doubles::CountingTarget;
using app::bulk_doubles::ScriptedUi;

class ProBulkActionsTest : public ProContentTest {
protected:
    // Every credential the vault shows, selected.
    void selectAll(const app::CredentialListsPtr& lists)
    {
        for (const auto& account : lists->internetAccounts)
            selection.select(app::ElementRef(lists, &account));
        for (const auto& code : lists->secureCodes)
            selection.select(app::ElementRef(lists, &code));
    }

    static app::FolderForDisplay sharedRoot(std::int64_t id)
    {
        return app::FolderForDisplay(stateID(id, "0_0"), "Shared", "0_0", true, 0, {});
    }

    std::unique_ptr<AppLocalizations> l10n = lookupAppLocalizations(QStringLiteral("en"));
    app::SelectedCredentials selection;
    ScriptedUi ui;
};

// The deletion of two credentials: one upload of the own document and the mode ends.
TEST_F(ProBulkActionsTest, DeletesWithOneUpload)
{
    for (const char* name : {"One", "Two", "Three"})
        document_->applyEvent(
            SecureCodeCreationEvent({document_->nextElementID(), name, "1", "0_0", std::nullopt}));
    openAlice();
    app::ProVaultContentSource source(*orchestrator_);
    const auto lists = source.lists();
    selection.select(app::ElementRef(lists, &lists->secureCodes.at(0)));
    selection.select(app::ElementRef(lists, &lists->secureCodes.at(2)));
    server_.clearRequests();
    app::ProCredentialBulkTarget pro(*orchestrator_);
    runTask(app::deleteSelectedCredentials(selection, pro, ui, *l10n));
    EXPECT_EQ(count("update-vault-data"), 1u);
    EXPECT_TRUE(ui.notices.empty());
    EXPECT_FALSE(selection.selectionModeEnabled());
    EXPECT_EQ(serverDocument().secureCodeList().size(), 1u);
    ASSERT_EQ(source.lists()->secureCodes.size(), 1u);
    EXPECT_EQ(source.lists()->secureCodes[0].id(), lists->secureCodes.at(1).id());
}

} // namespace
} // namespace lockwren::provaulttest::bulk
