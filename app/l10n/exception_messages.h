#pragma once

// The message a user reads for a failure of the core: one row per exception kind in
// exception_messages.tsv, in the catalogue's language.

#include <QString>
#include <chrono>
#include <optional>
#include <span>

#include "app/l10n/app_localizations.h"
#include "core/exceptions/core_exceptions.h"

namespace lockwren {

// Every row of the exception message table, in table order; the row "AppStartError" is the
// start-failure text.
std::span<const CatalogueText> exceptionMessageTexts();

// The user message of an exception, chosen by its exact kind; none for a kind without a row. The
// blocked-authentication count is taken against `now`.
std::optional<QString> exceptionMessage(const LockWrenCoreException& exception, const AppLocalizations& l10n,
                                        std::chrono::system_clock::time_point now);
std::optional<QString> exceptionMessage(const LockWrenCoreException& exception, const AppLocalizations& l10n);

// The start-failure text, naming the support address of the build.
QString appStartErrorMessage(const AppLocalizations& l10n);

} // namespace lockwren
