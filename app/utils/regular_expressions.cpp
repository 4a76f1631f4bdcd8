/*
 * Holds the form patterns as function-level statics, so the references handed out stay valid until
 * the program ends and a formatter may keep one. Each pattern goes through one helper that
 * asserts, in debug builds, that it compiled. The two password patterns share one list of special
 * characters, so what counts as special and what is refused cannot drift apart.
 */
#include "app/utils/regular_expressions.h"

namespace lockwren::regexps {

namespace {

// The special characters allowed in a master password, the blank included.
#define LOCKWREN_PASSWORD_SPECIALS                                                                           \
    R"re( @&(§!)\-#°_\\$*€%£=+:/;.,?<>"~•{¡}—≠÷…∞[\]|µ^¨≤≥¿¥‰±àâªæáäãåāéèêëęėēÿûùüúūîïìíįīôœºöòóõøōçćčñńÀÂÆÁÄÃÅĀÉÈÊËĘĖĒŸÛÙÜÚŪÎÏÌÍĮĪÔŒÖÒÓÕØŌÑŃÇĆČ)re"

const QRegularExpression& compiled(const QRegularExpression& pattern)
{
    Q_ASSERT(pattern.isValid());
    return pattern;
}

} // namespace

const QRegularExpression& emailRegExp()
{
    static const QRegularExpression pattern(QString::fromUtf8(
        R"re([a-z0-9!#$%&'*+/=?^_`{|}~-]+(?:\.[a-z0-9!#$%&'*+/=?^_`{|}~-]+)*@(?:[a-z0-9](?:[a-z0-9-]*[a-z0-9])?\.)+[a-z0-9](?:[a-z0-9-]*[a-z0-9])?)re"));
    return compiled(pattern);
}

const QRegularExpression& strongPasswordRegExp()
{
    // The lookaheads all start at the beginning and consume nothing, so the classes may come in
    // any order. A character outside the list does not make the match fail;
    // unallowedCharactersRegExp finds those.
    static const QRegularExpression pattern(QString::fromUtf8(
        R"re(^(?=.*[a-z])(?=.*[A-Z])(?=.*[0-9])(?=.*[)re" LOCKWREN_PASSWORD_SPECIALS R"re(])(?=.{12,}))re"));
    return compiled(pattern);
}

const QRegularExpression& unallowedCharactersRegExp()
{
    static const QRegularExpression pattern(
        QString::fromUtf8(R"re([^a-zA-Z0-9)re" LOCKWREN_PASSWORD_SPECIALS R"re(])re"));
    return compiled(pattern);
}

const QRegularExpression& cardNumberRegExp()
{
    // Sixteen digits in fours, or fifteen as 4, 6 and 5, with each blank optional.
    static const QRegularExpression pattern(QStringLiteral(R"re((\d{4} ?){4}|\d{4} ?\d{6} ?\d{5})re"));
    return compiled(pattern);
}

const QRegularExpression& expiryDateRegExp()
{
    // Group 1 is the month, 01 to 12, and group 2 the year; "1/30" and "13/30" fail.
    static const QRegularExpression pattern(QStringLiteral(R"re(^(0[1-9]|1[0-2])\/([0-9]{2})$)re"));
    return compiled(pattern);
}

const QRegularExpression& expiryDatePattern()
{
    static const QRegularExpression pattern(QStringLiteral("[0-9/]"));
    return compiled(pattern);
}

const QRegularExpression& cvvRegExp()
{
    static const QRegularExpression pattern(QStringLiteral(R"re(\d{3})re"));
    return compiled(pattern);
}

const QRegularExpression& bicRegExp()
{
    // Eight characters, or eleven with the optional last group.
    static const QRegularExpression pattern(
        QStringLiteral(R"re(([a-zA-Z]{4} ?[a-zA-Z]{2}[a-zA-Z0-9]{2} ?([a-zA-Z0-9]{3})?))re"));
    return compiled(pattern);
}

const QRegularExpression& ibanCharacterSetRegExp()
{
    static const QRegularExpression pattern(QStringLiteral("[A-Z]{2}[0-9 ]+"));
    return compiled(pattern);
}

#undef LOCKWREN_PASSWORD_SPECIALS

} // namespace lockwren::regexps
