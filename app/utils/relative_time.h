#pragma once

#include <QDateTime>
#include <QString>

#include <functional>

namespace lockwren {

// The phrases of one language for the time elapsed since a moment ("5 minutes ago").
struct RelativeTimeMessages {
    QString justNow;
    std::function<QString(qint64)> minutes; // 1 to 59
    std::function<QString(qint64)> hours;   // 1 to 23
    std::function<QString(qint64)> days;    // 1 to 29
    std::function<QString(qint64)> months;  // 1 to 11
    std::function<QString(qint64)> years;
};

RelativeTimeMessages englishRelativeTimeMessages();
RelativeTimeMessages frenchRelativeTimeMessages();

// Gives the formatter the phrases of `languageCode`; English is there from the start.
void setRelativeTimeMessages(const QString& languageCode, RelativeTimeMessages messages);

// The time elapsed from `then` to `now` in the phrases of `languageCode` (English when it has
// none). A moment in the future reads as now: the elapsed time is never phrased as to come.
QString formatRelativeTime(const QDateTime& then, const QDateTime& now, const QString& languageCode);

} // namespace lockwren
