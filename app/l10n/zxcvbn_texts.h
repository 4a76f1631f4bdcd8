#pragma once

#include "app/l10n/app_localizations.h"
#include "core/cryptography/zxcvbn_estimate.h"

namespace lockwren {

// The strength estimator's feedback texts in the catalogue's language.
ZxcvbnFeedbackTexts zxcvbnFeedbackTexts(const AppLocalizations& l10n);

} // namespace lockwren
