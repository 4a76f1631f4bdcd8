// The internet account creation screen over a professional vault on the fake professional server: a
// creation whose upload is refused shows its failure and keeps the screen with what was typed.
#include "app/features/internet_account/internet_account_form.h"
#include "tests/app/qstring_print.h"
#include "tests/app/support/pro_shell_fixture.h"

#include <QLineEdit>
#include <QTest>

namespace lockwren::testing::internet_account_pro_test {
namespace {

const std::string kCarol = "carol@example.org";
const std::string kCarolPassword = "Correct-horse-battery-8";

class ProAccountCreation : public ProShellTest {
protected:
    void SetUp() override
    {
        server.addUser(kCarol, kCarolPassword);
        startShell();
    }

    app::InternetAccountForm* form() const
    {
        return harness.find<app::InternetAccountForm>("InternetAccountForm");
    }
};

TEST_F(ProAccountCreation, ARefusedUploadKeepsTheScreenAndShowsNoSuccess)
{
    showVault(unlockedProVault(kCarol, kCarolPassword));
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
