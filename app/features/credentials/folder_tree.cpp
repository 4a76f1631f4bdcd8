/*
 * Holds folders and their credentials as a tree of values, and derives from it the filtered trees
 * and flat row lists to show. Element lists share their storage between copies, so copying or
 * filtering a tree does not copy credentials; a shared list gets storage of its own before it is
 * appended to. Walks use an explicit stack, so deep nesting does not use up the call stack. Row
 * building relies on pre-order, where a folder's descendants follow it directly. attachSearchKeys
 * is best run before a search: the search works without it, but then computes the keys itself.
 */
#include "app/features/credentials/folder_tree.h"

#include <algorithm>
#include <atomic>
#include <ostream>
#include <sstream>
#include <unordered_set>
#include <utility>

namespace lockwren::app {

// --- Element lists -------------------------------------------------------------------------------

ElementList::ElementList(std::vector<ElementRef> elements)
    : items_(std::make_shared<std::vector<ElementRef>>(std::move(elements)))
{}

ElementList::ElementList(std::initializer_list<ElementRef> elements)
    : items_(std::make_shared<std::vector<ElementRef>>(elements))
{}

// Gives a list that shares this one's storage and shows only the given positions, in the given
// order. Positions count within this list and must be below its size, as they are not checked.
ElementList ElementList::picked(std::vector<std::uint32_t> positions) const
{
    // A list without positions stands for its whole storage, so picking nothing has to give a list
    // without storage; otherwise it would show everything.
    if (positions.empty()) return {};
    ElementList list;
    list.items_ = items_;
    // Picking from a list that is itself picked translates the positions to the shared storage:
    // with positions_ 2, 5, 7, picking 0 and 2 gives 2 and 7.
    if (!positions_.empty())
        for (auto& position : positions)
            position = positions_[position];
    list.positions_ = std::move(positions);
    return list;
}

// To be called before any change to the storage. Afterwards the list is the only holder and has no
// positions, so a change cannot show up in a copy and an appended element is not hidden by old
// positions.
std::vector<ElementRef>& ElementList::own()
{
    if (!items_) {
        items_ = std::make_shared<std::vector<ElementRef>>();
    } else if (!positions_.empty() || items_.use_count() > 1) {
        // The copy is complete before items_ is replaced, since begin() and end() read through the
        // old storage and positions_. It holds only the picked elements, in their picked order,
        // which is why the positions can then be cleared.
        auto alone = std::make_shared<std::vector<ElementRef>>(begin(), end());
        items_ = std::move(alone);
        positions_.clear();
    } else {
        // The count was read relaxed: whatever a copy dropped on another thread did with the list
        // happens before it is changed here.
        std::atomic_thread_fence(std::memory_order_acquire);
    }
    return *items_;
}

void ElementList::push_back(ElementRef element)
{
    own().push_back(std::move(element));
}

void ElementList::reserve(std::size_t count)
{
    own().reserve(count);
}

// Compares the references, not what they point to: two separate objects with equal content make
// the lists differ. Lists on the same storage without positions are equal at once, which spares
// unchanged copies the loop.
bool ElementList::operator==(const ElementList& other) const
{
    if (size() != other.size()) return false;
    if (items_ == other.items_ && positions_.empty() && other.positions_.empty()) return true;
    for (std::size_t i = 0; i < size(); ++i)
        if ((*this)[i] != other[i]) return false;
    return true;
}

// --- Rows ---------------------------------------------------------------------------------------

FolderForDisplay::FolderForDisplay(std::string id, std::string name, std::string parentID, bool isSharedVault,
                                   int elementCount, std::vector<std::string> allSubFolderIds)
    : CredentialElementState(std::move(id), std::move(name), std::move(parentID), false),
      isSharedVault_(isSharedVault), elementCount_(elementCount),
      treeIds_(std::make_shared<const std::vector<std::string>>(std::move(allSubFolderIds))),
      subFolderCount_(treeIds_->size())
{}

// Takes a window on a list of ids shared by all rows of a tree: count ids from position first.
// Rows thus do not each copy their descendants' ids, which in a deep tree would repeat the same
// ids at every level.
FolderForDisplay::FolderForDisplay(std::string id, std::string name, std::string parentID, bool isSharedVault,
                                   int elementCount, std::shared_ptr<const std::vector<std::string>> treeIds,
                                   std::size_t first, std::size_t count)
    : CredentialElementState(std::move(id), std::move(name), std::move(parentID), false),
      isSharedVault_(isSharedVault), elementCount_(elementCount), treeIds_(std::move(treeIds)),
      firstSubFolder_(first), subFolderCount_(count)
{}

// The span points into the shared list, so it must not be kept longer than something that holds
// that list, such as this folder.
std::span<const std::string> FolderForDisplay::allSubFolderIds() const
{
    return std::span<const std::string>(*treeIds_).subspan(firstSubFolder_, subFolderCount_);
}

// A folder counted as 0 shows its bare name. For rows made from a tree the count takes in the
// folders below: 2 credentials here and 3 in a sub-folder show as 5.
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

// Elements are compared by content, so a row rebuilt with a new but equal element still equals the
// old one. A missing element equals only another missing one.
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

namespace {

// The nodes below and including `top`, in pre-order.
template <class Node> std::vector<Node*> nodesInPreorder(Node& top)
{
    // Children are pushed last to first so that the first is popped next: a root with A, which
    // holds B, and C gives root, A, B, C. The pointers hold only while no subFolders list in the
    // tree is changed.
    std::vector<Node*> order;
    std::vector<Node*> stack{&top};
    while (!stack.empty()) {
        Node* at = stack.back();
        stack.pop_back();
        order.push_back(at);
        for (auto child = at->subFolders.rbegin(); child != at->subFolders.rend(); ++child)
            stack.push_back(&*child);
    }
    return order;
}

// A tree's nodes in pre-order with, for each, its depth below the top, the number of nodes of its
// subtree (itself included: its descendants are the positions that follow it) and its credentials
// with those of every folder below it. One pass down and one back up.
struct TreeSummary {
    std::vector<const FolderTree*> nodes;
    std::vector<int> depth;
    std::vector<std::size_t> subtreeSize;
    std::vector<int> elementCount;
    std::shared_ptr<const std::vector<std::string>> ids;

    // The top is entered as its own parent at position 0. The summary points into the tree, which
    // must stay unchanged while the summary is used.
    explicit TreeSummary(const FolderTree& top)
    {
        std::vector<std::size_t> parent;
        std::vector<std::pair<const FolderTree*, std::size_t>> stack{{&top, 0}};
        while (!stack.empty()) {
            const auto [at, above] = stack.back();
            stack.pop_back();
            const std::size_t position = nodes.size();
            nodes.push_back(at);
            parent.push_back(above);
            depth.push_back(position == 0 ? 0 : depth[above] + 1);
            for (auto child = at->subFolders.rbegin(); child != at->subFolders.rend(); ++child)
                stack.emplace_back(&*child, position);
        }
        subtreeSize.assign(nodes.size(), 1);
        elementCount.resize(nodes.size());
        auto allIds = std::make_shared<std::vector<std::string>>();
        allIds->reserve(nodes.size());
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            elementCount[i] = static_cast<int>(nodes[i]->elements.size());
            allIds->push_back(nodes[i]->id);
        }
        // Children come after their parent, so going backwards a folder's totals are complete
        // before they are added to its parent. With root holding 1, A 2, B inside A 3 and C 0, B
        // brings A to 5 and A brings root to 6. The loop stops before position 0, as the top would
        // otherwise add its totals to itself.
        for (std::size_t i = nodes.size(); i-- > 1;) {
            subtreeSize[parent[i]] += subtreeSize[i];
            elementCount[parent[i]] += elementCount[i];
        }
        ids = std::move(allIds);
    }

    std::shared_ptr<const FolderForDisplay> displayAt(std::size_t position) const
    {
        const FolderTree& node = *nodes[position];
        // The descendants' ids start one after the folder's own, and the subtree's size less one
        // leaves the folder out. For root, A, B, C with B inside A, A gets the window from 2 with
        // 1 id: B.
        return std::make_shared<const FolderForDisplay>(node.id, node.name, node.parentID, node.isSharedVault,
                                                        elementCount[position], ids, position + 1,
                                                        subtreeSize[position] - 1);
    }

    // The ids on the way from the top to the first credential, in the tree's order: the folders
    // that hold it, then the credential.
    std::unordered_set<std::string> firstElementPath() const
    {
        std::unordered_set<std::string> path;
        std::size_t at = 0;
        while (true) {
            const FolderTree& node = *nodes[at];
            if (!node.elements.empty()) {
                path.insert(node.elements.front()->id());
                return path;
            }
            // The first child follows its parent directly, and the next one lies a whole subtree
            // further on. Position 0 is the top and cannot be a child, so next staying 0 means
            // that no child holds a credential.
            std::size_t child = at + 1;
            std::size_t next = 0;
            for (std::size_t k = 0; k < node.subFolders.size(); ++k, child += subtreeSize[child])
                if (elementCount[child] > 0) {
                    next = child;
                    break;
                }
            if (next == 0) return path;
            path.insert(nodes[next]->id);
            at = next;
        }
    }
};

} // namespace

// Starts from a copy of the node alone, then fills in the levels below without recursion. The
// search keys come along, so the copy can be searched as it is.
FolderTree::FolderTree(const FolderTree& other) : FolderTree(other.nodeOnly())
{
    // Level by level: each copied node gets copies of its sub-folders, then they are filled in turn.
    std::vector<std::pair<const FolderTree*, FolderTree*>> stack{{&other, this}};
    while (!stack.empty()) {
        const auto [from, to] = stack.back();
        stack.pop_back();
        to->subFolders.reserve(from->subFolders.size());
        for (const auto& child : from->subFolders)
            to->subFolders.push_back(child.nodeOnly());
        // The children's addresses are taken only once the list is full: adding to it later could
        // move them and leave the stack with dangling pointers.
        for (std::size_t i = 0; i < from->subFolders.size(); ++i)
            stack.emplace_back(&from->subFolders[i], &to->subFolders[i]);
    }
}

FolderTree& FolderTree::operator=(const FolderTree& other)
{
    if (this != &other) {
        // The copy is made before anything here is replaced. A copy that fails leaves this tree as
        // it was, and a tree can be assigned one of its own sub-folders.
        FolderTree copy(other);
        *this = std::move(copy);
    }
    return *this;
}

FolderTree::~FolderTree()
{
    // The sub-folders are taken apart one by one, each emptied of its own before it goes.
    if (subFolders.empty()) return;
    // Default destruction would recurse one level per nested folder and could exhaust the call
    // stack on a deep tree. Here a node has handed its children to pending by the time it is
    // destroyed, so its own destructor returns at once.
    std::vector<FolderTree> pending = std::move(subFolders);
    while (!pending.empty()) {
        FolderTree last = std::move(pending.back());
        pending.pop_back();
        for (auto& child : last.subFolders)
            pending.push_back(std::move(child));
        last.subFolders.clear();
    }
}

FolderTree FolderTree::nodeOnly() const
{
    FolderTree node = nodeWith(elements);
    node.nameKey = nameKey;
    node.elementKeys = elementKeys;
    node.elementSearchText = elementSearchText;
    node.elementSearchTextEnds = elementSearchTextEnds;
    return node;
}

// Leaves out the search keys because those of the elements are matched by index: with a filtered
// list they would belong to the wrong elements. nodeOnly, which keeps the full list, adds them
// back.
FolderTree FolderTree::nodeWith(ElementList nodeElements) const
{
    FolderTree node;
    node.id = id;
    node.name = name;
    node.parentID = parentID;
    node.isSharedVault = isSharedVault;
    node.elements = std::move(nodeElements);
    return node;
}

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

// Uses the quickest source there is: the joined text, then the element's stored keys, then keys
// computed on the spot. Only the number of entries is checked against the elements, so after
// replacing elements one for one attachSearchKeys has to run again.
bool FolderTree::keeps(std::size_t elementIndex, std::string_view query) const
{
    if (elementSearchTextEnds.size() == elements.size()) {
        // Each entry is where an element's text ends and so where the next begins: with ends 5 and
        // 9, element 0 has characters 0 to 4 and element 1 has 5 to 8.
        const std::size_t begin = elementIndex == 0 ? 0 : elementSearchTextEnds[elementIndex - 1];
        return searchTextMatches(
            std::string_view(elementSearchText).substr(begin, elementSearchTextEnds[elementIndex] - begin),
            query);
    }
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
    *this = searched(normalisedText);
}

// The top's own name is not tested and the top is returned even when nothing matches. The text
// must already be normalised like the keys, since it is compared as it is.
FolderTree FolderTree::searched(std::string_view normalisedText) const
{
    if (normalisedText.empty()) return *this;
    // A folder whose name matches is kept whole; the others are searched, children before their
    // parent, and kept when something of theirs is left. Only what is kept is copied, without the
    // keys of the searched folders (their names' and their elements'): a search result is shown,
    // not searched again, and the keys' counts, one line of memory each, cost more than the search.
    struct Step {
        const FolderTree* from;
        FolderTree kept;
        std::size_t nextChild = 0;
    };
    std::vector<Step> stack;
    stack.push_back({this, keptElementsOf(normalisedText)});
    while (true) {
        Step& top = stack.back();
        if (top.nextChild < top.from->subFolders.size()) {
            // The index moves on before the push below, because growing the stack may move its
            // steps and leave top dangling; top is not used after that. The child lies in the
            // searched tree and stays where it is.
            const FolderTree& child = top.from->subFolders[top.nextChild++];
            if (child.nameMatches(normalisedText))
                top.kept.subFolders.push_back(child);
            else
                stack.push_back({&child, child.keptElementsOf(normalisedText)});
            continue;
        }
        FolderTree done = std::move(top.kept);
        stack.pop_back();
        if (stack.empty()) return done;
        // A folder without matches of its own stays when something below it matched, so the way to
        // the match is kept. One with neither is dropped.
        if (!done.elements.empty() || !done.subFolders.empty())
            stack.back().kept.subFolders.push_back(std::move(done));
    }
}

FolderTree FolderTree::keptElementsOf(std::string_view query) const
{
    std::vector<std::uint32_t> kept;
    kept.reserve(elements.size());
    for (std::size_t i = 0; i < elements.size(); ++i)
        if (keeps(i, query)) kept.push_back(static_cast<std::uint32_t>(i));
    // When everything matches, the list is shared as it is, without a position for each element.
    if (kept.size() == elements.size()) return nodeWith(elements);
    return nodeWith(elements.picked(std::move(kept)));
}

// Counts what lies below the top, not the top itself: 2 credentials and a folder with 3 more make
// 6.
int FolderTree::listItemCount() const
{
    int count = 0;
    for (const auto* node : nodesInPreorder(*this))
        count += static_cast<int>(node->elements.size() + node->subFolders.size());
    return count;
}

int FolderTree::elementCount() const
{
    int count = 0;
    for (const auto* node : nodesInPreorder(*this))
        count += static_cast<int>(node->elements.size());
    return count;
}

bool FolderTree::hasAtLeastOnePassword() const
{
    for (const auto* node : nodesInPreorder(*this))
        for (const auto& element : node->elements)
            if (const auto* account = dynamic_cast<const InternetAccountState*>(element.get()))
                if (!account->password().empty()) return true;
    return false;
}

bool FolderTree::hasAtLeastOneSharedElement() const
{
    for (const auto* node : nodesInPreorder(*this))
        for (const auto& element : node->elements)
            if (element->isOneElementSharedVault()) return true;
    return false;
}

// The ids below this folder, in pre-order. The walk yields at least the folder itself, so the size
// less one cannot wrap around.
std::vector<std::string> FolderTree::allSubFolderIds() const
{
    const auto nodes = nodesInPreorder(*this);
    std::vector<std::string> ids;
    ids.reserve(nodes.size() - 1);
    for (std::size_t i = 1; i < nodes.size(); ++i)
        ids.push_back(nodes[i]->id);
    return ids;
}

std::vector<ElementRef>
FolderTree::allElementsWhere(const std::function<bool(const CredentialElementState&)>& test) const
{
    std::vector<ElementRef> found;
    for (const auto* node : nodesInPreorder(*this))
        for (const auto& element : node->elements)
            if (test(*element)) found.push_back(element);
    return found;
}

// Looks only below this folder: its own id gives null unless a folder below has the same one. The
// pointer leads into this tree and is good only while the tree is neither changed nor destroyed.
const FolderTree* FolderTree::getFolder(std::string_view folderId) const
{
    const auto nodes = nodesInPreorder(*this);
    const auto found = std::find_if(nodes.begin() + 1, nodes.end(),
                                    [folderId](const FolderTree* node) { return node->id == folderId; });
    return found == nodes.end() ? nullptr : *found;
}

FolderForDisplay FolderTree::forDisplay() const
{
    return *TreeSummary(*this).displayAt(0);
}

std::vector<CredentialElementWithDepthAndFoldState>
FolderTree::getFlatListOfFoldersAndItems(const std::set<std::string>& foldedFolderIds) const
{
    const TreeSummary summary(*this);
    std::unordered_set<std::string> forcedPath;
    // With a single credential in the whole tree, the folders leading to it are opened whatever
    // foldedFolderIds says, so that it is in view.
    if (summary.elementCount[0] == 1) forcedPath = summary.firstElementPath();
    std::vector<CredentialElementWithDepthAndFoldState> rows;
    // The node's credentials one level below its row (the top has no row: its credentials are at 0).
    const auto addElements = [&](const FolderTree& node, int depth) {
        for (const auto& element : node.elements) {
            const bool forced = forcedPath.contains(element->id());
            // A credential's row is marked folded unless it is the forced one; the flag hides
            // nothing here, since only folder rows skip what follows them.
            rows.push_back({element, depth, !forced, forced});
        }
    };
    addElements(*this, 0);
    std::size_t at = 1;
    while (at < summary.nodes.size()) {
        const FolderTree& node = *summary.nodes[at];
        const int depth = summary.depth[at] - 1;
        const bool forced = forcedPath.contains(node.id);
        const bool isFolded = !forced && foldedFolderIds.contains(node.id);
        rows.push_back({summary.displayAt(at), depth, isFolded, forced});
        if (isFolded) {
            // Jumps past everything inside the folded folder. For root, A, B, C with B inside A,
            // folding A goes from 1 by A's size of 2 to 3, which is C.
            at += summary.subtreeSize[at];
            continue;
        }
        addElements(node, depth + 1);
        ++at;
    }
    return rows;
}

// Appends to output without clearing it. Unlike the list above, the top gets a row, at the given
// depth, and no folder is folded.
void FolderTree::reduceToFlatFoldersList(std::vector<CredentialElementWithDepthAndFoldState>& output,
                                         int depth) const
{
    const TreeSummary summary(*this);
    output.reserve(output.size() + summary.nodes.size());
    for (std::size_t at = 0; at < summary.nodes.size(); ++at)
        output.push_back({summary.displayAt(at), depth + summary.depth[at], false, true});
}

// The order of sub-folders and elements counts, and elements must be the same objects, not merely
// equal ones. Search keys are left out, so attaching them does not make a tree differ.
bool FolderTree::sameContentAs(const FolderTree& other) const
{
    std::vector<std::pair<const FolderTree*, const FolderTree*>> stack{{this, &other}};
    while (!stack.empty()) {
        const auto [a, b] = stack.back();
        stack.pop_back();
        if (a->id != b->id || a->name != b->name || a->parentID != b->parentID ||
            a->isSharedVault != b->isSharedVault || a->elements != b->elements ||
            a->subFolders.size() != b->subFolders.size())
            return false;
        // The sizes were found equal above, so the same index is valid on both sides.
        for (std::size_t i = 0; i < a->subFolders.size(); ++i)
            stack.emplace_back(&a->subFolders[i], &b->subFolders[i]);
    }
    return true;
}

// Clears the old keys first, so it can run again after the elements changed. It touches no
// subFolders list, which keeps the collected node pointers valid.
void attachSearchKeys(FolderTree& tree, SearchKeyCache& cache)
{
    for (auto* node : nodesInPreorder(tree)) {
        node->nameKey = cache.nameKeyOf(node->name);
        node->elementKeys.clear();
        node->elementKeys.reserve(node->elements.size());
        node->elementSearchText.clear();
        node->elementSearchTextEnds.clear();
        node->elementSearchTextEnds.reserve(node->elements.size());
        for (const auto& element : node->elements) {
            node->elementKeys.push_back(cache.keysOf(*element));
            appendSearchText(*node->elementKeys.back(), node->elementSearchText);
            // Recorded after the append, so that entry i is the end of element i's text, as keeps
            // expects. The keys, the ends and the elements have to stay in the same order.
            node->elementSearchTextEnds.push_back(node->elementSearchText.size());
        }
    }
}

} // namespace lockwren::app
