#pragma once

// Small operations on texts shared by the screens.

#include <QString>
#include <optional>

namespace lockwren {

// Lower case, accents folded to their letter, then everything but a-z and 0-9 removed: the form
// in which the credential search compares a query with each field.
QString prepareForSearchMatch(const QString& text);

// Versions weigh major x 100000 + minor x 1000 + patch; parts after the third are read but do not
// count. A version with fewer than three parts, or a part that is not an integer, throws
// std::invalid_argument.
bool isVersionLowerThan(const QString& a, const QString& b);
bool isVersionGreaterOrEqual(const QString& a, const QString& b);
bool isVersionLowerOrEqual(const QString& a, const QString& b);
// lower <= v <= upper.
bool isVersionBetweenVersions(const QString& lower, const QString& upper, const QString& v);
// The leading "major.minor.patch" of a version text ("7.2.1+215" gives "7.2.1"), or "".
QString removeSuffixFromVersion(const QString& version);

// One "*" per UTF-16 code unit: what a hidden secret shows.
QString hideCharacters(const QString& text);

// Whether a typed value equals a stored one that may be absent: equal texts, or an empty text
// against an absent one.
bool areEqualOrBothEmptyOrNull(const QString& a, const std::optional<QString>& b);

// The URL with "https://" in front, unless it already holds a ":" (a scheme, or a port).
QString urlWithProtocol(const QString& url);

} // namespace lockwren
