#include "app/features/browser-extension/browser_extension_screens.h"
#include "app/features/links/choose_vault_view.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace lockwren::testing::extension_screens {
namespace {

class ServerStub : public Observable<LockWrenSocketServerState> {};

std::unique_ptr<AppLocalizations> texts(const char* language)
{
    return lookupAppLocalizations(QString::fromLatin1(language));
}

TEST(BrowserSetupScreen, ShowsTheCodeAsPlainTextAndAsksBeforeLeaving)
{
    links::PendingBrowserSetup pending;
    pending.keep({QStringLiteral("Edge"), QStringLiteral("ext"), "key"});
    BrowserSetupState state(QStringLiteral("Edge"), QStringLiteral("ext"), 1, pending,
                            [](std::string, std::string, std::string, std::int64_t) {
                                return std::pair<std::string, std::shared_ptr<CompletionSignal>>{
                                    "482913", CompletionSignal::make()};
                            },
                            {});
    const auto l10n = texts("en");
    BrowserSetupScreen screen(state, *l10n);
    auto* code = screen.findChild<QLabel*>(QStringLiteral("browserSetupCode"));
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(code->text(), QStringLiteral("482913"));
    EXPECT_EQ(code->textInteractionFlags(), Qt::NoTextInteraction);
    EXPECT_EQ(screen.findChild<QLabel*>(QStringLiteral("browserSetupTitle"))->text(),
              QStringLiteral("Browser setup"));
    int leaves = 0;
    QObject::connect(&screen, &BrowserSetupScreen::leaveRequested, [&] { ++leaves; });
    auto* back = screen.findChild<QToolButton*>(QStringLiteral("browserSetupBack"));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->focusPolicy(), Qt::StrongFocus);
    QTest::mouseClick(back, Qt::LeftButton);
    EXPECT_EQ(leaves, 1);
}

TEST(BrowserExtensionListScreen, RowsPortAndRevocation)
{
    ServerStub server;
    BrowserExtensionListState state(server, [](std::string) -> QCoro::Task<void> { co_return; });
    const auto l10n = texts("fr");
    const QDateTime now = QDateTime::currentDateTime();
    BrowserExtensionListScreen screen(
        state, *l10n, Language::fr,
        [](std::int64_t index) { return index == 1 ? QStringLiteral("Perso") : QString(); },
        [now] { return now; });
    EXPECT_NE(screen.findChild<QLabel*>(QStringLiteral("browsersEmpty")), nullptr);
    EXPECT_TRUE(screen.findChild<QLabel*>(QStringLiteral("browsersUsedPort"))->isHidden());

    const auto created = DateTime::nowLocal();
    server.publish({{{"a", "k", "Firefox", created, 1}, {"b", "k", "Edge", created, 9}}, 49277});
    QCoreApplication::processEvents();
    EXPECT_EQ(
        screen.findChild<QLabel*>(QStringLiteral("browsersUsedPort"))->text(),
        QStringLiteral(
            "\u24d8  LockWren utilise le port 49277 pour communiquer avec les extensions de navigateur"));
    const auto details = screen.findChildren<QLabel*>(QStringLiteral("browserDetail"));
    ASSERT_EQ(details.size(), 2);
    EXPECT_TRUE(details[0]->text().endsWith(QStringLiteral("avec le vault \"Perso\"")));
    // A browser whose authorising vault is gone shows an empty name between the quotes.
    EXPECT_TRUE(details[1]->text().endsWith(QStringLiteral("\"\"")));
    QStringList revoked;
    QObject::connect(&screen, &BrowserExtensionListScreen::revokeRequested,
                     [&](const QString& id) { revoked << id; });
    const auto buttons = screen.findChildren<QToolButton*>(QStringLiteral("browserRevokeButton"));
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_EQ(buttons[1]->toolTip(), QStringLiteral("Révoquer ce navigateur"));
    QTest::mouseClick(buttons[1], Qt::LeftButton);
    EXPECT_EQ(revoked, QStringList{QStringLiteral("b")});
}

TEST(RelativeTime, LargestWholeUnit)
{
    const QDateTime now(QDate(2026, 3, 1), QTime(12, 0));
    EXPECT_EQ(relativeTimePhrase(now.addSecs(-30), now, Language::en), QStringLiteral("just now"));
    EXPECT_EQ(relativeTimePhrase(now.addSecs(-180), now, Language::en), QStringLiteral("3 minutes ago"));
    EXPECT_EQ(relativeTimePhrase(now.addDays(-1), now, Language::fr), QStringLiteral("il y a 1 jour"));
}

class NoVaultActions : public links::VaultChooserInteractions {
public:
    bool isMounted() const override { return true; }
    std::vector<VaultPublicDescription> vaults() const override
    {
        return {PersoVaultPublicDescription(1, "Home"),
                ProVaultPublicDescription(2, "d", "bob@corp.test", ProVaultConfig("Corp"),
                                          "https://corp.test", ProVaultDeviceMetadata("", "", ""))};
    }
    QCoro::Task<void> lockAllVaults() override { co_return; }
    void notifyProUnlockForbidden() override {}
    void notify(BrowserEventNotice) override {}
    QCoro::Task<bool> unlockPersoVault(std::int64_t, bool) override { co_return false; }
    QCoro::Task<std::optional<AuthenticationChallenges>> fetchProChallenges(std::int64_t) override
    {
        co_return std::nullopt;
    }
    QCoro::Task<bool> unlockProVault(std::int64_t, AuthenticationChallenges, bool) override
    {
        co_return false;
    }
};

TEST(ChooseVaultToUnlockView, RowsAreReachedByKeyboard)
{
    links::ChooseVaultState state(std::make_shared<NoVaultActions>(), false, true, {});
    const auto l10n = texts("en");
    links::ChooseVaultToUnlockView view(state, *l10n);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    auto* pro = view.findChild<QPushButton*>(QStringLiteral("chooseVaultRow_2"));
    ASSERT_NE(pro, nullptr);
    EXPECT_NE(pro->findChild<QLabel*>(QStringLiteral("proBadge")), nullptr);
    EXPECT_EQ(pro->accessibleName(), QStringLiteral("Corp - bob@corp.test"));
    std::vector<qint64> chosen;
    QObject::connect(&view, &links::ChooseVaultToUnlockView::vaultChosen,
                     [&](qint64 index) { chosen.push_back(index); });
    view.findChild<QToolButton*>(QStringLiteral("chooseVaultClose"))->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("chooseVaultRow_1"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(chosen, std::vector<qint64>{2});
}

} // namespace
} // namespace lockwren::testing::extension_screens
