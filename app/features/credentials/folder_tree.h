#pragma once

// The folder hierarchy of the open vault as the credentials tab shows it: built from the vault's
// flat lists, filtered, sorted in natural order of name, searched, counted, and flattened into
// rows with a depth and a fold state. Plain values and computation: no input or output.

#include "app/features/credentials/credential_filter.h"
#include "app/features/credentials/search_keys.h"
#include "core/model/credential_element_state.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iosfwd>
#include <iterator>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lockwren::app {

using ElementRef = std::shared_ptr<const CredentialElementState>;

// The element lists of an open vault (empty while it is locked).
struct CredentialLists {
    std::vector<FolderState> folders;
    std::vector<InternetAccountState> internetAccounts;
    std::vector<SecureCodeState> secureCodes;
    std::vector<ConnectorAccountState> connectorAccounts;
};
using CredentialListsPtr = std::shared_ptr<const CredentialLists>;

// A folder row: the folder with what it holds.
class FolderForDisplay final : public CredentialElementState {
public:
    FolderForDisplay(std::string id, std::string name, std::string parentID, bool isSharedVault,
                     int elementCount, std::vector<std::string> allSubFolderIds);
    // The folders below it are `count` ids of `treeIds` from `first`: the rows of one tree share
    // the tree's list of ids in pre-order, where every folder's descendants follow it.
    FolderForDisplay(std::string id, std::string name, std::string parentID, bool isSharedVault,
                     int elementCount, std::shared_ptr<const std::vector<std::string>> treeIds,
                     std::size_t first, std::size_t count);

    bool isSharedVault() const { return isSharedVault_; }
    // Credentials in the folder and in every folder below it.
    int elementCount() const { return elementCount_; }
    // Every folder below it, in pre-order.
    std::span<const std::string> allSubFolderIds() const;
    // The name, then " • " and the count when the folder holds credentials.
    QString nameWithChildrenCount() const;
    FolderState folderState() const;

    std::string toString() const override;

private:
    bool isSharedVault_;
    int elementCount_;
    std::shared_ptr<const std::vector<std::string>> treeIds_;
    std::size_t firstSubFolder_ = 0;
    std::size_t subFolderCount_ = 0;
};

// One row of a flattened tree.
struct CredentialElementWithDepthAndFoldState {
    ElementRef element;
    int depth = 0;
    bool isFolded = false;
    // On the path to the single credential of the tree: can be neither folded nor collapsed.
    bool isForcedUnfolded = false;

    bool operator==(const CredentialElementWithDepthAndFoldState& other) const;
    std::size_t hash() const;
    std::string toString() const;
};
std::ostream& operator<<(std::ostream& out, const CredentialElementWithDepthAndFoldState& row);

// The credentials of one folder node, in order. Copies share one list, and a search's result keeps
// the positions of what it kept in its folder's list instead of references: each copy of a
// reference is an atomic count on its own, and a keystroke's search keeps tens of thousands. A list
// changed (push_back, reserve) gets a list of its own first.
class ElementList {
public:
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = ElementRef;
        using difference_type = std::ptrdiff_t;
        using pointer = const ElementRef*;
        using reference = const ElementRef&;

        const_iterator() = default;
        reference operator*() const { return items_[positions_ ? positions_[at_] : at_]; }
        pointer operator->() const { return &**this; }
        const_iterator& operator++()
        {
            ++at_;
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator was = *this;
            ++at_;
            return was;
        }
        bool operator==(const const_iterator& other) const { return at_ == other.at_; }

    private:
        friend class ElementList;
        // Into the lists' storage, not the object: an iterator stays valid when the list is moved.
        const_iterator(const ElementRef* items, const std::uint32_t* positions, std::size_t at)
            : items_(items), positions_(positions), at_(at)
        {}

        const ElementRef* items_ = nullptr;
        const std::uint32_t* positions_ = nullptr;
        std::size_t at_ = 0;
    };
    using value_type = ElementRef;

    ElementList() = default;
    ElementList(std::vector<ElementRef> elements);
    ElementList(std::initializer_list<ElementRef> elements);

    const_iterator begin() const { return iteratorAt(0); }
    const_iterator end() const { return iteratorAt(size()); }
    std::size_t size() const
    {
        return !positions_.empty() ? positions_.size() : (items_ ? items_->size() : 0);
    }
    bool empty() const { return size() == 0; }
    const ElementRef& operator[](std::size_t index) const { return *iteratorAt(index); }
    const ElementRef& front() const { return (*this)[0]; }

    // The elements at these positions of this list (each below its size), sharing its elements.
    ElementList picked(std::vector<std::uint32_t> positions) const;

    void push_back(ElementRef element);
    void reserve(std::size_t count);

    // The same element states in the same order, by identity.
    bool operator==(const ElementList& other) const;

private:
    const_iterator iteratorAt(std::size_t at) const
    {
        return {items_ ? items_->data() : nullptr, positions_.empty() ? nullptr : positions_.data(), at};
    }
    // The list to change, alone and whole first.
    std::vector<ElementRef>& own();

    std::shared_ptr<std::vector<ElementRef>> items_;
    // The elements of `items_` the list holds; empty: all of them (a pick of none is an empty list).
    std::vector<std::uint32_t> positions_;
};

// Every operation walks the tree with a list of its own, never by nested calls: a chain of folders
// as deep as a vault may hold (a shared vault's member decides it) cannot exhaust the stack, and
// the counts of the rows are computed once per flattening.
class FolderTree {
public:
    static constexpr std::string_view kRootId = "0_0";

    FolderTree() = default;
    FolderTree(const FolderTree& other);
    FolderTree(FolderTree&&) noexcept = default;
    FolderTree& operator=(const FolderTree& other);
    FolderTree& operator=(FolderTree&&) noexcept = default;
    ~FolderTree();

    static FolderTree initRoot(std::string name);
    static FolderTree initFolder(const FolderState& folder);

    std::string id;
    std::string name;
    std::string parentID;
    bool isSharedVault = false;
    std::vector<FolderTree> subFolders;
    ElementList elements;
    // The search keys of `elements` in the same order, and of the name, when the build had a key
    // cache; a search computes the missing ones itself.
    std::vector<std::shared_ptr<const ElementSearchKeys>> elementKeys;
    std::shared_ptr<const std::string> nameKey;
    // The same keys laid end to end (appendSearchText) and where each element's end, when the keys
    // were attached to the tree: a search reads them in one pass instead of one object each.
    std::string elementSearchText;
    std::vector<std::size_t> elementSearchTextEnds;

    // Keeps, below this node, what matches the normalised text (nothing changes for an empty text).
    void applySearch(std::string_view normalisedText);
    // A copy of what applySearch keeps, copying only what is kept (the elements of searched
    // folders without their keys).
    FolderTree searched(std::string_view normalisedText) const;

    // Folders and credentials below the node.
    int listItemCount() const;
    // Credentials below the node.
    int elementCount() const;
    bool hasAtLeastOnePassword() const;
    bool hasAtLeastOneSharedElement() const;
    std::vector<std::string> allSubFolderIds() const;
    std::vector<ElementRef>
    allElementsWhere(const std::function<bool(const CredentialElementState&)>& test) const;
    // The first folder below the node, in pre-order, with that id; never the node itself.
    const FolderTree* getFolder(std::string_view folderId) const;

    FolderForDisplay forDisplay() const;
    // The rows of the credential list (called on the root).
    std::vector<CredentialElementWithDepthAndFoldState>
    getFlatListOfFoldersAndItems(const std::set<std::string>& foldedFolderIds) const;
    // The node's row and every folder below it, for the folder picker.
    void reduceToFlatFoldersList(std::vector<CredentialElementWithDepthAndFoldState>& output,
                                 int depth) const;

    // Structure and elements (by identity of the element states), not the keys.
    bool sameContentAs(const FolderTree& other) const;

private:
    bool keeps(std::size_t elementIndex, std::string_view query) const;
    bool nameMatches(std::string_view query) const;
    // The node's own values with only the elements that match the query, without the keys (its
    // name's nor its elements'), and without sub-folders.
    FolderTree keptElementsOf(std::string_view query) const;
    // The node's own values, without its sub-folders.
    FolderTree nodeOnly() const;
    // The same with these elements and no keys.
    FolderTree nodeWith(ElementList nodeElements) const;
};

// What a build met that the user should know of.
struct FolderTreeBuildReport {
    // Folders whose chain of parents never reaches the root (a cycle of parents): shown at the
    // root instead of nowhere.
    std::vector<std::string> cycleFolderIds;
};

struct FolderTreeBuildOptions {
    // Keeps the search keys between builds; null: computed afresh.
    SearchKeyCache* keyCache = nullptr;
    FolderTreeBuildReport* report = nullptr;
};

// Builds, sorts and searches the tree of the lists. Credentials sort by name in natural order,
// then by identifier, so that the order is total.
FolderTree buildRawFolderTree(std::string rootName, const CredentialListsPtr& lists,
                              const CredentialFilter& filter, const QString& searchText,
                              const FolderTreeBuildOptions& options = {});

// Fills the search keys of every element and folder below `tree` (and of its own name) from the
// cache, for trees built without one.
void attachSearchKeys(FolderTree& tree, SearchKeyCache& cache);

// The order of two names in the tree: natural order of the lower-cased names, then the
// identifiers. Negative, zero (same name and identifier) or positive.
int compareTreeEntries(const QString& lowerNameA, std::string_view idA, const QString& lowerNameB,
                       std::string_view idB);

} // namespace lockwren::app
