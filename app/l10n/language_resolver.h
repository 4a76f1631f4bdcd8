#pragma once

#include <QStringList>

#include "app/l10n/app_localizations.h"

namespace lockwren {

// The interface language for the system's preferred locales, in order ("fr-CA", "en_US", "de"):
// an exact "en" or "fr" wins at once; a regional English or French is remembered and wins at the
// next locale, or at once when it stands first and the next locale has another language; with
// nothing found, the remembered language, else English.
Language resolveLanguage(const QStringList& preferredLocales);

// The language for the system's preferred locales right now.
Language systemLanguage();

} // namespace lockwren
