#pragma once

// Texts read by screen readers only, that the catalogue does not hold yet: one place, so that
// they move into the catalogue together.

#include <QString>

#include "app/l10n/app_localizations.h"

namespace lockwren::accessible_texts {

// The eye button of a password field.
QString showPassword(const AppLocalizations& l10n);
QString hidePassword(const AppLocalizations& l10n);
// The menu button of a vault's tile and of the open vault.
QString vaultMenu(const AppLocalizations& l10n);
// A vault's state, read after its name on the list.
QString vaultLocked(const AppLocalizations& l10n);
QString vaultOpen(const AppLocalizations& l10n);
// The busy overlay, when it shows no message of its own.
QString pleaseWait(const AppLocalizations& l10n);
// The strength meter of a new password, before its level.
QString passwordStrength(const AppLocalizations& l10n);

} // namespace lockwren::accessible_texts
