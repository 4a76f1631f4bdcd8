/*
 * Turns a row of a text table into a finished string in one language. The generated operations
 * call build or buildScreenText with a row index and named values; both go through fill, which
 * picks the French or English column and passes it to fillPlaceholders. The language is fixed when
 * the object is made, from the enum in makeAppLocalizations or from a code in
 * lookupAppLocalizations.
 */
#include "app/l10n/app_localizations.h"

#include <QRegularExpression>
#include <stdexcept>

#include "app/l10n/l10n_build_settings.h"

namespace lockwren {

QString supportEmailAddress()
{
    return QString::fromUtf8(build::kSupportEmailAddress);
}

QString fillPlaceholders(const QString& text, std::initializer_list<std::pair<QString, QString>> values)
{
    QString out;
    out.reserve(text.size());
    qsizetype from = 0;
    while (from < text.size()) {
        const auto open = text.indexOf(u'{', from);
        // With no "{" left, or one that is not closed, close is -1 and the rest of the text is
        // copied unchanged.
        const auto close = open < 0 ? -1 : text.indexOf(u'}', open);
        if (close < 0) {
            out += QStringView(text).mid(from);
            break;
        }
        out += QStringView(text).mid(from, open - from);
        const auto name = QStringView(text).mid(open + 1, close - open - 1);
        bool found = false;
        for (const auto& [key, value] : values) {
            if (key == name) {
                out += value;
                found = true;
                break;
            }
        }
        // The caller's values are tried first, so a caller that passes its own "supportEmail"
        // replaces the build's address.
        if (!found && name == u"supportEmail") {
            out += supportEmailAddress();
            found = true;
        }
        // A name without a value keeps its braces: "{x}" comes out as "{x}".
        if (!found) out += QStringView(text).mid(open, close - open + 1);
        from = close + 1;
    }
    return out;
}

AppLocalizations::~AppLocalizations() = default;

QString AppLocalizations::localeName() const
{
    return isFrench() ? QStringLiteral("fr") : QStringLiteral("en");
}

bool AppLocalizations::isPluralOne(int count) const
{
    return isFrench() ? (count == 0 || count == 1) : count == 1;
}

QString AppLocalizations::build(std::size_t row,
                                std::initializer_list<std::pair<QString, QString>> values) const
{
    // The index is not range-checked: it is the position the generator wrote into the operation,
    // so operations and table must come from the same run.
    return fill(texts()[row], values);
}

QString AppLocalizations::buildScreenText(std::size_t row,
                                          std::initializer_list<std::pair<QString, QString>> values) const
{
    return fill(screenTexts()[row], values);
}

QString AppLocalizations::fill(const CatalogueText& text,
                               std::initializer_list<std::pair<QString, QString>> values) const
{
    return fillPlaceholders(QString::fromUtf8(isFrench() ? text.french : text.english), values);
}

bool isSupportedLocale(const QString& locale)
{
    // The comparison is case-sensitive: "FR-ca" gives "FR" and is refused.
    const auto code = locale.section(QRegularExpression(QStringLiteral("[-_]")), 0, 0);
    return code == u"en" || code == u"fr";
}

std::unique_ptr<AppLocalizations> makeAppLocalizations(Language language)
{
    if (language == Language::fr) return std::make_unique<AppLocalizationsFr>();
    return std::make_unique<AppLocalizationsEn>();
}

std::unique_ptr<AppLocalizations> lookupAppLocalizations(const QString& languageCode)
{
    if (languageCode == u"en") return std::make_unique<AppLocalizationsEn>();
    if (languageCode == u"fr") return std::make_unique<AppLocalizationsFr>();
    throw std::invalid_argument("AppLocalizations.delegate failed to load unsupported locale \"" +
                                languageCode.toStdString() + "\".");
}

} // namespace lockwren
