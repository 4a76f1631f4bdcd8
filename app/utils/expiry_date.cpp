/*
 * Converts card expiry dates to and from "MM/yy", choosing the century from today's year.
 */
#include "app/utils/expiry_date.h"

#include "app/utils/regular_expressions.h"

namespace lockwren {

QString formatExpiryDate(const QDate& date)
{
    return QStringLiteral("%1/%2")
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.year() % 100, 2, 10, QLatin1Char('0'));
}

std::optional<QDate> parseExpiryDate(const QString& text, const QDate& today)
{
    const auto match = regexps::expiryDateRegExp().match(text);
    if (!match.hasMatch()) return std::nullopt;
    const int month = match.captured(1).toInt();
    const int twoDigits = match.captured(2).toInt();
    int year = today.year() - today.year() % 100 + twoDigits;
    // With today in 2025, "44" stays 2044 but "45" becomes 1945. In 2090, "05" starts as 2005,
    // below 2010, and becomes 2105.
    if (year >= today.year() + 20)
        year -= 100;
    else if (year < today.year() - 80)
        year += 100;
    return QDate(year, month, 1);
}

} // namespace lockwren
