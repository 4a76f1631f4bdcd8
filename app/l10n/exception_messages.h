#pragma once

// The message a user reads for a failure of the core: one row per exception kind in
// exception_messages.tsv, in the catalogue's language.

#include <QString>
#include <chrono>
#include <exception>
#include <optional>
#include <span>
#include <string>

#include "app/l10n/app_localizations.h"
#include "core/exceptions/core_exceptions.h"

namespace lockwren {

// Every row of the exception message table, in table order; the row "AppStartError" is the
// start-failure text.
std::span<const CatalogueText> exceptionMessageTexts();

// The library's own text of the request without an HTTP answer (a transport failure) behind
// `failure`: the failure itself, or the cause a core exception carries, at any depth. None when
// no transport failure lies behind it.
std::optional<std::string> transportFailureDetail(std::exception_ptr failure);

// The catalogue's network-failure text for a failure behind which lies a transport failure (whose
// own text, a library's and always in English, goes to the log only); none for any other failure.
std::optional<QString> networkFailureText(std::exception_ptr failure, const AppLocalizations& l10n);

// The text form of a failure (a core exception's by its error, any other by describeFailure), for the
// screens that show it in place of the translated message; a transport failure behind it reads as the
// network-failure text, since the library's text may name the server.
QString failureTextForm(std::exception_ptr failure, const AppLocalizations& l10n);
QString failureTextForm(const LockWrenCoreException& exception, const AppLocalizations& l10n);

// The user message of an exception, chosen by its exact kind; none for a kind without a row. The
// blocked-authentication count is taken against `now`. A transport failure behind the exception
// reads as the network-failure text: in the kind's message where it inserts its error, and as the
// whole message of an unhandled failure.
std::optional<QString> exceptionMessage(const LockWrenCoreException& exception, const AppLocalizations& l10n,
                                        std::chrono::system_clock::time_point now);
std::optional<QString> exceptionMessage(const LockWrenCoreException& exception, const AppLocalizations& l10n);

// The start-failure text, naming the support address of the build.
QString appStartErrorMessage(const AppLocalizations& l10n);

} // namespace lockwren
