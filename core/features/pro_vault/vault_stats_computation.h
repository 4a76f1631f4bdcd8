#pragma once

#include "core/cryptography/password_strength.h"
#include "core/cryptography/secret_bytes.h"
#include "core/model/internet_account_dto.h"
#include "core/model/vault_stats.h"

#include <QCoroTask>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace lockwren {

// Password -> the number of internet accounts of the open vault (its own and its shared vaults')
// that use it.
using PasswordOccurrences = std::unordered_map<std::string, std::int64_t>;

// Keeps the strength estimates of one document's accounts from one upload to the next, so that
// only new or changed accounts are estimated again. An estimate depends on the password and on
// what the estimator is told of the account (hosts, name, login); entries are keyed by a keyed
// BLAKE2b digest of all of it, so the cache holds no password. Entries that a computation did not
// use are dropped at its end, which bounds the cache by the accounts of the document. Owned by the
// holder of the document, one per document; a failed estimate is never kept, so it is retried and
// reported again like before.
class PasswordRatingCache {
public:
    // `estimator` is the estimate that is kept; the default is zxcvbn's.
    explicit PasswordRatingCache(GuessesEstimator estimator = {});

    // The base-10 logarithm of the guesses, as the estimator gives it, from the cache when known.
    double guessesLog10(std::string_view password, const std::vector<std::string>& userInputs);

    // Makes on a worker thread the estimates that the cache lacks for `accounts` and keeps them, so
    // that the computation that follows on the event loop (the first upload after an unlock, with
    // every account to estimate) does not hold the loop. A failed estimate is not kept: the
    // computation asks again and reports it. The cache must outlive the task, and the estimator
    // must be callable from a worker thread (zxcvbn's is).
    QCoro::Task<void> fillOnWorker(std::vector<InternetAccountDTO> accounts);

    // Marks the start and the end of one computation; the end drops the entries left unused.
    void beginRound();
    void endRound();

    std::size_t size() const { return entries_.size(); }
    // The estimates asked of the estimator so far, failed ones included.
    std::size_t estimatesRun() const { return estimatesRun_; }

private:
    using Digest = std::array<std::uint8_t, 32>;
    struct DigestHash {
        std::size_t operator()(const Digest& d) const noexcept;
    };
    struct Entry {
        double guessesLog10;
        std::uint64_t round;
    };

    Digest digestOf(std::string_view password, const std::vector<std::string>& userInputs) const;

    GuessesEstimator estimator_;
    SecretBytes key_;
    std::unordered_map<Digest, Entry, DigestHash> entries_;
    std::uint64_t round_ = 0;
    std::size_t estimatesRun_ = 0;
};

// The ten counters of a document's internet accounts and secure codes that go with its upload.
// Every account with a password is rated plain and with its duplicate count (its password's
// occurrences less one; none known counts as one occurrence). Synchronous; never fails.
VaultStats computeVaultStats(const std::vector<InternetAccountDTO>& accounts, std::int64_t nbCodes,
                             const PasswordOccurrences& passwordOccurrences);
// The same, estimating through `cache`; the result is the same.
VaultStats computeVaultStats(const std::vector<InternetAccountDTO>& accounts, std::int64_t nbCodes,
                             const PasswordOccurrences& passwordOccurrences, PasswordRatingCache& cache);

} // namespace lockwren
