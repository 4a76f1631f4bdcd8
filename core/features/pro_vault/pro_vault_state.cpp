/*
 * Flattens a vault's own document and the states of its shared vaults into one unlocked state,
 * then answers folder questions about it. Rebuilding appends own records first and shared ones
 * after, rewriting parent identifiers so that shared content hangs in the folder tree where the
 * document places it. The simple listings scan those vectors and return copies, while the
 * recursive questions build a temporary index sorted by parent and walk it. The index holds
 * pointers into the state's vectors, so the state must outlive it and stay unmodified while it is
 * used.
 */
#include "core/features/pro_vault/pro_vault_state.h"

#include "core/model/element_id.h"

#include <algorithm>
#include <functional>

namespace lockwren {

namespace {

// The folder that a shared vault is placed in by the document, when the document places it.
std::optional<std::string> mappedParent(const RawProVaultContent& document, const ProSharedVaultState& shared)
{
    const auto& map = document.sharedVaultParentMap();
    if (!map) return std::nullopt;
    // Map keys are the decimal text of the shared vault's id, so id 42 is looked up as "42". Were
    // a key present twice, the first entry would win.
    const std::string key = std::to_string(shared.sharedVaultId);
    const auto it =
        std::find_if(map->begin(), map->end(), [&](const auto& entry) { return entry.first == key; });
    if (it == map->end()) return std::nullopt;
    return it->second;
}

// Direct children only, as copies in state order; an id without children gives an empty vector.
// Each call scans the whole vector, which is why the recursive questions use the index instead.
template <class State> std::vector<State> withParent(const std::vector<State>& states, const std::string& id)
{
    std::vector<State> found;
    for (const State& state : states)
        if (state.parentID() == id) found.push_back(state);
    return found;
}

template <class State, class Dto> void appendOwn(std::vector<State>& states, const std::vector<Dto>& records)
{
    states.reserve(states.size() + records.size());
    for (const Dto& record : records)
        states.push_back(State::fromDTO(record));
}

// A shared vault's items: in a one-element vault under the mapped folder (or the root), flagged.
template <class State>
void appendShared(std::vector<State>& states, const std::vector<State>& shared, bool oneElement,
                  const std::optional<std::string>& parent)
{
    // The source states stay untouched: each one is copied with its flag set explicitly either
    // way. Only the one-element case passes a parent, since items of a full shared vault are
    // placed through their vault's folders.
    for (const State& state : shared) {
        if (oneElement)
            states.push_back(state.copyWith(
                {.isOneElementSharedVault = true, .parentID = parent.value_or(std::string(kRootFolderID))}));
        else
            states.push_back(state.copyWith({.isOneElementSharedVault = false}));
    }
}

} // namespace

ProVaultStateUnlocked ProVaultStateUnlocked::rebuild(const RawProVaultContent& document,
                                                     const std::vector<ProSharedVaultState>& sharedVaults)
{
    ProVaultStateUnlocked state;
    // Cards and IBANs come from the own document alone; shared vaults add none here.
    state.creditCards = document.creditCardList();
    state.ibans = document.ibanList();
    appendOwn(state.folders, document.folderList());
    for (const ProSharedVaultState& shared : sharedVaults) {
        // A one-element vault contributes no folder at all, neither its root nor inner ones; its
        // items are attached straight to the mapped folder further down.
        if (shared.isOneElementVault) continue;
        const auto parent = mappedParent(document, shared);
        // Three cases: no mapping leaves the root folder as it is, an empty mapped value keeps the
        // root folder's own parent, and any other value moves it. Mapped to "f1", the root folder
        // and everything beneath it appear under "f1".
        if (parent)
            state.folders.push_back(shared.rootFolder.copyWith(
                {.parentID = parent->empty() ? shared.rootFolder.parentID() : *parent}));
        else
            state.folders.push_back(shared.rootFolder);
    }
    for (const ProSharedVaultState& shared : sharedVaults)
        if (!shared.isOneElementVault)
            state.folders.insert(state.folders.end(), shared.folders.begin(), shared.folders.end());
    appendOwn(state.secureCodes, document.secureCodeList());
    appendOwn(state.internetAccounts, document.internetAccountList());
    appendOwn(state.connectorAccounts, document.connectorAccountList());
    for (const ProSharedVaultState& shared : sharedVaults) {
        const auto parent = mappedParent(document, shared);
        appendShared(state.secureCodes, shared.secureCodes, shared.isOneElementVault, parent);
        appendShared(state.internetAccounts, shared.internetAccounts, shared.isOneElementVault, parent);
        appendShared(state.connectorAccounts, shared.connectorAccounts, shared.isOneElementVault, parent);
    }
    return state;
}

std::vector<FolderState> ProVaultStateUnlocked::listFoldersWithParentID(const std::string& id) const
{
    return withParent(folders, id);
}

std::vector<InternetAccountState>
ProVaultStateUnlocked::listInternetAccountsWithParentID(const std::string& id) const
{
    return withParent(internetAccounts, id);
}

std::vector<SecureCodeState> ProVaultStateUnlocked::listCodesWithParentID(const std::string& id) const
{
    return withParent(secureCodes, id);
}

std::vector<ConnectorAccountState>
ProVaultStateUnlocked::listConnectorAccountsWithParentID(const std::string& id) const
{
    return withParent(connectorAccounts, id);
}

bool ProVaultStateUnlocked::doesFolderContainSecrets(const std::string& folderId) const
{
    bool found = false;
    // Indexing once costs a sort, after which each visited folder needs only binary searches
    // rather than a scan of every element.
    const ProFolderIndex index(*this);
    index.walk(
        folderId,
        [&](const std::string& id, const FolderState*) {
            const auto children = index.in(id);
            // Subfolders alone do not count as content. The callback returns nothing to the walk,
            // so the result is accumulated and stays true once set.
            found = found || !children.secureCodes.empty() || !children.internetAccounts.empty() ||
                    !children.connectorAccounts.empty();
        },
        [](const std::string&) {});
    return found;
}

bool ProVaultStateUnlocked::hasSharedVaultChild(
    const std::string& folderId, std::optional<std::set<std::string>> alreadyCheckedFolders) const
{
    bool found = false;
    ProFolderIndex(*this).walk(
        folderId,
        [&](const std::string& id, const FolderState* folder) {
            // A '/' in the id is what marks a folder as belonging to a shared vault. Only folders
            // are examined, so an item from a one-element vault does not make this true. The set
            // of checked folders was received by value, so the caller's own set never changes.
            found = found || (folder && id.find('/') != std::string::npos);
        },
        [](const std::string&) {}, alreadyCheckedFolders ? &*alreadyCheckedFolders : nullptr);
    return found;
}

template <class State> ProFolderIndex::ByParent<State>::ByParent(const std::vector<State>& states)
{
    sorted_.reserve(states.size());
    for (const State& state : states)
        sorted_.push_back(&state);
    // Stability keeps siblings in the order the state lists them, own records before shared ones.
    // Parents b, a, b at positions 0, 1, 2 sort to positions 1, 0, 2.
    std::ranges::stable_sort(sorted_, std::less<>(),
                             [](const State* state) -> std::string_view { return state->parentID(); });
}

template <class State>
ProFolderIndex::Elements<State> ProFolderIndex::ByParent<State>::of(std::string_view parentId) const
{
    // Two bounds rather than equal_range: clang 14 (the fuzz tree) cannot name the subrange it returns.
    const auto parentOf = [](const State* state) -> std::string_view { return state->parentID(); };
    // Both searches need the order established by the constructor. With sorted parents a, b, b,
    // asking for "b" gives the range from 1 up to but excluding 3; an unknown parent gives two
    // equal bounds, hence an empty range.
    const auto first = std::ranges::lower_bound(sorted_, parentId, std::less<>(), parentOf);
    const auto last = std::ranges::upper_bound(first, sorted_.end(), parentId, std::less<>(), parentOf);
    return {first, last};
}

ProFolderIndex::ProFolderIndex(const ProVaultStateUnlocked& state)
    : firstFolder_(state.folders.data()), folderCount_(state.folders.size()), folders_(state.folders),
      internetAccounts_(state.internetAccounts), connectorAccounts_(state.connectorAccounts),
      secureCodes_(state.secureCodes)
{}

ProFolderIndex::Elements<FolderState> ProFolderIndex::foldersIn(std::string_view folderId) const
{
    return folders_.of(folderId);
}

ProFolderIndex::Children ProFolderIndex::in(std::string_view folderId) const
{
    return {.folders = folders_.of(folderId),
            .internetAccounts = internetAccounts_.of(folderId),
            .connectorAccounts = connectorAccounts_.of(folderId),
            .secureCodes = secureCodes_.of(folderId)};
}

} // namespace lockwren
