/*
 * Turns a password into a guess estimate, and the estimate into advice for the user.
 * estimateWithZxcvbn runs the zxcvbn-c library and copies its linked list of matches into parts
 * that own their text, with entropy in bits turned into base-10 logarithms. zxcvbnScore cuts the
 * total into a score from 0 to 4, and chooseZxcvbnFeedback takes that score and the parts and
 * picks the texts by the longest part. The caller carries the results from one step to the next;
 * the code here keeps no state between calls.
 */
#include "core/cryptography/zxcvbn_estimate.h"

#include <zxcvbn.h>

#include <QString>

#include <cctype>
#include <cmath>
#include <memory>
#include <optional>

namespace lockwren {
namespace {

// Turns bits into powers of ten: 40 bits times 0.30103 is 12.04, so about 10^12 guesses.
const double kLog10Of2 = std::log10(2.0);

// Expects the type without its MULTIPLE_MATCH flag; with the flag still set no case would fit and
// the part would pass for brute force.
ZxcvbnMatchKind kindOf(int type)
{
    switch (type) {
    case DICTIONARY_MATCH:
        return ZxcvbnMatchKind::dictionary;
    case DICT_LEET_MATCH:
        return ZxcvbnMatchKind::dictionaryLeet;
    case USER_MATCH:
        return ZxcvbnMatchKind::userInput;
    case USER_LEET_MATCH:
        return ZxcvbnMatchKind::userInputLeet;
    case REPEATS_MATCH:
        return ZxcvbnMatchKind::repeat;
    case SEQUENCE_MATCH:
        return ZxcvbnMatchKind::sequence;
    case SPATIAL_MATCH:
        return ZxcvbnMatchKind::spatial;
    case DATE_MATCH:
        return ZxcvbnMatchKind::date;
    case YEAR_MATCH:
        return ZxcvbnMatchKind::year;
    case LONG_PWD_MATCH:
        return ZxcvbnMatchKind::longPassword;
    default:
        return ZxcvbnMatchKind::bruteForce;
    }
}

// Length in UTF-16 code units, the way zxcvbn measures a token.
qsizetype tokenLength(const std::string& token)
{
    // Bytes and units differ: "é" is two bytes but one unit. Bytes that are not valid UTF-8 become
    // replacement characters, so they still count towards the length.
    return QString::fromUtf8(token.data(), static_cast<qsizetype>(token.size())).size();
}

// True for "Password" and "P1", false for "PaSs" and for a lone "P", which allUpperWithLetters
// accepts instead. The casts to unsigned char are needed because the <cctype> functions are
// undefined for negative values, which the bytes of non-ASCII text can be.
bool startsUpperRestNot(const std::string& token)
{
    if (token.size() < 2 || !std::isupper(static_cast<unsigned char>(token[0]))) return false;
    for (std::size_t i = 1; i < token.size(); ++i)
        if (std::isupper(static_cast<unsigned char>(token[i]))) return false;
    return true;
}

// One lower-case letter rules the token out, and at least one upper-case letter is required:
// "ABC1" passes, "123" does not.
bool allUpperWithLetters(const std::string& token)
{
    bool letter = false;
    for (const char c : token) {
        if (std::islower(static_cast<unsigned char>(c))) return false;
        letter = letter || std::isupper(static_cast<unsigned char>(c));
    }
    return letter;
}

// The warning depends on how the word was matched, while the suggestions depend on its spelling,
// so both can be present or either missing. A part matching a user input gets no warning.
ZxcvbnFeedback dictionaryFeedback(const ZxcvbnPart& match, bool soleMatch, const ZxcvbnFeedbackTexts& texts)
{
    ZxcvbnFeedback feedback;
    const bool leet =
        match.kind == ZxcvbnMatchKind::dictionaryLeet || match.kind == ZxcvbnMatchKind::userInputLeet;
    const bool userInput =
        match.kind == ZxcvbnMatchKind::userInput || match.kind == ZxcvbnMatchKind::userInputLeet;
    // zxcvbn-c merges its word lists (common passwords, words, names) into one ranked dictionary
    // and does not say which list a word came from: a sole word among the 10^4 likeliest is
    // treated as a common password, a rarer one as a word by itself.
    if (!userInput) {
        // A sole plain word gets a warning at any rank: w4 at 3.2, w6 at 5. A word with
        // substitutions, or one among several parts, gets w5 up to 4 and nothing above it.
        if (soleMatch && !leet)
            feedback.warning = match.guessesLog10 <= 4 ? texts.w4 : texts.w6;
        else if (match.guessesLog10 <= 4)
            feedback.warning = texts.w5;
    }
    if (startsUpperRestNot(match.token) || allUpperWithLetters(match.token))
        feedback.suggestions.push_back(texts.s6);
    if (leet) feedback.suggestions.push_back(texts.s8);
    return feedback;
}

// The feedback of one kind of match; nullopt for the kinds that have none.
std::optional<ZxcvbnFeedback> matchFeedback(const ZxcvbnPart& match, bool soleMatch,
                                            const ZxcvbnFeedbackTexts& texts)
{
    // Tested before the kind, so a repeated dictionary word is reported as a repeat and gets none
    // of the dictionary suggestions.
    if (match.repeated) return ZxcvbnFeedback{texts.w2, {}};
    switch (match.kind) {
    case ZxcvbnMatchKind::dictionary:
    case ZxcvbnMatchKind::dictionaryLeet:
    case ZxcvbnMatchKind::userInput:
    case ZxcvbnMatchKind::userInputLeet:
        return dictionaryFeedback(match, soleMatch, texts);
    case ZxcvbnMatchKind::spatial:
        return ZxcvbnFeedback{texts.w1, {texts.s4}};
    case ZxcvbnMatchKind::repeat:
        return ZxcvbnFeedback{texts.w2, {}};
    case ZxcvbnMatchKind::sequence:
        return ZxcvbnFeedback{texts.w3, {}};
    case ZxcvbnMatchKind::date:
    case ZxcvbnMatchKind::year:
        return ZxcvbnFeedback{{}, {texts.s5}};
    case ZxcvbnMatchKind::bruteForce:
    case ZxcvbnMatchKind::longPassword:
        return std::nullopt;
    }
    // Reached only by a value outside the enumerators. The switch has no default, so that a
    // compiler can warn when a new kind is not handled.
    return std::nullopt;
}

// s2 says that symbols are not needed, which would contradict a form that demands them.
std::vector<std::string> defaultSuggestions(const ZxcvbnFeedbackTexts& texts, bool requireSpecialCharacters)
{
    std::vector<std::string> suggestions{texts.s1};
    if (!requireSpecialCharacters) suggestions.push_back(texts.s2);
    return suggestions;
}

} // namespace

ZxcvbnEstimate estimateWithZxcvbn(std::string_view password, const std::vector<std::string>& userInputs)
{
    // zxcvbn-c reads C strings: the password and the inputs are copied to NUL-terminated texts.
    const std::string passwordText(password);
    // Holds pointers into the strings of `userInputs`, not copies, so that vector must stay
    // unchanged until the match has run. The extra reserved place is for the null pointer that
    // ends the list.
    std::vector<const char*> dictionary;
    dictionary.reserve(userInputs.size() + 1);
    for (const auto& input : userInputs)
        if (!input.empty()) dictionary.push_back(input.c_str());
    dictionary.push_back(nullptr);

    ZxcMatch_t* info = nullptr;
    const double bits = ::ZxcvbnMatch(passwordText.c_str(), dictionary.data(), &info);
    // The library allocates the match list; owning it from here on frees it even if building the
    // sequence throws.
    const std::unique_ptr<ZxcMatch_t, void (*)(ZxcMatch_t*)> owned(info, ZxcvbnFreeInfo);

    ZxcvbnEstimate estimate{bits * kLog10Of2, {}};
    for (const ZxcMatch_t* part = info; part != nullptr; part = part->Next) {
        const int type = static_cast<int>(part->Type);
        // The type is a kind with a flag bit added, so the two are separated here. Begin and
        // Length count bytes, which is why the token is cut from the byte string and not from a
        // decoded text.
        estimate.sequence.push_back({kindOf(type & ~MULTIPLE_MATCH), (type & MULTIPLE_MATCH) != 0,
                                     passwordText.substr(static_cast<std::size_t>(part->Begin),
                                                         static_cast<std::size_t>(part->Length)),
                                     part->Entrpy * kLog10Of2});
    }
    return estimate;
}

int zxcvbnScore(double guessesLog10)
{
    // zxcvbn's bands, with its margin of 5 guesses over each power of ten.
    const double guesses = std::pow(10.0, guessesLog10);
    // The margin puts an exact power of ten in the lower band: a logarithm of 3 gives 1000
    // guesses, below 1005, so score 0, while 3.01 gives about 1023 and score 1. A logarithm too
    // large for a double's range becomes infinity and scores 4.
    if (guesses < 1e3 + 5) return 0;
    if (guesses < 1e6 + 5) return 1;
    if (guesses < 1e8 + 5) return 2;
    if (guesses < 1e10 + 5) return 3;
    return 4;
}

ZxcvbnFeedbackTexts ZxcvbnFeedbackTexts::englishDefaults()
{
    // The texts are matched to the members by position alone, in the order the struct declares
    // them (s1, s2, s3, w1, s4 and so on). Moving a member there without moving its text here
    // would compile and show the wrong advice.
    return {
        "Use a few words, avoid common phrases.",
        "No need for symbols, digits, or uppercase letters.",
        "Add another word or two. Uncommon words are better.",
        "Short keyboard patterns are easy to guess.",
        "Use a longer keyboard pattern with more turns.",
        "Repeats like \"aaa\" or \"abcabcabc\" are easy to guess.",
        "Sequences like abc or 6543 are easy to guess.",
        "Avoid dates and years, especially when they are associated with you.",
        "This is a very common password.",
        "This is similar to a commonly used password.",
        "A word by itself is easy to guess.",
        "Common names and surnames are easy to guess.",
        "Capitalization doesn't help very much.",
        "Reversed words aren't much harder to guess.",
        "Predictable substitutions like '@' instead of 'a' don't help very much.",
    };
}

ZxcvbnFeedback chooseZxcvbnFeedback(int score, const std::vector<ZxcvbnPart>& sequence,
                                    const ZxcvbnFeedbackTexts& texts, bool requireSpecialCharacters)
{
    // Must come before the call of front(), which is undefined on an empty vector.
    if (sequence.empty()) return {{}, defaultSuggestions(texts, requireSpecialCharacters)};
    if (score > 2) return {};
    const ZxcvbnPart* longest = &sequence.front();
    for (const auto& match : sequence)
        if (tokenLength(match.token) > tokenLength(longest->token)) longest = &match;
    auto feedback = matchFeedback(*longest, sequence.size() == 1, texts);
    // Brute-force and long-password parts have no advice of their own and take the defaults,
    // giving s3, s1 and, unless special characters are required, s2.
    if (!feedback) feedback = ZxcvbnFeedback{{}, defaultSuggestions(texts, requireSpecialCharacters)};
    feedback->suggestions.insert(feedback->suggestions.begin(), texts.s3);
    return *feedback;
}

} // namespace lockwren
