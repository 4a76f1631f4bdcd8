/*
 * Runs a table of preferred locale lists through resolveLanguage and compares the language picked
 * for each.
 */
#include <gtest/gtest.h>

#include "tests/app/qstring_print.h"

#include "app/l10n/language_resolver.h"

namespace lockwren {
namespace {

TEST(LanguageResolver, FollowsThePreferredLocales)
{
    struct Case {
        QStringList locales;
        Language expected;
    };
    // Order alone does not decide: after "de-DE", "fr-FR", a bare "en" wins but "en-US" leaves
    // French, while a leading "en-GB" beats a later "fr". Lists without English or French give
    // English.
    const Case cases[] = {
        {{}, Language::en},
        {{"fr-CA"}, Language::fr},
        {{"fr_FR"}, Language::fr},
        {{"de-DE"}, Language::en},
        {{"fr"}, Language::fr},
        {{"de-DE", "fr-FR", "en-US"}, Language::fr},
        {{"de-DE", "fr-FR", "en"}, Language::en},
        {{"fr-BE", "fr"}, Language::fr},
        {{"en-GB", "fr"}, Language::en},
        {{"fr-CH", "en-GB", "de"}, Language::fr},
        {{"de-DE", "en-US"}, Language::en},
        {{"de-DE", "fr-FR"}, Language::fr},
        {{"es", "it"}, Language::en},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locales.join(u',').toStdString());
        EXPECT_EQ(resolveLanguage(c.locales), c.expected);
    }
}

} // namespace
} // namespace lockwren
