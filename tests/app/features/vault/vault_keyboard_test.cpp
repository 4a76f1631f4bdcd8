// Keyboard only around an open personal vault, over a real core: where the keyboard goes when a page
// or a sheet appears.

#include "tests/app/features/contacts/contact_screens_fixture.h"

#include <functional>

namespace lockwren::testing::vault_keyboard_test {
namespace {

QString focusedName()
{
    return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString();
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

INSTANTIATE_TEST_SUITE_P(Languages, VaultKeyboard, ::testing::Values(Language::en, Language::fr),
                         contactScreenLanguageName);

} // namespace
} // namespace lockwren::testing::vault_keyboard_test
