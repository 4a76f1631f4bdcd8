/*
 * Turns the time between two moments into a phrase in the chosen language. A process-wide registry
 * maps language codes to phrase sets; it starts with English, and other languages, French
 * included, count only after setRelativeTimeMessages has stored them. formatRelativeTime looks up
 * the set, then picks the largest unit that has reached one.
 */
#include "app/utils/relative_time.h"

#include <algorithm>
#include <map>

namespace lockwren {
namespace {

std::map<QString, RelativeTimeMessages>& registry()
{
    static std::map<QString, RelativeTimeMessages> messages{
        {QStringLiteral("en"), englishRelativeTimeMessages()}};
    return messages;
}

// The phrase for one, and the phrase with the count for more.
std::function<QString(qint64)> phrases(const char* one, const char* many)
{
    // Only the pointers are captured, so the texts must outlive the returned function; string
    // literals do.
    return [one, many](qint64 count) {
        return count == 1 ? QString::fromUtf8(one) : QString::fromUtf8(many).arg(count);
    };
}

} // namespace

RelativeTimeMessages englishRelativeTimeMessages()
{
    return {QStringLiteral("a moment ago"),          phrases("a minute ago", "%1 minutes ago"),
            phrases("an hour ago", "%1 hours ago"),  phrases("a day ago", "%1 days ago"),
            phrases("a month ago", "%1 months ago"), phrases("a year ago", "%1 years ago")};
}

RelativeTimeMessages frenchRelativeTimeMessages()
{
    return {QStringLiteral("il y a un instant"),
            phrases("il y a une minute", "il y a %1 minutes"),
            phrases("il y a une heure", "il y a %1 heures"),
            phrases("il y a un jour", "il y a %1 jours"),
            phrases("il y a un mois", "il y a %1 mois"),
            phrases("il y a un an", "il y a %1 ans")};
}

void setRelativeTimeMessages(const QString& languageCode, RelativeTimeMessages messages)
{
    registry()[languageCode] = std::move(messages);
}

QString formatRelativeTime(const QDateTime& then, const QDateTime& now, const QString& languageCode)
{
    const auto found = registry().find(languageCode);
    // The lookup is exact: with only "fr" stored, "fr_FR" reads in English. No entry is ever
    // removed, so at() finds "en".
    const RelativeTimeMessages& messages =
        found != registry().end() ? found->second : registry().at(QStringLiteral("en"));
    const qint64 seconds = std::max<qint64>(0, then.secsTo(now));
    // Each division rounds down: 119 seconds give 1 minute, and 45 days give 1 month of 30 days.
    const qint64 minutes = seconds / 60;
    const qint64 hours = minutes / 60;
    const qint64 days = hours / 24;
    if (minutes < 1) return messages.justNow;
    if (hours < 1) return messages.minutes(minutes);
    if (days < 1) return messages.hours(hours);
    if (days < 30) return messages.days(days);
    if (days < 365) return messages.months(days / 30);
    return messages.years(days / 365);
}

} // namespace lockwren
