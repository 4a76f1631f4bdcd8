#pragma once

// The user-visible texts of the application in English and French, one operation per key. The
// texts live in messages.tsv (the catalogue) and screen_texts.tsv (the screens' texts it does not
// name); the operations are generated from both at build time.

#include <QString>
#include <initializer_list>
#include <memory>
#include <span>
#include <utility>

namespace lockwren {

enum class Language { en, fr };

// One row of a text table: its key (with "[one]" or "[other]" for a plural form), the names of its
// arguments joined by ",", and its two texts in UTF-8.
struct CatalogueText {
    const char* key;
    const char* arguments;
    const char* english;
    const char* french;
};

// The support e-mail address of the build, which some texts show.
QString supportEmailAddress();

// Inserts the named values into a text's {name} placeholders in one pass: an inserted value is
// never read again, so a value holding braces stays as it is. {supportEmail} is the build's address.
QString fillPlaceholders(const QString& text, std::initializer_list<std::pair<QString, QString>> values);

class AppLocalizations {
public:
    virtual ~AppLocalizations();
    AppLocalizations(const AppLocalizations&) = delete;
    AppLocalizations& operator=(const AppLocalizations&) = delete;

    Language language() const { return language_; }
    // "en" or "fr": what formatters and the plural rule take.
    QString localeName() const;
    bool isFrench() const { return language_ == Language::fr; }

    // Whether a count falls in the plural category one: exactly 1 in English, 0 and 1 in French.
    bool isPluralOne(int count) const;

    // Every row of the catalogue, in table order.
    static std::span<const CatalogueText> texts();
    // Every row of the screens' own table, in table order.
    static std::span<const CatalogueText> screenTexts();

#include "app/l10n/catalogue_operations.inc"

protected:
    explicit AppLocalizations(Language language) : language_(language) {}

private:
    QString build(std::size_t row, std::initializer_list<std::pair<QString, QString>> values) const;
    QString buildScreenText(std::size_t row, std::initializer_list<std::pair<QString, QString>> values) const;
    QString fill(const CatalogueText& text, std::initializer_list<std::pair<QString, QString>> values) const;

    Language language_;
};

class AppLocalizationsEn final : public AppLocalizations {
public:
    AppLocalizationsEn() : AppLocalizations(Language::en) {}
};

class AppLocalizationsFr final : public AppLocalizations {
public:
    AppLocalizationsFr() : AppLocalizations(Language::fr) {}
};

// Whether the catalogue serves a locale: its language code is "en" or "fr", region and script
// ignored ("fr-CA", "en_GB").
bool isSupportedLocale(const QString& locale);

// A new catalogue for the language code "en" or "fr"; any other code throws std::invalid_argument
// with "AppLocalizations.delegate failed to load unsupported locale \"<code>\".".
std::unique_ptr<AppLocalizations> lookupAppLocalizations(const QString& languageCode);

std::unique_ptr<AppLocalizations> makeAppLocalizations(Language language);

} // namespace lockwren
