/*
 * Runs the zxcvbn estimate without user inputs, then derives the score from its logarithm and the
 * feedback from that score and the matched sequence.
 */
#include "core/cryptography/lockwren_zxcvbn.h"

#include <cmath>
#include <utility>

namespace lockwren {

LockWrenZxcvbn::LockWrenZxcvbn(bool requireSpecialCharacters)
    : requireSpecialCharacters_(requireSpecialCharacters), texts_(ZxcvbnFeedbackTexts::englishDefaults())
{}

ZxcvbnResult LockWrenZxcvbn::estimate(std::string_view password) const
{
    const auto estimate = estimateWithZxcvbn(password, {});
    const int score = zxcvbnScore(estimate.guessesLog10);
    // The guesses overflow to infinity once the logarithm passes about 308; guessesLog10 stays
    // usable there.
    return {score, std::pow(10.0, estimate.guessesLog10), estimate.guessesLog10,
            chooseZxcvbnFeedback(score, estimate.sequence, texts_, requireSpecialCharacters_)};
}

void setLockWrenZxcvbnTranslations(ZxcvbnFeedbackTexts texts, LockWrenZxcvbn& zxcvbn)
{
    zxcvbn.setTexts(std::move(texts));
}

} // namespace lockwren
