/*
 * Pins down the words users read when the core fails, in English and in French. Core exceptions
 * are built by hand and passed to exceptionMessage with one of two shared, constant catalogues,
 * and the returned text is compared literally or checked for coverage against the message table. A
 * second group follows transport errors through layers of wrapping, first with errors built in
 * memory, then with errors that the HTTP client throws against a loopback server, a refused port
 * and an unresolvable host. Those must end up as the catalogue's network sentence, while other
 * causes keep their own text. The tests don't depend on each other's order.
 */
#include <gtest/gtest.h>

#include "tests/app/qstring_print.h"
#include <memory>
#include <set>
#include <vector>

#include "app/l10n/exception_messages.h"
#include "core/exceptions/handle_exception.h"
#include "core/utils/http/http_client.h"
#include "core/utils/http/http_transport_error.h"
#include "tests/support/event_loop.h"
#include "tests/support/loopback_http_server.h"

#include <stdexcept>

namespace lockwren {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

const AppLocalizationsEn kEnglish;
const AppLocalizationsFr kFrench;

// Builds one instance of each core exception kind. Kinds that need nothing but a cause come from
// the core's macro list, so a kind added there is picked up here by itself. Kinds with fields of
// their own are pushed by hand below and must be added here by hand.
std::vector<std::shared_ptr<const LockWrenCoreException>> everyKind()
{
    std::vector<std::shared_ptr<const LockWrenCoreException>> all;
// The list macro applies this to each name it holds, so each listed type must be constructible
// from an ExceptionError. The semicolon belongs to the expansion, as the line using the list has
// none.
#define LOCKWREN_TEST_PLAIN_KIND(Name) all.push_back(std::make_shared<Name>(ExceptionError("cause")));
    LOCKWREN_PLAIN_CORE_EXCEPTIONS(LOCKWREN_TEST_PLAIN_KIND)
#undef LOCKWREN_TEST_PLAIN_KIND
    all.push_back(std::make_shared<CannotDeleteConnectorAccountException>(DeletionStatus::denied));
    all.push_back(std::make_shared<ConnectorAccountConnectionRefusedException>(403));
    all.push_back(std::make_shared<ContactMessageDecryptionException>("Alice"));
    // The message is built from the device names joined with a comma, so two entries exercise the
    // separator as well.
    all.push_back(std::make_shared<DataBackupNeedsPasswordsError>(
        std::vector<DeviceWithoutPassword>{{1, "Laptop"}, {3, "Phone"}}));
    all.push_back(std::make_shared<NewEmailAddressException>("new@example.com"));
    all.push_back(
        std::make_shared<ServerBigProblemException>("https://h/api returned 502 - Bad Gateway - x"));
    all.push_back(std::make_shared<UnableToDecryptProSharedVaultException>("Team"));
    all.push_back(std::make_shared<VaultNameAlreadyInUseException>("Home"));
    // The unlock time lies in the future so that some waiting time is left when the message is
    // made. This instance is only tested for having a text; the exact seconds are checked with a
    // fixed clock in FieldsAreInserted.
    all.push_back(std::make_shared<AuthBlockedException>(Clock::now() + 10s));
    all.push_back(std::make_shared<FileDoesNotExistException>("/data/v5/vault.json"));
    all.push_back(std::make_shared<ReadFileException>("/data/v5/vault.json", ExceptionError("denied")));
    return all;
}

// Ties three things together: the list of kinds, the messages in both languages and the keys of
// the text table. A new kind needs an entry in everyKind, a row in the table and a new total
// below.
TEST(ExceptionMessages, EveryKindHasAMessageInBothLanguages)
{
    const auto kinds = everyKind();
    // Eleven kinds are pushed by hand, so the macro list has to supply the other 69. The fixed
    // total makes an added or dropped kind fail here, before the loop.
    ASSERT_EQ(kinds.size(), 80u);
    std::set<std::string> names;
    for (const auto& e : kinds) {
        SCOPED_TRACE(e->kindName());
        names.insert(e->kindName());
        const auto english = exceptionMessage(*e, kEnglish);
        const auto french = exceptionMessage(*e, kFrench);
        // Fatal on purpose: the lines below dereference both results, which would be undefined if
        // either were empty.
        ASSERT_TRUE(english && french);
        EXPECT_FALSE(english->isEmpty());
        EXPECT_FALSE(french->isEmpty());
        // A brace still present means a placeholder reached the user unfilled. The text is printed
        // on failure to show which one.
        EXPECT_FALSE(french->contains(u'{')) << french->toStdString();
    }
    // The table holds those kinds and the start-failure text, nothing else.
    std::set<std::string> rows;
    for (const auto& row : exceptionMessageTexts())
        rows.insert(row.key);
    // The start failure has a row in the table but no exception kind, so its key is added by hand
    // before the comparison.
    names.insert("AppStartError");
    // Comparing whole sets catches both directions: a kind without a row and a row whose kind no
    // longer exists.
    EXPECT_EQ(rows, names);
}

TEST(ExceptionMessages, FieldsAreInserted)
{
    // One instant serves both for building the unlock times and as the clock given to
    // exceptionMessage, so the remaining time is exact however slowly the test runs. With 90700 ms
    // left the text says 90s, the fraction being dropped, and an unlock time 3 s in the past gives
    // 0s rather than a negative number.
    const auto now = Clock::now();
    struct Case {
        std::shared_ptr<const LockWrenCoreException> exception;
        const char* english;
        const char* french;
    };
    const Case cases[] = {
        {std::make_shared<AuthBlockedException>(now + 90700ms),
         "Too many failed attempts. Please try again in 90s.",
         "Trop de tentatives échouées. Veuillez réessayer dans 90s."},
        {std::make_shared<AuthBlockedException>(now - 3s),
         "Too many failed attempts. Please try again in 0s.",
         "Trop de tentatives échouées. Veuillez réessayer dans 0s."},
        {std::make_shared<CannotDeleteConnectorAccountException>(DeletionStatus::denied),
         "Cannot delete the partner account (status: denied).",
         "Impossible de supprimer le compte partenaire (statut\u00a0: denied)."},
        {std::make_shared<ConnectorAccountConnectionRefusedException>(403),
         "Connection refused by partner: error 403.",
         "Connexion refusée par le partenaire\u00a0: erreur 403."},
        {std::make_shared<ContactMessageDecryptionException>("Alice"),
         "Some objects sent by Alice could not be decrypted",
         "Certains objets envoyés par Alice n'ont pas pu être déchiffrés."},
        {std::make_shared<DataBackupNeedsPasswordsError>(
             std::vector<DeviceWithoutPassword>{{1, "Laptop"}, {3, "Phone"}}),
         "A data backup needs a master password on every device of the vault. Devices without one: "
         "Laptop, Phone.",
         "Une sauvegarde des données nécessite un mot de passe maître sur chaque appareil du coffre-fort. "
         "Appareils qui n'en ont pas : Laptop, Phone."},
        {std::make_shared<BiometricOtherException>(ExceptionError("code 7")),
         "Biometric authentication failed: code 7", "L'authentification biométrique a échoué : code 7"},
        {std::make_shared<CannotRegisterVaultException>(ExceptionError("busy")),
         "Cannot register vault: busy", "Impossible d'enregistrer le coffre-fort : busy"},
        {std::make_shared<CSVWrongFormatException>(ExceptionError("line 3")), "Wrong CSV format: line 3",
         "Format CSV incorrect : line 3"},
        {std::make_shared<FileDoesNotExistException>("/v5/a.json"), "File a.json does not exist.",
         "Le fichier a.json n'existe pas."},
        {std::make_shared<ReadFileException>("/v5/dir/", ExceptionError("denied")),
         "Cannot read file : denied", "Impossible de lire le fichier \u00a0: denied"},
        {std::make_shared<ReadFileException>("/v5/b.json", ExceptionError("denied")),
         "Cannot read file b.json: denied", "Impossible de lire le fichier b.json\u00a0: denied"},
        {std::make_shared<UnableToDecryptProSharedVaultException>("Team"),
         "Unable to decrypt shared vault Team.", "Impossible de déchiffrer le coffre-fort partagé Team."},
        {std::make_shared<VaultNameAlreadyInUseException>("Home"), "Name \"Home\" is already used.",
         "Le nom \"Home\" est déjà utilisé."},
        {std::make_shared<ServerBigProblemException>("https://h returned 500 - Internal - <html>"),
         "https://h returned 500 - Internal - <html>", "https://h returned 500 - Internal - <html>"},
        {std::make_shared<ConnectorForbiddenException>(ExceptionError("Refus du partenaire")),
         "Refus du partenaire", "Refus du partenaire"},
        {std::make_shared<UnhandledException>(ExceptionError("anything")), "An unexpected error occurred.",
         "Une erreur inattendue est survenue."},
        {std::make_shared<PendingAuthorizationException>(), "Pending authorization.",
         "Autorisation en attente"},
        {std::make_shared<ProServerNotFoundException>(), "LockWren PRO route not found.",
         "Une route LockWren PRO n'a pas été trouvée."},
        {std::make_shared<WrongMasterPasswordException>(), "Wrong master password.",
         "Mot de passe maître erroné"},
        {std::make_shared<WrongValidationCodeException>(), "Wrong validation code.",
         "Code de validation erroné"},
        {std::make_shared<PersoDeviceRevokedException>(), "Your device was revoked.",
         "Votre appareil a été révoqué."},
        {std::make_shared<ProDeviceRevokedException>(), "Your device was revoked.",
         "Votre appareil a été révoqué."},
        // Spelling mended.
        {std::make_shared<PasswordBackupFailedException>(), "The password backup failed.",
         "La sauvegarde de votre mot de passe maître a échoué."},
        {std::make_shared<UnregisterProVaultException>(),
         "This URL is not registered with LockWren and is therefore not authorized.",
         "Cette URL n'est pas enregistrée auprès de LockWren et n'est donc pas autorisée."},
        {std::make_shared<OtherAPIException>(), "An unexpected network error occurred.",
         "Une erreur réseau inattendue est survenue."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.english);
        // The literals hold UTF-8 bytes, so they are decoded explicitly before being compared with
        // the QString result.
        EXPECT_EQ(exceptionMessage(*c.exception, kEnglish, now), QString::fromUtf8(c.english));
        EXPECT_EQ(exceptionMessage(*c.exception, kFrench, now), QString::fromUtf8(c.french));
    }
}

// Takes the exception by value with its type deduced, because make_exception_ptr stores the static
// type of its argument. A parameter of a base type would slice the exception and lose the kind
// being tested.
std::exception_ptr failureOf(auto thrown)
{
    return std::make_exception_ptr(std::move(thrown));
}

// A request without an answer reads as the catalogue's network failure, wherever the core wrapped
// it, and never with the library's (English) text.
TEST(ExceptionMessages, TransportFailuresReadAsTheNetworkFailure)
{
    using Kind = HttpTransportError::Kind;
    const std::string qtText = "Host api.lockwren.com not found";
    const auto transport = failureOf(HttpTransportError(Kind::socket, qtText));
    // Puts the transport error one level down, so wrapping this again gives the case that is two
    // wrappers deep.
    const auto registration = failureOf(CannotRegisterVaultException(ExceptionError(transport)));
    struct Case {
        const char* name;
        std::shared_ptr<const LockWrenCoreException> exception;
        const char* english;
        const char* french;
    };
    // Only the cause is replaced, not the sentence around it: a failed registration keeps its
    // "Cannot register vault: " prefix. UnhandledException has no place for a cause, yet switches
    // from its general sentence to the network one, even when the transport error sits below a
    // registration failure, whose prefix then disappears. VaultLockedException keeps its fixed
    // text, and a runtime_error cause still appears word for word.
    const Case cases[] = {
        {"registration", std::make_shared<CannotRegisterVaultException>(ExceptionError(transport)),
         "Cannot register vault: An unexpected network error occurred.",
         "Impossible d'enregistrer le coffre-fort : Une erreur réseau inattendue est survenue."},
        {"unhandled", std::make_shared<UnhandledException>(ExceptionError(transport)),
         "An unexpected network error occurred.", "Une erreur réseau inattendue est survenue."},
        {"unhandled tls",
         std::make_shared<UnhandledException>(
             ExceptionError(failureOf(HttpTransportError(Kind::tls, "The TLS handshake failed")))),
         "An unexpected network error occurred.", "Une erreur réseau inattendue est survenue."},
        {"two wrappers deep", std::make_shared<UnhandledException>(ExceptionError(registration)),
         "An unexpected network error occurred.", "Une erreur réseau inattendue est survenue."},
        {"fixed text kept", std::make_shared<VaultLockedException>(ExceptionError(transport)),
         "This vault is locked.", "Ce coffre-fort est verrouillé."},
        {"other cause untouched",
         std::make_shared<CannotRegisterVaultException>(
             ExceptionError(failureOf(std::runtime_error("no sync id")))),
         "Cannot register vault: no sync id", "Impossible d'enregistrer le coffre-fort : no sync id"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(exceptionMessage(*c.exception, kEnglish), QString::fromUtf8(c.english));
        EXPECT_EQ(exceptionMessage(*c.exception, kFrench), QString::fromUtf8(c.french));
    }

    // The library's own words stay reachable through transportFailureDetail, whether the transport
    // error is wrapped or bare. Another failure, or a null pointer, gives nullopt instead of an
    // empty text.
    EXPECT_EQ(transportFailureDetail(registration), qtText);
    EXPECT_EQ(transportFailureDetail(transport), qtText);
    EXPECT_EQ(transportFailureDetail(failureOf(std::runtime_error("x"))), std::nullopt);
    EXPECT_EQ(transportFailureDetail(nullptr), std::nullopt);
    EXPECT_EQ(networkFailureText(failureOf(std::runtime_error("x")), kFrench), std::nullopt);
}

// What the real client throws for a request to `url` that gets no answer.
std::exception_ptr unansweredRequest(const QUrl& url)
{
    HttpClient client{HttpClient::Options{}, nullptr};
    try {
        testing::runTask(client.send("POST", url, {{"Content-Type", "application/json"}}, "{}"));
    } catch (const HttpTransportError&) {
        // Has to be taken inside the handler, where the exception is still current. Other
        // exception types are not caught and fail the calling test.
        return std::current_exception();
    }
    // ADD_FAILURE is used since the fatal ASSERT macros need a function returning void. The null
    // result then stops the caller at its own ASSERT_TRUE.
    ADD_FAILURE() << "the request to " << url.toString().toStdString() << " was answered";
    return nullptr;
}

// The screens that show a failure's text form (the pairing code, the professional ownership, the
// failed lists, the synchronisation) show a request without an answer in the catalogue's words, not
// in the library's, which may name the server.
TEST(ExceptionMessages, TheTextFormOfARequestWithoutAnswerIsTheNetworkFailure)
{
    testing::LoopbackHttpServer server;
    testing::ScriptedResponse dropped;
    dropped.closeWithoutAnswer = true;
    // The route must match the method and path that unansweredRequest is given, so that the
    // connection is accepted and then closed without a response.
    server.route("POST", "/api2/revoke-device", dropped);
    struct Request {
        const char* name;
        QUrl url;
        const char* address;
    };
    const std::string refusedPort = std::to_string(testing::closedLoopbackPort());
    // Three ways to get no answer: nobody listening, a connection dropped after the request, and a
    // name that can't resolve because the .invalid domain is reserved. The last field is the host
    // text that must not appear on screen.
    const Request requests[] = {
        {"refused", QUrl(QString::fromStdString("http://127.0.0.1:" + refusedPort + "/api2/revoke-device")),
         "127.0.0.1"},
        {"closed without an answer", server.url(QStringLiteral("/api2/revoke-device")), "127.0.0.1"},
        {"unknown host", QUrl(QStringLiteral("http://lockwren-test.invalid/api2/revoke-device")),
         "lockwren-test.invalid"},
    };
    for (const Request& request : requests) {
        const auto raw = unansweredRequest(request.url);
        ASSERT_TRUE(raw);
        // As the screens receive it: raw, wrapped by the handler, or as a cause of the core's own.
        const std::shared_ptr<const LockWrenCoreException> unhandled = handleException(raw);
        const OtherAPIException wrapped{ExceptionError(raw)};
        // The casts give both list elements the same pointer type; without them the braced list
        // would have no single type to deduce.
        for (const AppLocalizations* l10n : {static_cast<const AppLocalizations*>(&kEnglish),
                                             static_cast<const AppLocalizations*>(&kFrench)}) {
            SCOPED_TRACE(std::string(request.name) + (l10n->isFrench() ? ", fr" : ", en"));
            // The expected words come from the catalogue, so this test checks that the texts
            // agree; the wording itself is fixed in FieldsAreInserted.
            const QString network = *exceptionMessage(OtherAPIException(), *l10n);
            // Covers both overloads, the one taking an exception_ptr and the one taking a core
            // exception, for the bare error and for the wrapped ones.
            for (const QString& shown : {failureTextForm(raw, *l10n), failureTextForm(*unhandled, *l10n),
                                         failureTextForm(wrapped, *l10n),
                                         failureTextForm(std::make_exception_ptr(wrapped), *l10n)}) {
                EXPECT_EQ(shown, network);
                EXPECT_FALSE(shown.contains(QString::fromUtf8(request.address)));
            }
        }
    }
    // Any other failure keeps its text form.
    const auto other = failureOf(OtherAPIException("device_not_found"));
    // The same kind that stands for the network failure above is shown here by its own text,
    // because no transport error lies beneath it. The French catalogue leaves that text
    // untranslated.
    EXPECT_EQ(failureTextForm(other, kEnglish), QStringLiteral("device_not_found"));
    EXPECT_EQ(failureTextForm(OtherAPIException("device_not_found"), kFrench),
              QStringLiteral("device_not_found"));
}

// The start failure has no exception object, so its text comes from a function of its own. The
// blank lines between its paragraphs are part of what is compared.
TEST(ExceptionMessages, StartFailureNamesTheSupportAddress)
{
    EXPECT_EQ(appStartErrorMessage(kEnglish),
              QStringLiteral(
                  "The app could not initialize.\n\nDo not uninstall the app because that would remove your "
                  "data.\n\nWrite to support@lockwren.com."));
    EXPECT_EQ(appStartErrorMessage(kFrench),
              QString::fromUtf8(
                  "L'application n'a pas pu s'initialiser.\n\nNe désinstallez pas l'application pour ne "
                  "pas perdre vos données.\n\nÉcrivez à support@lockwren.com."));
}

} // namespace
} // namespace lockwren
