#include "app/features/credentials/folder_tree.h"

#include "app/features/credentials/natural_order.h"

#include <algorithm>
#include <optional>
#include <ostream>
#include <sstream>
#include <unordered_map>

namespace lockwren::app {

// --- Rows ---------------------------------------------------------------------------------------

FolderForDisplay::FolderForDisplay(std::string id, std::string name, std::string parentID, bool isSharedVault,
                                   int elementCount, std::vector<std::string> allSubFolderIds)
    : CredentialElementState(std::move(id), std::move(name), std::move(parentID), false),
      isSharedVault_(isSharedVault), elementCount_(elementCount), allSubFolderIds_(std::move(allSubFolderIds))
{}

QString FolderForDisplay::nameWithChildrenCount() const
{
    const QString folderName = QString::fromStdString(name());
    if (elementCount_ == 0) return folderName;
    return folderName + QString::fromUtf8(" • ") + QString::number(elementCount_);
}

FolderState FolderForDisplay::folderState() const
{
    return FolderState(id(), name(), parentID(), false, isSharedVault_);
}

std::string FolderForDisplay::toString() const
{
    return "FolderForDisplay(id: " + id() + ", parentID: " + parentID() +
           ", isSharedVault: " + (isSharedVault_ ? "true" : "false") +
           ", elementCount: " + std::to_string(elementCount_) + ")";
}

bool CredentialElementWithDepthAndFoldState::operator==(
    const CredentialElementWithDepthAndFoldState& other) const
{
    const bool sameElement = element && other.element ? *element == *other.element : element == other.element;
    return sameElement && depth == other.depth && isFolded == other.isFolded &&
           isForcedUnfolded == other.isForcedUnfolded;
}

std::size_t CredentialElementWithDepthAndFoldState::hash() const
{
    return (element ? element->hash() : 0) ^ std::hash<int>{}(depth) ^ std::hash<bool>{}(isFolded) ^
           std::hash<bool>{}(isForcedUnfolded);
}

std::string CredentialElementWithDepthAndFoldState::toString() const
{
    std::ostringstream out;
    out << "CredentialElementWithDepthAndFoldState{element: " << (element ? element->toString() : "null")
        << ", depth: " << depth << ", isFolded: " << (isFolded ? "true" : "false")
        << ", isForcedUnfolded: " << (isForcedUnfolded ? "true" : "false") << "}";
    return out.str();
}

std::ostream& operator<<(std::ostream& out, const CredentialElementWithDepthAndFoldState& row)
{
    return out << row.toString();
}

// --- Nodes --------------------------------------------------------------------------------------

FolderTree FolderTree::initRoot(std::string name)
{
    FolderTree root;
    root.id = std::string(kRootId);
    root.name = std::move(name);
    root.parentID = std::string(kRootId);
    return root;
}

FolderTree FolderTree::initFolder(const FolderState& folder)
{
    FolderTree node;
    node.id = folder.id();
    node.name = folder.name();
    node.parentID = folder.parentID();
    node.isSharedVault = folder.isSharedVault();
    return node;
}

bool FolderTree::keeps(std::size_t elementIndex, std::string_view query) const
{
    if (elementIndex < elementKeys.size() && elementKeys[elementIndex])
        return matchesSearch(*elementKeys[elementIndex], query);
    return matchesSearch(computeSearchKeys(*elements[elementIndex]), query);
}

bool FolderTree::nameMatches(std::string_view query) const
{
    if (nameKey) return nameKey->find(query) != std::string::npos;
    return searchKey(name).find(query) != std::string::npos;
}

void FolderTree::applySearch(std::string_view normalisedText)
{
    if (normalisedText.empty()) return;
    std::vector<ElementRef> keptElements;
    std::vector<std::shared_ptr<const ElementSearchKeys>> keptKeys;
    const bool withKeys = elementKeys.size() == elements.size();
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (!keeps(i, normalisedText)) continue;
        keptElements.push_back(std::move(elements[i]));
        if (withKeys) keptKeys.push_back(std::move(elementKeys[i]));
    }
    elements = std::move(keptElements);
    elementKeys = std::move(keptKeys);

    std::vector<FolderTree> keptFolders;
    for (auto& folder : subFolders) {
        const bool named = folder.nameMatches(normalisedText);
        if (!named) folder.applySearch(normalisedText);
        if (named || folder.listItemCount() > 0) keptFolders.push_back(std::move(folder));
    }
    subFolders = std::move(keptFolders);
}

int FolderTree::listItemCount() const
{
    int count = static_cast<int>(elements.size() + subFolders.size());
    for (const auto& folder : subFolders)
        count += folder.listItemCount();
    return count;
}

int FolderTree::elementCount() const
{
    int count = static_cast<int>(elements.size());
    for (const auto& folder : subFolders)
        count += folder.elementCount();
    return count;
}

bool FolderTree::hasAtLeastOnePassword() const
{
    for (const auto& element : elements)
        if (const auto* account = dynamic_cast<const InternetAccountState*>(element.get()))
            if (!account->password().empty()) return true;
    return std::any_of(subFolders.begin(), subFolders.end(),
                       [](const FolderTree& folder) { return folder.hasAtLeastOnePassword(); });
}

bool FolderTree::hasAtLeastOneSharedElement() const
{
    for (const auto& element : elements)
        if (element->isOneElementSharedVault()) return true;
    return std::any_of(subFolders.begin(), subFolders.end(),
                       [](const FolderTree& folder) { return folder.hasAtLeastOneSharedElement(); });
}

std::vector<std::string> FolderTree::allSubFolderIds() const
{
    std::vector<std::string> ids;
    for (const auto& folder : subFolders) {
        ids.push_back(folder.id);
        auto below = folder.allSubFolderIds();
        ids.insert(ids.end(), std::make_move_iterator(below.begin()), std::make_move_iterator(below.end()));
    }
    return ids;
}

std::vector<ElementRef>
FolderTree::allElementsWhere(const std::function<bool(const CredentialElementState&)>& test) const
{
    std::vector<ElementRef> found;
    for (const auto& element : elements)
        if (test(*element)) found.push_back(element);
    for (const auto& folder : subFolders) {
        auto below = folder.allElementsWhere(test);
        found.insert(found.end(), std::make_move_iterator(below.begin()),
                     std::make_move_iterator(below.end()));
    }
    return found;
}

const FolderTree* FolderTree::getFolder(std::string_view folderId) const
{
    for (const auto& folder : subFolders) {
        if (folder.id == folderId) return &folder;
        if (const auto* below = folder.getFolder(folderId)) return below;
    }
    return nullptr;
}

FolderForDisplay FolderTree::forDisplay() const
{
    return FolderForDisplay(id, name, parentID, isSharedVault, elementCount(), allSubFolderIds());
}

void FolderTree::firstElementPath(std::vector<std::string>& path) const
{
    if (!elements.empty()) {
        path.push_back(elements.front()->id());
        return;
    }
    for (const auto& folder : subFolders)
        if (folder.elementCount() > 0) {
            path.push_back(folder.id);
            folder.firstElementPath(path);
            return;
        }
}

std::vector<CredentialElementWithDepthAndFoldState>
FolderTree::getFlatListOfFoldersAndItems(const std::set<std::string>& foldedFolderIds) const
{
    std::vector<std::string> forcedPath;
    if (elementCount() == 1) firstElementPath(forcedPath);
    std::vector<CredentialElementWithDepthAndFoldState> rows;
    const auto onPath = [&forcedPath](const std::string& elementId) {
        return std::find(forcedPath.begin(), forcedPath.end(), elementId) != forcedPath.end();
    };
    for (const auto& element : elements) {
        const bool forced = onPath(element->id());
        rows.push_back({element, 0, !forced, forced});
    }
    for (const auto& folder : subFolders)
        folder.reduceToFlatFoldersAndItemList(rows, 0, foldedFolderIds, forcedPath);
    return rows;
}

void FolderTree::reduceToFlatFoldersAndItemList(std::vector<CredentialElementWithDepthAndFoldState>& output,
                                                int depth, const std::set<std::string>& folded,
                                                const std::vector<std::string>& forcedPath) const
{
    const auto onPath = [&forcedPath](const std::string& elementId) {
        return std::find(forcedPath.begin(), forcedPath.end(), elementId) != forcedPath.end();
    };
    const bool forced = onPath(id);
    const bool isFolded = !forced && folded.contains(id);
    output.push_back({std::make_shared<const FolderForDisplay>(forDisplay()), depth, isFolded, forced});
    if (isFolded) return;
    for (const auto& element : elements) {
        const bool elementForced = onPath(element->id());
        output.push_back({element, depth + 1, !elementForced, elementForced});
    }
    for (const auto& folder : subFolders)
        folder.reduceToFlatFoldersAndItemList(output, depth + 1, folded, forcedPath);
}

void FolderTree::reduceToFlatFoldersList(std::vector<CredentialElementWithDepthAndFoldState>& output,
                                         int depth) const
{
    output.push_back({std::make_shared<const FolderForDisplay>(forDisplay()), depth, false, true});
    for (const auto& folder : subFolders)
        folder.reduceToFlatFoldersList(output, depth + 1);
}

bool FolderTree::sameContentAs(const FolderTree& other) const
{
    if (id != other.id || name != other.name || parentID != other.parentID ||
        isSharedVault != other.isSharedVault || elements != other.elements ||
        subFolders.size() != other.subFolders.size())
        return false;
    for (std::size_t i = 0; i < subFolders.size(); ++i)
        if (!subFolders[i].sameContentAs(other.subFolders[i])) return false;
    return true;
}

void attachSearchKeys(FolderTree& tree, SearchKeyCache& cache)
{
    tree.nameKey = cache.nameKeyOf(tree.name);
    tree.elementKeys.clear();
    tree.elementKeys.reserve(tree.elements.size());
    for (const auto& element : tree.elements)
        tree.elementKeys.push_back(cache.keysOf(*element));
    for (auto& folder : tree.subFolders)
        attachSearchKeys(folder, cache);
}

// --- Building -----------------------------------------------------------------------------------

int compareTreeEntries(const QString& lowerNameA, std::string_view idA, const QString& lowerNameB,
                       std::string_view idB)
{
    if (const int byName = compareLowerCasedNaturally(lowerNameA, lowerNameB); byName != 0) return byName;
    return idA.compare(idB);
}

namespace {

struct SortedElement {
    QString lowerName;
    ElementRef element;
    std::shared_ptr<const ElementSearchKeys> keys;
};

struct BuildNode {
    FolderTree tree;
    QString lowerName;
    std::vector<SortedElement> elements;
    std::vector<std::size_t> children;
    std::size_t parent = 0;
};

QString lowerCasedName(const std::string& name)
{
    return QString::fromStdString(name).toLower();
}

bool comesBefore(const QString& lowerA, std::string_view idA, const QString& lowerB, std::string_view idB)
{
    return compareTreeEntries(lowerA, idA, lowerB, idB) < 0;
}

// Folders that the root does not reach hang below a cycle of parents: every cycle's folders are
// moved to the root, so that they and all they hold stay reachable. Returns their indexes.
std::vector<std::size_t> attachCyclesToRoot(std::vector<BuildNode>& nodes)
{
    std::vector<char> reached(nodes.size(), 0);
    std::vector<std::size_t> stack{0};
    reached[0] = 1;
    while (!stack.empty()) {
        const auto at = stack.back();
        stack.pop_back();
        for (const auto child : nodes[at].children)
            if (!reached[child]) {
                reached[child] = 1;
                stack.push_back(child);
            }
    }
    // Follow the parents of each unreached folder until the walk meets itself (a cycle) or a
    // folder walked before.
    enum : char { unseen, walking, done };
    std::vector<char> mark(nodes.size(), unseen);
    std::vector<std::size_t> cycleNodes;
    for (std::size_t start = 1; start < nodes.size(); ++start) {
        if (reached[start] || mark[start] != unseen) continue;
        std::vector<std::size_t> walk;
        std::size_t at = start;
        while (!reached[at] && mark[at] == unseen) {
            mark[at] = walking;
            walk.push_back(at);
            at = nodes[at].parent;
        }
        if (!reached[at] && mark[at] == walking) {
            const auto from = std::find(walk.begin(), walk.end(), at);
            cycleNodes.insert(cycleNodes.end(), from, walk.end());
        }
        for (const auto walked : walk)
            mark[walked] = done;
    }
    std::sort(cycleNodes.begin(), cycleNodes.end());
    for (const auto node : cycleNodes) {
        auto& siblings = nodes[nodes[node].parent].children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), node), siblings.end());
        nodes[node].parent = 0;
        nodes[0].children.push_back(node);
    }
    return cycleNodes;
}

} // namespace

FolderTree buildRawFolderTree(std::string rootName, const CredentialListsPtr& lists,
                              const CredentialFilter& filter, const QString& searchText,
                              const FolderTreeBuildOptions& options)
{
    SearchKeyCache* cache = options.keyCache;
    if (cache) cache->startGeneration();

    // 1. The root, then one node per folder; a later folder with the same id replaces the node.
    std::vector<BuildNode> nodes;
    std::unordered_map<std::string, std::size_t> byId;
    nodes.push_back({.tree = FolderTree::initRoot(std::move(rootName))});
    byId.emplace(std::string(FolderTree::kRootId), 0);
    const CredentialLists empty;
    const CredentialLists& source = lists ? *lists : empty;
    byId.reserve(source.folders.size() + 1);
    for (const auto& folder : source.folders) {
        // The root's identifier stays the root's.
        if (folder.id() == FolderTree::kRootId) continue;
        BuildNode node{.tree = FolderTree::initFolder(folder), .lowerName = lowerCasedName(folder.name())};
        if (cache) node.tree.nameKey = cache->nameKeyOf(folder.name());
        if (auto found = byId.find(folder.id()); found != byId.end())
            nodes[found->second] = std::move(node);
        else {
            byId.emplace(folder.id(), nodes.size());
            nodes.push_back(std::move(node));
        }
    }

    // 2-3. The credentials, kind by kind, that the filter keeps.
    const auto nodeOf = [&byId](const std::string& parentID) {
        const auto found = byId.find(parentID);
        return found == byId.end() ? std::size_t{0} : found->second;
    };
    const auto kindShown = [&filter](CredentialTypeFilter kind) {
        return filter.credentialTypeFilter == CredentialTypeFilter::none ||
               filter.credentialTypeFilter == kind;
    };
    const auto add = [&](const CredentialElementState& element) {
        if (filter.hideRootElements && element.parentID() == FolderTree::kRootId) return;
        SortedElement entry{lowerCasedName(element.name()), ElementRef(lists, &element), nullptr};
        if (cache) entry.keys = cache->keysOf(element);
        nodes[nodeOf(element.parentID())].elements.push_back(std::move(entry));
    };
    if (kindShown(CredentialTypeFilter::connectorAccounts))
        for (const auto& account : source.connectorAccounts)
            add(account);
    if (kindShown(CredentialTypeFilter::secureCodes))
        for (const auto& code : source.secureCodes)
            add(code);
    if (kindShown(CredentialTypeFilter::internetAccounts))
        for (const auto& account : source.internetAccounts) {
            if (!filter.passwordStrengthFilter.empty() &&
                (!account.strength() || !filter.passwordStrengthFilter.contains(*account.strength())))
                continue;
            add(account);
        }

    // 4. Sorted elements; each folder below its parent, or the root.
    const auto elementOrder = [](const SortedElement& a, const SortedElement& b) {
        return comesBefore(a.lowerName, a.element->id(), b.lowerName, b.element->id());
    };
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        std::stable_sort(nodes[i].elements.begin(), nodes[i].elements.end(), elementOrder);
        if (i == 0) continue;
        nodes[i].parent = nodeOf(nodes[i].tree.parentID);
        nodes[nodes[i].parent].children.push_back(i);
    }
    const auto cycle = attachCyclesToRoot(nodes);
    if (options.report) {
        options.report->cycleFolderIds.clear();
        for (const auto node : cycle)
            options.report->cycleFolderIds.push_back(nodes[node].tree.id);
    }

    // 5. Sorted sub-folders.
    const auto folderOrder = [&nodes](std::size_t a, std::size_t b) {
        return comesBefore(nodes[a].lowerName, nodes[a].tree.id, nodes[b].lowerName, nodes[b].tree.id);
    };
    for (auto& node : nodes)
        std::stable_sort(node.children.begin(), node.children.end(), folderOrder);

    // The nested values, children first (no recursion, whatever the depth).
    std::vector<std::size_t> preorder;
    preorder.reserve(nodes.size());
    std::vector<std::size_t> stack{0};
    while (!stack.empty()) {
        const auto at = stack.back();
        stack.pop_back();
        preorder.push_back(at);
        for (auto child = nodes[at].children.rbegin(); child != nodes[at].children.rend(); ++child)
            stack.push_back(*child);
    }
    for (auto at = preorder.rbegin(); at != preorder.rend(); ++at) {
        auto& node = nodes[*at];
        node.tree.elements.reserve(node.elements.size());
        for (auto& entry : node.elements) {
            node.tree.elements.push_back(std::move(entry.element));
            if (cache) node.tree.elementKeys.push_back(std::move(entry.keys));
        }
        node.tree.subFolders.reserve(node.children.size());
        for (const auto child : node.children)
            node.tree.subFolders.push_back(std::move(nodes[child].tree));
    }

    // 6. The search.
    FolderTree root = std::move(nodes[0].tree);
    root.applySearch(searchKey(searchText));
    return root;
}

} // namespace lockwren::app
