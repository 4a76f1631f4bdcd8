#pragma once

#include "core/cryptography/zxcvbn_estimate.h"

#include <string_view>

namespace lockwren {

// What LockWrenZxcvbn::estimate gives: zxcvbn's score (0 to 4), the guesses and their base-10
// logarithm, and the feedback in the wrapper's texts.
struct ZxcvbnResult {
    int score;
    double guesses;
    double guessesLog10;
    ZxcvbnFeedback feedback;
};

// The estimator for screens that show live feedback while a password is typed.
class LockWrenZxcvbn {
public:
    // Starts with the English texts.
    explicit LockWrenZxcvbn(bool requireSpecialCharacters);

    bool requireSpecialCharacters() const { return requireSpecialCharacters_; }
    const ZxcvbnFeedbackTexts& texts() const { return texts_; }
    void setTexts(ZxcvbnFeedbackTexts texts) { texts_ = std::move(texts); }

    // With no user inputs.
    ZxcvbnResult estimate(std::string_view password) const;

private:
    bool requireSpecialCharacters_;
    ZxcvbnFeedbackTexts texts_;
};

// Installs the interface language's 15 texts in a wrapper.
void setLockWrenZxcvbnTranslations(ZxcvbnFeedbackTexts texts, LockWrenZxcvbn& zxcvbn);

} // namespace lockwren
