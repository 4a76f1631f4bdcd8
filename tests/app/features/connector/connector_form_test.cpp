// The connector account creation form's login suggestion rows, drawn in the application's theme.

#include "app/app_shell.h"
#include "app/features/connector/connector_screens.h"
#include "app/features/vault/current_vault.h"
#include "app/features/vault_list/vault_list_providers.h"
#include "app/startup/start_providers.h"
#include "tests/app/qstring_print.h"
#include "tests/app/support/listed_connector_vault.h"
#include "tests/app/support/shell_harness.h"
#include "tests/support/credential_fixture.h"
#include "tests/support/event_loop.h"

#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace lockwren::testing::connector_form_test {
namespace {

// The row's buttons in their order (those it replaced may await their deletion).
std::vector<QPushButton*> buttonsOf(const QScrollArea& row)
{
    std::vector<QPushButton*> buttons;
    const QLayout* layout = row.widget()->layout();
    for (int i = 0; i < layout->count(); ++i)
        if (auto* button = qobject_cast<QPushButton*>(layout->itemAt(i)->widget())) buttons.push_back(button);
    return buttons;
}

QStringList buttonTexts(const QScrollArea& row)
{
    QStringList texts;
    for (const QPushButton* button : buttonsOf(row))
        texts << button->text();
    return texts;
}

// Under each text field of the form (never under the newsletter box), the row offers the vault's
// logins that contain the field's text: all of them for an empty field, none for the address
// already typed. Its buttons show whole: when they overflow the row, its scroll bar goes below them
// instead of over them.
TEST(ConnectorForm, EachTextFieldOffersTheMatchingLoginsInARowThatShowsItsButtonsWhole)
{
    AppliedTheme look;
    state::ProviderContainer container(
        {app::isJailbrokenProvider.overrideWithValue(false),
         app::currentVaultNameProvider.overrideWithValue(QStringLiteral("Home")),
         app::currentVaultDTOProvider.overrideWithValue(std::optional<VaultPublicDescription>())});
    app::AppShell shell(container, Language::en);
    // The logins user0@mail.fr to user11@mail.fr.
    auto vault = std::make_shared<ListedConnectorVault>(
        makeCredentialFixture({.accounts = 12, .codes = 0, .folders = 0}));
    const std::vector<ButtonFieldDeclaration> fields{
        {RequestableField::email, "E-mail", true},
        {RequestableField::firstname, "First name", false},
        {RequestableField::newsletterConsent, "news", std::nullopt},
        {RequestableField::phoneNumber, "Phone", false}};
    app::CreateConnectorAccountScreen page(shell.context(), vault, QStringLiteral("https://shop.example"),
                                           QStringLiteral("b1"), fields);
    page.resize(420, 700);
    page.show();
    EXPECT_EQ(page.findChild<QWidget*>(QStringLiteral("loginSuggestions_2")), nullptr)
        << "the newsletter box";

    QStringList everyLogin;
    for (int i = 0; i < 12; ++i)
        everyLogin << QStringLiteral("user%1@mail.fr").arg(i);
    struct Case {
        int field;
        QString text;
        QStringList shown;
    };
    const std::vector<Case> cases{
        {0, QString(), everyLogin},
        {1, QString(), everyLogin},
        {3, QStringLiteral("USER11"), {QStringLiteral("user11@mail.fr")}},
        {0, QStringLiteral("user11@mail.fr"), {}},
        {1, QStringLiteral("Ann"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        SCOPED_TRACE(c.text.toStdString());
        auto* field = page.findChild<QLineEdit*>(QStringLiteral("connectorField_%1").arg(c.field));
        auto* row = page.findChild<QScrollArea*>(QStringLiteral("loginSuggestions_%1").arg(c.field));
        ASSERT_NE(field, nullptr);
        ASSERT_NE(row, nullptr);
        field->setText(c.text);
        ASSERT_TRUE(processEventsUntil([&] { return buttonTexts(*row) == c.shown; }));
        EXPECT_EQ(row->isVisible(), !c.shown.isEmpty());
        if (c.shown.isEmpty()) continue;
        QScrollBar* scrollBar = row->horizontalScrollBar();
        const bool overflows = c.shown.size() > 1;
        ASSERT_TRUE(processEventsUntil([&] { return scrollBar->isVisible() == overflows; }));
        ASSERT_TRUE(processEventsUntil([&] { return row->viewport()->height() == 48; }))
            << "the buttons' height, the scroll bar's below";
        for (const QPushButton* button : buttonsOf(*row)) {
            const QRect inViewport(button->mapTo(row->viewport(), QPoint(0, 0)), button->size());
            EXPECT_GE(inViewport.top(), 0) << button->text().toStdString();
            EXPECT_LE(inViewport.bottom(), row->viewport()->rect().bottom()) << button->text().toStdString();
        }
    }
}

} // namespace
} // namespace lockwren::testing::connector_form_test
