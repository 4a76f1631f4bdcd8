#include "app/utils/iban.h"

#include <QHash>

#include "app/utils/regular_expressions.h"

namespace lockwren {

namespace {

const QHash<QString, int>& ibanLengths()
{
    static const QHash<QString, int> lengths = [] {
        const std::pair<int, const char*> table[] = {
            {15, "NO"},
            {16, "BE"},
            {18, "DK FI FO GL NL"},
            {19, "MK SI"},
            {20, "AT BA EE KZ LT LU"},
            {21, "CR CH HR LI LV"},
            {22, "BG BH DE GB GE IE ME RS"},
            {23, "AE GI IL"},
            {24, "AD CZ ES MD PK RO SA SE SK VG TN"},
            {25, "PT"},
            {26, "IS TR"},
            {27, "FR GR IT MC MR SM"},
            {28, "AL AZ CY DO GT HU LB PL"},
            {29, "BR PS"},
            {30, "KW MU"},
            {31, "MT"},
        };
        QHash<QString, int> out;
        for (const auto& [length, countries] : table)
            for (const auto& country : QString::fromLatin1(countries).split(u' '))
                out.insert(country, length);
        return out;
    }();
    return lengths;
}

// The value of a letter or digit in base 36, or -1 for any other character.
int base36Value(QChar c)
{
    if (c >= u'0' && c <= u'9') return c.unicode() - u'0';
    if (c >= u'A' && c <= u'Z') return c.unicode() - u'A' + 10;
    if (c >= u'a' && c <= u'z') return c.unicode() - u'a' + 10;
    return -1;
}

} // namespace

IbanCheck isIbanValid(const QString& text)
{
    const QString c = QString(text).remove(u' ');
    if (!regexps::ibanCharacterSetRegExp().match(c).hasMatch())
        return IbanCheck::error(QStringLiteral("Invalid character(s) in iban"));
    const auto country = c.left(2);
    const auto length = ibanLengths().constFind(country);
    if (length == ibanLengths().constEnd())
        return IbanCheck::error(QStringLiteral("Unsupported country code ") + country);
    if (c.size() != *length)
        return IbanCheck::error(QStringLiteral("Invalid length for country code ") + country);

    // The first four characters go to the end; each letter counts as its two-digit base-36 value.
    // The remainder modulo 97 is carried digit by digit, so the number never overflows.
    const auto rearranged = c.mid(4) + c.left(4);
    int remainder = 0;
    for (const auto ch : rearranged) {
        const int value = base36Value(ch);
        // The character-set step only searches, so a sign or punctuation can reach this point.
        if (value < 0) return IbanCheck::error(QStringLiteral("Invalid character(s) in iban"));
        remainder = value < 10 ? (remainder * 10 + value) % 97 : (remainder * 100 + value) % 97;
    }
    if (remainder != 1) return IbanCheck::error(QStringLiteral("Invalid IBAN (control key)"));
    return IbanCheck::ok(c);
}

} // namespace lockwren
