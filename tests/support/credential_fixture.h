#pragma once

// A large vault's element lists for the credential tree's tests and benchmark: folders nested up to
// six deep, internet accounts with shared passwords, secure codes, a few accented and numbered
// names. Deterministic: the same arguments give the same lists.

#include "app/features/credentials/folder_tree.h"
#include "app/features/credentials/vault_content_source.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lockwren::testing {

struct CredentialFixtureShape {
    int accounts = 10000;
    int codes = 1000;
    int folders = 500;
    int maxDepth = 6;
};

// prefix + number + suffix, appended one by one (g++ 12 warns falsely on "literal" + std::string
// chains at -O3).
inline std::string numbered(std::string_view prefix, int number, std::string_view suffix = {})
{
    std::string text(prefix);
    text.append(std::to_string(number));
    text.append(suffix);
    return text;
}

inline app::CredentialListsPtr makeCredentialFixture(const CredentialFixtureShape& shape = {})
{
    auto lists = std::make_shared<app::CredentialLists>();
    std::vector<int> depth;
    std::vector<std::string> folderIds;
    for (int i = 0; i < shape.folders; ++i) {
        // Each folder below an earlier one that is not yet at the deepest level, or at the root.
        std::string parent = "0_0";
        int level = 1;
        if (i >= 10) {
            int candidate = i - 1 - i % 7;
            while (depth[candidate] >= shape.maxDepth)
                candidate = candidate / 2;
            parent = folderIds[candidate];
            level = depth[candidate] + 1;
        }
        depth.push_back(level);
        folderIds.push_back(numbered("f", i));
        const std::string name = i % 50 == 7 ? numbered("Dossier ", i) : numbered("Folder ", i);
        lists->folders.emplace_back(folderIds.back(), name, parent, false, false);
    }
    const auto placeOf = [&](int i) {
        return i % 10 == 0 || folderIds.empty() ? std::string("0_0")
                                                : folderIds[static_cast<std::size_t>(i) % folderIds.size()];
    };
    for (int i = 0; i < shape.accounts; ++i) {
        std::string name = numbered("Account ", i);
        if (i % 97 == 3) name = numbered("item ", i);
        const std::string url = numbered("https://site", i % 300, ".example.fr/login");
        const std::string password = i % 5 == 0 ? std::string() : numbered("pw-", i % 4000, "-Xq");
        lists->internetAccounts.emplace_back(numbered("a", i), name, placeOf(i), false,
                                             std::vector<std::string>{url}, numbered("user", i, "@mail.fr"),
                                             password, std::nullopt, std::nullopt);
    }
    for (int i = 0; i < shape.codes; ++i)
        lists->secureCodes.emplace_back(numbered("c", i), numbered("Code ", i), placeOf(i * 3 + 1), false,
                                        numbered("", 1000 + i), std::nullopt);
    return lists;
}

// The lists with the strengths a rating from the password alone gives.
inline app::CredentialListsPtr withStrengths(const app::CredentialListsPtr& lists)
{
    auto rated = std::make_shared<app::CredentialLists>(*lists);
    for (auto& account : rated->internetAccounts)
        if (!account.password().empty())
            account = account.copyWith(
                {.strength = static_cast<Strength>(std::hash<std::string>{}(account.password()) % 3)});
    return rated;
}

// A vault content source over lists given by the test; passwords are counted in those lists.
class FixtureVaultContent : public app::VaultContentSource {
public:
    explicit FixtureVaultContent(
        app::CredentialListsPtr lists = std::make_shared<const app::CredentialLists>())
    {
        set(std::move(lists));
    }

    app::CredentialListsPtr lists() const override { return lists_; }
    int passwordOccurrences(const std::string& password) const override
    {
        const auto found = occurrences_.find(password);
        return found == occurrences_.end() ? 0 : found->second;
    }
    // A new state published.
    void set(app::CredentialListsPtr lists)
    {
        lists_ = std::move(lists);
        occurrences_.clear();
        for (const auto& account : lists_->internetAccounts)
            if (!account.password().empty()) ++occurrences_[account.password()];
        Q_EMIT changed();
    }

private:
    app::CredentialListsPtr lists_;
    std::map<std::string, int> occurrences_;
};

} // namespace lockwren::testing
