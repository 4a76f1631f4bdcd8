/*
 * Runs the input formatters on QLineEdit fields through simulated keys, so the text formatted
 * after one key is what the next key is added to. typeInto returns the text after its last key,
 * and a further call on the same field carries on from there. Where the cursor matters, a
 * formatter is also called directly with a FieldValue, a text and its cursor position. The fields
 * are local to their tests, so nothing typed in one test reaches another.
 */
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include "tests/app/qstring_print.h"

#include "app/utils/input_formatters.h"

namespace lockwren {
namespace {

// Types each key into a real field, as a user would.
QString typeInto(QLineEdit& field, const QString& keys)
{
    for (const auto key : keys)
        QTest::keyClicks(&field, QString(key));
    return field.text();
}

TEST(InputFormatters, CardNumberIsGroupedByFourAsTyped)
{
    QLineEdit field;
    setUpCardNumberField(&field);
    EXPECT_EQ(typeInto(field, QStringLiteral("1234")), QStringLiteral("1234"));
    EXPECT_EQ(typeInto(field, QStringLiteral("5")), QStringLiteral("1234 5"));
    // The letter and the dash are dropped, and so are the last two digits: 18 digits are typed in
    // all and 16 are kept.
    EXPECT_EQ(typeInto(field, QStringLiteral("678a-9123456789")), QStringLiteral("1234 5678 9123 4567"));
    // 16 digits and three spaces put the cursor at 19, the end of the text.
    EXPECT_EQ(field.cursorPosition(), 19);
    QTest::keyClick(&field, Qt::Key_Backspace);
    EXPECT_EQ(field.text(), QStringLiteral("1234 5678 9123 456"));
}

TEST(InputFormatters, BlankSpaceEveryFourDigits)
{
    // The space goes in before the cursor, which moves from 8 to 9 to stay behind the last digit.
    EXPECT_EQ(blankSpaceEveryFourDigitsFormat({}, {QStringLiteral("12345678"), 8}),
              (FieldValue{QStringLiteral("1234 5678"), 9}));
    // Left as typed while the cursor stands at the start.
    EXPECT_EQ(blankSpaceEveryFourDigitsFormat({}, {QStringLiteral("12345"), 0}),
              (FieldValue{QStringLiteral("12345"), 0}));
}

TEST(InputFormatters, ExpiryDateGetsItsSlash)
{
    QLineEdit field;
    setUpExpiryDateField(&field);
    QStringList seen;
    for (const auto key : QStringLiteral("1226"))
        seen << typeInto(field, QString(key));
    // The slash comes with the second digit, not with the third, so 12 reads 12/ at once.
    EXPECT_EQ(seen, (QStringList{"1", "12/", "12/2", "12/26"}));
    EXPECT_EQ(typeInto(field, QStringLiteral("9")), QStringLiteral("12/26")); // five characters at most

    QLineEdit deleting;
    setUpExpiryDateField(&deleting);
    typeInto(deleting, QStringLiteral("12"));
    QTest::keyClick(&deleting, Qt::Key_Backspace);
    EXPECT_EQ(deleting.text(), QStringLiteral("12")); // the slash is not put back

    QLineEdit letters;
    setUpExpiryDateField(&letters);
    EXPECT_EQ(typeInto(letters, QStringLiteral("a0x5")), QStringLiteral("05/"));

    EXPECT_EQ(expiryDateFormat({}, {QStringLiteral("1226"), 4}), (FieldValue{QStringLiteral("12/26"), 5}));
}

TEST(InputFormatters, CodeMaskGroupsEightByEight)
{
    QLineEdit field;
    setUpCodeField(&field);
    EXPECT_EQ(field.placeholderText(), QStringLiteral("XXXXXXXX-XXXXXXXX-XXXXXXXX"));
    EXPECT_EQ(typeInto(field, QStringLiteral("abcd1234")), QStringLiteral("abcd1234-"));
    EXPECT_EQ(typeInto(field, QStringLiteral("E_F.GH5678")), QStringLiteral("abcd1234-EFGH5678-"));
    // The third group gets no dash after it, and the two X past its eighth character are dropped.
    EXPECT_EQ(typeInto(field, QStringLiteral("zzzzyyyyXX")), QStringLiteral("abcd1234-EFGH5678-zzzzyyyy"));
    QTest::keyClick(&field, Qt::Key_Backspace);
    EXPECT_EQ(field.text(), QStringLiteral("abcd1234-EFGH5678-zzzzyyy"));

    QLineEdit deleting;
    setUpCodeField(&deleting);
    typeInto(deleting, QStringLiteral("abcd1234"));
    QTest::keyClick(&deleting, Qt::Key_Backspace);
    EXPECT_EQ(deleting.text(), QStringLiteral("abcd1234"));

    QLineEdit pasted;
    setUpCodeField(&pasted);
    // A code that already has its dashes must come out with the same 26 characters: the dashes are
    // not counted into the groups of eight.
    pasted.insert(QStringLiteral("AAAAAAAA-BBBBBBBB-CCCCCCCC"));
    Q_EMIT pasted.textEdited(pasted.text());
    EXPECT_EQ(pasted.text(), QStringLiteral("AAAAAAAA-BBBBBBBB-CCCCCCCC"));
}

TEST(InputFormatters, UpperCase)
{
    QLineEdit field;
    installFormatters(&field, {upperCaseFormat});
    EXPECT_EQ(typeInto(field, QStringLiteral("fr76 ab")), QStringLiteral("FR76 AB"));
    EXPECT_EQ(upperCaseFormat({}, {QString::fromUtf8("é"), 1}), (FieldValue{QString::fromUtf8("É"), 1}));
}

} // namespace
} // namespace lockwren
