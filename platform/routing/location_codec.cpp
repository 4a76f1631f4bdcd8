/*
 * Turns text into percent-escaped form and back, and takes locations and query texts apart. Both
 * encoders share one byte-wise loop and differ in the punctuation they keep and in how they write
 * a space. Reading splits before it decodes: first at "?", then at "&" and "=", and only then are
 * the escapes resolved. That order lets an escaped delimiter such as "%26" stay part of a key or
 * value.
 */
#include "platform/routing/location_codec.h"

#include <QByteArray>
#include <QStringDecoder>
#include <QStringList>

namespace lockwren::routing {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

bool isAsciiAlphanumeric(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

template <typename Keep> QString encode(const QString& text, Keep keep, bool spaceAsPlus)
{
    const QByteArray bytes = text.toUtf8();
    QString out;
    out.reserve(bytes.size() * 3);
    for (const char raw : bytes) {
        // Unsigned, so that the shift below gives a table index from 0 to 15 for bytes above 0x7F
        // too: "é" is C3 A9 and becomes "%C3%A9".
        const auto c = static_cast<unsigned char>(raw);
        if (isAsciiAlphanumeric(c) || keep(c)) {
            out.append(QChar(c));
        } else if (spaceAsPlus && c == ' ') {
            out.append(QChar('+'));
        } else {
            out.append(QChar('%'));
            out.append(QChar(kHex[c >> 4]));
            out.append(QChar(kHex[c & 0xF]));
        }
    }
    return out;
}

int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    return -1;
}

} // namespace

QString encodeUriComponent(const QString& text)
{
    return encode(
        text, [](unsigned char c) { return QByteArrayView("-_.!~*'()").contains(char(c)); }, false);
}

QString encodeQueryComponent(const QString& text)
{
    return encode(
        text, [](unsigned char c) { return QByteArrayView("-._~").contains(char(c)); }, true);
}

std::optional<QString> decodeComponent(const QString& encoded, bool plusIsSpace)
{
    QByteArray bytes;
    bytes.reserve(encoded.size());
    for (qsizetype i = 0; i < encoded.size(); ++i) {
        const QChar c = encoded[i];
        if (c == QChar('%')) {
            // The second digit sits at i + 2, so "%" or "%4" at the end fails here before it is
            // indexed.
            if (i + 2 >= encoded.size()) return std::nullopt;
            const int high = hexValue(encoded[i + 1]);
            const int low = hexValue(encoded[i + 2]);
            if (high < 0 || low < 0) return std::nullopt;
            bytes.append(char(high * 16 + low));
            i += 2;
        } else if (plusIsSpace && c == QChar('+')) {
            bytes.append(' ');
        } else {
            bytes.append(QString(c).toUtf8());
        }
    }
    // Decoded as a whole because one character may span several escapes. Stateless makes a
    // sequence cut off at the end an error.
    auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The conversion to QString runs the decoder, so it must come before hasError().
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

QString writeQuery(const QueryParameters& parameters)
{
    QString out;
    for (const auto& [key, value] : parameters) {
        // Even an empty key and value leave "=", so the next pair still gets its separator.
        if (!out.isEmpty()) out.append(QChar('&'));
        out.append(encodeQueryComponent(key)).append(QChar('=')).append(encodeQueryComponent(value));
    }
    return out;
}

std::optional<QueryParameters> readQuery(const QString& query)
{
    QueryParameters parameters;
    if (query.isEmpty()) return parameters;
    for (const QString& part : query.split(QChar('&'), Qt::SkipEmptyParts)) {
        // Only the first "=" separates: "a=b=c" gives "a" and "b=c", and "a" alone gets an empty
        // value. Repeated keys are kept in order.
        const qsizetype equals = part.indexOf(QChar('='));
        const auto key = decodeComponent(equals < 0 ? part : part.left(equals), true);
        const auto value = decodeComponent(equals < 0 ? QString() : part.mid(equals + 1), true);
        if (!key || !value) return std::nullopt;
        parameters.emplace_back(*key, *value);
    }
    return parameters;
}

SplitLocation splitLocation(const QString& location)
{
    const qsizetype mark = location.indexOf(QChar('?'));
    if (mark < 0) return {location, {}};
    return {location.left(mark), location.mid(mark + 1)};
}

} // namespace lockwren::routing
