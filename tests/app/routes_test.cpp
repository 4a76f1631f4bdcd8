/*
 * Checks that typed routes, their written locations and the pages shown for them agree. A sample
 * of each route is written as a location, matched back against the route tree and compared with
 * the original, then opened both by text and by value. Fixed tables pin the exact spelling of
 * locations and the errors for parameters that do not convert. The remaining tests cover the
 * initial location, the chain of pages under a nested route, and the typed result that a pushed
 * page hands back when it closes.
 */
#include "app/routing/app_router.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <tuple>

#include "app/app_shell.h"
#include "app/features/vault/create_password_screen.h"
#include "tests/support/event_loop.h"
#include "tests/support/guarded_memory.h"

namespace lockwren::app {
namespace {

using routes::fromMatch;
using routes::location;

// Texts that would clash with the separators of a location if they were not encoded.
const QString kAwkward = QString::fromUtf16(u"a/b&c=d?e#f g:h+%\u00e9\u00c7\u6f22");
// UTC with 6 microseconds, written as "03:04:05.000006Z": all six digits and a Z.
const DateTime kUtcMicros = DateTime::fromCivil(2024, 1, 2, 3, 4, 5, 6, true);
// Local time with 120000 microseconds, which are whole milliseconds, so it is written as
// "23:59:58.120" with three digits and no Z.
const DateTime kLocalMillis = DateTime::fromCivil(2025, 12, 31, 23, 59, 58, 120000, false);

// A value of every route, with awkward parameters wherever it has any.
const auto kSamples = std::tuple{
    VaultListRoute{.initialProVaultIndex = 0},
    MigrateFromV5Route{},
    CreateVaultRoute{},
    CreatePersoVaultRoute{},
    CreateVirginVaultRoute{},
    RecoverVaultRoute{},
    VaultSettingsRoute{},
    InternetAccountCreationRoute{},
    SecureCodeCreationRoute{},
    CreditCardCreationRoute{},
    IbanCreationRoute{},
    VaultPasswordRoute{},
    NewContactScanRoute{},
    AndroidAutofillVaultListRoute{},
    AndroidAutofillAccountListRoute{},
    SettingsRoute{},
    BrowserExtensionListRoute{},
    ImportCredentialsRoute{},
    VaultPairingRoute{.code = QStringLiteral("ABCDEFGH-12345678-abcdefgh")},
    CreateProVaultRoute{.url = QStringLiteral("https://vault.example.org:8443/base?x=1&y=2")},
    ProVaultSetupRoute{.serverUrl = QStringLiteral("https://vault.example.org:8443/a/b"),
                       .jsonConfig = QStringLiteral(R"({"bankName":"Caisse & Co / Paris"})")},
    VaultRoute{.shouldPromptPasswordSetup = true, .isPairing = false},
    InternetAccountEditionRoute{.id = QStringLiteral("shared1/12_3")},
    SecureCodeEditionRoute{.id = kAwkward},
    CreditCardEditionRoute{.id = QStringLiteral("0_0")},
    IbanEditionRoute{.id = QStringLiteral("i d")},
    ContactCreationRoute{.initialName = kAwkward},
    ContactInvitationRoute{.code = QStringLiteral("k1-AAAAAAAA-BBBBBBBB"),
                           .name = kAwkward,
                           .displayInvitationName = QStringLiteral("Zo\u00e9 & Jean=1"),
                           .expiryDate = kUtcMicros},
    NewContactSetNameRoute{.contactData = QStringLiteral(R"({"name":"A/B","publicKey":"q+/=="})")},
    PersoSharedVaultInfosRoute{.sharedVaultID = QStringLiteral("s/1"), .nameOverride = kAwkward},
    ProSharedVaultInfosRoute{.sharedVaultStateID = QStringLiteral("42"), .nameOverride = std::nullopt},
    ContactBackupToRestoreRoute{
        .code = QStringLiteral("c&d"), .name = QStringLiteral("N"), .expiryDate = kLocalMillis},
    ContactMasterPasswordToRestoreRoute{
        .code = QStringLiteral("c=d"), .name = kAwkward, .expiryDate = kUtcMicros},
    NewConnectorAccountRoute{.url = QStringLiteral("https://partner.example/x?y=z"),
                             .buttonId = QStringLiteral("btn 1"),
                             .fields = QStringLiteral(R"([{"name":"login","type":"text"}])")},
    ForgottenPasswordRoute{.vaultIndex = -3},
    PDFRoute{.url = QStringLiteral("https://example.org/terms-of-service/fr/20210621.pdf"),
             .title = QStringLiteral("Conditions g\u00e9n\u00e9rales")},
    BrowserSetupRoute{.name = QStringLiteral("Firefox on desk"),
                      .authorizationId = QStringLiteral("auth/1"),
                      .secretKey = QStringLiteral("k+y/=="),
                      .authorizerVaultId = 7},
    EmailConfirmationRoute{.proVaultIndex = 12},
    ChooseVaultForDeepLinkRoute{.link =
                                    QUrl(QStringLiteral("lockwren://browser-setup?name=A%20B&code=x&y=1")),
                                .doNotKeepVaultUnlocked = true,
                                .showOnlyPersonalVaults = false},
};

// The shell is never shown here: these tests read the router and the page objects, not the screen.
// The container comes first because the shell is built on it and must be destroyed before it.
class Routes : public ::testing::Test {
protected:
    state::ProviderContainer container;
    AppShell shell{container, Language::en};
};

TEST_F(Routes, EveryRouteComesBackFromItsLocationToItsOwnScreen)
{
    // Both counts are fixed at compile time, so a route added to AllRoutes stops the build until
    // the numbers are changed here, a reminder to give it a sample too.
    static_assert(std::tuple_size_v<decltype(kSamples)> == 39);
    static_assert(std::tuple_size_v<AllRoutes> == 39);
    const auto tree = appRoutes(shell.context());
    std::apply(
        [&](const auto&... route) {
            // A failed ASSERT inside this lambda returns from the lambda only, so the routes after
            // it are still checked.
            auto check = [&](const auto& value) {
                using R = std::decay_t<decltype(value)>;
                const QString written = location(value);
                SCOPED_TRACE(written.toStdString());
                // Matched against the tree directly, without the router, so that a fault in
                // encoding or decoding shows apart from one in page building.
                const auto matched = routing::matchLocation(tree, written);
                ASSERT_TRUE(matched);
                // Compares whole values, so a parameter that is lost, cut at a separator or
                // decoded twice fails even when the right route matched.
                EXPECT_TRUE(fromMatch<R>(matched->match) == value);
                // The location reaches the route's own screen: a built screen's own page, never
                // the placeholder under the screen's name; the typed value reaches the same page.
                const bool placeholder = pageSourceOf<R> == PageSource::placeholder;
                shell.router().go(written);
                EXPECT_EQ(shell.router().topPage()->objectName().toStdString(), R::kScreen);
                // A page without this property gives an invalid QVariant, which reads as false, so
                // built screens need not set it.
                EXPECT_EQ(shell.router().topPage()->property("placeholder").toBool(), placeholder);
                // Opens the same route from the typed value; the screen and placeholder checks
                // must give the same answers as for the text.
                go(value, shell.context());
                EXPECT_EQ(shell.router().topPage()->objectName().toStdString(), R::kScreen);
                EXPECT_EQ(shell.router().topPage()->property("placeholder").toBool(), placeholder);
            };
            (check(route), ...);
        },
        kSamples);
}

TEST_F(Routes, LocationsAreWrittenAsTheTableSays)
{
    struct Case {
        QString written;
        const char* expected;
    };
    // Unset optional values and the false flags of VaultRoute are left out, so a default
    // VaultRoute is just "/vault", while ChooseVaultForDeepLinkRoute writes its flags even when
    // false. A space becomes %20 in a path but + in a query, as "a b" shows in the restore and
    // shared vault cases.
    const Case cases[] = {
        {location(VaultRoute{}), "/vault"},
        {location(VaultRoute{.isPairing = true}), "/vault?is-pairing=true"},
        {location(VaultListRoute{}), "/"},
        {location(VaultListRoute{.initialProVaultIndex = 0}), "/?initial-pro-vault-index=0"},
        {location(ContactCreationRoute{}), "/vault/newContact"},
        {location(AndroidAutofillVaultListRoute{}), "/androiAutofillVaultList"},
        {location(AndroidAutofillAccountListRoute{}), "/androiAutofillVaultList/androidAutofillAccountList"},
        {location(ProVaultSetupRoute{.serverUrl = QStringLiteral("https://h:8443/p"),
                                     .jsonConfig = QStringLiteral("{}")}),
         "/create/pro/setup/https%3A%2F%2Fh%3A8443%2Fp/%7B%7D"},
        {location(ContactBackupToRestoreRoute{
             .code = QStringLiteral("a b"), .name = QStringLiteral("\u00e9"), .expiryDate = kUtcMicros}),
         "/vault/restore/code=a%20b&name=%C3%A9&expiryDate=2024-01-02%2003%3A04%3A05.000006Z"},
        {location(ContactBackupToRestoreRoute{
             .code = QStringLiteral("c"), .name = QStringLiteral("n"), .expiryDate = kLocalMillis}),
         "/vault/restore/code=c&name=n&expiryDate=2025-12-31%2023%3A59%3A58.120"},
        {location(PersoSharedVaultInfosRoute{.sharedVaultID = QStringLiteral("s"),
                                             .nameOverride = QStringLiteral("a b&c")}),
         "/vault/shared/perso/s?name-override=a+b%26c"},
        {location(
             ChooseVaultForDeepLinkRoute{.link = QUrl(QStringLiteral("lockwren://contact-protocol?code=1")),
                                         .doNotKeepVaultUnlocked = false,
                                         .showOnlyPersonalVaults = true}),
         "/choose-vault-for-deep-link?link=lockwren%3A%2F%2Fcontact-protocol%3Fcode%3D1"
         "&do-not-keep-vault-unlocked=false&show-only-personal-vaults=true"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.written.toStdString(), c.expected);
}

TEST_F(Routes, ParametersThatDoNotConvertEndOnTheNotFoundPageWithTheirError)
{
    struct Case {
        const char* location;
        const char* error; // empty: no route matched
    };
    // Booleans are accepted only in their exact lower-case spelling, so "True" and "1" are
    // conversion errors. An empty path value, as in "displayInvitationName=&" or the "//" of the
    // browser setup, matches no route at all and so leaves no error text.
    const Case cases[] = {
        {"/vault?should-prompt-password-setup=True", "Cannot convert \"True\" into a bool."},
        {"/vault?is-pairing=1", "Cannot convert \"1\" into a bool."},
        {"/choose-vault-for-deep-link?link=x&do-not-keep-vault-unlocked=false",
         "Missing required query parameter \"show-only-personal-vaults\"."},
        {"/forgottenPassword/one", "Cannot convert \"one\" into an int."},
        {"/vault/invite/code=a&name=b&displayInvitationName=&expiryDate=2024-01-01%2000%3A00%3A00.000", ""},
        {"/browser-setup/n//s/1", ""},
        {"/nowhere", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.location);
        shell.router().go(QString::fromUtf8(c.location));
        QWidget* page = shell.router().topPage();
        ASSERT_EQ(page->objectName(), QStringLiteral("notFoundPage"));
        EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("notFoundMessage"))->text(),
                  QStringLiteral("This page does not exist."));
        auto* error = page->findChild<QLabel*>(QStringLiteral("notFoundError"));
        EXPECT_EQ(error->text().toStdString(), c.error);
        // isVisibleTo asks whether the label would show if its page did, which is needed because
        // this shell is never shown and isVisible would be false. The label must be hidden when
        // there is no error text.
        EXPECT_EQ(error->isVisibleTo(page), *c.error != 0);
    }
    // Its button leads home.
    QTest::mouseClick(shell.router().topPage()->findChild<QWidget*>(QStringLiteral("notFoundHomeButton")),
                      Qt::LeftButton);
    EXPECT_EQ(shell.router().location(), QStringLiteral("/"));
}

TEST_F(Routes, ThePlatformsInitialRouteReplacesTheHomeLocation)
{
    state::ProviderContainer other;
    AppShell autofill(other, Language::en, std::chrono::seconds(5),
                      QStringLiteral("/androiAutofillVaultList"));
    EXPECT_EQ(autofill.router().topPage()->objectName(), QStringLiteral("AndroidAutofillVaultListScreen"));
    // The given location is nested under home, so the home page still lies beneath it and back has
    // somewhere to go.
    EXPECT_EQ(autofill.router().depth(), 2);
}

TEST_F(Routes, GoShowsTheChainAndTheTypedTopPageComesFromTheValue)
{
    go(VaultSettingsRoute{}, shell.context());
    // One page for each level of "/", "/vault" and the settings, with the home page at index 0.
    ASSERT_EQ(shell.router().depth(), 3);
    EXPECT_EQ(shell.router().pageAt(0)->objectName(), QStringLiteral("VaultListScreen"));
    EXPECT_EQ(shell.router().pageAt(1)->objectName(), QStringLiteral("VaultScreen"));
    EXPECT_EQ(shell.router().pageAt(2)->objectName(), QStringLiteral("VaultSettingsScreen"));
    shell.back(); // the system back closes the top page
    EXPECT_EQ(shell.router().location(), QStringLiteral("/vault"));
}

// Closes the password page in three ways and checks what the caller that pushed it receives.
TEST_F(Routes, APushedRouteCompletesWithItsTypedResultOrNoneWhenClosedWithout)
{
    enum class Close { submit, back, foreignValue };
    struct Case {
        Close close;
        const char* expected; // none when null
    };
    const Case cases[] = {
        {Close::submit, "Sou\u00efs horse battery"},
        {Close::back, nullptr},
        // A value of another type than the route's is no result.
        {Close::foreignValue, nullptr},
    };
    // Gives the pushed page a known page to lie on, which must be on top again after each case.
    go(SettingsRoute{}, shell.context());
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.close));
        // The page is already open when push returns; the task is kept and finished only after the
        // page has been closed.
        auto pushing = push(CreatePasswordRoute{.title = std::nullopt, .strict = false}, shell.context());
        // The cast gives null if the router shows a placeholder or another screen under this
        // route.
        auto* page = qobject_cast<CreatePasswordScreen*>(shell.router().topPage());
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(shell.router().location(), QStringLiteral("/settings")); // no location of its own
        auto* password = page->findChild<QLineEdit*>(QStringLiteral("passwordField"));
        auto* repeat = page->findChild<QLineEdit*>(QStringLiteral("repeatField"));
        const QString typed = QString::fromUtf8("Sou\u00efs horse battery");
        password->setText(typed);
        repeat->setText(typed);
        switch (c.close) {
        case Close::submit:
            page->submit();
            // The typed text left the fields, with nothing to undo back into them.
            EXPECT_TRUE(password->text().isEmpty());
            EXPECT_TRUE(repeat->text().isEmpty());
            // An undo history would keep the password in the widget and let it be brought back, so
            // an empty field alone is not enough.
            EXPECT_FALSE(password->isUndoAvailable());
            break;
        case Close::back:
            shell.back();
            break;
        case Close::foreignValue:
            // The pop carries the right characters, but as a QString and not as the SecretBytes
            // the route promises, so the caller must get nothing.
            shell.router().pop(QVariant(typed));
            break;
        }
        // The page is closed by now, so this shows that a result given before anyone awaits the
        // task is kept for it.
        const std::optional<SecretBytes> result = testing::runTask(std::move(pushing));
        ASSERT_EQ(result.has_value(), c.expected != nullptr);
        if (result) {
            EXPECT_TRUE(result->holds(c.expected));
            // The password must still lie in guarded memory after its way through the router, and
            // not in an ordinary copy.
            EXPECT_TRUE(testing::inGuardedMemory(result->data(), result->size()));
        }
        EXPECT_EQ(shell.router().topPage()->objectName(), QStringLiteral("SettingsScreen"));
    }
}

} // namespace
} // namespace lockwren::app
