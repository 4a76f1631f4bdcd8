/*
 * Supplies short interface texts in English and French, each function handing both versions to the
 * localizations' pick, English first. The result is an ordinary string, so a text already set on a
 * widget does not follow a later change of language.
 */
#include "app/components/widgets/accessible_texts.h"

namespace lockwren::accessible_texts {

QString showPassword(const AppLocalizations& l10n)
{
    return l10n.pick(QStringLiteral("Show password"), QStringLiteral("Afficher le mot de passe"));
}

QString hidePassword(const AppLocalizations& l10n)
{
    return l10n.pick(QStringLiteral("Hide password"), QStringLiteral("Masquer le mot de passe"));
}

QString vaultMenu(const AppLocalizations& l10n)
{
    return l10n.pick(QStringLiteral("Vault options"), QStringLiteral("Options du coffre-fort"));
}

QString vaultLocked(const AppLocalizations& l10n)
{
    // A bare state word in lower case, like the one in vaultOpen; both French forms are masculine
    // to agree with "coffre-fort".
    return l10n.pick(QStringLiteral("locked"), QStringLiteral("verrouillé"));
}

QString vaultOpen(const AppLocalizations& l10n)
{
    return l10n.pick(QStringLiteral("open"), QStringLiteral("ouvert"));
}

QString pleaseWait(const AppLocalizations& l10n)
{
    return l10n.pick(QStringLiteral("Please wait"), QStringLiteral("Veuillez patienter"));
}

QString passwordStrength(const AppLocalizations& l10n)
{
    return l10n.pick(QStringLiteral("Password strength"), QStringLiteral("Force du mot de passe"));
}

} // namespace lockwren::accessible_texts
