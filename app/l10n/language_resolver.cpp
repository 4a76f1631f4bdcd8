/*
 * Picks English or French from an ordered list of locale names, weighing an exact code against a
 * regional one. systemLanguage feeds it the list that Qt reports for the user interface.
 */
#include "app/l10n/language_resolver.h"

#include <QLocale>
#include <QRegularExpression>
#include <optional>

namespace lockwren {

namespace {

QString languageCodeOf(const QString& locale)
{
    static const QRegularExpression separator(QStringLiteral("[-_]"));
    return locale.section(separator, 0, 0).toLower();
}

std::optional<Language> languageNamed(const QString& code)
{
    if (code == u"en") return Language::en;
    if (code == u"fr") return Language::fr;
    return std::nullopt;
}

} // namespace

Language resolveLanguage(const QStringList& preferredLocales)
{
    std::optional<Language> remembered;
    for (qsizetype i = 0; i < preferredLocales.size(); ++i) {
        const auto& locale = preferredLocales[i];
        // The raw name is compared before the remembered language is used: for "de", "fr-CA", "en"
        // French is remembered at the second entry, yet the exact "en" wins at the third.
        if (const auto exact = languageNamed(locale)) return *exact;
        if (remembered) return *remembered;
        const auto code = languageCodeOf(locale);
        if (const auto language = languageNamed(code)) {
            remembered = language;
            const bool alone = preferredLocales.size() == 1;
            // The test for a single entry comes first, so index 1 is read only when it exists.
            if (i == 0 && (alone || languageCodeOf(preferredLocales[1]) != code)) return *language;
        }
    }
    return remembered.value_or(Language::en);
}

Language systemLanguage()
{
    return resolveLanguage(QLocale::system().uiLanguages());
}

} // namespace lockwren
