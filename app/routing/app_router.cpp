/*
 * Builds the application's route tree, the error page and the placeholder page, and finds the way
 * back to an open vault screen. Each node of the tree joins a relative path to a builder, which
 * turns the matched location into a route value and hands it to the buildPage overload for that
 * type. The tree's builders share one ScreenContext by reference, while the error page's button
 * keeps a copy. The two pages built here have no parent widget, so whoever receives one has to
 * take ownership.
 */
#include "app/routing/app_router.h"

#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/components/page_frame.h"
#include "app/components/widgets/buttons.h"
#include "app/components/widgets/plain_text.h"
#include "app/theme/theme.h"

namespace lockwren::app {
namespace {

// R cannot be deduced from the arguments: each entry names its route type, which selects both the
// conversion from the match and the buildPage overload. Leaving out children makes a leaf.
template <typename R>
routing::RouteNode node(const char16_t* path, const ScreenContext& context,
                        std::vector<routing::RouteNode> children = {})
{
    // Capturing a reference parameter by reference binds to the ScreenContext itself, not to the
    // parameter, so the builder stays valid after this function returns for as long as that
    // context lives.
    return {QString::fromUtf16(path),
            [&context](const routing::RouteMatch& match) {
                return buildPage(routes::fromMatch<R>(match), context);
            },
            std::move(children)};
}

QLabel* heading(const QString& text, QWidget* parent)
{
    auto* label = plainLabel(text, parent);
    label->setObjectName(QStringLiteral("pageTitle"));
    label->setWordWrap(true);
    label->setProperty("pageTitle", true);
    return label;
}

} // namespace

// Serves push for routes with no declared result: it waits for the page to close and drops
// whatever value came with it. The task is taken by value because the coroutine moves it into its
// own frame, where it outlives the local variable in push.
QCoro::Task<void> routes::closingOf(QCoro::Task<std::optional<QVariant>> closing)
{
    co_await std::move(closing);
}

// Compares the name with each entry in turn and takes the first exact match. IbanEditionScreen
// gives l10n.iban(), while BrowserSetupScreen has no entry and falls through to coming_soon().
QString placeholderTitle(const AppLocalizations& l10n, QLatin1StringView screenName)
{
    struct Title {
        const char* screen;
        QString (*text)(const AppLocalizations&);
    };
    using L = const AppLocalizations&;
    // The keys repeat the kScreen strings of the route types. A key that stops matching after a
    // rename does not break the build; that screen just gets the fallback title.
    static constexpr Title titles[] = {
        {"MigrateFromV5Screen", [](L l) { return l.migration_dialog_title(); }},
        {"RecoverVaultScreen", [](L l) { return l.vault_create_perso_recover_title(); }},
        {"VaultSettingsScreen", [](L l) { return l.vault_settings_title(); }},
        {"InternetAccountCreationScreen", [](L l) { return l.account_new(); }},
        {"InternetAccountEditionScreen", [](L l) { return l.internet_account_page_title(); }},
        {"SecureCodeCreationScreen", [](L l) { return l.vault_content_add_secure_code(); }},
        {"SecureCodeEditionScreen", [](L l) { return l.secure_code_page_title(); }},
        {"CreditCardCreationScreen", [](L l) { return l.credit_card_new(); }},
        {"CreditCardEditionScreen", [](L l) { return l.credit_card_page_title(); }},
        {"IbanCreationScreen", [](L l) { return l.iban_create(); }},
        {"IbanEditionScreen", [](L l) { return l.iban(); }},
        {"VaultPassword", [](L l) { return l.master_password_page_title(); }},
        {"NewContactScanScreen", [](L l) { return l.new_contact_scan_title(); }},
        {"NewContactScreen", [](L l) { return l.new_contact_screen_title(); }},
        {"NewContactQRScreen", [](L l) { return l.new_contact_screen_title(); }},
        {"NewContactSetNameScreen", [](L l) { return l.new_contact_scan_title(); }},
        {"ImportCredentialsScreen", [](L l) { return l.vault_content_import(); }},
        {"CreateProVaultScreen", [](L l) { return l.pro_setup_page_title(); }},
        {"ProVaultSetupScreen", [](L l) { return l.pro_setup_page_title(); }},
        {"PersoSharedVaultInfosScreen", [](L l) { return l.shared_vault_title(); }},
        {"ProSharedVaultInfosScreen", [](L l) { return l.shared_vault_title(); }},
        {"ContactBackupToRestoreScreen", [](L l) { return l.vault_create_perso_recover_title(); }},
        {"ContactMasterPasswordToRestoreScreen", [](L l) { return l.forgotten_password(); }},
        {"CreateConnectorAccountScreen", [](L l) { return l.account_new(); }},
        {"ForgottenPasswordScreen", [](L l) { return l.forgotten_password(); }},
        {"EmailConfirmationScreen", [](L l) { return l.pro_setup_verification_code(); }},
    };
    for (const Title& title : titles)
        if (screenName == QLatin1StringView(title.screen)) return title.text(l10n);
    return l10n.coming_soon();
}

QWidget* placeholderPage(const ScreenContext& context, const char* screenName)
{
    auto* page = new PageFrame(QString::fromLatin1(screenName), PageFrame::Look::quiet);
    page->setProperty("placeholder", true);
    // The screen's own bar until it lands: the back control and a title in words.
    page->bar()->setContentsMargins(16, 16, 32, 0);
    page->bar()->setSpacing(8);
    page->setBackControl(context.l10n->back(), QStringLiteral("placeholderBackButton"));
    // The lambda holds the router pointer and not the context, whose reference may be gone by the
    // time of the click. With the page as receiver, the connection ends when the page is
    // destroyed.
    QObject::connect(page, &PageFrame::backRequested, page, [router = context.router] { router->pop(); });
    page->setTitle(placeholderTitle(*context.l10n, QLatin1StringView(screenName)),
                   QStringLiteral("pageTitle"));
    page->column()->setContentsMargins(16, 12, 32, 32);
    page->column()->setSpacing(12);
    auto* note = new QLabel(context.l10n->screen_not_available_yet(), page->content());
    note->setObjectName(QStringLiteral("placeholderNote"));
    note->setContentsMargins(48, 0, 0, 0);
    note->setProperty("pageNote", true);
    page->column()->addWidget(note);
    page->column()->addStretch(1);
    return page;
}

void returnToVaultScreen(const ScreenContext& context)
{
    routing::Router& router = *context.router;
    int vaultPage = -1;
    // Searches from the top down and stops at the first hit, so with several vault screens the
    // nearest one counts. The object name identifies the page and must equal VaultRoute::kScreen.
    // With depth 5 and the vault at index 2, i runs 4, 3, 2 and vaultPage becomes 2.
    for (int i = router.depth() - 1; i >= 0 && vaultPage < 0; --i)
        if (router.pageAt(i) && router.pageAt(i)->objectName() == QLatin1String(VaultRoute::kScreen))
            vaultPage = i;
    // go replaces the stack, so this path is taken only when there is no open vault screen to
    // lose.
    if (vaultPage < 0) return go(VaultRoute{}, context);
    // The vault page is on top when the depth is vaultPage + 1: for index 2 and depth 5, two pages
    // are popped. The loop ends when pop reports false, since the depth might otherwise never
    // fall.
    while (router.depth() > vaultPage + 1)
        if (!router.pop()) break;
}

QWidget* notFoundPage(const ScreenContext& context, const QString& failure)
{
    auto* page = new QWidget();
    page->setObjectName(QStringLiteral("notFoundPage"));
    setPageLook(page, PageFrame::Look::quiet);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(12);
    // One part of stretch above and two below place the content over the middle: of 300 spare
    // pixels about 100 go above it and 200 below.
    column->addStretch(1);
    const AppLocalizations& l10n = *context.l10n;
    auto* title = heading(l10n.page_not_found(), page);
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    auto* message = new QLabel(l10n.page_does_not_exist(), page);
    message->setObjectName(QStringLiteral("notFoundMessage"));
    message->setWordWrap(true);
    message->setAlignment(Qt::AlignCenter);
    message->setProperty("pageNote", true);
    column->addWidget(message);
    // Why the location's parameters were refused, as the route gives it.
    auto* error = plainLabel(failure, page);
    error->setObjectName(QStringLiteral("notFoundError"));
    error->setWordWrap(true);
    error->setAlignment(Qt::AlignCenter);
    error->setProperty("pageDetail", true);
    // Without a failure text the label stays hidden, and the layout gives a hidden widget no room.
    error->setVisible(!failure.isEmpty());
    column->addWidget(error);
    column->addSpacing(8);
    auto* home = new QPushButton(l10n.back_to_the_vaults(), page);
    home->setObjectName(QStringLiteral("notFoundHomeButton"));
    home->setCursor(Qt::PointingHandCursor);
    // darker(125) divides the colour's HSV value by 1.25, so a value of 200 becomes 160 while the
    // button is pressed.
    home->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: white; font-size: 14px; font-weight: 600;"
                       " padding: 10px 20px; border: none; border-radius: 4px; }"
                       "QPushButton:pressed { background: %2; }")
            .arg(theme::primary.name(), theme::primary.darker(125).name()));
    // The button can be clicked long after this call has returned, so the lambda owns a
    // ScreenContext instead of referring to the caller's.
    const ScreenContext copy = context;
    QObject::connect(home, &QPushButton::clicked, page, [copy] { go(VaultListRoute{}, copy); });
    column->addWidget(home, 0, Qt::AlignHCenter);
    column->addStretch(2);
    return page;
}

// Joined along a branch, the relative paths must spell the kPattern of the route type: / with
// vault and iban/:id gives /vault/iban/:id. A path changed here has to change there too, or
// locations made from the pattern no longer reach the node.
std::vector<routing::RouteNode> appRoutes(const ScreenContext& c)
{
    using std::vector;
    // Nesting decides what lies under a page: /create/perso/pairing stacks the pages of
    // VaultListRoute, CreateVaultRoute, CreatePersoVaultRoute and VaultPairingRoute, so moving a
    // node changes what is uncovered when its page closes.
    return {node<VaultListRoute>(
        u"/", c,
        {
            node<MigrateFromV5Route>(u"migrateFromV5", c),
            node<CreateVaultRoute>(
                u"create", c,
                {
                    node<CreatePersoVaultRoute>(u"perso", c,
                                                {
                                                    node<CreateVirginVaultRoute>(u"virgin", c),
                                                    node<VaultPairingRoute>(u"pairing", c),
                                                    node<RecoverVaultRoute>(u"recover", c),
                                                }),
                    node<CreateProVaultRoute>(u"pro", c,
                                              {node<ProVaultSetupRoute>(u"setup/:serverUrl/:jsonConfig", c)}),
                }),
            node<VaultRoute>(u"vault", c,
                             {
                                 node<VaultSettingsRoute>(u"settings", c),
                                 node<InternetAccountCreationRoute>(u"newInternetAccount", c),
                                 node<InternetAccountEditionRoute>(u"internetAccount/:id", c),
                                 node<SecureCodeCreationRoute>(u"newSecureCode", c),
                                 node<SecureCodeEditionRoute>(u"secureCode/:id", c),
                                 node<CreditCardCreationRoute>(u"newCreditCard", c),
                                 node<CreditCardEditionRoute>(u"creditCard/:id", c),
                                 node<IbanCreationRoute>(u"newIban", c),
                                 node<IbanEditionRoute>(u"iban/:id", c),
                                 node<VaultPasswordRoute>(u"password", c),
                                 node<ContactCreationRoute>(u"newContact", c),
                                 node<ContactInvitationRoute>(u"invite/"
                                                              u"code=:code&name=:name&displayInvitationName=:"
                                                              u"displayInvitationName&expiryDate=:expiryDate",
                                                              c),
                                 node<NewContactScanRoute>(u"scan", c),
                                 node<NewContactSetNameRoute>(u"newContactName/contactData=:contactData", c),
                                 node<PersoSharedVaultInfosRoute>(u"shared/perso/:sharedVaultID", c),
                                 node<ProSharedVaultInfosRoute>(u"shared/pro/:sharedVaultStateID", c),
                                 node<ContactBackupToRestoreRoute>(
                                     u"restore/code=:code&name=:name&expiryDate=:expiryDate", c),
                                 node<ContactMasterPasswordToRestoreRoute>(
                                     u"password_backup/code=:code&name=:name&expiryDate=:expiryDate", c),
                                 node<NewConnectorAccountRoute>(
                                     u"newConnectorAccount/url=:url&buttonId=:buttonId&fields=:fields", c),
                             }),
            node<AndroidAutofillVaultListRoute>(
                u"androiAutofillVaultList", c,
                {node<AndroidAutofillAccountListRoute>(u"androidAutofillAccountList", c)}),
            node<ForgottenPasswordRoute>(u"forgottenPassword/:vaultIndex", c),
            node<PDFRoute>(u"viewPDF", c),
            node<SettingsRoute>(u"settings", c, {node<BrowserExtensionListRoute>(u"browser-extension", c)}),
            node<BrowserSetupRoute>(u"browser-setup/:name/:authorizationId/:secretKey/:authorizerVaultId", c),
            node<EmailConfirmationRoute>(u"email-confirm/:proVaultIndex", c),
            node<ChooseVaultForDeepLinkRoute>(u"choose-vault-for-deep-link", c),
            node<ImportCredentialsRoute>(u"import", c),
        })};
}

} // namespace lockwren::app
