#pragma once

// The state layer under the credentials tab: the open vault's lists with each internet account's
// strength and the number of accounts per strength (CredentialListsState), and the two trees built
// from them (CredentialTreeState): the filtered and searched tree that the tab shows, and the
// folder rows of the folder picker.
//
// Both are recomputed lazily when an input changes, and keep what does not depend on the change:
// strengths by account content, search keys by element content, and the sorted tree between two
// search texts. What they give is always what a computation from scratch gives.

#include "app/features/credentials/credential_filter_state.h"
#include "app/features/credentials/folder_tree.h"
#include "app/features/credentials/vault_content_source.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace lockwren {
class ErrorReporter;
}

namespace lockwren::app {

// The strength of an account whose password `duplicateCount` other accounts of the vault use.
using StrengthRating = std::function<Strength(const InternetAccountState& account, int duplicateCount)>;
// getAccountStatePasswordStrength.
StrengthRating defaultStrengthRating();

class CredentialListsState : public QObject {
    Q_OBJECT
public:
    CredentialListsState(VaultContentSource& source, StrengthRating rating = defaultStrengthRating(),
                         QObject* parent = nullptr);

    // The folders, secure codes and connector accounts as the vault gives them; each internet
    // account with a password carries its strength.
    CredentialListsPtr lists();
    // Internet accounts with a password and that strength.
    int accountCount(Strength strength);
    // The strength of one account, rated afresh: its password's other users count as duplicates.
    Strength internetAccountStrength(const InternetAccountState& account) const;

    // How many ratings the last recomputation made (the others came from the cache).
    int lastRatingCount() const { return lastRatingCount_; }

Q_SIGNALS:
    void changed();

private:
    // 128 bits of a keyed hash (SipHash) of what the rating reads.
    using Fingerprint = std::array<unsigned char, 16>;
    struct FingerprintHash {
        std::size_t operator()(const Fingerprint& fingerprint) const noexcept;
    };
    void recompute();
    Fingerprint fingerprint(const InternetAccountState& account, int duplicateCount);

    QPointer<VaultContentSource> source_;
    StrengthRating rating_;
    bool dirty_ = true;
    CredentialListsPtr lists_;
    std::array<int, 4> counts_{};
    int lastRatingCount_ = 0;
    // Strengths by a keyed hash of what the rating reads, so that no password is kept here; the
    // entries the last recomputation did not use are dropped.
    std::array<unsigned char, 16> fingerprintKey_{};
    std::unordered_map<Fingerprint, Strength, FingerprintHash> strengths_;
    // The bytes hashed for one account, kept between accounts (wiped after each recomputation).
    std::string fingerprintInput_;
};

// Hands on the folders of a cycle of parents that a build met (to the error reporter).
using FolderCycleReport = std::function<void(const std::vector<std::string>& folderIds)>;
// A line in the error reporter's trail naming the folders (identifiers only, never names).
FolderCycleReport folderCycleReportTo(std::shared_ptr<ErrorReporter> reporter);

class CredentialTreeState : public QObject {
    Q_OBJECT
public:
    // `rootName`: the localised root-folder name.
    CredentialTreeState(CredentialListsState& lists, CredentialFilterState& filter,
                        CredentialSearchQuery& search, QString rootName, FolderCycleReport cycleReport = {},
                        QObject* parent = nullptr);

    // The tree of the lists under the current filter and search text.
    std::shared_ptr<const FolderTree> filteredTree();
    // The tree of the lists with no filter and no search: what a folder holds, shown or not.
    std::shared_ptr<const FolderTree> wholeTree();
    // The root row, then every folder in pre-order with its depth (no filter, no search).
    std::shared_ptr<const std::vector<CredentialElementWithDepthAndFoldState>> flatFolderList();

Q_SIGNALS:
    // The filtered tree changed (new lists, filter or search text).
    void changed();
    // The folder rows may have changed (new lists).
    void foldersChanged();

private:
    void reportCycles(const FolderTreeBuildReport& report);

    QPointer<CredentialListsState> lists_;
    QPointer<CredentialFilterState> filter_;
    QPointer<CredentialSearchQuery> search_;
    QString rootName_;
    FolderCycleReport cycleReport_;
    std::vector<std::string> reportedCycle_;

    SearchKeyCache keys_;
    // The sorted tree of the current lists and filter, before any search; the same with its
    // search keys once a search needs them (a rebuild without a search computes no key).
    std::shared_ptr<const FolderTree> unsearched_;
    std::shared_ptr<const FolderTree> keyed_;
    std::shared_ptr<const FolderTree> filtered_;
    std::shared_ptr<const FolderTree> whole_;
    std::shared_ptr<const std::vector<CredentialElementWithDepthAndFoldState>> folders_;
};

} // namespace lockwren::app
