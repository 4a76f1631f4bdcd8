/*
 * Rates a password as weak, medium or strong from the rounded logarithm of its estimated guesses,
 * then lowers the rating for duplicates. The public functions all lead to rate, which throws on
 * failure; they differ in what they make of that. passwordStrength reports the failure and gives
 * unknown, while passwordStrengthUnreported swallows it and gives nullopt. The estimator is a
 * parameter, and the overload without one passes zxcvbn.
 */
#include "core/cryptography/password_strength.h"

#include "core/cryptography/zxcvbn_estimate.h"
#include "core/errors/error_reporter.h"
#include "core/exceptions/stack_trace.h"
#include "core/model/credential_element_state.h"
#include "core/model/internet_account_dto.h"
#include "core/utils/unsafe_uri.h"

#include <QString>

#include <cmath>
#include <exception>
#include <stdexcept>

namespace lockwren {
namespace {

// Passwords this long are rated without estimating, which bounds the estimator's cost.
constexpr qsizetype kLongPasswordLength = 50;
// Anything above 12 would do here: it makes a long password strong before duplicates are counted.
constexpr long long kUnestimatedScore = 100;

// The failure goes to the error reporter with the stack of the rating; it names no password.
void reportRatingFailure(std::exception_ptr failure)
{
    reportWithoutWaiting(std::move(failure), StackTrace::capture(1));
}

double zxcvbnGuessesLog10(std::string_view password, const std::vector<std::string>& userInputs)
{
    return estimateWithZxcvbn(password, userInputs).guessesLog10;
}

} // namespace

std::vector<std::string> strengthUserInputs(const std::vector<std::string>& urls, std::string_view login,
                                            std::string_view name)
{
    std::vector<std::string> inputs;
    inputs.reserve(urls.size() + 2);
    for (const auto& url : urls) {
        const QString text = QString::fromStdString(url);
        inputs.push_back(hostAsWritten(parseUnsafeUri(text), text).toStdString());
    }
    inputs.emplace_back(name);
    if (!login.empty()) inputs.emplace_back(login.substr(0, login.find('@')));
    return inputs;
}

// The count can only lower a rating, and zero acts like no count. A score of 14 is strong alone,
// medium with one or two duplicates and weak with three; a score of 9 stays medium until the
// third.
Strength strengthOfScore(long long score, std::optional<int> duplicateCount)
{
    // Since scores arrive rounded, an estimate of 7.4 is weak, 7.5 becomes 8 and is medium, and
    // 12.5 becomes 13 and is strong.
    const Strength rating = score < 8 ? Strength::weak : score <= 12 ? Strength::medium : Strength::strong;
    if (!duplicateCount) return rating;
    if (*duplicateCount >= 3 || rating == Strength::weak) return Strength::weak;
    if (*duplicateCount >= 1 || rating == Strength::medium) return Strength::medium;
    return Strength::strong;
}

Strength passwordStrength(std::string_view password, const std::vector<std::string>& urls,
                          std::string_view login, std::string_view name, std::optional<int> duplicateCount)
{
    return passwordStrength(password, urls, login, name, duplicateCount, &zxcvbnGuessesLog10);
}

namespace {

// The rating; throws when the estimate fails.
Strength rate(std::string_view password, const std::vector<std::string>& urls, std::string_view login,
              std::string_view name, std::optional<int> duplicateCount, const GuessesEstimator& estimator)
{
    // An empty password is the weakest there is; it is never rated strong.
    if (password.empty()) return Strength::weak;
    // Counted in UTF-16 units, not bytes or visible characters: an accented letter such as "é" in
    // one code point counts once, an emoji outside the basic plane twice.
    const auto length = QString::fromUtf8(password.data(), static_cast<qsizetype>(password.size())).size();
    long long score = kUnestimatedScore;
    if (length < kLongPasswordLength) {
        // std::round rounds halves away from zero.
        const double rounded = std::round(estimator(password, strengthUserInputs(urls, login, name)));
        // Must come before the cast: converting a NaN, an infinity or a value outside the range of
        // long long is undefined behaviour. The exception ends as unknown or nullopt in the
        // callers.
        if (!std::isfinite(rounded) || std::fabs(rounded) > 1e15)
            throw std::range_error("password strength score is not a finite number");
        score = static_cast<long long>(rounded);
    }
    return strengthOfScore(score, duplicateCount);
}

} // namespace

Strength passwordStrength(std::string_view password, const std::vector<std::string>& urls,
                          std::string_view login, std::string_view name, std::optional<int> duplicateCount,
                          const GuessesEstimator& estimator)
{
    // The try also covers building the user inputs and calling an empty estimator, so these
    // failures give unknown as well.
    try {
        return rate(password, urls, login, name, duplicateCount, estimator);
    } catch (...) {
        reportRatingFailure(std::current_exception());
        return Strength::unknown;
    }
}

// Shares rate with passwordStrength, so a rating obtained here equals the one given there without
// a duplicate count.
std::optional<Strength> passwordStrengthUnreported(std::string_view password,
                                                   const std::vector<std::string>& urls,
                                                   std::string_view login, std::string_view name)
{
    try {
        return rate(password, urls, login, name, std::nullopt, &zxcvbnGuessesLog10);
    } catch (...) {
        return std::nullopt;
    }
}

// The duplicate count is taken as given; finding the accounts that share the password is up to the
// caller.
Strength getAccountDTOPasswordStrength(const InternetAccountDTO& account, std::optional<int> duplicateCount)
{
    return passwordStrength(account.password(), account.urls(), account.login(), account.name(),
                            duplicateCount);
}

Strength getAccountStatePasswordStrength(const InternetAccountState& account,
                                         std::optional<int> duplicateCount)
{
    return passwordStrength(account.password(), account.urls(), account.login(), account.name(),
                            duplicateCount);
}

} // namespace lockwren
