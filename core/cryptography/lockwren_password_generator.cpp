/*
 * Draws random texts one character at a time from fixed alphabets. Every generator ends in
 * drawCharacters, which checks the length and that the cryptography is initialised before it asks
 * libsodium for an index per character. The two password generators add a rule on character
 * classes: a candidate that misses one is discarded whole and drawn again, so all texts that meet
 * the rule stay equally likely. No state is kept between calls.
 */
#include "core/cryptography/lockwren_password_generator.h"

#include "core/cryptography/lockwren_cryptography.h"

#include <sodium.h>

#include <cstdint>
#include <stdexcept>

namespace lockwren {
namespace {

// The symbol class a generated password must contain. It also admits "£", "€" and "°", which no
// alphabet here produces; every symbol of the 90-character alphabet belongs to it.
constexpr std::string_view kSymbolClass = "~^!@#$%&*;,=?:._+-(){}[]|<>/\\";

bool hasLower(std::string_view text)
{
    return text.find_first_of("abcdefghijklmnopqrstuvwxyz") != std::string_view::npos;
}

bool hasUpper(std::string_view text)
{
    return text.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") != std::string_view::npos;
}

bool hasDigit(std::string_view text)
{
    return text.find_first_of("0123456789") != std::string_view::npos;
}

bool hasSymbol(std::string_view text)
{
    return text.find_first_of(kSymbolClass) != std::string_view::npos;
}

void requireLength(int length, int minimum, const char* what)
{
    if (length < minimum)
        throw std::invalid_argument(std::string(what) + " needs a length of at least " +
                                    std::to_string(minimum) + ", got " + std::to_string(length));
}

} // namespace

std::string LockWrenPasswordGenerator::drawCharacters(std::string_view alphabet, int length)
{
    // Checked before the cast to std::size_t below, where a negative length would become a huge
    // reservation. Zero passes and gives an empty text.
    requireLength(length, 0, "a random text");
    if (!LockWrenCryptographyV2::isInitialized())
        throw std::logic_error("LockWrenPasswordGenerator used before the cryptography was initialised");
    std::string out;
    out.reserve(static_cast<std::size_t>(length));
    const auto size = static_cast<std::uint32_t>(alphabet.size());
    for (int i = 0; i < length; ++i)
        out += alphabet[randombytes_uniform(size)];
    return out;
}

std::string LockWrenPasswordGenerator::generateRandomPassword(int length)
{
    // No text shorter than the four classes can hold all four: without this refusal the redraw
    // loop below would never end.
    requireLength(length, 4, "a password with symbols");
    // Putting a missing class in by hand would skew the result, hence the full redraw. At length 4
    // about 7 candidates in 100 pass (24 * 26 * 25 * 10 * 29 out of 90^4), some 15 draws on
    // average; longer passwords need fewer.
    while (true) {
        auto candidate = drawCharacters(kLettersDigitsAndSymbols, length);
        if (hasLower(candidate) && hasUpper(candidate) && hasDigit(candidate) && hasSymbol(candidate))
            return candidate;
    }
}

std::string LockWrenPasswordGenerator::generateRandomPasswordWithoutSpecialCharacters(int length)
{
    requireLength(length, 3, "a password without symbols");
    while (true) {
        auto candidate = drawCharacters(kLettersAndDigits, length);
        if (hasLower(candidate) && hasUpper(candidate) && hasDigit(candidate)) return candidate;
    }
}

std::string LockWrenPasswordGenerator::generateSecureRandomString(int length)
{
    return drawCharacters(kLettersAndDigits, length);
}

std::string LockWrenPasswordGenerator::generateRandomUppercase(int length)
{
    return drawCharacters(kUppercaseAndDigits, length);
}

std::string LockWrenPasswordGenerator::generateRandomDigicode()
{
    // The digits are independent, so a code may start with zeros or repeat digits.
    return drawCharacters(kDigits, 6);
}

} // namespace lockwren
