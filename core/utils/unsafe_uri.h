#pragma once

#include <QString>
#include <QUrl>

namespace lockwren {

// Reads an address typed by a person into a URL; never fails. Blanks around the text are ignored;
// an address without scheme becomes https, an https or http address whose host is an IPv6
// address typed without brackets gets them, and a text that cannot be read at all gives
// "http://localhost".
QUrl parseUnsafeUri(const QString& text);

// The host of `url`, read from `text`, in the form `text` wrote it (lower case): an international
// domain typed in punycode stays punycode, one typed in Unicode stays Unicode. Qt's own decoded
// host turns punycode into Unicode only for the top-level domains it trusts (com, not fr), so
// the same kind of address was shown one way or the other by its domain.
QString hostAsWritten(const QUrl& url, const QString& text);
// The text form of `url`, read from `text`, with its host as `text` wrote it (above).
QString urlTextAsWritten(const QUrl& url, const QString& text);

// The server address as the clients join paths to it: blanks removed around it, then one "/" at
// the very end removed.
QString urlWithCleanEnd(const QString& text);

// scheme + "://" + host of the typed address: no user information, port, path, query or fragment.
QString urlWithouSensitiveData(const QString& text);

// The URL with its user information replaced by the login and the password (percent-encoded
// where needed; a ":" in the login is encoded too, so that it cannot move into the password).
QUrl buildHttpBasicUrl(const QUrl& url, const QString& login, const QString& password);
QString buildHttpBasicUrlString(const QString& text, const QString& login, const QString& password);

} // namespace lockwren
