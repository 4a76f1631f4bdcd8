#include "app/features/credentials/natural_order.h"

namespace lockwren::app {

namespace {

bool isDigitUnit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

int orderSign(bool firstComesAfter)
{
    return firstComesAfter ? 1 : -1;
}

// Consecutive digits of `text` from `from` on.
qsizetype digitRun(QStringView text, qsizetype from)
{
    qsizetype end = from;
    while (end < text.size() && isDigitUnit(text[end]))
        ++end;
    return end - from;
}

// The two texts differ at `p` with a digit on both sides.
int compareNumbersAt(QStringView a, QStringView b, qsizetype p)
{
    const QChar x = a[p];
    const QChar y = b[p];
    // Inside a number whose leading part is already non-zero: the longer number is the larger.
    qsizetype back = p - 1;
    while (back >= 0 && a[back] == u'0')
        --back;
    if (back >= 0 && isDigitUnit(a[back])) {
        const auto runA = digitRun(a, p);
        const auto runB = digitRun(b, p);
        if (runA != runB) return orderSign(runA > runB);
        return orderSign(x > y);
    }
    // At the start of a number (or after its leading zeros): skip the zeros of the side that has
    // them here; a number made of zeros only is the smaller.
    qsizetype ia = p;
    qsizetype ib = p;
    if (x == u'0') {
        while (ia < a.size() && a[ia] == u'0')
            ++ia;
        if (ia == a.size() || !isDigitUnit(a[ia])) return -1;
    } else if (y == u'0') {
        while (ib < b.size() && b[ib] == u'0')
            ++ib;
        if (ib == b.size() || !isDigitUnit(b[ib])) return 1;
    }
    const qsizetype zerosA = ia - p;
    const qsizetype zerosB = ib - p;
    for (;;) {
        const bool moreA = ia < a.size() && isDigitUnit(a[ia]);
        const bool moreB = ib < b.size() && isDigitUnit(b[ib]);
        if (!moreA && !moreB) {
            // Equal values: the one written with more leading zeros comes after. With as many, the
            // texts differed at p in a zero that one side skipped, so this cannot happen.
            if (zerosA != zerosB) return orderSign(zerosA > zerosB);
            return 0;
        }
        if (!moreA) return -1;
        if (!moreB) return 1;
        if (a[ia] != b[ib]) {
            const auto runA = digitRun(a, ia);
            const auto runB = digitRun(b, ib);
            if (runA != runB) return orderSign(runA > runB);
            return orderSign(a[ia] > b[ib]);
        }
        ++ia;
        ++ib;
    }
}

} // namespace

int compareLowerCasedNaturally(QStringView a, QStringView b)
{
    qsizetype i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
        ++i;
    if (i == a.size() && i == b.size()) return 0;
    if (i == a.size()) return -1;
    if (i == b.size()) return 1;
    const QChar x = a[i];
    const QChar y = b[i];
    const bool digitX = isDigitUnit(x);
    const bool digitY = isDigitUnit(y);
    if (digitX && digitY) return compareNumbersAt(a, b, i);
    const bool afterDigit = i > 0 && isDigitUnit(a[i - 1]);
    if (digitX && afterDigit) return 1;
    if (digitY && afterDigit) return -1;
    return orderSign(x.unicode() > y.unicode());
}

int compareNaturally(const QString& a, const QString& b)
{
    return compareLowerCasedNaturally(a.toLower(), b.toLower());
}

} // namespace lockwren::app
