#pragma once

#include <QString>

#include <optional>
#include <utility>
#include <vector>

// How route locations are written and read: path parameters as URI components, query parameters in
// the form encoding. Decoding refuses malformed escapes and bytes that are not UTF-8, so such a
// location matches no route instead of reaching a screen altered.
namespace lockwren::routing {

using QueryParameters = std::vector<std::pair<QString, QString>>;

// UTF-8 bytes; ASCII letters, digits and - _ . ! ~ * ' ( ) as they are; every other byte as "%XX".
QString encodeUriComponent(const QString& text);
// UTF-8 bytes; space as "+"; ASCII letters, digits and - . _ ~ as they are; others as "%XX".
QString encodeQueryComponent(const QString& text);
// Percent-decoding (with "+" read as a space when `plusIsSpace`); none on a malformed escape or
// bytes that are not UTF-8.
std::optional<QString> decodeComponent(const QString& encoded, bool plusIsSpace);

// "k=v&k2=v2" with both parts form-encoded; empty when there are no parameters.
QString writeQuery(const QueryParameters& parameters);
// The decoded parameters of a query text (without its "?"); none when one part does not decode.
std::optional<QueryParameters> readQuery(const QString& query);

// A location split at its first "?": the path and the query text (empty when absent).
struct SplitLocation {
    QString path;
    QString query;
};
SplitLocation splitLocation(const QString& location);

} // namespace lockwren::routing
