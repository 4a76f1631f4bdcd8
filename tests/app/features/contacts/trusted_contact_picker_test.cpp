// The personal shared vault's accesses over a real core: recipients added through the trusted-contact
// picker and excluded from their row's menu. This device's vault ("Home") and its contacts' vaults
// on one fake personal server.
#include "app/components/lists/keyed_list_model.h"
#include "app/features/shared_vault/shared_vault_info_screens.h"
#include "tests/app/features/contacts/contact_screens_fixture.h"

#include <QAction>
#include <QComboBox>
#include <QMenu>

namespace lockwren::testing::trusted_contact_picker_test {
namespace {

const char* const kRemoveRecipient = "/api2/remove-recipient-from-shared-vault";
const char* const kInviteRecipient = "/api2/invite-contact-to-shared-vault";

class PersoSharedVaultAccesses : public ContactScreenFixture {
protected:
    // A shared vault "Team" of Home, open on its accesses screen; the screen, and the element id
    // that names the shared vault in `element`.
    app::PersoSharedVaultInfosScreen* openTeam(std::string* element = nullptr)
    {
        const std::string root = runTask(homeOperations()->shares.createSharedVault("Team", "Home")) + "/0_0";
        if (element) *element = root;
        app::go(app::PersoSharedVaultInfosRoute{QString::fromStdString(root), std::nullopt},
                shell->context());
        EXPECT_TRUE(waitForPage("PersoSharedVaultInfosScreen"));
        auto* screen = qobject_cast<app::PersoSharedVaultInfosScreen*>(shell->router().topPage());
        EXPECT_TRUE(screen && processEventsUntil([&] { return screen->rows()->rowCount() == 1; }));
        return screen;
    }
    std::vector<QString> rowNames(app::PersoSharedVaultInfosScreen* screen) const
    {
        std::vector<QString> names;
        for (const KeyedRow& row : screen->rows()->rows())
            names.push_back(row.title);
        return names;
    }
    std::vector<QString> offered()
    {
        std::vector<QString> names;
        if (auto* choice = inDialog<QComboBox>("contactChoice"))
            for (int i = 0; i < choice->count(); ++i)
                names.push_back(choice->itemText(i));
        return names;
    }
    QString rowIdOf(app::PersoSharedVaultInfosScreen* screen, const QString& name) const
    {
        for (const KeyedRow& row : screen->rows()->rows())
            if (row.title == name) return row.id;
        return QString();
    }
    void shot(const QString& name) { saveShotWhenAsked(*shell, GetParam(), name); }
};

TEST_P(PersoSharedVaultAccesses, TheAddButtonOffersTheContactsNotYetInvitedAndInvitesTheChosenOne)
{
    ContactVault ann(server);
    ContactVault bob(server);
    ContactVault cy(server);
    openHome();
    befriend(ann, "Ann");
    befriend(bob, "Bob");
    // Cy's invitation stays pending: Cy has no vault at the server yet, so counts as invitable.
    runTask(homeOperations()->contacts.generateTrustedContactInvitation("Home", "Cy", std::nullopt));
    ASSERT_TRUE(processEventsUntil([&] { return listed().size() == 3u; }));
    auto* screen = openTeam();
    ASSERT_TRUE(screen);
    EXPECT_TRUE(screen->addButton()->isVisible());

    // Cancelled: nobody is invited.
    screen->addButton()->click();
    ASSERT_TRUE(waitForDialog("TrustedContactPicker"));
    EXPECT_EQ(offered(),
              (std::vector<QString>{QStringLiteral("Ann"), QStringLiteral("Bob"), QStringLiteral("Cy")}));
    EXPECT_FALSE(inDialog<QPushButton>("okButton")->isEnabled());
    inDialog<QPushButton>("cancelButton")->click();
    QTest::qWait(50);
    EXPECT_EQ(server.requestCount(kInviteRecipient), 0);
    EXPECT_TRUE(harness.toasts().empty());

    screen->addButton()->click();
    ASSERT_TRUE(waitForDialog("TrustedContactPicker"));
    auto* choice = inDialog<QComboBox>("contactChoice");
    choice->setCurrentIndex(choice->findText(QStringLiteral("Bob")));
    inDialog<QPushButton>("okButton")->click();
    EXPECT_TRUE(showsToast(l10n().successfully_invited_contact()));
    ASSERT_TRUE(processEventsUntil([&] { return screen->rows()->rowCount() == 2; }));
    EXPECT_EQ(rowNames(screen)[1], QStringLiteral("Bob"));
    shot(QStringLiteral("perso-shared-vault-accesses"));
    dropToasts();

    // Bob is in: he is offered no more.
    screen->addButton()->click();
    ASSERT_TRUE(waitForDialog("TrustedContactPicker"));
    EXPECT_EQ(offered(), (std::vector<QString>{QStringLiteral("Ann"), QStringLiteral("Cy")}));
    inDialog<QPushButton>("cancelButton")->click();
    QTest::qWait(50);
    ASSERT_TRUE(idle());
}

TEST_P(PersoSharedVaultAccesses, AnExclusionRefusedShowsItsErrorAndOneAcceptedRemovesTheRow)
{
    ContactVault ann(server);
    openHome();
    const std::string annId = befriend(ann, "Ann");
    std::string element;
    auto* screen = openTeam(&element);
    ASSERT_TRUE(screen);
    runTask(homeOperations()->shares.inviteConfirmedTrustedContactToShareVault(element, annId));
    ASSERT_TRUE(processEventsUntil([&] { return screen->rows()->rowCount() == 2; }));
    // Ann, the only contact, is in: nobody is left to offer.
    screen->addButton()->click();
    EXPECT_TRUE(showsToast(l10n().no_trusted_contact_to_invite()));
    EXPECT_EQ(shell->dialogCount(), 0);
    dropToasts();
    const QString annName = QStringLiteral("Ann");
    const QString annRow = rowIdOf(screen, annName);
    ASSERT_FALSE(annRow.isEmpty());
    const auto exclude = [&] {
        QMenu* menu = screen->openMenu(annRow);
        ASSERT_TRUE(menu);
        auto* action = menu->findChild<QAction*>(QStringLiteral("excludeAction"));
        ASSERT_TRUE(action);
        action->trigger();
        menu->close();
        answerDialog("confirmButton");
    };

    server.injectFault(kRemoveRecipient, FakeFault::errorWord("server_down", 500, "Internal Server Error"));
    exclude();
    EXPECT_TRUE(showsToast(l10n().exclude_from_shared_vault_error(annName)));
    ASSERT_TRUE(idle());
    QTest::qWait(50);
    EXPECT_FALSE(toastShown(l10n().contact_excluded()));
    EXPECT_EQ(rowIdOf(screen, annName), annRow);
    server.clearFaults();
    dropToasts();

    exclude();
    EXPECT_TRUE(showsToast(l10n().contact_excluded()));
    ASSERT_TRUE(processEventsUntil([&] { return rowIdOf(screen, annName).isEmpty(); }));
    EXPECT_EQ(screen->rows()->rowCount(), 1);
    EXPECT_EQ(harness.page(), QStringLiteral("PersoSharedVaultInfosScreen"));
    ASSERT_TRUE(idle());
}

// The window closed over the accesses screen: the vault screen under it locks the vault as the pages
// go, after the router, and the accesses screen hears of it.
TEST_P(PersoSharedVaultAccesses, TheWindowClosedOverTheScreenLocksTheVaultQuietly)
{
    const int index = openHome();
    ASSERT_TRUE(openTeam());
    harness.stop();
    EXPECT_TRUE(processEventsUntil([&] { return core.personalVault(index).value().isLocked(); }));
}

INSTANTIATE_TEST_SUITE_P(Languages, PersoSharedVaultAccesses, ::testing::Values(Language::en, Language::fr),
                         contactScreenLanguageName);

} // namespace
} // namespace lockwren::testing::trusted_contact_picker_test
