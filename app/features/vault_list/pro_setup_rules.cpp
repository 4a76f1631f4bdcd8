/*
 * Turns what the user typed into a usable value or a localized error, and reads what a password
 * reset returned. The functions keep no state, so a form can call them again on each submission.
 */
#include "app/features/vault_list/pro_setup_rules.h"

#include <QUrl>

#include <stdexcept>

#include "app/features/links/lockwren_uri.h"
#include "app/utils/regular_expressions.h"
#include "core/exceptions/core_exceptions.h"

namespace lockwren::app {

ProSetupAddress proSetupAddress(const QString& text, const AppLocalizations& l10n)
{
    if (text.isEmpty()) return {QString(), l10n.required_field()};
    QString address;
    try {
        address = links::retrieveProSetupUrl(text);
    } catch (const std::invalid_argument&) {
        return {QString(), l10n.account_url_error()};
    }
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
        return {QString(), l10n.account_url_error()};
    // The address goes on as it was extracted, not as QUrl would write it.
    return {address, std::nullopt};
}

std::optional<QString> proEmailError(const QString& text, const AppLocalizations& l10n)
{
    if (text.isEmpty()) return l10n.required_field();
    if (!regexps::emailRegExp().match(text).hasMatch()) return l10n.pro_setup_email_invalid();
    return std::nullopt;
}

QString resetTokenFailureText(const QString& reason, const AppLocalizations& l10n)
{
    return l10n.cannot_verify_reset_token_error(reason.isEmpty() ? l10n.unknown_error() : reason);
}

bool backupRegistrationFailed(const LoadFailures& failures)
{
    for (const auto& failure : failures)
        if (dynamic_cast<const PasswordBackupFailedException*>(failure.get())) return true;
    return false;
}

} // namespace lockwren::app
