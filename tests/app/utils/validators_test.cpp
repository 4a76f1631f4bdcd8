/*
 * Checks the form validators, both on literal texts and on text typed into a QLineEdit. The IBAN
 * check answers a flag with a value, the password validator answers an optional message in the
 * language of the localizations it is given, and the regular expressions are only asked whether
 * they match. The tables pin the exact messages, so a change of wording or of the order of the
 * checks shows up here.
 */
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include "tests/app/qstring_print.h"

#include "app/utils/iban.h"
#include "app/utils/input_formatters.h"
#include "app/utils/master_password_validator.h"
#include "app/utils/regular_expressions.h"

namespace lockwren {
namespace {

TEST(IbanCheck, FollowsItsSteps)
{
    struct Case {
        const char* typed;
        bool valid;
        const char* answer;
    };
    // The message shows which check stops first: de89 fails on its characters before its country
    // is looked up, and FR76 3000 on its length before its control key. The second row changes
    // only the last digit of the first, so country and length still hold and the control key alone
    // fails.
    const Case cases[] = {
        {"DE89 3704 0044 0532 0130 00", true, "DE89370400440532013000"},
        {"DE89 3704 0044 0532 0130 01", false, "Invalid IBAN (control key)"},
        {"GB82 WEST 1234 5698 7654 32", true, "GB82WEST12345698765432"},
        {"FR14 2004 1010 0505 0001 3M02 606", true, "FR1420041010050500013M02606"},
        {"XX00 1234", false, "Unsupported country code XX"},
        {"FR76 3000", false, "Invalid length for country code FR"},
        {"de89 3704 0044 0532 0130 00", false, "Invalid character(s) in iban"},
        {"", false, "Invalid character(s) in iban"},
        // Signs pass the searching step; they are reported, never a failure of the form.
        {"DE89 3704 0044 0532 0130 0!", false, "Invalid character(s) in iban"},
        {"DE89 3704 0044 0532 013- 00", false, "Invalid character(s) in iban"},
        {"DE89 3704 0044 0532 0130 0\u00e9", false, "Invalid character(s) in iban"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const auto check = isIbanValid(QString::fromUtf8(c.typed));
        EXPECT_EQ(check.valid, c.valid);
        // The value is the IBAN without its spaces when valid, and the message otherwise.
        EXPECT_EQ(check.value, QString::fromUtf8(c.answer));
    }
}

TEST(IbanCheck, TypedIntoAnUpperCaseField)
{
    QLineEdit field;
    installFormatters(&field, {upperCaseFormat});
    QTest::keyClicks(&field, QStringLiteral("gb82 west 1234 5698 7654 32"));
    // The formatter is what makes this pass: lower-case letters left as typed would fail the
    // character check.
    EXPECT_TRUE(isIbanValid(field.text()).valid);
}

TEST(MasterPasswordValidator, ReportsEachFaultOnItsLine)
{
    const AppLocalizationsEn en;
    const AppLocalizationsFr fr;
    // A missing password and an empty one get the same message, whether the last argument is true
    // or false.
    EXPECT_EQ(masterPasswordValidator(std::nullopt, en, false), QStringLiteral("This field is required"));
    EXPECT_EQ(masterPasswordValidator(QString(), fr, true), QStringLiteral("Ce champ est requis"));
    // With false the strength rules are skipped, so three letters pass. Unauthorized characters
    // are still reported, as the ßßł cases show.
    EXPECT_EQ(masterPasswordValidator(QStringLiteral("abc"), en, false), std::nullopt);
    // The é counts neither as an upper-case nor as a lower-case letter, yet no missing special
    // character is reported. The failed rules are joined by line feeds, with the length last.
    EXPECT_EQ(masterPasswordValidator(QString::fromUtf8("é"), en, true),
              QStringLiteral(
                  "You must add at least one uppercase\nYou must add at least one lowercase\n"
                  "You must add at least one number\nYour password must contain at least 12 characters"));
    EXPECT_EQ(masterPasswordValidator(QString::fromUtf8("é"), fr, true),
              QString::fromUtf8("Vous devez ajouter au moins une majuscule\nVous devez ajouter au moins une "
                                "minuscule\nVous devez ajouter au moins un chiffre\nVotre mot de passe doit "
                                "contenir au moins 12 caractères"));
    EXPECT_EQ(masterPasswordValidator(QString::fromUtf8("abcDEF12!?ßx"), en, true),
              QString::fromUtf8("Unauthorized character(s) in password: ß"));
    // A repeated character is named once, so ßßł gives ß ł.
    EXPECT_EQ(masterPasswordValidator(QString::fromUtf8("ßßł"), en, false),
              QString::fromUtf8("Unauthorized character(s) in password: ß ł"));
    EXPECT_EQ(
        masterPasswordValidator(QString::fromUtf8("ßßł"), fr, false),
        QString::fromUtf8("Votre mot de passe contient un ou plusieurs caractère(s) non autorisé(s) : ß ł"));
    EXPECT_EQ(masterPasswordValidator(QString::fromUtf8("Aa1€ tel: [x]"), en, true), std::nullopt);
    // Exactly 12 characters with both cases and a digit, which leaves the special character as the
    // one rule not met.
    EXPECT_EQ(masterPasswordValidator(QStringLiteral("Abcdefghij1k"), en, true),
              QStringLiteral("You must add at least one special character"));
}

TEST(MasterPasswordValidator, ChecksWhatIsTypedIntoAField)
{
    const AppLocalizationsEn en;
    QLineEdit field;
    QTest::keyClicks(&field, QStringLiteral("Short1!"));
    // These seven characters meet the other rules and fail on length alone. The keys that follow
    // are appended, giving Short1!Longer with 13 characters.
    EXPECT_EQ(masterPasswordValidator(field.text(), en, true),
              QStringLiteral("Your password must contain at least 12 characters"));
    QTest::keyClicks(&field, QStringLiteral("Longer"));
    EXPECT_EQ(masterPasswordValidator(field.text(), en, true), std::nullopt);
}

TEST(RegularExpressions, MatchTheFormsFields)
{
    struct Case {
        const QRegularExpression& pattern;
        const char* text;
        bool matches;
    };
    // A match anywhere in the text is enough unless the pattern itself prevents it: a123 passes as
    // a cvv, while a trailing space fails the expiry date. Spaces in a BIC are accepted in BNPA
    // FRPP XXX but not between FR and PP. For the unallowed characters, false means that none was
    // found.
    const Case cases[] = {
        {regexps::emailRegExp(), "john.doe@example.com", true},
        {regexps::emailRegExp(), "John@Example", false},
        {regexps::cardNumberRegExp(), "1234 5678 9123 4567", true},
        {regexps::cardNumberRegExp(), "3782 822463 10005", true},
        {regexps::cardNumberRegExp(), "1234 5678", false},
        {regexps::expiryDateRegExp(), "12/26", true},
        {regexps::expiryDateRegExp(), "13/26", false},
        {regexps::expiryDateRegExp(), "12/26 ", false},
        {regexps::cvvRegExp(), "a123", true},
        {regexps::cvvRegExp(), "12", false},
        {regexps::bicRegExp(), "BNPAFRPP", true},
        {regexps::bicRegExp(), "BNPA FR PPXXX", false},
        {regexps::bicRegExp(), "BNPA FRPP XXX", true},
        {regexps::strongPasswordRegExp(), "Abcdefgh1j!k", true},
        {regexps::unallowedCharactersRegExp(), "abc \\ [] ^", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // A pattern that does not compile never matches, which would let the false rows pass for
        // the wrong reason.
        EXPECT_TRUE(c.pattern.isValid());
        EXPECT_EQ(c.pattern.match(QString::fromUtf8(c.text)).hasMatch(), c.matches);
    }
}

} // namespace
} // namespace lockwren
