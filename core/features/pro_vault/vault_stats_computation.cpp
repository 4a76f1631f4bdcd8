/*
 * Counts a vault's accounts by password strength and keeps the slow guess estimates between
 * computations. computeVaultStats opens a round on the cache, rates each account that has a
 * password twice through an estimator that asks the cache, then closes the round, which drops the
 * entries not marked with its number. fillOnWorker can run beforehand: it lists the missing
 * estimates, makes them on a worker with a copy of the estimator, and stores them once the worker
 * is done.
 */
#include "core/features/pro_vault/vault_stats_computation.h"

#include "core/cryptography/password_strength.h"
#include "core/cryptography/zxcvbn_estimate.h"
#include "platform/runtime/worker.h"

#include <QString>

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <stdexcept>

namespace lockwren {

namespace {
SecretBytes newDigestKey()
{
    // sodium_init returns 1 when the library is already initialised, so a second cache passes
    // here; only a negative result is a failure.
    if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
    SecretBytes key(crypto_generichash_KEYBYTES);
    crypto_generichash_keygen(key.data());
    return key;
}
} // namespace

PasswordRatingCache::PasswordRatingCache(GuessesEstimator estimator)
    : estimator_(
          estimator ? std::move(estimator)
                    : GuessesEstimator([](std::string_view password, const std::vector<std::string>& inputs) {
                          return estimateWithZxcvbn(password, inputs).guessesLog10;
                      })),
      key_(newDigestKey())
{}

std::size_t PasswordRatingCache::DigestHash::operator()(const Digest& d) const noexcept
{
    // The digest is keyed BLAKE2b output, already evenly spread, so its first bytes serve as the
    // hash; memcpy reads them whatever the array's alignment.
    std::size_t value = 0;
    std::memcpy(&value, d.data(), sizeof value);
    return value;
}

PasswordRatingCache::Digest PasswordRatingCache::digestOf(std::string_view password,
                                                          const std::vector<std::string>& userInputs) const
{
    crypto_generichash_state state;
    crypto_generichash_init(&state, key_.data(), key_.size(), std::tuple_size_v<Digest>);
    // Each piece is preceded by its length, so that no two different inputs give the same bytes.
    const auto add = [&state](std::string_view piece) {
        // With password "ab" and input "c" the pieces are 2, ab, 1, c; with "a" and "bc" they are
        // 1, a, 2, bc. Without the lengths both would be abc and share one entry.
        const std::uint64_t length = piece.size();
        crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(&length), sizeof length);
        crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(piece.data()), piece.size());
    };
    add(password);
    for (const std::string& input : userInputs)
        add(input);
    Digest digest;
    crypto_generichash_final(&state, digest.data(), digest.size());
    // The state holds data derived from the key and the password, so it is cleared before its
    // stack space is reused.
    sodium_memzero(&state, sizeof state);
    return digest;
}

double PasswordRatingCache::guessesLog10(std::string_view password,
                                         const std::vector<std::string>& userInputs)
{
    const Digest digest = digestOf(password, userInputs);
    const auto it = entries_.find(digest);
    if (it != entries_.end()) {
        // A hit takes on the current round; without this, endRound would drop an entry that is
        // still in use.
        it->second.round = round_;
        return it->second.guessesLog10;
    }
    ++estimatesRun_;
    // A failure propagates to the rating, which reports it; nothing is kept.
    const double estimate = estimator_(password, userInputs);
    entries_.emplace(digest, Entry{estimate, round_});
    return estimate;
}

namespace {

// One estimate to make on the worker; the password is wiped once estimated.
struct EstimateJob {
    std::array<std::uint8_t, 32> digest;
    std::string password;
    std::vector<std::string> userInputs;
    std::optional<double> guessesLog10;
};

// Passwords this long are rated without an estimate (as the rating does).
constexpr qsizetype kUnestimatedLength = 50;

auto estimating(std::vector<EstimateJob> jobs, GuessesEstimator estimator)
{
    return [jobs = std::move(jobs), estimator = std::move(estimator)]() mutable {
        for (EstimateJob& job : jobs) {
            try {
                job.guessesLog10 = estimator(job.password, job.userInputs);
            } catch (...) {
                // Left out: the computation on the event loop asks again and reports the failure.
            }
            // Wiped before clear, which sets the size to zero and would leave wipe nothing to
            // overwrite.
            wipe(job.password.data(), job.password.size());
            job.password.clear();
        }
        return std::move(jobs);
    };
}

} // namespace

QCoro::Task<void> PasswordRatingCache::fillOnWorker(std::vector<InternetAccountDTO> accounts)
{
    std::vector<EstimateJob> jobs;
    std::unordered_map<Digest, bool, DigestHash> queued;
    for (const InternetAccountDTO& account : accounts) {
        const std::string& password = account.password();
        if (password.empty()) continue;
        // Length is counted in UTF-16 units, not bytes: thirty "é" take 60 bytes but count 30, so
        // they are still estimated, while 50 ASCII letters are skipped.
        if (QString::fromUtf8(password.data(), static_cast<qsizetype>(password.size())).size() >=
            kUnestimatedLength)
            continue;
        auto inputs = strengthUserInputs(account.urls(), account.login(), account.name());
        const Digest digest = digestOf(password, inputs);
        if (entries_.contains(digest) || !queued.emplace(digest, true).second) continue;
        jobs.push_back({digest, password, std::move(inputs), std::nullopt});
    }
    if (jobs.empty()) co_return;
    auto work = estimating(std::move(jobs), estimator_);
    const std::vector<EstimateJob> done = co_await runOnWorker(std::move(work));
    for (const EstimateJob& job : done) {
        ++estimatesRun_;
        // A lookup may have stored the same digest during the await; try_emplace then leaves that
        // entry as it is.
        if (job.guessesLog10) entries_.try_emplace(job.digest, Entry{*job.guessesLog10, round_});
    }
}

void PasswordRatingCache::beginRound()
{
    ++round_;
}

void PasswordRatingCache::endRound()
{
    // In round 3 an entry that was looked up bears 3 and stays, while one last used in round 2
    // goes. Entries that fillOnWorker stored before beginRound bear the older number too, and stay
    // only if the round looks them up.
    std::erase_if(entries_, [this](const auto& entry) { return entry.second.round != round_; });
}

namespace {

struct Tally {
    VaultStats stats;

    void countPlain(Strength rating)
    {
        switch (rating) {
        case Strength::strong:
            ++stats.nbAccountsStrong;
            break;
        case Strength::medium:
            ++stats.nbAccountsMedium;
            break;
        case Strength::weak:
            ++stats.nbAccountsWeak;
            break;
        case Strength::unknown:
            ++stats.nbAccountsWithNoPassword;
            break;
        }
    }
    void countWithDuplicates(Strength rating)
    {
        switch (rating) {
        case Strength::weak:
            ++stats.nbAccountsRed;
            break;
        case Strength::medium:
            ++stats.nbAccountsOrange;
            break;
        case Strength::strong:
            ++stats.nbAccountsGreen;
            break;
        case Strength::unknown:
            break;
        }
    }
};

// A password counted 3 times gives 2 duplicates; one missing from the map gives 1 - 1 = 0. The
// clamp comes before the cast, so a huge count becomes 1000000 rather than overflowing an int.
int duplicateCountOf(const InternetAccountDTO& account, const PasswordOccurrences& occurrences)
{
    const auto it = occurrences.find(account.password());
    const std::int64_t count = it == occurrences.end() ? 1 : it->second;
    return static_cast<int>(std::clamp<std::int64_t>(count - 1, -1, 1'000'000));
}

} // namespace

VaultStats computeVaultStats(const std::vector<InternetAccountDTO>& accounts, std::int64_t nbCodes,
                             const PasswordOccurrences& passwordOccurrences)
{
    PasswordRatingCache cache;
    return computeVaultStats(accounts, nbCodes, passwordOccurrences, cache);
}

VaultStats computeVaultStats(const std::vector<InternetAccountDTO>& accounts, std::int64_t nbCodes,
                             const PasswordOccurrences& passwordOccurrences, PasswordRatingCache& cache)
{
    const GuessesEstimator estimator = [&cache](std::string_view password,
                                                const std::vector<std::string>& userInputs) {
        return cache.guessesLog10(password, userInputs);
    };
    Tally tally;
    tally.stats.nbAccounts = static_cast<std::int64_t>(accounts.size());
    tally.stats.nbCodes = nbCodes;
    cache.beginRound();
    for (const InternetAccountDTO& account : accounts) {
        // Goes into this counter without being rated, so it appears in none of the strength or
        // colour counters.
        if (account.password().empty()) {
            ++tally.stats.nbAccountsWithNoPassword;
            continue;
        }
        const auto rate = [&](std::optional<int> duplicates) {
            return passwordStrength(account.password(), account.urls(), account.login(), account.name(),
                                    duplicates, estimator);
        };
        tally.countPlain(rate(std::nullopt));
        // The second rating differs only in the duplicate count, which is not part of the digest,
        // so its estimate can come from the cache when the first one was kept.
        tally.countWithDuplicates(rate(duplicateCountOf(account, passwordOccurrences)));
    }
    cache.endRound();
    for (const auto& [password, count] : passwordOccurrences) {
        if (count > 1) ++tally.stats.nbAccountsWithDuplicatedPassword;
    }
    return tally.stats;
}

} // namespace lockwren
