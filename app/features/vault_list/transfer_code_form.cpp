/*
 * Checks the fields of the one-time code forms and takes the code out of a scanned link. Emptiness
 * is tested before the format, so an untouched field is not called wrong.
 */
#include "app/features/vault_list/transfer_code_form.h"

#include <QUrl>

#include "app/features/links/lockwren_uri.h"

namespace lockwren::app {

std::optional<QString> transferCodeError(const QString& code, const AppLocalizations& l10n)
{
    if (code.isEmpty()) return l10n.required_field();
    if (!links::isValidContactCode(code)) return l10n.physical_data_transfer_wrong_format();
    return std::nullopt;
}

std::optional<QString> requiredFieldError(const QString& text, const AppLocalizations& l10n)
{
    if (text.isEmpty()) return l10n.required_field();
    return std::nullopt;
}

std::optional<QString> codeFromScan(const QString& scanned, const char* host)
{
    const QUrl link(scanned, QUrl::StrictMode);
    // Scheme and host must both match: a "backup-protocol" link gives none when `host` is
    // "device-protocol".
    if (!link.isValid() || link.scheme() != QLatin1String(links::kScheme) ||
        link.host() != QLatin1String(host))
        return std::nullopt;
    return links::queryValue(link, QStringLiteral("code"));
}

} // namespace lockwren::app
