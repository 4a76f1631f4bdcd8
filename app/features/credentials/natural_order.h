#pragma once

// The order in which the credential tree sorts folders and credentials by name: case-insensitive,
// with runs of digits compared as numbers ("item 9" < "Item 9b" < "item 10").

#include <QString>
#include <QStringView>

namespace lockwren::app {

// Compares two texts that are already lower-cased, unit by UTF-16 unit: negative when `a` comes
// first, zero when they are equal, positive when `b` comes first. A total order over texts: equal
// only for identical texts.
int compareLowerCasedNaturally(QStringView a, QStringView b);

// The natural order of two names: both lower-cased first (Unicode lower case).
int compareNaturally(const QString& a, const QString& b);

} // namespace lockwren::app
