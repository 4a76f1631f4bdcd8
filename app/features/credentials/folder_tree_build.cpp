// Building the tree from the vault's flat lists: one node per folder, then the nested values,
// children first, without recursion.
#include "app/features/credentials/folder_tree.h"

#include "app/features/credentials/natural_order.h"

#include <algorithm>
#include <unordered_map>

namespace lockwren::app {

// Natural order of the names decides first; the identifiers are compared byte by byte only when
// the names tie. Nothing here folds case, so callers must pass names already lower-cased.
int compareTreeEntries(const QString& lowerNameA, std::string_view idA, const QString& lowerNameB,
                       std::string_view idB)
{
    if (const int byName = compareLowerCasedNaturally(lowerNameA, lowerNameB); byName != 0) return byName;
    return idA.compare(idB);
}

namespace {

// The lower-cased name is kept beside the element so that sorting does not convert it again at
// each comparison.
struct SortedElement {
    QString lowerName;
    ElementRef element;
    std::shared_ptr<const ElementSearchKeys> keys;
};

// Nodes refer to one another by index into the build's vector, so the links hold while the vector
// grows and while trees are moved out. Index 0 is the root.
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
    // A mark of walking belongs to the current walk only, while done belongs to an earlier one.
    // Each step marks a new folder, so the walks end and visit no folder twice.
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
        // Only the part of the walk from the repeated folder onward is the cycle. With C below A,
        // A below B and B below A, a walk from C records C, A, B and meets A again: A and B are
        // taken, and C stays below A. A folder that is its own parent is a cycle of one.
        if (!reached[at] && mark[at] == walking) {
            const auto from = std::find(walk.begin(), walk.end(), at);
            cycleNodes.insert(cycleNodes.end(), from, walk.end());
        }
        for (const auto walked : walk)
            mark[walked] = done;
    }
    std::sort(cycleNodes.begin(), cycleNodes.end());
    for (const auto node : cycleNodes) {
        // The old link must go before the parent is overwritten, since the parent is what finds
        // it. Left in place, it would keep the cycle closed, and the pre-order walk from the root
        // would never end.
        auto& siblings = nodes[nodes[node].parent].children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), node), siblings.end());
        nodes[node].parent = 0;
        nodes[0].children.push_back(node);
    }
    return cycleNodes;
}

} // namespace

// Works on a flat vector of nodes and nests them only at the end. The order of the steps matters:
// folders come before credentials, which look up their node by id, cycles are broken before the
// tree is walked, and sorting reads names and ids that the final moves take away.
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
    // Null lists are read as empty ones, which gives a tree of the root alone.
    const CredentialLists& source = lists ? *lists : empty;
    byId.reserve(source.folders.size() + 1);
    nodes.reserve(source.folders.size() + 1);
    for (const auto& folder : source.folders) {
        // The root's identifier stays the root's.
        if (folder.id() == FolderTree::kRootId) continue;
        BuildNode node{.tree = FolderTree::initFolder(folder), .lowerName = lowerCasedName(folder.name())};
        if (cache) node.tree.nameKey = cache->nameKeyOf(folder.name());
        // The replacement takes the index of the first folder with that id, so the map stays
        // right. No credentials or children are attached yet, so none are lost.
        if (auto found = byId.find(folder.id()); found != byId.end())
            nodes[found->second] = std::move(node);
        else {
            byId.emplace(folder.id(), nodes.size());
            nodes.push_back(std::move(node));
        }
    }

    // 2-3. The credentials, kind by kind, that the filter keeps.
    const auto nodeOf = [&byId](const std::string& parentID) {
        // A parent id that matches no folder leads to the root, so an orphaned folder or
        // credential is still placed.
        const auto found = byId.find(parentID);
        return found == byId.end() ? std::size_t{0} : found->second;
    };
    const auto kindShown = [&filter](CredentialTypeFilter kind) {
        return filter.credentialTypeFilter == CredentialTypeFilter::none ||
               filter.credentialTypeFilter == kind;
    };
    const auto add = [&](const CredentialElementState& element) {
        if (filter.hideRootElements && element.parentID() == FolderTree::kRootId) return;
        // The reference shares ownership of the whole lists and points at one element inside them:
        // nothing is copied, and the lists live as long as any row or tree that holds the element.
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
            // An empty strength filter lets every account through; once one is set, an account
            // without a strength is left out.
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
        // Parents are looked up only now that every folder has its node, so a folder may be listed
        // before its parent.
        nodes[i].parent = nodeOf(nodes[i].tree.parentID);
        nodes[nodes[i].parent].children.push_back(i);
    }
    // Must run before the sub-folders are sorted, because it appends the moved folders to the end
    // of the root's children.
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
        // Pushed in reverse so that the first child is popped first, which keeps the sorted order
        // in the pre-order.
        for (auto child = nodes[at].children.rbegin(); child != nodes[at].children.rend(); ++child)
            stack.push_back(*child);
    }
    // Read backwards, the pre-order gives each folder after all its descendants, so a tree is
    // complete before it is moved into its parent. If the root 0 holds 1 and 2, and 1 holds 3, the
    // pre-order is 0, 1, 3, 2 and the work runs 2, 3, 1, 0.
    for (auto at = preorder.rbegin(); at != preorder.rend(); ++at) {
        auto& node = nodes[*at];
        node.tree.elements.reserve(node.elements.size());
        for (auto& entry : node.elements) {
            node.tree.elements.push_back(std::move(entry.element));
            // Pushed in step with the elements, so that a key and its element share an index.
            if (cache) node.tree.elementKeys.push_back(std::move(entry.keys));
        }
        node.tree.subFolders.reserve(node.children.size());
        for (const auto child : node.children)
            node.tree.subFolders.push_back(std::move(nodes[child].tree));
    }

    // 6. The search.
    FolderTree root = std::move(nodes[0].tree);
    // Runs on the finished tree, with the typed text normalised first; an empty result leaves the
    // tree whole.
    root.applySearch(searchKey(searchText));
    return root;
}

} // namespace lockwren::app
