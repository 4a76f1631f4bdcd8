/*
 * Checks the English and French texts of the application, both as tables and through the methods
 * that hand them out. The table tests walk the rows of `texts()` and `screenTexts()` and compare
 * keys, placeholders and spacing; rows that break a rule on purpose are held in sets of keys, so a
 * new exception has to be entered there. The case tests call the same method on the constants
 * `kEn` and `kFr` and compare the finished text. The last tests cover plurals, the lookup by
 * locale name and the feedback on password strength.
 */
#include <QRegularExpression>
#include <QSet>
#include <functional>
#include <gtest/gtest.h>

#include "tests/app/qstring_print.h"
#include <set>
#include <stdexcept>

#include "app/l10n/app_localizations.h"

namespace lockwren {
namespace {

// One object per language, shared by the tests below. Both are const and serve as the `const
// AppLocalizations&` that the case functions take, so one case can be asked for both texts.
const AppLocalizationsEn kEn;
const AppLocalizationsFr kFr;

// Collects the names that stand between braces: "Added {when} with {vaultName}" gives the set
// {when, vaultName}. Being a set, it drops order and repeats, which the comparisons need, because
// a translation may name its arguments in another order than the English does.
QSet<QString> placeholdersOf(const char* text)
{
    QSet<QString> names;
    // Static, so the pattern is compiled once and not for each row. It asks for at least one word
    // character and nothing else between the braces: "{}" and "{a b}" give no name.
    static const QRegularExpression placeholder(QStringLiteral("\\{(\\w+)\\}"));
    // The text is decoded from UTF-8 first, since the tables hold plain char strings. Group 1 is
    // the name without its braces.
    for (const auto& match : placeholder.globalMatch(QString::fromUtf8(text)))
        names.insert(match.captured(1));
    return names;
}

// Pins the size of the catalogue. Adding or removing a key means changing 515 below, and 69 as
// well if the key takes arguments; a count that moves without such an edit shows that a row was
// lost or doubled under a new name.
TEST(Catalogue, HoldsEveryKeyInBothLanguages)
{
    std::set<std::string> keys;
    int withArguments = 0;
    for (const auto& row : AppLocalizations::texts()) {
        SCOPED_TRACE(row.key);
        // Compares the characters and not the pointers, so an entry that is present but empty is
        // caught in either language.
        EXPECT_STRNE(row.english, "");
        EXPECT_STRNE(row.french, "");
        auto key = std::string(row.key);
        // Several rows may belong to one key and differ only from the '[' on: "a[x]" and "a[y]"
        // would both count as "a". Without a '[' find gives npos, and substr then keeps the whole
        // key.
        key = key.substr(0, key.find('['));
        // `second` is true only the first time a key is seen, so a key with several rows adds at
        // most one to the count, judged by its first row. The dereference looks at the first
        // character of the arguments: an empty string means none, and the pointer itself must not
        // be null.
        if (keys.insert(key).second && *row.arguments) ++withArguments;
    }
    EXPECT_EQ(keys.size(), 515u);
    EXPECT_EQ(withArguments, 69);
}

// Works on the raw rows, where the placeholders still stand in braces. A name misspelt in one
// language, or left out of it, makes the two sets differ, which is how a text that would lose an
// argument is found without calling its method.
TEST(Catalogue, BothLanguagesInsertTheSameArguments)
{
    // The two texts whose French leaves out the argument, as the English of `invalid` does.
    const std::set<std::string> frenchIgnores = {"invalid", "exclude_from_shared_vault_error"};
    for (const auto& row : AppLocalizations::texts()) {
        SCOPED_TRACE(row.key);
        // Looked up by the full row key, including any part in brackets, unlike the count of keys
        // above.
        if (frenchIgnores.count(row.key)) continue;
        EXPECT_EQ(placeholdersOf(row.english), placeholdersOf(row.french));
    }
}

// Finds texts that were never translated. The sets are compared whole, so it fails in both
// directions: when a row outside the list has equal texts, and when a listed key is given a French
// text of its own.
TEST(Catalogue, OnlyTheSharedTextsAreTheSameInBothLanguages)
{
    // Texts that are rightly equal, such as "OK", the "Version" line or the support address. A new
    // text belongs here only if its French really reads the same as its English.
    const std::set<std::string> shared = {"ok",
                                          "note",
                                          "secure_code_value",
                                          "iban",
                                          "iban_bic",
                                          "credit_card_cvv",
                                          "pro_tag",
                                          "connector_account_url",
                                          "credit_card_expiry_date_hint",
                                          "credit_card_number_hint",
                                          "iban_value_hint",
                                          "internet_account_password_suggestions",
                                          "newContactNameHint",
                                          "app_version",
                                          "account_title_hint",
                                          "account_url_hint",
                                          "migration_contact_when_problem_email"};
    std::set<std::string> same;
    // The string_view makes == compare characters; two plain char pointers would be compared as
    // addresses. The set sorts the keys, so the order of the rows in the table does not matter.
    for (const auto& row : AppLocalizations::texts())
        if (std::string_view(row.english) == row.french) same.insert(row.key);
    EXPECT_EQ(same, shared);
}

// French typography sets a space before ':', ';', '?' and '!', and it has to be a no-break space,
// or a line could break and leave the sign alone at the start of the next one.
TEST(Catalogue, FrenchPutsANoBreakSpaceBeforeHighPunctuation)
{
    // Texts given with a plain space before the sign keep it.
    const std::set<std::string> plainSpaceKept = {"cannot_activate_forgotten_password_procedure",
                                                  "cannot_create_account_error",
                                                  "cannot_deactivate_forgotten_password_procedure",
                                                  "cannot_give_access_to_shared_folder",
                                                  "cannot_import_data_error",
                                                  "cannot_verify_reset_token_error",
                                                  "device_list_added_on",
                                                  "device_list_app_version",
                                                  "device_list_device_type",
                                                  "device_list_edit_device_error",
                                                  "device_list_os_version",
                                                  "device_list_revoke_device_error",
                                                  "exclude_from_shared_credential_title",
                                                  "exclude_from_shared_vault_title",
                                                  "give_access_to_one_element_shared_folder",
                                                  "give_access_to_shared_folder",
                                                  "global_settings_feedback_cannot_open_url",
                                                  "global_settings_feedback_cannot_retrieve_device_info",
                                                  "greatPowerGreatResponsibilityMessage",
                                                  "internet_account_password_suggestions",
                                                  "make_owner_error",
                                                  "make_owner_title",
                                                  "pick_folder",
                                                  "remove_ownership_error",
                                                  "remove_ownership_message",
                                                  "share_folder",
                                                  "unshare_element_error",
                                                  "vault_content_delete_multiple_error"};
    static const QRegularExpression plainSpaceBefore(QStringLiteral(" [:;?!]"));
    for (const auto& row : AppLocalizations::texts()) {
        SCOPED_TRACE(row.key);
        // Listed keys are passed over altogether: nothing here demands that they still contain the
        // plain space, so an entry can outlive its reason.
        if (!plainSpaceKept.count(row.key)) {
            EXPECT_FALSE(QString::fromUtf8(row.french).contains(plainSpaceBefore));
        }
    }
}

// The screens' own table: both languages, the same arguments, none of the catalogue's keys, and its
// operations give its texts with their arguments in place.
TEST(Catalogue, TheScreensOwnTableStandsBesideTheCatalogue)
{
    // Gathered first from the full row keys, so that the second table can be checked against them
    // in one pass.
    std::set<std::string> catalogueKeys;
    for (const auto& row : AppLocalizations::texts())
        catalogueKeys.insert(row.key);
    // An empty table would let the loop below pass without checking a single row.
    EXPECT_FALSE(AppLocalizations::screenTexts().empty());
    for (const auto& row : AppLocalizations::screenTexts()) {
        SCOPED_TRACE(row.key);
        EXPECT_STRNE(row.english, "");
        EXPECT_STRNE(row.french, "");
        EXPECT_EQ(placeholdersOf(row.english), placeholdersOf(row.french));
        // A key must belong to one table only; found in both, it would have two places where its
        // text could be changed.
        EXPECT_FALSE(catalogueKeys.count(row.key));
    }
    // Holds finished texts, not functions: the methods are called while the array is built, so
    // both languages are asked separately in each row and may get different arguments.
    struct Case {
        QString english;
        QString french;
        const char* expectedEnglish;
        const char* expectedFrench;
    };
    // show_field gets the literal "{label}" in English, which must come out unchanged, and "mot"
    // in French, which shows the insertion itself. The retry texts carry quotes and apostrophes
    // inside the argument, 1'5" and 5", and these must not be altered or escaped.
    const Case cases[] = {
        {kEn.page_not_found(), kFr.page_not_found(), "Page not found", "Page introuvable"},
        {kEn.data_migration_title(), kFr.data_migration_title(), "DATA MIGRATION!",
         "MIGRATION DE DONN\u00c9ES\u00a0!"},
        {kEn.weak_password_count(3), kFr.weak_password_count(3), "3 weak passwords",
         "3 mots de passe faibles"},
        {kEn.show_field(QStringLiteral("{label}")), kFr.show_field(QStringLiteral("mot")), "Show {label}",
         "Montrer le mot"},
        {kEn.retry_in(QStringLiteral("1'5\"")), kFr.retry_in(QStringLiteral("5\"")),
         "Too many attempts, retry in 1'5\"", "Trop de tentatives erron\u00e9es, r\u00e9essayez dans 5\""},
    };
    for (const Case& c : cases) {
        // The expected texts are UTF-8 char strings and have to be decoded before they can be
        // compared with a QString; otherwise the accented letters depend on how the conversion is
        // made.
        EXPECT_EQ(c.english, QString::fromUtf8(c.expectedEnglish));
        EXPECT_EQ(c.french, QString::fromUtf8(c.expectedFrench));
    }
}

// Covers methods without arguments, compared to the last character. Spaces at the start, line
// breaks, no-break spaces and ampersands are part of the text, so a tidy-up of the table that
// touches them fails here.
TEST(Catalogue, PlainKeysGiveTheirTexts)
{
    struct Case {
        // Filled with a pointer to a member function; std::function then takes the object as its
        // argument, so the same entry can be called on `kEn` and on `kFr`.
        std::function<QString(const AppLocalizations&)> text;
        const char* english;
        const char* french;
    };
    const Case cases[] = {
        {&AppLocalizations::ok, "OK", "OK"},
        {&AppLocalizations::continue_, "Continue", "Continuer"},
        {&AppLocalizations::delete_, "Delete", "Supprimer"},
        {&AppLocalizations::invalid_format, "Invalid format", "Format incorrect"},
        {&AppLocalizations::browser_setup_success, "Browser successfully authorized",
         "Navigateur autorisé avec succès"},
        {&AppLocalizations::internet_account_password_suggestions, "Suggestions :", "Suggestions :"},
        {&AppLocalizations::newContactNameHint, "Ex: Michel", "Ex: Michel"},
        {&AppLocalizations::add_a_recipient, " Add a recipient", " Ajouter un destinataire"},
        {&AppLocalizations::pro_offline_mode,
         "!!!\u00a0OFFLINE MODE\u00a0!!!\nYour changes will NOT be saved if you lock your vault or quit the "
         "app "
         "before syncing.",
         "!!!\u00a0MODE HORS-LIGNE\u00a0!!!\nVos changements ne seront PAS enregistrés si vous verrouillez "
         "votre "
         "coffre ou si vous quittez l'application avant de les avoir synchronisés."},
        {&AppLocalizations::v5_compat_mode_warning,
         "!!!\u00a0READ ONLY MODE\u00a0!!!\nMigrate your data to unlock all features.",
         "!!!\u00a0MODE LECTURE SEULE\u00a0!!!\nMigrez vos données pour débloquer toutes les "
         "fonctionnalités."},
        {&AppLocalizations::deleteTrustedContactConfirmationTitle, "Delete this trusted contact ?",
         "Supprimer ce contact de confiance\u00a0?"},
        {&AppLocalizations::global_settings_feedback_button, "Send feedback (support@lockwren.com)",
         "Envoyer un commentaire (support@lockwren.com)"},
        {&AppLocalizations::migration_contact_when_problem_email, "support@lockwren.com",
         "support@lockwren.com"},
        {&AppLocalizations::vault_devices_pairing_code_generation_explanation,
         "To generate a code\n - Go to the \"Synchronized devices\" tab of the source device and click on "
         "the "
         "icon at the bottom right.\n - Then on Generate a synchronization code\n - Copy or scan the "
         "synchronization code below",
         "Pour générer un code\n - Allez dans l'onglet «\u00a0Appareils synchronisés\u00a0» de l'appareil "
         "source "
         "et cliquez sur l'icône en bas à droite.\n - Puis sur Générer un code de synchronisation\n - Copiez "
         "ou "
         "scannez le code de synchronisation ci-dessous"},
        {&AppLocalizations::camera_permission_error, "The camera permission has not been granted",
         "L'accès à l'appareil photo n'a pas été autorisé"},
        {&AppLocalizations::required_field, "This field is required", "Ce champ est requis"},
        // Spelling mended.
        {&AppLocalizations::contact_excluded, "Contact excluded", "Contact exclu"},
        {&AppLocalizations::url_not_partner,
         "This url does not belong to one of LockWren registered partners.",
         "Cette url n'appartient à aucun des partenaires enregistrés de LockWren."},
        {&AppLocalizations::no_move_out_shared_vault, "You cannot move elements out of this shared vault",
         "Vous ne pouvez pas déplacer d'éléments hors de ce dossier partagé"},
        // The contacts' warning sends the person to this row by its French label.
        {&AppLocalizations::master_password_manage, "Vault's password & biometry",
         "Mot de passe de votre coffre & biométrie"},
    };
    for (const auto& c : cases) {
        // The cases have no name of their own, so the English text identifies the one that failed.
        SCOPED_TRACE(c.english);
        EXPECT_EQ(c.text(kEn), QString::fromUtf8(c.english));
        EXPECT_EQ(c.text(kFr), QString::fromUtf8(c.french));
    }
}

// Each string argument is its own name in angle brackets, so the finished text shows which
// argument landed where: two swapped arguments would read "<error>" where "<recipient>" is
// expected. Angle brackets also keep the inserted text apart from the braces of the placeholders.
TEST(Catalogue, KeysWithArgumentsInsertThemInOrder)
{
    struct Case {
        // Used only for the trace; the method called is the one named in the lambda, so the two
        // have to be kept in step by hand.
        const char* key;
        // Lambdas are needed here, where the plain keys use member pointers, because the methods
        // differ in the number and type of their arguments and the table needs one common
        // signature.
        std::function<QString(const AppLocalizations&)> text;
        const char* english;
        const char* french;
    };
    // The numeric cases pass 40, which also fixes the wording for a large count: the number
    // appears as plain digits in both languages.
    const Case cases[] = {
        {"access_granted_to_shared_folder",
         [](const AppLocalizations& l) {
             // The simplest form: one argument at the very end of the text, so nothing of the
             // sentence may be lost behind it.
             return l.access_granted_to_shared_folder(QStringLiteral("<recipient>"));
         },
         "Access granted to <recipient>", "Accès donné à <recipient>"},
        {"account_imported",
         [](const AppLocalizations& l) { return l.account_imported(QStringLiteral("<accountName>")); },
         "Account <accountName> imported", "Compte <accountName> importé"},
        {"app_version", [](const AppLocalizations& l) { return l.app_version(QStringLiteral("<version>")); },
         "Version <version>", "Version <version>"},
        {"browser_revoke_error",
         [](const AppLocalizations& l) { return l.browser_revoke_error(QStringLiteral("<error>")); },
         "Browser revocation error: <error>", "Erreur de révocation du navigateur\u00a0: <error>"},
        {"browsers_added_detail",
         [](const AppLocalizations& l) {
             // The quotes around the second argument belong to the text and not to the argument,
             // and they are plain double quotes in French too.
             return l.browsers_added_detail(QStringLiteral("<when>"), QStringLiteral("<vaultName>"));
         },
         "Added <when> with vault \"<vaultName>\"", "Ajouté <when> avec le vault \"<vaultName>\""},
        {"browsers_used_port", [](const AppLocalizations& l) { return l.browsers_used_port(40); },
         "LockWren uses port 40 to communicate with browser extensions",
         "LockWren utilise le port 40 pour communiquer avec les extensions de navigateur"},
        {"cannot_activate_forgotten_password_procedure",
         [](const AppLocalizations& l) {
             // The French has a plain space before the colon, so this key stands in the
             // plainSpaceKept list; the English has no space there.
             return l.cannot_activate_forgotten_password_procedure(QStringLiteral("<error>"));
         },
         "Cannot activate forgotten password procedure: <error>",
         "Impossible d'activer la procédure de mot de passe oublié : <error>"},
        {"cannot_create_account_error",
         [](const AppLocalizations& l) { return l.cannot_create_account_error(QStringLiteral("<error>")); },
         "Cannot create account with imported data : <error>",
         "Impossible de créer un compte avec les données importées : <error>"},
        {"cannot_deactivate_forgotten_password_procedure",
         [](const AppLocalizations& l) {
             return l.cannot_deactivate_forgotten_password_procedure(QStringLiteral("<error>"));
         },
         "Cannot deactivate forgotten password procedure: <error>",
         "Impossible de désactiver la procédure de mot de passe oublié : <error>"},
        {"cannot_give_access_to_shared_folder",
         [](const AppLocalizations& l) {
             // Two arguments of the same type: the compiler would accept them in either order, so
             // only the compared text shows that the recipient comes before the detail.
             return l.cannot_give_access_to_shared_folder(QStringLiteral("<recipient>"),
                                                          QStringLiteral("<detail>"));
         },
         "Cannot give access to <recipient> : <detail>",
         "Impossible de donner l'accès à <recipient> : <detail>"},
        {"cannot_import_data_error",
         [](const AppLocalizations& l) { return l.cannot_import_data_error(QStringLiteral("<error>")); },
         "Cannot import data : <error>", "Impossible d'importer les données : <error>"},
        {"cannot_verify_reset_token_error",
         [](const AppLocalizations& l) {
             return l.cannot_verify_reset_token_error(QStringLiteral("<error>"));
         },
         "Cannot verify reset token : <error>",
         "Impossible de vérifier le jeton de réinitialisation : <error>"},
        {"connector_account_connect_error",
         [](const AppLocalizations& l) {
             return l.connector_account_connect_error(QStringLiteral("<error>"));
         },
         "Cannot connect: <error>", "Erreur de connexion\u00a0: <error>"},
        {"connector_account_create_error",
         [](const AppLocalizations& l) {
             return l.connector_account_create_error(QStringLiteral("<error>"));
         },
         "Account creation error: <error>", "Erreur de création du compte\u00a0: <error>"},
        {"connector_account_update_data_error",
         [](const AppLocalizations& l) {
             return l.connector_account_update_data_error(QStringLiteral("<error>"));
         },
         "Data update error: <error>", "Erreur de mise à jour des données\u00a0: <error>"},
        {"copiedToClipBoard",
         [](const AppLocalizations& l) { return l.copiedToClipBoard(QStringLiteral("<label>")); },
         "<label> copied to clipboard", "<label> copié dans le presse-papier"},
        {"copy", [](const AppLocalizations& l) { return l.copy(QStringLiteral("<label>")); }, "Copy <label>",
         "Copier le <label>"},
        {"dataBackupInitiated",
         [](const AppLocalizations& l) { return l.dataBackupInitiated(QStringLiteral("<contactName>")); },
         "Encrypted copy of your data sent to <contactName>",
         "Copie chiffrée de vos données envoyée à <contactName>"},
        {"dataBackupRevoked",
         [](const AppLocalizations& l) { return l.dataBackupRevoked(QStringLiteral("<contactName>")); },
         "Data backup with <contactName> revoked.",
         "La sauvegarde des données auprès de <contactName> a été révoquée."},
        {"deleteTrustedContactConfirmationMessage",
         [](const AppLocalizations& l) {
             // The argument occurs twice in each language, and both places must be filled.
             // Replacing only the first one would leave a placeholder in the middle of the
             // message, which the comparison of the whole text would show.
             return l.deleteTrustedContactConfirmationMessage(QStringLiteral("<contactName>"));
         },
         "This will remove the accounts and backups <contactName> shares with you and <contactName> will no "
         "longer have access to the accounts you share with him or her.\nThis DOES NOT delete any shared "
         "vault that you could have with this contact.",
         "Cela supprimera les comptes et les sauvegardes que <contactName> partage avec vous et "
         "<contactName> n'aura plus accès aux comptes que vous partagez avec lui ou elle.\nCela NE supprime "
         "PAS les dossiers partagés que vous pourriez avoir avec ce contact."},
        {"device_list_added_on",
         [](const AppLocalizations& l) { return l.device_list_added_on(QStringLiteral("<date>")); },
         "Added on: <date>", "Ajouté le : <date>"},
        {"device_list_app_version",
         [](const AppLocalizations& l) { return l.device_list_app_version(QStringLiteral("<version>")); },
         "LockWren version: <version>", "Version LockWren : <version>"},
        {"device_list_device_type",
         [](const AppLocalizations& l) { return l.device_list_device_type(QStringLiteral("<deviceType>")); },
         "Type: <deviceType>", "Type : <deviceType>"},
        {"device_list_edit_device_error",
         [](const AppLocalizations& l) { return l.device_list_edit_device_error(QStringLiteral("<error>")); },
         "Cannot rename device : <error>", "Impossible de renommer l'appareil : <error>"},
        {"device_list_os_version",
         [](const AppLocalizations& l) { return l.device_list_os_version(QStringLiteral("<osVersion>")); },
         "OS: <osVersion>", "OS : <osVersion>"},
        {"device_list_revoke_device_error",
         [](const AppLocalizations& l) {
             // The name of the device goes into the sentence and the error goes behind the colon;
             // the call passes them in that order.
             return l.device_list_revoke_device_error(QStringLiteral("<deviceName>"),
                                                      QStringLiteral("<error>"));
         },
         "Cannot revoke <deviceName> : <error>", "Impossible de révoquer <deviceName> : <error>"},
        {"device_list_revoke_device_title",
         [](const AppLocalizations& l) {
             return l.device_list_revoke_device_title(QStringLiteral("<deviceName>"));
         },
         "Revoke <deviceName>", "Révoquer <deviceName>"},
        {"entrustDataBackupMessage",
         [](const AppLocalizations& l) {
             return l.entrustDataBackupMessage(QStringLiteral("<contactName>"));
         },
         "You are about to give <contactName> an access to an encrypted copy of your data. If you have a "
         "master password, <contactName> will not be able to read it. Do you want to proceed?",
         "Vous êtes sur le point de donner à <contactName> un accès à une copie chiffrée de vos données. Si "
         "vous avez un mot de passe principal, <contactName> ne pourra pas les lire. Voulez-vous "
         "continuer\u00a0?"},
        {"exclude_from_shared_credential_title",
         [](const AppLocalizations& l) {
             // The arguments follow the signature and not the sentence. The credential is passed
             // first, yet the English names the recipient first: "Remove <recipientName> access to
             // <credentialName> ?". The French names the credential first. Insertion therefore has
             // to go by name or by a fixed index, not by the order of appearance.
             return l.exclude_from_shared_credential_title(QStringLiteral("<credentialName>"),
                                                           QStringLiteral("<recipientName>"));
         },
         "Remove <recipientName> access to <credentialName> ?",
         "Enlever l'accès à <credentialName> pour <recipientName> ?"},
        {"exclude_from_shared_vault_error",
         [](const AppLocalizations& l) {
             // The recipient is passed in both languages, but only the English shows it; the
             // French speaks of "le contact". This is why the key is in frenchIgnores, where the
             // placeholders of the two rows are not compared.
             return l.exclude_from_shared_vault_error(QStringLiteral("<recipient>"));
         },
         "Cannot exclude <recipient> from shared vault",
         "Impossible d'exclure le contact du dossier partagé"},
        {"exclude_from_shared_vault_title",
         [](const AppLocalizations& l) {
             // The question mark follows the word directly in English, while the French keeps a
             // plain space before it and is therefore among the listed exceptions.
             return l.exclude_from_shared_vault_title(QStringLiteral("<recipient>"));
         },
         "Exclude <recipient> from shared vault?", "Exclure <recipient> du dossier partagé ?"},
        {"folder_tile_delete_shared_folder_error",
         [](const AppLocalizations& l) {
             return l.folder_tile_delete_shared_folder_error(QStringLiteral("<error>"));
         },
         "Cannot delete shared folder: <error>", "Impossible de supprimer le dossier partagé\u00a0: <error>"},
        {"forgotten_password_procedure_deactivation_message",
         [](const AppLocalizations& l) {
             return l.forgotten_password_procedure_deactivation_message(QStringLiteral("<contactName>"));
         },
         "You will not be able to recover your master password from <contactName>. Do you want to proceed?",
         "Vous ne pourrez pas récupérer votre mot de passe principal auprès de <contactName>. Voulez-vous "
         "continuer\u00a0?"},
        {"give_access_to_one_element_shared_folder",
         [](const AppLocalizations& l) {
             // Here both languages name the contact first and the element second, the same order
             // as in the call.
             return l.give_access_to_one_element_shared_folder(QStringLiteral("<contactName>"),
                                                               QStringLiteral("<elementName>"));
         },
         "You are about to give <contactName> access to <elementName>. Proceed?",
         "Vous êtes sur le point d'autoriser <contactName> à accéder à <elementName>. Continuer ?"},
        {"give_access_to_shared_folder",
         [](const AppLocalizations& l) {
             return l.give_access_to_shared_folder(QStringLiteral("<contactName>"),
                                                   QStringLiteral("<folderName>"));
         },
         "You are about to give <contactName> access to shared folder <folderName>. Proceed?",
         "Vous êtes sur le point d'autoriser <contactName> à accéder au dossier partagé <folderName>. "
         "Continuer ?"},
        {"global_settings_feedback_body",
         [](const AppLocalizations& l) {
             // Four strings in a row: type, system version, application version and identifier of
             // the device. The bracketed labels in the text tell them apart, so an exchange of the
             // two versions would show up under the wrong label.
             return l.global_settings_feedback_body(
                 QStringLiteral("<deviceType>"), QStringLiteral("<osVersion>"),
                 QStringLiteral("<appVersion>"), QStringLiteral("<deviceId>"));
         },
         "[Device type: <deviceType>]\n[OS version: <osVersion>]\n[LockWren version: <appVersion>]\n[Device "
         "identifier: <deviceId>]",
         "[Type d'appareil: <deviceType>]\n[Version d'OS: <osVersion>]\n[Version de LockWren: "
         "<appVersion>]\n[Identifiant d'appareil: <deviceId>]"},
        {"global_settings_feedback_cannot_open_url",
         [](const AppLocalizations& l) {
             // The error starts on a line of its own after the colon. The line break belongs to
             // the text, so callers pass the bare error.
             return l.global_settings_feedback_cannot_open_url(QStringLiteral("<error>"));
         },
         "Unable to open mailto link:\n<error>", "Impossible d'ouvrir le lien mailto :\n<error>"},
        {"global_settings_feedback_cannot_retrieve_device_info",
         [](const AppLocalizations& l) {
             return l.global_settings_feedback_cannot_retrieve_device_info(QStringLiteral("<error>"));
         },
         "Unable to retrieve device info:\n<error>",
         "Impossible de récupérer les infos sur l'appareil :\n<error>"},
        {"greatPowerGreatResponsibilityConfirmation",
         [](const AppLocalizations& l) {
             // The sentence is in capitals, but the name is inserted as given: the argument keeps
             // its small letters.
             return l.greatPowerGreatResponsibilityConfirmation(QStringLiteral("<contactName>"));
         },
         "THIS IS <contactName>, PROCEED", "C'EST <contactName>, CONTINUER"},
        {"greatPowerGreatResponsibilityMessage",
         [](const AppLocalizations& l) {
             // The name occurs three times in each language, once directly before the English
             // possessive "'s". The French turns that phrase around, so the text after the name
             // differs while the set of placeholders stays the same.
             return l.greatPowerGreatResponsibilityMessage(QStringLiteral("<contactName>"));
         },
         "CAREFUL: Before proceeding, make sure that the person who asks you to activate this procedure is "
         "indeed <contactName>. Do not trust a simple written message. You must see <contactName> or talk to "
         "him or her on the phone to verify his identity. Without that, you could reveal <contactName>'s "
         "data to a usurper.",
         "ATTENTION : Avant de procéder, assurez-vous que la personne qui vous demande d'activer cette "
         "procédure est bien <contactName>. Ne vous fiez pas à un simple message écrit. Vous devez voir "
         "<contactName> ou lui parler au téléphone pour vérifier son identité. Sans ça, vous risqueriez de "
         "dévoiler les données de <contactName> à un usurpateur."},
        {"invalid", [](const AppLocalizations& l) { return l.invalid(QStringLiteral("<field>")); },
         "Invalid BIC", "BIC invalide"},
        {"last_active", [](const AppLocalizations& l) { return l.last_active(QStringLiteral("<when>")); },
         "Last active <when>", "Dernière activité <when>"},
        {"make_owner_error",
         [](const AppLocalizations& l) {
             // The French moves the recipient behind the rights that are given, but the order of
             // recipient and error is the same as in the call.
             return l.make_owner_error(QStringLiteral("<recipient>"), QStringLiteral("<error>"));
         },
         "Cannot promote <recipient> to owner: <error>",
         "Impossible de donner les droits d'administration à <recipient> : <error>"},
        {"make_owner_title",
         [](const AppLocalizations& l) { return l.make_owner_title(QStringLiteral("<recipient>")); },
         "Make <recipient> owner of this shared vault?",
         "Donner les droits d'administration à <recipient> sur ce dossier partagé ?"},
        {"masterPasswordBackupRevoked",
         [](const AppLocalizations& l) {
             return l.masterPasswordBackupRevoked(QStringLiteral("<contactName>"));
         },
         "Master password backup with <contactName> revoked.",
         "La sauvegarde du mot de passe maître auprès de <contactName> a été révoquée."},
        {"migrating_vault",
         [](const AppLocalizations& l) { return l.migrating_vault(QStringLiteral("<vaultName>")); },
         "Migrating <vaultName>\nThis should not last more than a minute (except if you really have a lot of "
         "shared items or recipients)",
         "Migration de <vaultName>\nCela ne devrait pas prendre plus d'une minute (sauf si vous avez un très "
         "grand nombre d'éléments partagés ou de destinataires)"},
        {"pick_folder",
         [](const AppLocalizations& l) { return l.pick_folder(QStringLiteral("<folderName>")); },
         "Pick folder \"<folderName>\"?", "Choisir le dossier \"<folderName>\" ?"},
        {"pro_setup_bank_verification",
         [](const AppLocalizations& l) {
             // The dots follow the name directly and are three separate full stops, not the single
             // ellipsis character.
             return l.pro_setup_bank_verification(QStringLiteral("<bankName>"));
         },
         "Verifying <bankName>...", "Vérification de <bankName>..."},
        {"pro_setup_type_emailed_code",
         [](const AppLocalizations& l) {
             return l.pro_setup_type_emailed_code(QStringLiteral("<emailAddress>"));
         },
         "Type here the code you received by email at <emailAddress>",
         "Saisissez ici le code que vous avez reçu par email sur <emailAddress>"},
        {"remove_ownership_error",
         [](const AppLocalizations& l) {
             return l.remove_ownership_error(QStringLiteral("<recipient>"), QStringLiteral("<error>"));
         },
         "Cannot revoke <recipient> <error>",
         "Impossible de retirer les droits d'administration de <recipient> : <error>"},
        {"remove_ownership_message",
         [](const AppLocalizations& l) { return l.remove_ownership_message(QStringLiteral("<recipient>")); },
         "Remove <recipient> ownership of this shared vault?",
         "Retirer les droits d'administration de <recipient> sur ce dossier partagé ?"},
        {"share_folder",
         [](const AppLocalizations& l) { return l.share_folder(QStringLiteral("<folderName>")); },
         "Share folder \"<folderName>\"?", "Partager le dossier \"<folderName>\" ?"},
        {"shared_credential_deletion_error",
         [](const AppLocalizations& l) {
             // The French colon follows the word with no space at all. The check for a plain space
             // before punctuation does not match that, so the key is not listed as an exception.
             return l.shared_credential_deletion_error(QStringLiteral("<error>"));
         },
         "Cannot delete this shared credential: <error>",
         "Impossible de supprimer cet élément partagé: <error>"},
        {"shared_vault_accesses",
         [](const AppLocalizations& l) { return l.shared_vault_accesses(QStringLiteral("<name>")); },
         "<name> accesses", "Accès de <name>"},
        {"sync_error", [](const AppLocalizations& l) { return l.sync_error(QStringLiteral("<error>")); },
         "Synchronization error: <error>", "Erreur de synchronisation\u00a0: <error>"},
        {"trustedContactAdded",
         [](const AppLocalizations& l) { return l.trustedContactAdded(QStringLiteral("<contactName>")); },
         "Trusted contact <contactName> added", "Contact de confiance <contactName> ajouté"},
        {"unentrustDataBackupMessage",
         [](const AppLocalizations& l) {
             // The argument opens the sentence, so the insertion also has to work where no text
             // stands before it.
             return l.unentrustDataBackupMessage(QStringLiteral("<contactName>"));
         },
         "<contactName> will no longer be able to help you recover your data in case you lose all your "
         "devices. Do you want to proceed?",
         "<contactName> ne pourra plus vous aider à récupérer vos données si vous perdez l'accès à tous vos "
         "appareils. Voulez-vous continuer\u00a0?"},
        {"unentrustMasterPasswordBackupMessage",
         [](const AppLocalizations& l) {
             return l.unentrustMasterPasswordBackupMessage(QStringLiteral("<contactName>"));
         },
         "<contactName> will no longer be able to help you reset your master password. Do you want to "
         "proceed?",
         "<contactName> ne pourra plus vous aider à réinitialiser votre mot de passe maître. Voulez-vous "
         "continuer\u00a0?"},
        {"unshare_element_error",
         [](const AppLocalizations& l) { return l.unshare_element_error(QStringLiteral("<error>")); },
         "Cannot unshare credential: <error>", "Impossible d'annuler le partage : <error>"},
        {"vault_content_delete_multiple_error",
         [](const AppLocalizations& l) {
             // Combines two arguments with a line break: the name of the credential stays on the
             // first line, and the error goes on the second.
             return l.vault_content_delete_multiple_error(QStringLiteral("<credentialName>"),
                                                          QStringLiteral("<error>"));
         },
         "Cannot delete credential <credentialName>:\n<error>",
         "Impossible de supprimer l'élément <credentialName> :\n<error>"},
        {"vault_content_delete_multiple_items_prompt",
         [](const AppLocalizations& l) { return l.vault_content_delete_multiple_items_prompt(40); },
         "Delete these 40 items?", "Supprimer ces 40 éléments\u00a0?"},
        {"vault_content_x_selected", [](const AppLocalizations& l) { return l.vault_content_x_selected(40); },
         "40 selected", "40 sélectionné(s)"},
        {"vault_created",
         [](const AppLocalizations& l) { return l.vault_created(QStringLiteral("<vaultName>")); },
         "Vault <vaultName> created", "Coffre-fort <vaultName> créé"},
        {"vault_hidden_settings_tap_more",
         [](const AppLocalizations& l) { return l.vault_hidden_settings_tap_more(40); },
         "Tap 40 times more to unlock hidden settings",
         "Tapez encore 40 fois pour débloquer les paramètres cachés"},
        {"vault_recovered",
         [](const AppLocalizations& l) { return l.vault_recovered(QStringLiteral("<vaultName>")); },
         "<vaultName> (recovered)", "<vaultName> (récupéré)"},
        {"vault_settings_page_vault_settings",
         [](const AppLocalizations& l) {
             // Given "Home", this yields "Settings for vault Home" and "Paramètres du coffre-fort
             // Home", the headings that the tests of the vault settings page expect.
             return l.vault_settings_page_vault_settings(QStringLiteral("<vaultName>"));
         },
         "Settings for vault <vaultName>", "Paramètres du coffre-fort <vaultName>"},
        {"vault_successfully_migrated",
         [](const AppLocalizations& l) {
             // The French sentence ends with a full stop and the English one does not; both are
             // compared as they stand.
             return l.vault_successfully_migrated(QStringLiteral("<vaultName>"));
         },
         "Vault <vaultName> successfully migrated", "Le coffre <vaultName> a été migré avec succès."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // The whole text is compared, so a placeholder left unfilled, braces included, fails here
        // just as a wrong word does.
        EXPECT_EQ(c.text(kEn), QString::fromUtf8(c.english));
        EXPECT_EQ(c.text(kFr), QString::fromUtf8(c.french));
    }
}

// An argument is data and not a template: whatever it contains must appear in the result
// unchanged, even if it looks like a placeholder or an escape. Names and error messages come from
// outside the tables and may hold such characters.
TEST(Catalogue, ArgumentsAreInsertedAsTheyAre)
{
    EXPECT_EQ(kEn.copy(QStringLiteral("{label}")), QStringLiteral("Copy {label}"));
    // In the C++ source "\\n" is a backslash followed by the letter n. Both characters must arrive
    // as two, not as a line break, and "{supportEmail}" must not be looked up or removed.
    EXPECT_EQ(kFr.sync_error(QStringLiteral("{supportEmail} \\n")),
              QStringLiteral("Erreur de synchronisation\u00a0: {supportEmail} \\n"));
    // The number is printed with its sign and is not checked against the range of ports.
    EXPECT_EQ(kEn.browsers_used_port(-1),
              QStringLiteral("LockWren uses port -1 to communicate with browser extensions"));
}

// The languages part at zero. English uses the singular for 1 only, so 0 gives "users"; French
// uses it for 0 and 1, so 0 gives "utilisateur" and the plural begins at 2. One shared test for
// `count == 1` would get the French zero wrong.
TEST(Catalogue, PluralFollowsTheLanguage)
{
    EXPECT_EQ(kEn.add_x_user(0), QStringLiteral("Add 0 users"));
    EXPECT_EQ(kEn.add_x_user(1), QStringLiteral("Add 1 user"));
    EXPECT_EQ(kEn.add_x_user(2), QStringLiteral("Add 2 users"));
    EXPECT_EQ(kFr.add_x_user(0), QStringLiteral("Ajouter 0 utilisateur"));
    EXPECT_EQ(kFr.add_x_user(1), QStringLiteral("Ajouter 1 utilisateur"));
    EXPECT_EQ(kFr.add_x_user(2), QStringLiteral("Ajouter 2 utilisateurs"));
    // This text has no plural forms to choose from: the English word does not change, and the
    // French writes "(s)" for any count.
    EXPECT_EQ(kEn.vault_content_x_selected(0), QStringLiteral("0 selected"));
    EXPECT_EQ(kFr.vault_content_x_selected(0), QStringLiteral("0 sélectionné(s)"));
}

// Looks at two functions with different demands. The lookup is given a bare language code and
// throws for one it does not serve, while the support check also accepts a region behind the
// language and answers with a bool.
TEST(Catalogue, LookupServesEnglishAndFrenchOnly)
{
    EXPECT_EQ(lookupAppLocalizations(QStringLiteral("en"))->localeName(), QStringLiteral("en"));
    EXPECT_TRUE(lookupAppLocalizations(QStringLiteral("fr"))->isFrench());
    // Caught by hand because the message is compared too. FAIL covers the case in which nothing is
    // thrown; without it the test would pass silently if German were served.
    try {
        lookupAppLocalizations(QStringLiteral("de"));
        FAIL() << "German was loaded";
    } catch (const std::invalid_argument& e) {
        // The message quotes the locale exactly as it was passed in, which tells the reader of a
        // log which one was asked for.
        EXPECT_STREQ(e.what(), "AppLocalizations.delegate failed to load unsupported locale \"de\".");
    }
    // Only the language part decides, and it may be followed by a hyphen or an underscore: "fr-CA"
    // and "en_GB" pass without texts of their own for those regions, and "de-DE" is refused
    // because of "de".
    EXPECT_TRUE(isSupportedLocale(QStringLiteral("fr-CA")));
    EXPECT_TRUE(isSupportedLocale(QStringLiteral("en_GB")));
    EXPECT_FALSE(isSupportedLocale(QStringLiteral("de-DE")));
    // Beyond the name of the locale, this shows that the object found for "fr" really hands out
    // French texts.
    EXPECT_EQ(lookupAppLocalizations(QStringLiteral("fr"))->page_not_found(),
              QStringLiteral("Page introuvable"));
}

} // namespace
} // namespace lockwren

#include "app/l10n/zxcvbn_texts.h"

namespace lockwren {
namespace {

// The English texts must equal the built-in defaults as a whole, so a change to either side alone
// fails. For French, two entries are sampled in full. They are compared with plain char literals,
// not decoded through QString as in the tests above, so the accents have to match byte for byte.
TEST(Catalogue, StrengthFeedbackFollowsTheLanguage)
{
    EXPECT_EQ(zxcvbnFeedbackTexts(AppLocalizationsEn()), ZxcvbnFeedbackTexts::englishDefaults());
    const auto french = zxcvbnFeedbackTexts(AppLocalizationsFr());
    EXPECT_EQ(french.w4, "Ceci est un mot de passe très classique.");
    EXPECT_EQ(french.s8,
              "Les substitutions prévisibles telles que '@' au lieu de 'a' n'aident pas beaucoup.");
}

} // namespace
} // namespace lockwren
