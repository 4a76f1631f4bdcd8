#pragma once

#include <QString>
#include <optional>

#include "app/l10n/app_localizations.h"

namespace lockwren {

// Checks a new master password: none when acceptable, else the faults one per line. Strict mode
// (professional vaults) also asks for upper and lower case, a digit, a special character and 12
// characters; every mode refuses characters outside the allowed set, each listed once.
std::optional<QString> masterPasswordValidator(const std::optional<QString>& value,
                                               const AppLocalizations& l10n, bool strict);

} // namespace lockwren
