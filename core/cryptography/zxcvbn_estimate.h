#pragma once

// The zxcvbn estimate and the choice of its feedback texts. The matching and the guess count come
// from zxcvbn-c (its dictionaries are compiled into the library); the feedback layer is ours, so
// that the 15 texts can be replaced by the interface's language.

#include <string>
#include <string_view>
#include <vector>

namespace lockwren {

// The kinds of match zxcvbn-c reports for the parts of a password.
enum class ZxcvbnMatchKind {
    bruteForce,
    dictionary,
    dictionaryLeet, // dictionary word with predictable substitutions ("p@ssw0rd")
    userInput,
    userInputLeet,
    repeat,
    sequence,
    spatial, // keyboard pattern
    date,
    year,
    longPassword,
};

// One part of the password's cheapest match sequence.
struct ZxcvbnPart {
    ZxcvbnMatchKind kind;
    bool repeated;       // the part repeats an earlier one ("abcabc")
    std::string token;   // the matched characters
    double guessesLog10; // of this part alone
};

struct ZxcvbnEstimate {
    double guessesLog10;              // entropy in bits times log10(2)
    std::vector<ZxcvbnPart> sequence; // empty for an empty password
};

// Runs zxcvbn-c. Empty user inputs are left out.
ZxcvbnEstimate estimateWithZxcvbn(std::string_view password, const std::vector<std::string>& userInputs);

// zxcvbn's score 0 to 4 from the base-10 logarithm of the guesses.
int zxcvbnScore(double guessesLog10);

// The 15 feedback texts, named by their message-catalogue keys.
struct ZxcvbnFeedbackTexts {
    std::string s1; // nothing weak found
    std::string s2; // symbols, digits and upper case unneeded
    std::string s3; // first suggestion of every other weak password
    std::string w1; // keyboard pattern
    std::string s4; // keyboard pattern
    std::string w2; // repeats
    std::string w3; // sequences
    std::string s5; // dates and years
    std::string w4; // very common password
    std::string w5; // similar to a common password
    std::string w6; // single word
    std::string w7; // names
    std::string s6; // capitalisation
    std::string s7; // reversed words
    std::string s8; // substitutions

    static ZxcvbnFeedbackTexts englishDefaults();
    bool operator==(const ZxcvbnFeedbackTexts&) const = default;
};

struct ZxcvbnFeedback {
    std::string warning; // empty when there is none
    std::vector<std::string> suggestions;
    bool operator==(const ZxcvbnFeedback&) const = default;
};

// The feedback of the zxcvbn algorithm over the given texts: the two default suggestions for an
// empty password (the second left out when special characters are required), nothing for a score
// above 2, otherwise the feedback of the longest part, with s3 put first.
ZxcvbnFeedback chooseZxcvbnFeedback(int score, const std::vector<ZxcvbnPart>& sequence,
                                    const ZxcvbnFeedbackTexts& texts, bool requireSpecialCharacters);

} // namespace lockwren
