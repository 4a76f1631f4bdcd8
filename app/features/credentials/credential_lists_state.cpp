/*
 * Rates the open vault's account passwords, counts the accounts per strength, and builds the
 * folder trees from the result. A change of an input only marks the lists dirty or drops cached
 * trees and emits a signal; the work waits for the next getter call. CredentialTreeState reads its
 * lists through CredentialListsState::lists(), so asking for a tree can first trigger a new rating
 * pass. Results are shared pointers that get replaced, not edited, so a caller may keep an old one
 * while a new one is built.
 */
#include "app/features/credentials/credential_lists_state.h"

#include "core/cryptography/password_strength.h"
#include "core/errors/error_reporter.h"
#include "platform/runtime/fire_and_forget.h"

#include "core/cryptography/secret_bytes.h"

#include <sodium.h>

#include <cstring>

namespace lockwren::app {

StrengthRating defaultStrengthRating()
{
    return [](const InternetAccountState& account, int duplicateCount) {
        return getAccountStatePasswordStrength(account, duplicateCount);
    };
}

// --- Lists ---------------------------------------------------------------------------------------

CredentialListsState::CredentialListsState(VaultContentSource& source, StrengthRating rating, QObject* parent)
    : QObject(parent), source_(&source), rating_(std::move(rating))
{
    randombytes_buf(fingerprintKey_.data(), fingerprintKey_.size());
    connect(&source, &VaultContentSource::changed, this, [this] {
        // Set before the signal goes out, so that a slot calling lists() at once gets the new
        // content and not the old pointer.
        dirty_ = true;
        Q_EMIT changed();
    });
}

Strength CredentialListsState::internetAccountStrength(const InternetAccountState& account) const
{
    // The count includes the account itself, hence the minus one: a password found in 3 accounts
    // gives 2 duplicates. The cache is neither read nor filled here.
    const int occurrences = source_ ? source_->passwordOccurrences(account.password()) : 0;
    return rating_(account, occurrences - 1);
}

std::size_t CredentialListsState::FingerprintHash::operator()(const Fingerprint& fingerprint) const noexcept
{
    std::size_t value;
    // SipHash output is already evenly spread, so its first bytes serve as the bucket hash;
    // equality still compares all 16 bytes.
    std::memcpy(&value, fingerprint.data(), sizeof value);
    return value;
}

CredentialListsState::Fingerprint CredentialListsState::fingerprint(const InternetAccountState& account,
                                                                    int duplicateCount)
{
    // Each field with its length in front, so that no two different inputs read the same.
    auto& input = fingerprintInput_;
    input.clear();
    const auto add = [&input](std::string_view field) {
        // Without the size, password "ab" with name "c" would give the same bytes as "a" with
        // "bc", and one account could take the other's strength.
        const std::uint64_t size = field.size();
        input.append(reinterpret_cast<const char*>(&size), sizeof size);
        input.append(field);
    };
    add(account.password());
    add(account.name());
    add(account.login());
    // The duplicate count is part of the key: when a second account starts using the password, it
    // goes from 0 to 1 and the old entry no longer matches. A rating that read a field not added
    // here would get stale results from the cache.
    const std::int64_t counts[2] = {static_cast<std::int64_t>(account.urls().size()), duplicateCount};
    input.append(reinterpret_cast<const char*>(counts), sizeof counts);
    for (const auto& url : account.urls())
        add(url);
    Fingerprint digest;
    crypto_shorthash_siphashx24(digest.data(), reinterpret_cast<const unsigned char*>(input.data()),
                                input.size(), fingerprintKey_.data());
    return digest;
}

void CredentialListsState::recompute()
{
    dirty_ = false;
    lastRatingCount_ = 0;
    counts_ = {};
    const CredentialListsPtr source = source_ ? source_->lists() : nullptr;
    auto lists = std::make_shared<CredentialLists>();
    if (!source) {
        lists_ = lists;
        strengths_.clear();
        return;
    }
    lists->folders = source->folders;
    lists->secureCodes = source->secureCodes;
    lists->connectorAccounts = source->connectorAccounts;
    lists->internetAccounts.reserve(source->internetAccounts.size());
    // How many accounts use each password, from the vault, read once per password.
    std::unordered_map<std::string_view, int> occurrences;
    std::unordered_map<Fingerprint, Strength, FingerprintHash> used;
    used.reserve(source->internetAccounts.size());
    occurrences.reserve(source->internetAccounts.size());
    for (const auto& account : source->internetAccounts) {
        // Accounts without a password pass through unrated and uncounted, so the counts may add up
        // to less than the number of accounts.
        if (account.password().empty()) {
            lists->internetAccounts.push_back(account);
            continue;
        }
        // For a password used by 3 accounts, the first one asks the source and stores 3; the other
        // two find it there, and all get a duplicate count of 2.
        auto [count, fresh] = occurrences.try_emplace(account.password(), 0);
        if (fresh) count->second = source_->passwordOccurrences(account.password());
        const int duplicateCount = count->second - 1;
        const Fingerprint key = fingerprint(account, duplicateCount);
        Strength strength;
        // The previous run's strengths are tried first, then those of this run, which serve
        // accounts with identical content; the rating is called only when both miss.
        if (const auto known = strengths_.find(key); known != strengths_.end())
            strength = known->second;
        else if (const auto again = used.find(key); again != used.end())
            strength = again->second;
        else {
            strength = rating_(account, duplicateCount);
            ++lastRatingCount_;
        }
        used.insert_or_assign(key, strength);
        // The strength is used directly as an index, so its values must stay within 0 to 3, the
        // size of counts_.
        ++counts_[static_cast<std::size_t>(strength)];
        lists->internetAccounts.push_back(account.copyWith({.strength = strength}));
    }
    strengths_ = std::move(used);
    lists_ = std::move(lists);
    // Stretches the string over its whole buffer without reallocating, so that the wipe also
    // reaches what a longer earlier account left beyond the end of the last one.
    fingerprintInput_.resize(fingerprintInput_.capacity());
    wipe(fingerprintInput_.data(), fingerprintInput_.size());
    fingerprintInput_.clear();
}

CredentialListsPtr CredentialListsState::lists()
{
    if (dirty_) recompute();
    return lists_;
}

int CredentialListsState::accountCount(Strength strength)
{
    if (dirty_) recompute();
    return counts_[static_cast<std::size_t>(strength)];
}

FolderCycleReport folderCycleReportTo(std::shared_ptr<ErrorReporter> reporter)
{
    return [reporter = std::move(reporter)](const std::vector<std::string>& folderIds) {
        if (!reporter) return;
        std::string line = "Credential tree: folders in a cycle of parents shown at the root:";
        for (const auto& id : folderIds)
            line += " " + id;
        fireAndForget(reporter->addLog(std::move(line)));
    };
}

// --- Trees ---------------------------------------------------------------------------------------

CredentialTreeState::CredentialTreeState(CredentialListsState& lists, CredentialFilterState& filter,
                                         CredentialSearchQuery& search, QString rootName,
                                         FolderCycleReport cycleReport, QObject* parent)
    : QObject(parent), lists_(&lists), filter_(&filter), search_(&search), rootName_(std::move(rootName)),
      cycleReport_(std::move(cycleReport))
{
    // unsearched_ feeds keyed_, which feeds filtered_; whole_ feeds folders_. New lists drop both
    // chains, a new filter only the first, a new search text only filtered_. The resets come
    // before the signals, because slots may ask for the trees at once.
    connect(&lists, &CredentialListsState::changed, this, [this] {
        unsearched_.reset();
        keyed_.reset();
        filtered_.reset();
        whole_.reset();
        folders_.reset();
        Q_EMIT changed();
        Q_EMIT foldersChanged();
    });
    connect(&filter, &CredentialFilterState::changed, this, [this] {
        unsearched_.reset();
        keyed_.reset();
        filtered_.reset();
        Q_EMIT changed();
    });
    connect(&search, &CredentialSearchQuery::changed, this, [this] {
        filtered_.reset();
        Q_EMIT changed();
    });
}

void CredentialTreeState::reportCycles(const FolderTreeBuildReport& report)
{
    // Once per cycle found, not at every build.
    if (report.cycleFolderIds == reportedCycle_) return;
    // An empty report is remembered too, so a cycle that is repaired and later comes back is
    // reported again. Both trees share this memory, so a cycle they both meet with the same ids is
    // reported once.
    reportedCycle_ = report.cycleFolderIds;
    if (!reportedCycle_.empty() && cycleReport_) cycleReport_(reportedCycle_);
}

std::shared_ptr<const FolderTree> CredentialTreeState::filteredTree()
{
    if (filtered_) return filtered_;
    if (!unsearched_) {
        const CredentialListsPtr lists = lists_ ? lists_->lists() : nullptr;
        const CredentialFilter filter = filter_ ? filter_->value() : CredentialFilter::none();
        FolderTreeBuildReport report;
        unsearched_ = std::make_shared<const FolderTree>(
            buildRawFolderTree(rootName_.toStdString(), lists, filter, QString(), {.report = &report}));
        keyed_.reset();
        reportCycles(report);
    }
    const std::string query = searchKey(search_ ? search_->value() : QString());
    if (query.empty()) {
        filtered_ = unsearched_;
        return filtered_;
    }
    if (!keyed_) {
        auto keyed = std::make_shared<FolderTree>(*unsearched_);
        keys_.startGeneration();
        attachSearchKeys(*keyed, keys_);
        keyed_ = std::move(keyed);
    }
    // Searched from the keyed tree and not from the last result, so that shortening the text can
    // bring rows back.
    filtered_ = std::make_shared<const FolderTree>(keyed_->searched(query));
    return filtered_;
}

std::shared_ptr<const FolderTree> CredentialTreeState::wholeTree()
{
    if (whole_) return whole_;
    const CredentialListsPtr lists = lists_ ? lists_->lists() : nullptr;
    FolderTreeBuildReport report;
    whole_ = std::make_shared<const FolderTree>(buildRawFolderTree(
        rootName_.toStdString(), lists, CredentialFilter::none(), QString(), {.report = &report}));
    reportCycles(report);
    return whole_;
}

std::shared_ptr<const std::vector<CredentialElementWithDepthAndFoldState>>
CredentialTreeState::flatFolderList()
{
    if (folders_) return folders_;
    const auto root = wholeTree();
    auto rows = std::make_shared<std::vector<CredentialElementWithDepthAndFoldState>>();
    root->reduceToFlatFoldersList(*rows, 0);
    folders_ = std::move(rows);
    return folders_;
}

} // namespace lockwren::app
