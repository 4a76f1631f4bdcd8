#pragma once

// The rules of the forms that take a one-time code: the code field's check and what a scanned QR
// code must be for its code to be taken.

#include <QString>

#include <optional>

#include "app/l10n/app_localizations.h"

namespace lockwren::app {

// The hosts of the links that carry a one-time code in their "code" query value.
inline constexpr const char* kDeviceProtocolHost = "device-protocol";
inline constexpr const char* kBackupProtocolHost = "backup-protocol";
inline constexpr const char* kPasswordBackupProtocolHost = "password-backup-protocol";

// The field's error, none when the text can be sent: empty gives "This field is required"; a text
// that is not three groups of exactly eight characters joined by "-" gives "Wrong format".
std::optional<QString> transferCodeError(const QString& code, const AppLocalizations& l10n);

// "This field is required" for an empty text (blanks are a name).
std::optional<QString> requiredFieldError(const QString& text, const AppLocalizations& l10n);

// The code of a scanned text: only a URI of the scheme "lockwren" with the host `host` and a query
// value "code"; none for anything else.
std::optional<QString> codeFromScan(const QString& scanned, const char* host);

} // namespace lockwren::app
