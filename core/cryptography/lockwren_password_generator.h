#pragma once

#include <string>
#include <string_view>

namespace lockwren {

// Random passwords, codes and identifiers drawn with libsodium's `randombytes_uniform` (uniform,
// no modulo bias) from fixed alphabets. LockWrenCryptographyV2::init must have completed.
class LockWrenPasswordGenerator {
public:
    LockWrenPasswordGenerator() = delete;

    // 61 characters: a-z, A-Z without "Y", 1-9 and 0.
    static constexpr std::string_view kLettersAndDigits =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXZ1234567890";
    // The 61 above followed by 29 symbols.
    static constexpr std::string_view kLettersDigitsAndSymbols =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXZ1234567890~!@#$%^&*,=?._+-(){}[]|:;<>/\\";
    static constexpr std::string_view kUppercaseAndDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static constexpr std::string_view kDigits = "1234567890";

    // `length` characters of the 90-character alphabet with at least a lower-case letter, an
    // upper-case letter, a digit and a symbol. Throws std::invalid_argument below 4.
    static std::string generateRandomPassword(int length);
    // `length` characters of the 61-character alphabet with at least a lower-case letter, an
    // upper-case letter and a digit. Throws std::invalid_argument below 3.
    static std::string generateRandomPasswordWithoutSpecialCharacters(int length);
    // No class rule. Throw std::invalid_argument for a negative length.
    static std::string generateSecureRandomString(int length);
    static std::string generateRandomUppercase(int length);
    // Six digits.
    static std::string generateRandomDigicode();

    // `length` characters drawn uniformly from `alphabet` (at most 2^32 characters).
    static std::string drawCharacters(std::string_view alphabet, int length);
};

} // namespace lockwren
