/*
 * Converts route values to text for a location, and back when one is matched. toText leaves
 * escaping to location(), which encodes path values before fillPattern puts them in place.
 * fromText throws on text it cannot read, so fromMatch never returns a half-filled route.
 */
#include "app/routing/route_values.h"

namespace lockwren::app::routes {

QString toText(const QString& value)
{
    return value;
}

QString toText(int value)
{
    return QString::number(value);
}

QString toText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString toText(const DateTime& value)
{
    // "2024-01-02 03:04:05.000", three more digits when the microseconds are not zero, "Z" for UTC.
    QString text = QString::fromStdString(value.toIsoString());
    const qsizetype separator = text.indexOf(QChar('T'));
    if (separator >= 0) text[separator] = QChar(' ');
    return text;
}

QString toText(const QUrl& value)
{
    return value.toString(QUrl::FullyEncoded);
}

template <> QString fromText<QString>(const QString& text)
{
    return text;
}

template <> int fromText<int>(const QString& text)
{
    static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+$"));
    bool ok = false;
    // ok stays false when the pattern refuses the text, so "0x1F" throws, and so does
    // "2147483648", which matches but overflows int.
    const int value = integer.match(text).hasMatch() ? text.toInt(&ok) : 0;
    if (!ok) throw std::invalid_argument("Cannot convert \"" + text.toStdString() + "\" into an int.");
    return value;
}

template <> bool fromText<bool>(const QString& text)
{
    if (text == QStringLiteral("true")) return true;
    if (text == QStringLiteral("false")) return false;
    throw std::invalid_argument("Cannot convert \"" + text.toStdString() + "\" into a bool.");
}

template <> DateTime fromText<DateTime>(const QString& text)
{
    return DateTime::parse(text.toStdString()); // its failure text does not quote the input
}

template <> QUrl fromText<QUrl>(const QString& text)
{
    // Strict parsing refuses malformed text that the default tolerant mode would repair; empty
    // text is invalid too and throws.
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid()) throw std::invalid_argument("Invalid URI.");
    return url;
}

QString fillPattern(const QString& pattern, const std::function<QString(const QString&)>& valueOf)
{
    static const QRegularExpression parameter(QStringLiteral(":([A-Za-z_][A-Za-z0-9_]*)"));
    QString out;
    qsizetype at = 0;
    // For "/a/:id/b" with id 7 the loop appends "/a/" and "7", and the return adds "/b". Inserted
    // text is not scanned again, so a colon in a value stays.
    for (auto it = parameter.globalMatch(pattern); it.hasNext();) {
        const auto found = it.next();
        out += pattern.mid(at, found.capturedStart() - at);
        out += valueOf(found.captured(1));
        at = found.capturedEnd();
    }
    return out + pattern.mid(at);
}

} // namespace lockwren::app::routes
