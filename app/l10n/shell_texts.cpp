/*
 * Serves a small fixed table of English and French texts by key, and builds the two copy messages
 * around a label. chooseLanguage gives the language that callers then pass to each of the other
 * functions; nothing is stored between calls. Its Language is the enum of lockwren::app, a
 * separate type from lockwren::Language.
 */
#include "app/l10n/shell_texts.h"

#include <array>

namespace lockwren::app {
namespace {

// One text in both languages, as UTF-16 literals that live as long as the program. The size of
// kTexts is deduced from its list, so a new text needs only a new row with all three members.
struct ShellText {
    const char16_t* key;
    const char16_t* en;
    const char16_t* fr;
};

// U+00A0 (no-break space) stands before French "!" and ":" as French typography wants.
constexpr std::array kTexts{
    ShellText{u"cancel", u"Cancel", u"Annuler"},
    ShellText{u"save", u"Save", u"Enregistrer"},
    ShellText{u"delete", u"Delete", u"Supprimer"},
    ShellText{u"continue", u"Continue", u"Continuer"},
    ShellText{u"required_field", u"This field is required", u"Ce champ est obligatoire"},
    ShellText{u"url_dialog_title", u"Connect a new device", u"Connecter un nouvel appareil"},
    ShellText{u"url_dialog_message", u"Scan this QR code or copy this URL on your new device.",
              u"Scannez ce QR code ou copiez cette URL sur votre nouvel appareil."},
    ShellText{u"url_label", u"Url", u"Url"},
    ShellText{u"migration_title", u"DATA MIGRATION!", u"MIGRATION DE DONN\u00c9ES\u00a0!"},
    ShellText{u"migration_message", u"Your data need to be migrated.",
              u"Vos donn\u00e9es ont besoin d'une mise-\u00e0-jour."},
    ShellText{u"migration_do_not_quit", u"Please do not quit the app while this is running.",
              u"Veuillez ne pas quitter l'application pendant ce processus."},
    ShellText{u"page_not_found_title", u"Page not found", u"Page introuvable"},
    ShellText{u"page_not_found_message", u"This page does not exist.", u"Cette page n'existe pas."},
    ShellText{u"page_not_found_home", u"Back to the vaults", u"Retour aux coffres"},
    ShellText{u"unhandled_exception", u"An unexcepted error occured.",
              u"Une erreur inattendue est survenue."},
    ShellText{u"placeholder_page", u"This screen is not available yet.",
              u"Cet \u00e9cran n'est pas encore disponible."},
    ShellText{u"back", u"Back", u"Retour"},
};

} // namespace

// The first match decides, and a regional name counts as much as a bare code: "de", "fr-CA", "en"
// gives French, where resolveLanguage gives English.
Language chooseLanguage(const QStringList& preferredLanguages)
{
    for (const QString& tag : preferredLanguages) {
        // The two cuts accept either separator: "en_US" has no "-", so the first leaves it whole
        // and the second gives "en". Lower-casing lets "FR-ca" match too.
        const QString language = tag.section(QChar('-'), 0, 0).section(QChar('_'), 0, 0).toLower();
        if (language == QStringLiteral("fr")) return Language::fr;
        if (language == QStringLiteral("en")) return Language::en;
    }
    return Language::en;
}

QString shellText(QStringView key, Language language)
{
    // The scan compares whole keys and stops at the first match, so a second row with the same key
    // would not be reached.
    for (const auto& text : kTexts)
        if (key == QStringView(text.key))
            return QString::fromUtf16(language == Language::fr ? text.fr : text.en);
    return key.toString();
}

QString copyText(const QString& label, Language language)
{
    // The label is inserted as given, so the caller passes it already translated: "Url" in French
    // gives "Copier le Url".
    return (language == Language::fr ? QStringLiteral("Copier le ") : QStringLiteral("Copy ")) + label;
}

QString copiedToClipBoardText(const QString& label, Language language)
{
    // Both endings begin with their own space, so the label needs none at its end.
    return label + (language == Language::fr ? QStringLiteral(" copi\u00e9 dans le presse-papier")
                                             : QStringLiteral(" copied to clipboard"));
}

} // namespace lockwren::app
