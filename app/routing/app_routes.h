/*
 * Gives screens' parameters value types that generic routing code can turn into a location and
 * back. A type with a location states its full path pattern, its screen name and, through
 * parameters(), a tuple of descriptors tying parameter names to members by member pointer, so it
 * needs no parsing code of its own. One macro list is then expanded into a page source per route
 * and into the AllRoutes tuple. The types after that list have no pattern and are pushed over the
 * current page. A new route with a location needs its struct, its line in the list and its node in
 * the route tree.
 */
#pragma once

#include <QString>
#include <QUrl>

#include <optional>
#include <tuple>

#include "app/routing/route_values.h"
#include "core/cryptography/secret_bytes.h"
#include "core/utils/date_time.h"

// The typed routes: one value class per screen, holding the screen's parameters. Their locations and
// the tree they sit in are in app_router.h.
namespace lockwren::app {

// The simplest form of a route: with an empty parameter tuple the pattern is also the complete
// location, and any two values compare equal.
struct MigrateFromV5Route {
    static constexpr const char16_t* kPattern = u"/migrateFromV5";
    static constexpr const char* kScreen = "MigrateFromV5Screen";
    static constexpr auto parameters() { return std::tuple<>(); }
    friend bool operator==(const MigrateFromV5Route&, const MigrateFromV5Route&) = default;
};

// Parent of the perso and pro branches in the tree, so its page also lies under theirs when one of
// those locations is opened.
struct CreateVaultRoute {
    static constexpr const char16_t* kPattern = u"/create";
    static constexpr const char* kScreen = "CreateVaultScreen";
    static constexpr auto parameters() { return std::tuple<>(); }
    friend bool operator==(const CreateVaultRoute&, const CreateVaultRoute&) = default;
};

// Parent of the virgin, pairing and recover pages. Opening one of them by location builds this
// page too, which works because it asks for no parameter that those locations lack.
struct CreatePersoVaultRoute {
    static constexpr const char16_t* kPattern = u"/create/perso";
    static constexpr const char* kScreen = "CreatePersoVaultScreen";
    static constexpr auto parameters() { return std::tuple<>(); }
    friend bool operator==(const CreatePersoVaultRoute&, const CreatePersoVaultRoute&) = default;
};

struct CreateVirginVaultRoute {
    static constexpr const char16_t* kPattern = u"/create/perso/virgin";
    static constexpr const char* kScreen = "CreateVirginVaultScreen";
    static constexpr auto parameters() { return std::tuple<>(); }
    friend bool operator==(const CreateVirginVaultRoute&, const CreateVirginVaultRoute&) = default;
};

struct RecoverVaultRoute {
    static constexpr const char16_t* kPattern = u"/create/perso/recover";
    static constexpr const char* kScreen = "RecoverVaultScreen";
    static constexpr auto parameters() { return std::tuple<>(); }
    friend bool operator==(const RecoverVaultRoute&, const RecoverVaultRoute&) = default;
};

// Carries no vault id or index, and VaultRoute above it has none either, so which vault is meant
// has to come from somewhere other than the route value.
struct VaultSettingsRoute {
    static constexpr const char16_t* kPattern = u"/vault/settings";
    static constexpr const char* kScreen = "VaultSettingsScreen";
    static constexpr auto parameters() { return std::tuple<>(); }
    friend bool operator==(const VaultSettingsRoute&, const VaultSettingsRoute&) = default;
};

// Creation has a path word of its own instead of a special id under internetAccount/:id, so no id
// can be mistaken for a request to create an entry.
struct InternetAccountCreationRoute {
    static constexpr const char16_t* kPattern = u"/vault/newInternetAccount";
    static constexpr const char* kScreen = "InternetAccountCreationScreen";
    static constexpr auto parameters() { return std::tuple<>(); }
    friend bool operator==(const InternetAccountCreationRoute&,
                           const InternetAccountCreationRoute&) = default;
};

// The fixed word newSecureCode differs from the secureCode segment of the edition route, so the
// two do not compete for a location.
struct SecureCodeCreationRoute {
    static constexpr const char16_t* kPattern = u"/vault/newSecureCode";
    static constexpr const char* kScreen = "SecureCodeCreationScreen";
    static constexpr auto parameters() { return std::tuple<>(); }
    friend bool operator==(const SecureCodeCreationRoute&, const SecureCodeCreationRoute&) = default;
};

struct CreditCardCreationRoute {
    static constexpr const char16_t* kPattern = u"/vault/newCreditCard";
    static constexpr const char* kScreen = "CreditCardCreationScreen";
    static constexpr auto parameters() { return std::tuple<>(); }
    friend bool operator==(const CreditCardCreationRoute&, const CreditCardCreationRoute&) = default;
};

struct IbanCreationRoute {
    static constexpr const char16_t* kPattern = u"/vault/newIban";
    static constexpr const char* kScreen = "IbanCreationScreen";
    static constexpr auto parameters() { return std::tuple<>(); }
    friend bool operator==(const IbanCreationRoute&, const IbanCreationRoute&) = default;
};

struct VaultPasswordRoute {
    static constexpr const char16_t* kPattern = u"/vault/password";
    // Has no Screen ending, unlike its neighbours; the table in placeholderTitle spells it the
    // same way, so both must change together.
    static constexpr const char* kScreen = "VaultPassword";
    static constexpr auto parameters() { return std::tuple<>(); }
    friend bool operator==(const VaultPasswordRoute&, const VaultPasswordRoute&) = default;
};

struct NewContactScanRoute {
    static constexpr const char16_t* kPattern = u"/vault/scan";
    static constexpr const char* kScreen = "NewContactScanScreen";
    static constexpr auto parameters() { return std::tuple<>(); }
    friend bool operator==(const NewContactScanRoute&, const NewContactScanRoute&) = default;
};

struct AndroidAutofillVaultListRoute {
    // The segment androiAutofillVaultList is spelled alike here, in the pattern of
    // AndroidAutofillAccountListRoute and in the route tree. Changing it in one place alone would
    // make the location miss its node.
    static constexpr const char16_t* kPattern = u"/androiAutofillVaultList";
    static constexpr const char* kScreen = "AndroidAutofillVaultListScreen";
    static constexpr auto parameters() { return std::tuple<>(); }
    friend bool operator==(const AndroidAutofillVaultListRoute&,
                           const AndroidAutofillVaultListRoute&) = default;
};

struct AndroidAutofillAccountListRoute {
    static constexpr const char16_t* kPattern = u"/androiAutofillVaultList/androidAutofillAccountList";
    static constexpr const char* kScreen = "AndroidAutofillVaultScreen";
    static constexpr auto parameters() { return std::tuple<>(); }
    friend bool operator==(const AndroidAutofillAccountListRoute&,
                           const AndroidAutofillAccountListRoute&) = default;
};

// Separate from the /vault/settings location of VaultSettingsRoute: both end in settings, so only
// the full path tells them apart.
struct SettingsRoute {
    static constexpr const char16_t* kPattern = u"/settings";
    static constexpr const char* kScreen = "SettingsScreen";
    static constexpr auto parameters() { return std::tuple<>(); }
    friend bool operator==(const SettingsRoute&, const SettingsRoute&) = default;
};

struct BrowserExtensionListRoute {
    static constexpr const char16_t* kPattern = u"/settings/browser-extension";
    static constexpr const char* kScreen = "BrowserExtensionListScreen";
    static constexpr auto parameters() { return std::tuple<>(); }
    friend bool operator==(const BrowserExtensionListRoute&, const BrowserExtensionListRoute&) = default;
};

struct ImportCredentialsRoute {
    static constexpr const char16_t* kPattern = u"/import";
    static constexpr const char* kScreen = "ImportCredentialsScreen";
    static constexpr auto parameters() { return std::tuple<>(); }
    friend bool operator==(const ImportCredentialsRoute&, const ImportCredentialsRoute&) = default;
};

// The root of the tree: its page is the bottom of the stack that go builds, so going to this route
// leaves no other page open.
struct VaultListRoute {
    // Empty means that no index was given, which a plain int could not tell from index 0.
    std::optional<int> initialProVaultIndex;

    static constexpr const char16_t* kPattern = u"/";
    static constexpr const char* kScreen = "VaultListScreen";
    static constexpr auto parameters()
    {
        // The pattern / has no place for a value, so the index travels in the query. It has to be
        // optional because this page also lies under the others, whose locations do not carry it.
        return std::tuple{routes::QueryField{
            u"initial-pro-vault-index", &VaultListRoute::initialProVaultIndex, routes::Presence::optional}};
    }
    friend bool operator==(const VaultListRoute&, const VaultListRoute&) = default;
};

struct VaultPairingRoute {
    std::optional<QString> code;

    static constexpr const char16_t* kPattern = u"/create/perso/pairing";
    static constexpr const char* kScreen = "VaultPairingScreen";
    static constexpr auto parameters()
    {
        return std::tuple{routes::QueryField{u"code", &VaultPairingRoute::code, routes::Presence::optional}};
    }
    friend bool operator==(const VaultPairingRoute&, const VaultPairingRoute&) = default;
};

struct CreateProVaultRoute {
    std::optional<QString> url;

    static constexpr const char16_t* kPattern = u"/create/pro";
    static constexpr const char* kScreen = "CreateProVaultScreen";
    static constexpr auto parameters()
    {
        // Optional for the same reason as the home page's index: a location under
        // /create/pro/setup stacks this page beneath ProVaultSetupRoute without giving it a url.
        return std::tuple{routes::QueryField{u"url", &CreateProVaultRoute::url, routes::Presence::optional}};
    }
    friend bool operator==(const CreateProVaultRoute&, const CreateProVaultRoute&) = default;
};

// Each value must stay within one path segment, though a server URL has slashes of its own. Pasted
// in raw, they would add segments and the location would miss this pattern.
struct ProVaultSetupRoute {
    QString serverUrl;
    QString jsonConfig;

    static constexpr const char16_t* kPattern = u"/create/pro/setup/:serverUrl/:jsonConfig";
    static constexpr const char* kScreen = "ProVaultSetupScreen";
    static constexpr auto parameters()
    {
        // The name must equal the :name in kPattern, since that text is the link between a part of
        // the path and the member the pointer selects.
        return std::tuple{routes::PathField{u"serverUrl", &ProVaultSetupRoute::serverUrl},
                          routes::PathField{u"jsonConfig", &ProVaultSetupRoute::jsonConfig}};
    }
    friend bool operator==(const ProVaultSetupRoute&, const ProVaultSetupRoute&) = default;
};

struct VaultRoute {
    // Both flags start false, so VaultRoute{} asks for the plain vault page; returnToVaultScreen
    // relies on that when it has to build one.
    bool shouldPromptPasswordSetup = false;
    bool isPairing = false;

    static constexpr const char16_t* kPattern = u"/vault";
    // returnToVaultScreen compares this with the object names of the open pages. If the page's
    // name and this constant differ, the open vault screen is not found and the stack is rebuilt
    // instead.
    static constexpr const char* kScreen = "VaultScreen";
    static constexpr auto parameters()
    {
        // The flags are not required: /vault/settings and the other child locations name neither
        // of them, yet this page is built beneath those and needs both to read as false.
        return std::tuple{
            routes::QueryField{u"should-prompt-password-setup", &VaultRoute::shouldPromptPasswordSetup,
                               routes::Presence::whenTrue},
            routes::QueryField{u"is-pairing", &VaultRoute::isPairing, routes::Presence::whenTrue}};
    }
    friend bool operator==(const VaultRoute&, const VaultRoute&) = default;
};

// The id stands in the path because the page has nothing to edit without it: a location that ends
// at /vault/internetAccount does not fit the pattern.
struct InternetAccountEditionRoute {
    QString id;

    static constexpr const char16_t* kPattern = u"/vault/internetAccount/:id";
    static constexpr const char* kScreen = "InternetAccountEditionScreen";
    static constexpr auto parameters()
    {
        return std::tuple{routes::PathField{u"id", &InternetAccountEditionRoute::id}};
    }
    friend bool operator==(const InternetAccountEditionRoute&, const InternetAccountEditionRoute&) = default;
};

// The id stays text and is compared as text, so 42 and 042 make two different route values. An id
// of 42 belongs to the location /vault/secureCode/42.
struct SecureCodeEditionRoute {
    QString id;

    static constexpr const char16_t* kPattern = u"/vault/secureCode/:id";
    static constexpr const char* kScreen = "SecureCodeEditionScreen";
    static constexpr auto parameters()
    {
        return std::tuple{routes::PathField{u"id", &SecureCodeEditionRoute::id}};
    }
    friend bool operator==(const SecureCodeEditionRoute&, const SecureCodeEditionRoute&) = default;
};

// An id alone does not say which kind of entry it belongs to; the path word creditCard does, by
// selecting this type.
struct CreditCardEditionRoute {
    QString id;

    static constexpr const char16_t* kPattern = u"/vault/creditCard/:id";
    static constexpr const char* kScreen = "CreditCardEditionScreen";
    static constexpr auto parameters()
    {
        return std::tuple{routes::PathField{u"id", &CreditCardEditionRoute::id}};
    }
    friend bool operator==(const CreditCardEditionRoute&, const CreditCardEditionRoute&) = default;
};

// Opened with go, it has the home and vault pages beneath it, three pages in all: /, /vault and
// /vault/iban/:id.
struct IbanEditionRoute {
    QString id;

    static constexpr const char16_t* kPattern = u"/vault/iban/:id";
    static constexpr const char* kScreen = "IbanEditionScreen";
    static constexpr auto parameters() { return std::tuple{routes::PathField{u"id", &IbanEditionRoute::id}}; }
    friend bool operator==(const IbanEditionRoute&, const IbanEditionRoute&) = default;
};

// Opens with or without a name: initialName stays empty when none is given, which differs from a
// name given as empty text.
struct ContactCreationRoute {
    std::optional<QString> initialName;

    static constexpr const char16_t* kPattern = u"/vault/newContact";
    static constexpr const char* kScreen = "NewContactScreen";
    static constexpr auto parameters()
    {
        return std::tuple{routes::QueryField{u"initial-name", &ContactCreationRoute::initialName,
                                             routes::Presence::optional}};
    }
    friend bool operator==(const ContactCreationRoute&, const ContactCreationRoute&) = default;
};

// The four values share one path segment that only looks like a query. It follows a slash and no
// question mark, so they are path fields, and pieces such as code= are fixed text of the pattern.
struct ContactInvitationRoute {
    QString code;
    QString name;
    QString displayInvitationName;
    // Has to be written as text and parsed again; text that does not convert leads to the
    // not-found page instead of this one.
    DateTime expiryDate;

    // The compiler joins adjacent literals without a separator, so the slash after invite has to
    // stay at the end of the first one.
    static constexpr const char16_t* kPattern =
        u"/vault/invite/"
        u"code=:code&name=:name&displayInvitationName=:displayInvitationName&expiryDate=:expiryDate";
    static constexpr const char* kScreen = "NewContactQRScreen";
    static constexpr auto parameters()
    {
        // The & is fixed text between the values, so one inside a name must not stand in the
        // location raw, or it would look like the start of the next parameter.
        return std::tuple{
            routes::PathField{u"code", &ContactInvitationRoute::code},
            routes::PathField{u"name", &ContactInvitationRoute::name},
            routes::PathField{u"displayInvitationName", &ContactInvitationRoute::displayInvitationName},
            routes::PathField{u"expiryDate", &ContactInvitationRoute::expiryDate}};
    }
    friend bool operator==(const ContactInvitationRoute&, const ContactInvitationRoute&) = default;
};

struct NewContactSetNameRoute {
    // The relationship id of the invitation waiting in memory (PendingContactInvitation): the
    // invitation holds the inviter's secret key, so it never goes into a location.
    QString contactData;

    // Everything up to the = is fixed text within the segment: for contactData=r7 the value is r7.
    // The word newContactName is a different segment from newContact, so this page is a sibling of
    // ContactCreationRoute and not its child.
    static constexpr const char16_t* kPattern = u"/vault/newContactName/contactData=:contactData";
    static constexpr const char* kScreen = "NewContactSetNameScreen";
    static constexpr auto parameters()
    {
        return std::tuple{routes::PathField{u"contactData", &NewContactSetNameRoute::contactData}};
    }
    friend bool operator==(const NewContactSetNameRoute&, const NewContactSetNameRoute&) = default;
};

// The id is needed to say which shared vault is meant and stands in the path; nameOverride may be
// missing and so stands in the query.
struct PersoSharedVaultInfosRoute {
    QString sharedVaultID;
    std::optional<QString> nameOverride;

    static constexpr const char16_t* kPattern = u"/vault/shared/perso/:sharedVaultID";
    static constexpr const char* kScreen = "PersoSharedVaultInfosScreen";
    static constexpr auto parameters()
    {
        return std::tuple{routes::PathField{u"sharedVaultID", &PersoSharedVaultInfosRoute::sharedVaultID},
                          routes::QueryField{u"name-override", &PersoSharedVaultInfosRoute::nameOverride,
                                             routes::Presence::optional}};
    }
    friend bool operator==(const PersoSharedVaultInfosRoute&, const PersoSharedVaultInfosRoute&) = default;
};

// The perso and pro segments keep two kinds of id apart: this one is read into sharedVaultStateID
// and not into sharedVaultID, so the two routes are not interchangeable even when the text is
// equal.
struct ProSharedVaultInfosRoute {
    QString sharedVaultStateID;
    std::optional<QString> nameOverride;

    static constexpr const char16_t* kPattern = u"/vault/shared/pro/:sharedVaultStateID";
    static constexpr const char* kScreen = "ProSharedVaultInfosScreen";
    static constexpr auto parameters()
    {
        return std::tuple{
            routes::PathField{u"sharedVaultStateID", &ProSharedVaultInfosRoute::sharedVaultStateID},
            routes::QueryField{u"name-override", &ProSharedVaultInfosRoute::nameOverride,
                               routes::Presence::optional}};
    }
    friend bool operator==(const ProSharedVaultInfosRoute&, const ProSharedVaultInfosRoute&) = default;
};

// Carries the same three values as ContactMasterPasswordToRestoreRoute, so only the path word,
// restore or password_backup, decides which of the two is built.
struct ContactBackupToRestoreRoute {
    QString code;
    QString name;
    DateTime expiryDate;

    static constexpr const char16_t* kPattern =
        u"/vault/restore/code=:code&name=:name&expiryDate=:expiryDate";
    static constexpr const char* kScreen = "ContactBackupToRestoreScreen";
    static constexpr auto parameters()
    {
        return std::tuple{routes::PathField{u"code", &ContactBackupToRestoreRoute::code},
                          routes::PathField{u"name", &ContactBackupToRestoreRoute::name},
                          routes::PathField{u"expiryDate", &ContactBackupToRestoreRoute::expiryDate}};
    }
    friend bool operator==(const ContactBackupToRestoreRoute&, const ContactBackupToRestoreRoute&) = default;
};

struct ContactMasterPasswordToRestoreRoute {
    QString code;
    QString name;
    DateTime expiryDate;

    static constexpr const char16_t* kPattern =
        u"/vault/password_backup/code=:code&name=:name&expiryDate=:expiryDate";
    static constexpr const char* kScreen = "ContactMasterPasswordToRestoreScreen";
    static constexpr auto parameters()
    {
        // These descriptors repeat the names used by ContactBackupToRestoreRoute, but a member
        // pointer belongs to one class, so the two types cannot share a tuple.
        return std::tuple{routes::PathField{u"code", &ContactMasterPasswordToRestoreRoute::code},
                          routes::PathField{u"name", &ContactMasterPasswordToRestoreRoute::name},
                          routes::PathField{u"expiryDate", &ContactMasterPasswordToRestoreRoute::expiryDate}};
    }
    friend bool operator==(const ContactMasterPasswordToRestoreRoute&,
                           const ContactMasterPasswordToRestoreRoute&) = default;
};

struct NewConnectorAccountRoute {
    QString url;
    QString buttonId;
    // One string, whatever it contains: the route does not split or check it, so the page receives
    // it whole.
    QString fields;

    static constexpr const char16_t* kPattern =
        u"/vault/newConnectorAccount/url=:url&buttonId=:buttonId&fields=:fields";
    static constexpr const char* kScreen = "CreateConnectorAccountScreen";
    static constexpr auto parameters()
    {
        return std::tuple{routes::PathField{u"url", &NewConnectorAccountRoute::url},
                          routes::PathField{u"buttonId", &NewConnectorAccountRoute::buttonId},
                          routes::PathField{u"fields", &NewConnectorAccountRoute::fields}};
    }
    friend bool operator==(const NewConnectorAccountRoute&, const NewConnectorAccountRoute&) = default;
};

struct ForgottenPasswordRoute {
    // Unlike the optional index of VaultListRoute, a plain int cannot say that none was given: a
    // value made without arguments means index 0.
    int vaultIndex = 0;

    static constexpr const char16_t* kPattern = u"/forgottenPassword/:vaultIndex";
    static constexpr const char* kScreen = "ForgottenPasswordScreen";
    static constexpr auto parameters()
    {
        // The segment has to convert to an int: /forgottenPassword/3 gives 3, while
        // /forgottenPassword/abc ends on the not-found page.
        return std::tuple{routes::PathField{u"vaultIndex", &ForgottenPasswordRoute::vaultIndex}};
    }
    friend bool operator==(const ForgottenPasswordRoute&, const ForgottenPasswordRoute&) = default;
};

// Both values may be missing, so the page has to cope with a route that names no document.
struct PDFRoute {
    std::optional<QString> url;
    std::optional<QString> title;

    static constexpr const char16_t* kPattern = u"/viewPDF";
    static constexpr const char* kScreen = "PDFView";
    static constexpr auto parameters()
    {
        return std::tuple{routes::QueryField{u"url", &PDFRoute::url, routes::Presence::optional},
                          routes::QueryField{u"title", &PDFRoute::title, routes::Presence::optional}};
    }
    friend bool operator==(const PDFRoute&, const PDFRoute&) = default;
};

struct BrowserSetupRoute {
    QString name;
    QString authorizationId;
    QString secretKey;
    int authorizerVaultId = 0;

    // Position decides the meaning: /browser-setup/a/b/c/4 gives name a, authorizationId b,
    // secretKey c and authorizerVaultId 4.
    static constexpr const char16_t* kPattern =
        u"/browser-setup/:name/:authorizationId/:secretKey/:authorizerVaultId";
    static constexpr const char* kScreen = "BrowserSetupScreen";
    static constexpr auto parameters()
    {
        return std::tuple{routes::PathField{u"name", &BrowserSetupRoute::name},
                          routes::PathField{u"authorizationId", &BrowserSetupRoute::authorizationId},
                          routes::PathField{u"secretKey", &BrowserSetupRoute::secretKey},
                          routes::PathField{u"authorizerVaultId", &BrowserSetupRoute::authorizerVaultId}};
    }
    friend bool operator==(const BrowserSetupRoute&, const BrowserSetupRoute&) = default;
};

struct EmailConfirmationRoute {
    int proVaultIndex = 0;

    static constexpr const char16_t* kPattern = u"/email-confirm/:proVaultIndex";
    static constexpr const char* kScreen = "EmailConfirmationScreen";
    static constexpr auto parameters()
    {
        // A path field, where the home page takes its index from the query: this page cannot be
        // reached by a location without an index, the home page can.
        return std::tuple{routes::PathField{u"proVaultIndex", &EmailConfirmationRoute::proVaultIndex}};
    }
    friend bool operator==(const EmailConfirmationRoute&, const EmailConfirmationRoute&) = default;
};

struct ChooseVaultForDeepLinkRoute {
    // A whole link travels as one query value, so its own ? and & have to be encoded, or its
    // parameters would mix with those of this route.
    QUrl link;
    bool doNotKeepVaultUnlocked = false;
    bool showOnlyPersonalVaults = false;

    static constexpr const char16_t* kPattern = u"/choose-vault-for-deep-link";
    static constexpr const char* kScreen = "ChooseVaultToUnlock";
    static constexpr auto parameters()
    {
        // All three are required, the flags too: unlike the flags of VaultRoute, a missing one is
        // refused and not read as false. A false flag therefore has to be written out.
        return std::tuple{
            routes::QueryField{u"link", &ChooseVaultForDeepLinkRoute::link, routes::Presence::required},
            routes::QueryField{u"do-not-keep-vault-unlocked",
                               &ChooseVaultForDeepLinkRoute::doNotKeepVaultUnlocked,
                               routes::Presence::required},
            routes::QueryField{u"show-only-personal-vaults",
                               &ChooseVaultForDeepLinkRoute::showOnlyPersonalVaults,
                               routes::Presence::required}};
    }
    friend bool operator==(const ChooseVaultForDeepLinkRoute&, const ChooseVaultForDeepLinkRoute&) = default;
};

// Every route once, in the order of the route table: R(Route, page), where page says who builds the
// route's page: `screen` (its screen's own buildPage) or `placeholder` (placeholder_pages.cpp, for
// screens not built yet). route_pages.h declares one buildPage per route from this list, so a route
// without its page's definition, or with two, fails to link.
// clang-format off
#define LOCKWREN_APP_ROUTES(R)                                                                        \
    R(VaultListRoute, screen)                                                                         \
    R(MigrateFromV5Route, screen)                                                                     \
    R(CreateVaultRoute, screen)                                                                       \
    R(CreatePersoVaultRoute, screen)                                                                  \
    R(CreateVirginVaultRoute, screen)                                                                 \
    R(RecoverVaultRoute, screen)                                                                      \
    R(VaultSettingsRoute, screen)                                                                     \
    R(InternetAccountCreationRoute, screen)                                                           \
    R(SecureCodeCreationRoute, screen)                                                                \
    R(CreditCardCreationRoute, screen)                                                                \
    R(IbanCreationRoute, screen)                                                                      \
    R(VaultPasswordRoute, screen)                                                                     \
    R(NewContactScanRoute, screen)                                                                    \
    R(AndroidAutofillVaultListRoute, screen)                                                          \
    R(AndroidAutofillAccountListRoute, screen)                                                        \
    R(SettingsRoute, screen)                                                                          \
    R(BrowserExtensionListRoute, screen)                                                              \
    R(ImportCredentialsRoute, screen)                                                                 \
    R(VaultPairingRoute, screen)                                                                      \
    R(CreateProVaultRoute, screen)                                                                    \
    R(ProVaultSetupRoute, screen)                                                                     \
    R(VaultRoute, screen)                                                                             \
    R(InternetAccountEditionRoute, screen)                                                            \
    R(SecureCodeEditionRoute, screen)                                                                 \
    R(CreditCardEditionRoute, screen)                                                                 \
    R(IbanEditionRoute, screen)                                                                       \
    R(ContactCreationRoute, screen)                                                                   \
    R(ContactInvitationRoute, screen)                                                                 \
    R(NewContactSetNameRoute, screen)                                                                 \
    R(PersoSharedVaultInfosRoute, screen)                                                             \
    R(ProSharedVaultInfosRoute, screen)                                                               \
    R(ContactBackupToRestoreRoute, screen)                                                            \
    R(ContactMasterPasswordToRestoreRoute, screen)                                                    \
    R(NewConnectorAccountRoute, screen)                                                               \
    R(ForgottenPasswordRoute, screen)                                                                 \
    R(PDFRoute, screen)                                                                               \
    R(BrowserSetupRoute, screen)                                                                      \
    R(EmailConfirmationRoute, screen)                                                                 \
    R(ChooseVaultForDeepLinkRoute, screen)
// clang-format on

// Who builds a route's page, as the list says.
enum class PageSource { screen, placeholder };
// The value for a type without an entry in the list; the specialisations below replace it for the
// listed routes. CreatePasswordRoute, for example, is not listed and gets placeholder here,
// whoever builds its page.
template <typename R> inline constexpr PageSource pageSourceOf = PageSource::placeholder;
// The second argument is substituted as the enumerator's name, so an entry may say only screen or
// placeholder; another word fails to compile.
#define LOCKWREN_ROUTE_PAGE_SOURCE(Route, page)                                                              \
    template <> inline constexpr PageSource pageSourceOf<Route> = PageSource::page;
// The first entry specialises pageSourceOf for VaultListRoute as PageSource::screen. A route
// listed twice would be a redefinition and stops the build.
LOCKWREN_APP_ROUTES(LOCKWREN_ROUTE_PAGE_SOURCE)
#undef LOCKWREN_ROUTE_PAGE_SOURCE

namespace routes {
// Drops the dummy argument that the macro expansion needs. Each entry expands with a comma before
// it, so the arguments start void, VaultListRoute, MigrateFromV5Route; with void taken as First,
// Rest holds just the routes.
template <typename First, typename... Rest> struct WithoutFirst {
    using type = std::tuple<Rest...>;
};
} // namespace routes

// Every route, in the order of the route table; the tests walk it.
#define LOCKWREN_ROUTE_AFTER_COMMA(Route, page) , Route
using AllRoutes = routes::WithoutFirst<void LOCKWREN_APP_ROUTES(LOCKWREN_ROUTE_AFTER_COMMA)>::type;
#undef LOCKWREN_ROUTE_AFTER_COMMA

// The page where a new master password is chosen, pushed over the current page (it has no location
// of its own, so it is not in the route table). It gives back the password in guarded memory.
struct CreatePasswordRoute {
    // Plain members without descriptors: the value reaches the page through the builder that push
    // makes, and is not turned into location text.
    std::optional<QString> title;
    bool strict = false;

    using Result = SecretBytes;
    // Without a kPattern, locationOf falls back to the router's current location, so the page is
    // opened with push. go and pushReplacement ask for a location made from the route itself,
    // which this type cannot give.
    static constexpr const char* kScreen = "CreatePasswordScreen";
};

// The reset of a professional vault's forgotten master password with the organisation's help,
// pushed over the current page (the unlock dialog's forgotten-password link).
struct ProVaultResetPasswordRoute {
    // As no Result is declared, push tells the caller only that the page has closed; whether the
    // password was reset has to be learned in another way.
    int vaultIndex = 0;

    static constexpr const char* kScreen = "ProVaultResetPasswordScreen";
};

// The edition of a connector account, pushed over the vault screen (a credential menu's Edit).
struct ConnectorAccountEditionRoute {
    // The edition routes in the list carry their id in the path; this one holds it in memory only,
    // so the page cannot be opened by location.
    QString id;

    static constexpr const char* kScreen = "EditConnectorAccountScreen";
};

} // namespace lockwren::app
