#pragma once

// The rules of the professional set-up forms and of the password reset: which address a set-up
// text gives and whether it may be contacted, the e-mail field's check, and the texts the reset
// shows for what the engine answered.

#include <QString>

#include <optional>

#include "app/l10n/app_localizations.h"
#include "core/features/pro_vault/pro_vault_orchestrator.h"

namespace lockwren::app {

// The server address behind the set-up field's text, or the field's error.
struct ProSetupAddress {
    QString serverUrl;
    std::optional<QString> error;
    friend bool operator==(const ProSetupAddress&, const ProSetupAddress&) = default;
};

// Empty gives "This field is required". Otherwise the address is taken out of a set-up link of the
// scheme or of the web site first (`links::retrieveProSetupUrl`), and must then be an https URL with
// a host, else "Invalid url": nothing else is ever contacted, whatever a link or a paste holds.
ProSetupAddress proSetupAddress(const QString& text, const AppLocalizations& l10n);

// Empty gives "This field is required"; a text that is not an e-mail address, "Invalid email".
std::optional<QString> proEmailError(const QString& text, const AppLocalizations& l10n);

// "Cannot verify reset token : <reason>", where the reason is the failure's own message, or
// "Unknown error" for a failure without one: never an empty or untranslated text.
QString resetTokenFailureText(const QString& reason, const AppLocalizations& l10n);

// Whether the failures a password reset returned include the registration of the password backups:
// the forgotten-password procedure is then not active on this device.
bool backupRegistrationFailed(const LoadFailures& failures);

} // namespace lockwren::app
