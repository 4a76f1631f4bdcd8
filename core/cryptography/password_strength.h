#pragma once

#include "core/model/strength.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lockwren {

class InternetAccountDTO;
class InternetAccountState;

// The strength of an account's password, from a zxcvbn estimate that knows the account's website
// hosts, name and login, lowered when `duplicateCount` other accounts of the vault use the same
// password. Never fails: a failed estimate is reported and gives `unknown`.
Strength getAccountDTOPasswordStrength(const InternetAccountDTO& account,
                                       std::optional<int> duplicateCount = std::nullopt);
Strength getAccountStatePasswordStrength(const InternetAccountState& account,
                                         std::optional<int> duplicateCount = std::nullopt);

// The same rating over plain values.
Strength passwordStrength(std::string_view password, const std::vector<std::string>& urls,
                          std::string_view login, std::string_view name,
                          std::optional<int> duplicateCount = std::nullopt);

// The rating without a duplicate count, or nullopt when the estimate fails, which is then not
// reported: for worker threads, which cannot reach the error reporter (rate such an account again
// on the event loop to report it).
std::optional<Strength> passwordStrengthUnreported(std::string_view password,
                                                   const std::vector<std::string>& urls,
                                                   std::string_view login, std::string_view name);

// The base-10 logarithm of the guesses a password needs, given the user inputs.
using GuessesEstimator =
    std::function<double(std::string_view password, const std::vector<std::string>& userInputs)>;

// The rating with another estimator in place of zxcvbn (tests use it to make the estimate fail).
Strength passwordStrength(std::string_view password, const std::vector<std::string>& urls,
                          std::string_view login, std::string_view name, std::optional<int> duplicateCount,
                          const GuessesEstimator& estimator);

// What the estimator is told about the account: each website's host as its address writes it
// (`hostAsWritten`: a punycode host stays punycode, a Unicode one Unicode; empty when unreadable),
// the name, and the login up to its first "@" when the login is not empty.
std::vector<std::string> strengthUserInputs(const std::vector<std::string>& urls, std::string_view login,
                                            std::string_view name);

// The rating of a strength score (rounded log10 of the guesses) and an optional duplicate count.
Strength strengthOfScore(long long score, std::optional<int> duplicateCount);

} // namespace lockwren
