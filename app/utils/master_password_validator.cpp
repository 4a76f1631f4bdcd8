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
        if (!containsAny(password, "[A-Z]"))
            errors << l10n.pick(QStringLiteral("You must add at least one uppercase"),
                                QStringLiteral("Vous devez ajouter au moins une majuscule"));
        if (!containsAny(password, "[a-z]"))
            errors << l10n.pick(QStringLiteral("You must add at least one lowercase"),
                                QStringLiteral("Vous devez ajouter au moins une minuscule"));
        if (!containsAny(password, "[0-9]"))
            errors << l10n.pick(QStringLiteral("You must add at least one number"),
                                QStringLiteral("Vous devez ajouter au moins un chiffre"));
        if (!containsAny(password, "[^a-zA-Z0-9]"))
            errors << l10n.pick(QStringLiteral("You must add at least one special character"),
                                QString::fromUtf8("Vous devez ajouter au moins un caractère spécial"));
        if (password.size() < 12) // UTF-16 code units
            errors << l10n.pick(QStringLiteral("Your password must contain at least 12 characters"),
                                QString::fromUtf8("Votre mot de passe doit contenir au moins 12 caractères"));
    }
    QStringList unallowed;
    for (const auto& match : regexps::unallowedCharactersRegExp().globalMatch(password)) {
        const auto character = match.captured(0);
        if (!unallowed.contains(character)) unallowed << character;
    }
    if (!unallowed.isEmpty()) {
        const auto heading = l10n.pick(
            QStringLiteral("Unauthorized character(s) in password:"),
            QString::fromUtf8("Votre mot de passe contient un ou plusieurs caractère(s) non autorisé(s) :"));
        errors << heading + u' ' + unallowed.join(u' ');
    }
    if (errors.isEmpty()) return std::nullopt;
    return errors.join(u'\n');
}

} // namespace lockwren
