#pragma once

// The normalised texts that the credential search compares with the typed text: the name of every
// element, and for internet accounts the login and the origin of each address, for connector
// accounts the origin of the partner address. Computing them is most of a search's work, so a tab
// keeps them between searches (SearchKeyCache); a cached key is always the key computed afresh.

#include "core/model/credential_element_state.h"

#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace lockwren::app {

// prepareForSearchMatch of the UTF-8 text, as the ASCII text it always is.
std::string searchKey(std::string_view utf8Text);
std::string searchKey(const QString& text);

// Scheme, "://", host and, when it is not the scheme's default, ":" and port of the address as
// parseUnsafeUri reads it, the host as the address writes it (hostAsWritten); none when that
// address has no http or https scheme or no host.
std::optional<QString> urlOrigin(const std::string& url);

struct ElementSearchKeys {
    std::string name;
    // Internet accounts only.
    std::string login;
    // The normalised origins of the addresses that have one (internet and connector accounts).
    std::vector<std::string> origins;

    bool operator==(const ElementSearchKeys&) const = default;
};

ElementSearchKeys computeSearchKeys(const CredentialElementState& element);

// Whether the element is kept by the search `query` (a normalised text, not empty).
bool matchesSearch(const ElementSearchKeys& keys, std::string_view query);

// The keys of one element as one text, each followed by a line break (which no normalised text
// holds, so that a query never matches across two keys), appended to `text`.
void appendSearchText(const ElementSearchKeys& keys, std::string& text);
// matchesSearch of the keys that `searchText` (made by appendSearchText) holds.
bool searchTextMatches(std::string_view searchText, std::string_view query);

// Keys by element: an element's keys are reused while the fields they are made of are unchanged.
// Each generation keeps what the one before used and drops the rest, so the cache follows the
// vault without growing: call startGeneration before reading the keys of a new list of elements.
class SearchKeyCache {
public:
    std::shared_ptr<const ElementSearchKeys> keysOf(const CredentialElementState& element);
    std::shared_ptr<const std::string> nameKeyOf(const std::string& folderName);
    void startGeneration();
    std::size_t size() const { return elements_.size() + folders_.size(); }

private:
    // What the keys were made of (the fields the search reads, no secret) and the keys.
    struct Entry {
        char kind = 0;
        std::string name;
        std::string login;
        std::vector<std::string> urls;
        std::shared_ptr<const ElementSearchKeys> keys;
    };
    // By kind and identifier.
    using Elements = std::unordered_map<std::string, Entry>;
    using Folders = std::unordered_map<std::string, std::shared_ptr<const std::string>>;
    Elements elements_;
    Elements previousElements_;
    Folders folders_;
    Folders previousFolders_;
};

} // namespace lockwren::app
