/*
 * Turns the time left until a retry date into a localised text, cut down to whole seconds.
 */
#include "app/features/vault/retry_countdown.h"

namespace lockwren::app {

std::optional<QString> nextRetryText(std::chrono::system_clock::time_point nextRetryDate,
                                     std::chrono::system_clock::time_point now, const AppLocalizations& l10n)
{
    if (nextRetryDate < now) return std::nullopt;
    const auto remaining = std::chrono::duration_cast<std::chrono::seconds>(nextRetryDate - now).count();
    // With 75 seconds left this gives 1 and 15, shown as 1'15"; 60 gives 1'0", and 45 gives 45"
    // alone.
    const auto minutes = remaining / 60;
    const auto seconds = remaining % 60;
    QString delay;
    if (minutes >= 1) delay += QString::number(minutes) + QLatin1Char('\'');
    delay += QString::number(seconds) + QLatin1Char('"');
    return l10n.retry_in(delay);
}

} // namespace lockwren::app
