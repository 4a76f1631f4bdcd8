// Keyboard only around an open personal vault, over a real core: where the keyboard goes when a page
// or a sheet appears, and the add menus.

#include "app/components/widgets/speed_dial.h"
#include "tests/app/features/contacts/contact_screens_fixture.h"
#include "tests/app/support/accessible_walk.h"

#include <QAccessible>
#include <QGraphicsOpacityEffect>
#include <QImage>

#include <functional>
#include <set>

namespace lockwren::testing::vault_keyboard_test {
namespace {

QString focusedName()
{
    return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString();
}

QString focusedAccessibleName()
{
    QWidget* focused = QApplication::focusWidget();
    return focused ? QAccessible::queryAccessibleInterface(focused)->text(QAccessible::Name) : QString();
}

// Enter on the add button of the page's tab shown, until its menu has faded in, as a person sees it
// before the next key; null if it never opens.
SpeedDial* openAddMenu(app::AppShell& shell)
{
    SpeedDial* dial = nullptr;
    processEventsUntil([&] {
        for (auto* shown : shell.router().topPage()->findChildren<SpeedDial*>())
            if (shown->isVisible()) dial = shown;
        return dial != nullptr;
    });
    if (!dial) return nullptr;
    dial->setFocus();
    QTest::keyClick(dial, Qt::Key_Return);
    const auto shown = [&] {
        if (!dial->overlay()) return false;
        const auto* fading = qobject_cast<QGraphicsOpacityEffect*>(dial->overlay()->graphicsEffect());
        return !fading || fading->opacity() == 1.0;
    };
    return processEventsUntil(shown) ? dial : nullptr;
}

// Whether some of `label`'s text is drawn in `window`: dark pixels on its light box.
bool showsText(QWidget& window, const QLabel& label)
{
    const QImage image = window.grab(QRect(label.mapTo(&window, QPoint()), label.size())).toImage();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128) return true;
    return false;
}

using VaultKeyboard = ContactScreenFixture;

// A page or a sheet that appears gives the keyboard to its first control, never to its close cross:
// an Enter typed as it appears does not close it.
TEST_P(VaultKeyboard, WhatAppearsGivesTheKeyboardToItsFirstControlNotToItsClose)
{
    const int index = openHome();
    find<QToolButton>("tab_credentials")->click();
    struct Case {
        const char* how;
        std::function<void()> open;
        QString focused;
    };
    const QUrl link(QStringLiteral("lockwren://contact-protocol?code=abcdefgh-12345678-ABCDEFGH"));
    const Case cases[] = {
        {"the credential filters", [&] { find<QToolButton>("filterCredentialsButton")->click(); },
         QStringLiteral("hideRootElementsBox")},
        {"the vault chooser of a link",
         [&] {
             app::go(app::ChooseVaultForDeepLinkRoute{.link = link, .showOnlyPersonalVaults = true},
                     shell->context());
         },
         QStringLiteral("chooseVaultRow_%1").arg(index)},
        {"a document that could not be read", [&] { app::go(app::PDFRoute{}, shell->context()); },
         QStringLiteral("pdfRetryButton")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        c.open();
        EXPECT_TRUE(processEventsUntil([&] { return focusedName() == c.focused; }, 3000))
            << focusedName().toStdString();
        shell->dismissDialogs();
        QTest::qWait(1);
    }
}

// The add menus from the keyboard alone: Enter on the menu's button opens it with the keyboard on its
// first entry, Tab goes round the entries to the one wanted (their labels still drawn) and Enter
// opens its page.
TEST_P(VaultKeyboard, AnAddMenuEntryIsChosenWithTheKeyboard)
{
    openHome();
    struct Case {
        const char* tab;
        QString entry;
        const char* page;
    };
    const Case cases[] = {
        {"tab_credentials", l10n().vault_content_add_account(), "InternetAccountCreationScreen"},
        {"tab_payment", l10n().payments_add_iban(), "IbanCreationScreen"},
        {"tab_contacts", l10n().contacts_generate_invitation(), "NewContactScreen"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tab);
        find<QToolButton>(c.tab)->click();
        SpeedDial* dial = openAddMenu(*shell);
        ASSERT_NE(dial, nullptr);
        const auto entries = dial->overlay()->findChildren<SpeedDialChildView*>();
        ASSERT_FALSE(entries.isEmpty());
        EXPECT_EQ(QApplication::focusWidget(), entries.front());
        for (int i = 0; i < entries.size() && focusedAccessibleName() != c.entry; ++i)
            press(Qt::Key_Tab);
        ASSERT_EQ(focusedAccessibleName(), c.entry);
        // Its label still shows once the keyboard has moved to it.
        const auto* label = QApplication::focusWidget()->findChild<QLabel*>();
        ASSERT_NE(label, nullptr);
        EXPECT_TRUE(processEventsUntil([&] { return showsText(*shell, *label); }, 3000));
        press(Qt::Key_Return);
        ASSERT_TRUE(waitForPage(c.page));
        press(Qt::Key_Escape);
        ASSERT_TRUE(waitForPage("VaultScreen"));
    }
}

// The system back (Escape, Alt+Left) closes the open menu and gives the keyboard back to its button;
// the vault stays open. The menu's entries and its close control are named for a screen reader.
TEST_P(VaultKeyboard, TheSystemBackClosesTheAddMenuNotTheVault)
{
    const int index = openHome();
    find<QToolButton>("tab_credentials")->click();
    for (const QKeyCombination back :
         {QKeyCombination(Qt::Key_Escape), QKeyCombination(Qt::AltModifier, Qt::Key_Left)}) {
        SCOPED_TRACE(QKeySequence(back).toString().toStdString());
        const QPointer<SpeedDial> dial = openAddMenu(*shell);
        ASSERT_TRUE(dial);
        std::string faults;
        for (const auto& fault : accessibilityFaults(walkAccessibleTree(shell)))
            faults += fault + "\n";
        EXPECT_EQ(faults, "");
        saveShotWhenAsked(*shell, GetParam(), QStringLiteral("add-menu"));
        QTest::keyClick(QApplication::focusWidget(), back.key(), back.keyboardModifiers());
        QTest::qWait(1);
        EXPECT_EQ(harness.page(), QStringLiteral("VaultScreen"));
        EXPECT_TRUE(core.personalVault(index).value().isUnlocked());
        ASSERT_TRUE(dial);
        EXPECT_EQ(dial->overlay(), nullptr);
        EXPECT_EQ(QApplication::focusWidget(), dial.data());
    }
}

// While the add menu is open a screen reader reaches its entries and its close control only, as the
// keyboard does: the page behind leaves the tree, and comes back once the menu is closed.
TEST_P(VaultKeyboard, TheOpenAddMenuAloneIsInTheAccessibleTree)
{
    openHome();
    find<QToolButton>("tab_credentials")->click();
    const auto actionableNames = [&] {
        std::set<QString> names;
        for (const auto& node : walkAccessibleTree(shell))
            if (node.actionable()) names.insert(node.objectName);
        return names;
    };
    const QPointer<SpeedDial> dial = openAddMenu(*shell);
    ASSERT_TRUE(dial);
    EXPECT_EQ(actionableNames(),
              (std::set<QString>{QStringLiteral("speedDialEntry"), QStringLiteral("speedDialClose")}));

    dial->overlay()->findChild<QToolButton*>(QStringLiteral("speedDialClose"))->click();
    EXPECT_TRUE(processEventsUntil([&] {
        const auto closed = actionableNames();
        return closed.contains(QStringLiteral("speedDial")) &&
               closed.contains(QStringLiteral("tab_credentials")) &&
               !closed.contains(QStringLiteral("speedDialEntry"));
    }));
}

INSTANTIATE_TEST_SUITE_P(Languages, VaultKeyboard, ::testing::Values(Language::en, Language::fr),
                         contactScreenLanguageName);

} // namespace
} // namespace lockwren::testing::vault_keyboard_test
