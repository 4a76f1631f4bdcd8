/*
 * Collects everything that is wrong with a master password into one text instead of stopping at
 * the first fault. A missing or empty password is the exception and returns at once. Strict mode
 * tests one combined pattern and, if that fails, each rule separately to name the broken ones; the
 * search for refused characters runs in both modes.
 */
#include "app/utils/master_password_validator.h"

#include <QRegularExpression>
#include <QStringList>

#include "app/utils/regular_expressions.h"

namespace lockwren {

namespace {

bool containsAny(const QString& value, const char* characterClass)
{
    return value.contains(QRegularExpression(QString::fromLatin1(characterClass)));
}

} // namespace

std::optional<QString> masterPasswordValidator(const std::optional<QString>& value,
                                               const AppLocalizations& l10n, bool strict)
{
    if (!value || value->isEmpty()) return l10n.required_field();
    const auto& password = *value;
    QStringList errors;
    if (strict && !regexps::strongPasswordRegExp().match(password).hasMatch()) {
        if (!containsAny(password, "[A-Z]")) errors << l10n.password_rule_uppercase();
        if (!containsAny(password, "[a-z]")) errors << l10n.password_rule_lowercase();
        if (!containsAny(password, "[0-9]")) errors << l10n.password_rule_number();
        // Looser than the combined pattern, which accepts listed characters only. A password whose
        // sole special character is an apostrophe passes here and is reported by the search below.
        if (!containsAny(password, "[^a-zA-Z0-9]")) errors << l10n.password_rule_special_character();
        if (password.size() < 12) // UTF-16 code units
            errors << l10n.password_rule_length();
    }
    QStringList unallowed;
    for (const auto& match : regexps::unallowedCharactersRegExp().globalMatch(password)) {
        const auto character = match.captured(0);
        if (!unallowed.contains(character)) unallowed << character;
    }
    if (!unallowed.isEmpty()) {
        const auto heading = l10n.password_unauthorized_characters();
        errors << heading + u' ' + unallowed.join(u' ');
    }
    if (errors.isEmpty()) return std::nullopt;
    return errors.join(u'\n');
}

} // namespace lockwren
