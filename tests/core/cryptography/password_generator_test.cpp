/*
 * Checks random text generators by sampling: the output of many draws is held against a fixed
 * alphabet, a set of required character classes and an exact length. The results are random, so
 * assertions either must hold for each draw or have a failure chance small enough to ignore. One
 * table drives the four generators that take a length, while the six-digit codes, the even spread
 * of characters and the refused lengths have tests of their own.
 */
#include "core/cryptography/lockwren_password_generator.h"
#include "tests/core/cryptography/crypto_test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>

namespace lockwren {
namespace {

using Generator = LockWrenPasswordGenerator;

class PasswordGenerator : public ::testing::Test {
protected:
    // GoogleTest runs this once before the first test of the suite. Inside lockwren the plain name
    // testing finds lockwren::testing, which is why the GoogleTest base class needs its leading
    // colons.
    static void SetUpTestSuite() { testing::initCryptography(); }
};

// Empty text passes, which the length 0 cases below rely on.
bool onlyFrom(std::string_view text, std::string_view alphabet)
{
    return text.find_first_not_of(alphabet) == std::string_view::npos;
}

bool has(std::string_view text, std::string_view characters)
{
    return text.find_first_of(characters) != std::string_view::npos;
}

constexpr std::string_view kLower = "abcdefghijklmnopqrstuvwxyz";
// Holds Y although the mixed alphabets lack it. That does no harm in a class check, which needs
// just one matching character.
constexpr std::string_view kUpper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::string_view kDigitChars = "0123456789";
constexpr std::string_view kSymbols = "~!@#$%^&*,=?._+-(){}[]|:;<>/\\";

TEST_F(PasswordGenerator, AlphabetsAreTheFixedOnes)
{
    EXPECT_EQ(Generator::kLettersAndDigits.size(), 61u);
    EXPECT_EQ(Generator::kLettersDigitsAndSymbols.size(), 90u);
    EXPECT_EQ(Generator::kUppercaseAndDigits.size(), 36u);
    EXPECT_EQ(Generator::kDigits.size(), 10u);
    EXPECT_EQ(kSymbols.size(), 29u);
    // The symbols start at index 61, right after the 26 lower case letters, 25 upper case letters
    // and 10 digits, so the long alphabet is the short one's size plus 29.
    EXPECT_EQ(Generator::kLettersDigitsAndSymbols.substr(61), kSymbols);
    EXPECT_EQ(Generator::kLettersAndDigits.find('Y'), std::string_view::npos);
}

TEST_F(PasswordGenerator, LengthsAlphabetsAndClasses)
{
    struct Case {
        const char* name;
        std::function<std::string(int)> generate;
        std::string_view alphabet;
        // Empty for generators that promise only an alphabet; the shortest length of the others
        // equals their number of classes.
        std::vector<std::string_view> requiredClasses;
        std::vector<int> lengths;
    };
    const Case cases[] = {
        {"with symbols",
         Generator::generateRandomPassword,
         Generator::kLettersDigitsAndSymbols,
         {kLower, kUpper, kDigitChars, kSymbols},
         {4, 5, 16, 18, 64}},
        {"without symbols",
         Generator::generateRandomPasswordWithoutSpecialCharacters,
         Generator::kLettersAndDigits,
         {kLower, kUpper, kDigitChars},
         {3, 4, 16, 22}},
        {"secure string",
         Generator::generateSecureRandomString,
         Generator::kLettersAndDigits,
         {},
         {0, 1, 8, 22}},
        {"upper case", Generator::generateRandomUppercase, Generator::kUppercaseAndDigits, {}, {0, 1, 16}},
    };
    for (const auto& c : cases) {
        for (const int length : c.lengths) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(length));
            // At length 4 with four classes each class must appear exactly once. Independent draws
            // would manage that only about 7 times in 100, so 200 passes in a row cannot be luck.
            for (int draw = 0; draw < 200; ++draw) {
                const auto text = c.generate(length);
                ASSERT_EQ(text.size(), static_cast<std::size_t>(length));
                ASSERT_TRUE(onlyFrom(text, c.alphabet)) << text;
                for (const auto characterClass : c.requiredClasses)
                    ASSERT_TRUE(has(text, characterClass)) << text;
            }
        }
    }
}

TEST_F(PasswordGenerator, DigicodesAreSixDigitsAndMayStartWithZero)
{
    bool startedWithZero = false;
    for (int draw = 0; draw < 500; ++draw) {
        const auto code = Generator::generateRandomDigicode();
        // A code formatted as a plain number would lose its leading zero and have five characters.
        ASSERT_EQ(code.size(), 6u);
        ASSERT_TRUE(onlyFrom(code, kDigitChars)) << code;
        startedWithZero = startedWithZero || code[0] == '0';
    }
    EXPECT_TRUE(startedWithZero); // chance of missing it: 0.9^500
}

TEST_F(PasswordGenerator, UpperCaseAlphabetHasYAndTheOthersNever)
{
    const auto many = Generator::generateRandomUppercase(2000);
    EXPECT_NE(many.find('Y'), std::string::npos); // chance of missing it: (35/36)^2000
    EXPECT_EQ(Generator::generateSecureRandomString(2000).find('Y'), std::string::npos);
    EXPECT_EQ(Generator::generateRandomPassword(2000).find('Y'), std::string::npos);
}

// Every character of an alphabet is drawn equally often: chi-square over 100,000 draws.
TEST_F(PasswordGenerator, DrawsAreUniform)
{
    struct Case {
        std::string_view alphabet;
        double criticalValue; // chi-square quantile 0.99999 for size - 1 degrees of freedom
    };
    for (const auto& [alphabet, critical] :
         {Case{Generator::kLettersDigitsAndSymbols, 157.9}, Case{Generator::kLettersAndDigits, 118.8},
          Case{Generator::kDigits, 40.1}}) {
        SCOPED_TRACE(alphabet);
        constexpr int kDraws = 100000;
        const auto text = Generator::drawCharacters(alphabet, kDraws);
        std::array<int, 256> counts{};
        for (const char c : text)
            ++counts[static_cast<unsigned char>(c)];
        const double expected = static_cast<double>(kDraws) / static_cast<double>(alphabet.size());
        double chiSquare = 0;
        // Walks the alphabet, not the text, so a character that was not drawn counts too: with 90
        // characters it adds its whole expected count, about 1111, far above 157.9.
        for (const char c : alphabet) {
            const double difference = counts[static_cast<unsigned char>(c)] - expected;
            chiSquare += difference * difference / expected;
        }
        EXPECT_LT(chiSquare, critical);
    }
}

TEST_F(PasswordGenerator, LengthsThatCannotHoldEveryClassAreRefused)
{
    // One character per class is the minimum, so 3 is the largest length refused for four classes,
    // and 2 for three.
    for (const int length : {3, 2, 1, 0, -1})
        EXPECT_THROW(Generator::generateRandomPassword(length), std::invalid_argument) << length;
    for (const int length : {2, 1, 0, -5})
        EXPECT_THROW(Generator::generateRandomPasswordWithoutSpecialCharacters(length), std::invalid_argument)
            << length;
    // Without required classes length 0 is valid and gives empty text; only negative lengths are
    // refused.
    EXPECT_THROW(Generator::generateSecureRandomString(-1), std::invalid_argument);
    EXPECT_THROW(Generator::generateRandomUppercase(-1), std::invalid_argument);
}

} // namespace
} // namespace lockwren
