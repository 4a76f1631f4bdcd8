/*
 * Checks how a password estimate becomes a score and advice. The feedback choice is tested first
 * on hand-made parts, with short keys as texts, so each row shows which texts were chosen. The
 * score bands follow, and then the whole path through LockWrenZxcvbn with real passwords, the
 * English texts and replaced ones. The last test calls the estimator directly to see the effect of
 * user inputs.
 */
#include "core/cryptography/lockwren_zxcvbn.h"

#include <gtest/gtest.h>

namespace lockwren {
namespace {

using Kind = ZxcvbnMatchKind;

// Texts that name their catalogue key, so a test reads which ones were chosen.
ZxcvbnFeedbackTexts keyTexts()
{
    // The values are assigned by position, so their mixed order must follow the fields of
    // ZxcvbnFeedbackTexts. A field moved there would make the rows below expect the wrong texts.
    return {"s1", "s2", "s3", "w1", "s4", "w2", "w3", "s5", "w4", "w5", "w6", "w7", "s6", "s7", "s8"};
}

// The default of 2 stands for 10^2 = 100 guesses. Rows about common or rare words set their own
// value, because it decides the warning.
ZxcvbnPart part(Kind kind, std::string token, double guessesLog10 = 2, bool repeated = false)
{
    return {kind, repeated, std::move(token), guessesLog10};
}

TEST(ZxcvbnFeedback, ChosenFromTheLongestPartsKind)
{
    struct Case {
        const char* name;
        int score;
        std::vector<ZxcvbnPart> sequence;
        bool requireSpecialCharacters;
        ZxcvbnFeedback expected;
    };
    // With special characters required, s2 drops out wherever s1 and s2 would appear together. The
    // repeated flag outweighs the dictionary kind, giving w2. In the last row "zxcvfr" and
    // "111111" both have 6 characters, so the earlier one decides and w1 is chosen over w2.
    const Case cases[] = {
        {"empty password", 0, {}, false, {"", {"s1", "s2"}}},
        {"empty password, special characters required", 0, {}, true, {"", {"s1"}}},
        {"score above 2", 3, {part(Kind::spatial, "zxcvfr")}, false, {}},
        {"keyboard pattern", 1, {part(Kind::spatial, "zxcvfr")}, false, {"w1", {"s3", "s4"}}},
        {"repeated part", 0, {part(Kind::dictionary, "aaaaaa", 1, true)}, false, {"w2", {"s3"}}},
        {"repeat", 1, {part(Kind::dictionary, "ab"), part(Kind::repeat, "9999")}, false, {"w2", {"s3"}}},
        {"sequence", 0, {part(Kind::sequence, "abcdef")}, false, {"w3", {"s3"}}},
        {"date", 1, {part(Kind::date, "12/03/1987")}, false, {"", {"s3", "s5"}}},
        {"year", 1, {part(Kind::dictionary, "a"), part(Kind::year, "1987")}, false, {"", {"s3", "s5"}}},
        {"sole common word", 0, {part(Kind::dictionary, "password", 0)}, false, {"w4", {"s3"}}},
        {"sole rare word", 1, {part(Kind::dictionary, "serendipity", 4.2)}, false, {"w6", {"s3"}}},
        {"common word among others",
         1,
         {part(Kind::dictionary, "sunshine", 1.6), part(Kind::repeat, "99")},
         false,
         {"w5", {"s3"}}},
        {"rare word among others",
         2,
         {part(Kind::dictionary, "serendipity", 4.2), part(Kind::bruteForce, "x")},
         false,
         {"", {"s3"}}},
        {"substitutions", 0, {part(Kind::dictionaryLeet, "p@ssw0rd", 0.6)}, false, {"w5", {"s3", "s8"}}},
        {"capitalised word", 0, {part(Kind::dictionary, "Dragon", 1.1)}, false, {"w4", {"s3", "s6"}}},
        {"all upper case", 0, {part(Kind::dictionary, "DRAGON", 1.1)}, false, {"w4", {"s3", "s6"}}},
        {"user input", 0, {part(Kind::userInput, "Jsmith", 1.3)}, false, {"", {"s3", "s6"}}},
        {"brute force", 2, {part(Kind::bruteForce, "x7#q")}, false, {"", {"s3", "s1", "s2"}}},
        {"brute force, special characters required",
         2,
         {part(Kind::bruteForce, "x7#q")},
         true,
         {"", {"s3", "s1"}}},
        {"longest part wins, first among equals",
         1,
         {part(Kind::sequence, "abc"), part(Kind::spatial, "zxcvfr"), part(Kind::repeat, "111111")},
         false,
         {"w1", {"s3", "s4"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto feedback =
            chooseZxcvbnFeedback(c.score, c.sequence, keyTexts(), c.requireSpecialCharacters);
        EXPECT_EQ(feedback.warning, c.expected.warning);
        EXPECT_EQ(feedback.suggestions, c.expected.suggestions);
    }
}

TEST(ZxcvbnScore, BandsOfZxcvbn)
{
    EXPECT_EQ(zxcvbnScore(0), 0);
    EXPECT_EQ(zxcvbnScore(3), 0); // 1000 guesses, within the margin of 5
    // 10^3.01 is about 1023 guesses, just past the 1005 where score 1 begins.
    EXPECT_EQ(zxcvbnScore(3.01), 1);
    EXPECT_EQ(zxcvbnScore(6.5), 2);
    // 10^9 lies between the bounds near 10^8 and 10^10, hence 3; 10.1 is just beyond the upper
    // one. The last value, 300, is close to the largest exponent a double can hold and must still
    // give 4.
    EXPECT_EQ(zxcvbnScore(9), 3);
    EXPECT_EQ(zxcvbnScore(10.1), 4);
    EXPECT_EQ(zxcvbnScore(300), 4);
}

TEST(LockWrenZxcvbnTest, EstimatesWithTheWrappersTextsAndFlag)
{
    const auto english = ZxcvbnFeedbackTexts::englishDefaults();
    LockWrenZxcvbn zxcvbn(false);
    EXPECT_EQ(zxcvbn.texts(), english);

    const auto common = zxcvbn.estimate("password");
    EXPECT_EQ(common.score, 0);
    EXPECT_EQ(common.feedback.warning, "This is a very common password.");
    EXPECT_EQ(common.feedback.suggestions, std::vector<std::string>{english.s3});

    const auto keyboard = zxcvbn.estimate("zxcvfr");
    EXPECT_EQ(keyboard.feedback.warning, english.w1);
    EXPECT_EQ(keyboard.feedback.suggestions, (std::vector<std::string>{english.s3, english.s4}));

    // One word can collect several suggestions: the capital P adds s6 and the substituted
    // characters add s8, after the general s3.
    EXPECT_EQ(zxcvbn.estimate("P@ssw0rd").feedback.suggestions,
              (std::vector<std::string>{english.s3, english.s6, english.s8}));
    EXPECT_EQ(zxcvbn.estimate("abcdef").feedback.warning, english.w3);
    EXPECT_EQ(zxcvbn.estimate("12/03/1987").feedback.suggestions,
              (std::vector<std::string>{english.s3, english.s5}));

    const auto empty = zxcvbn.estimate("");
    EXPECT_EQ(empty.score, 0);
    EXPECT_EQ(empty.feedback.warning, "");
    EXPECT_EQ(empty.feedback.suggestions, (std::vector<std::string>{english.s1, english.s2}));
    // The constructor flag corresponds to the requirement for special characters, so s2 is left
    // out here.
    EXPECT_EQ(LockWrenZxcvbn(true).estimate("").feedback.suggestions, std::vector<std::string>{english.s1});

    const auto strong = zxcvbn.estimate("xK9#mQ2$vL7!pR4@");
    EXPECT_EQ(strong.score, 4);
    EXPECT_GT(strong.guessesLog10, 10);
    // The two fields hold the same estimate, once plain and once as a logarithm, and must not
    // drift apart.
    EXPECT_NEAR(std::log10(strong.guesses), strong.guessesLog10, 1e-9);
    // A score above 2 gives no advice, so both warning and suggestions are empty.
    EXPECT_EQ(strong.feedback, ZxcvbnFeedback{});

    // The texts are replaced in the existing object, and the next estimate must already use them.
    setLockWrenZxcvbnTranslations(keyTexts(), zxcvbn);
    EXPECT_EQ(zxcvbn.estimate("password").feedback.warning, "w4");
    EXPECT_EQ(zxcvbn.estimate("").feedback.suggestions, (std::vector<std::string>{"s1", "s2"}));
}

TEST(ZxcvbnEstimateTest, UserInputsLowerTheEstimate)
{
    const auto alone = estimateWithZxcvbn("wrenfield", {});
    // The empty entry must do no harm: the result is still one part that covers the whole
    // password, matched as user input.
    const auto known = estimateWithZxcvbn("wrenfield", {"", "wrenfield"});
    EXPECT_LT(known.guessesLog10, alone.guessesLog10);
    ASSERT_EQ(known.sequence.size(), 1u);
    EXPECT_EQ(known.sequence[0].kind, ZxcvbnMatchKind::userInput);
    EXPECT_EQ(known.sequence[0].token, "wrenfield");
    // An empty password has no parts, which is the case where the feedback falls back to its
    // general suggestions.
    EXPECT_TRUE(estimateWithZxcvbn("", {}).sequence.empty());
}

} // namespace
} // namespace lockwren
