#pragma once

#include <QDate>
#include <QString>
#include <optional>

namespace lockwren {

// Card expiry dates in the "MM/yy" form: the first day of the month.
QString formatExpiryDate(const QDate& date);
// A two-digit year lands within the 80 years before and the 20 years after `today`; a text that is
// not "MM/yy" with a month 01 to 12 gives none.
std::optional<QDate> parseExpiryDate(const QString& text, const QDate& today = QDate::currentDate());

} // namespace lockwren
