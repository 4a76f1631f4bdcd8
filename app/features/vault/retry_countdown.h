#pragma once

#include <QString>

#include <chrono>
#include <optional>

#include "app/l10n/app_localizations.h"

namespace lockwren::app {

// The count-down to the next allowed password attempt: "Too many attempts, retry in 1'15"" (minutes
// and an apostrophe only from one minute on, seconds unpadded, then a double quote). None once the
// date has passed: the count never shows a negative time.
std::optional<QString> nextRetryText(std::chrono::system_clock::time_point nextRetryDate,
                                     std::chrono::system_clock::time_point now, const AppLocalizations& l10n);

} // namespace lockwren::app
