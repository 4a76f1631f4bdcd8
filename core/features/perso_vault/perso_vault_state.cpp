/*
 * Implements the helpers of the vault's value types and the read side of its published state. The
 * list queries filter the unlocked state's lists into new vectors, and the folder search walks the
 * same folders by parent id. None of these change the state they read. PersoVaultState hands out
 * that content either as a borrowed pointer or as a shared one.
 */
#include "core/features/perso_vault/perso_vault_state.h"

#include "core/model/element_id.h"
#include "core/model/record_support.h"
#include "core/model/record_values.h"

#include <ostream>

namespace lockwren {

namespace rs = record_support;

SharedVaultDTO
SharedVaultDTO::copyWith(std::optional<std::string> name,
                         std::optional<std::vector<PersoSharedVaultRecipient>> recipients) const
{
    // Only an absent optional keeps the current value: one holding an empty string or an empty
    // vector replaces it, so a vault can lose its last recipient this way.
    return SharedVaultDTO(name ? std::move(*name) : name_, recipients ? std::move(*recipients) : recipients_);
}

std::string SharedVaultDTO::toString() const
{
    std::string text = "SharedVaultDTO(name: " + name_ + ", recipients: [";
    for (std::size_t i = 0; i < recipients_.size(); ++i) {
        if (i > 0) text += ", ";
        // Only the index is written, so recipients' names and server ids stay out of the text.
        text += "PersoSharedVaultRecipient(index: " + std::to_string(recipients_[i].index()) + ")";
    }
    return text + "])";
}

std::size_t DeviceDTO::hash() const
{
    // Mixes in the same four fields that the defaulted operator== compares, so that equal devices
    // can share a bucket.
    std::size_t seed = rs::hashText("DeviceDTO");
    rs::combineValue(seed, index_);
    rs::combine(seed, rs::hashText(name_));
    rs::combine(seed, rs::hashText(appVersion_));
    rs::combine(seed, rs::hashDate(creationDate_));
    return seed;
}

std::string DeviceDTO::toString() const
{
    return "DeviceDTO(index: " + std::to_string(index_) + ", name: " + name_ +
           ", appVersion: " + appVersion_ + ", creationDate: " + creationDate_.toIsoString() + ")";
}

std::ostream& operator<<(std::ostream& out, const DeviceDTO& device)
{
    return out << device.toString();
}

std::string SkippedEvent::describe() const
{
    const std::string store = sharedVaultId.empty() ? "the personal log" : "shared vault " + sharedVaultId;
    return "Skipped a \"" + kind + "\" event of " + store + ": " + reason;
}

namespace {

// Scans the whole list on each call; a parent without children gives an empty vector.
template <typename T> std::vector<T> withParent(const std::vector<T>& list, std::string_view parentID)
{
    std::vector<T> found;
    for (const auto& element : list)
        if (element.parentID() == parentID) found.push_back(element);
    return found;
}

} // namespace

std::vector<FolderState> PersoVaultStateUnlocked::listFoldersWithParentID(std::string_view parentID) const
{
    return withParent(fields_.folders, parentID);
}

std::vector<InternetAccountState>
PersoVaultStateUnlocked::listInternetAccountsWithParentID(std::string_view parentID) const
{
    return withParent(fields_.internetAccounts, parentID);
}

std::vector<SecureCodeState> PersoVaultStateUnlocked::listCodesWithParentID(std::string_view parentID) const
{
    return withParent(fields_.secureCodes, parentID);
}

std::vector<ConnectorAccountState>
PersoVaultStateUnlocked::listConnectorAccountsWithParentID(std::string_view parentID) const
{
    return withParent(fields_.connectorAccounts, parentID);
}

bool PersoVaultStateUnlocked::hasSharedVaultChild(const std::string& folderID,
                                                  std::set<std::string>* alreadyCheckedFolders) const
{
    // The search of the folder tree, with an explicit stack and the folders indexed by parent once,
    // so that neither a deep tree nor a long folder list makes it costly.
    std::set<std::string> own;
    // A caller's set is both read and extended: ids already in it are passed over before the
    // shared test.
    std::set<std::string>& checked = alreadyCheckedFolders ? *alreadyCheckedFolders : own;
    std::multimap<std::string_view, const FolderState*> children;
    for (const auto& folder : fields_.folders)
        children.emplace(folder.parentID(), &folder);
    std::vector<std::string> pending{folderID};
    // The start is marked but never tested itself. With A inside B and B inside A, a search from A
    // queues B, finds A marked and ends.
    checked.insert(folderID);
    while (!pending.empty()) {
        // Taken out before the pop, which destroys the stack's own string.
        const std::string parent = std::move(pending.back());
        pending.pop_back();
        const auto [first, last] = children.equal_range(parent);
        for (auto it = first; it != last; ++it) {
            const std::string& id = it->second->id();
            if (checked.contains(id)) continue;
            if (ElementIDX::isShared(id)) return true;
            // Marked when queued, not when visited, so two folders with the same id are queued
            // once.
            checked.insert(id);
            pending.push_back(id);
        }
    }
    return false;
}

PersoVaultState PersoVaultState::unlocked(std::shared_ptr<const PersoVaultStateUnlocked> state)
{
    PersoVaultState result;
    // A null pointer would still count as unlocked, while unlockedState() gave null.
    result.value_ = std::move(state);
    return result;
}

const PersoVaultStateUnlocked* PersoVaultState::unlockedState() const
{
    const auto* unlocked = std::get_if<Unlocked>(&value_);
    // Borrowed: valid only while some owner keeps the content alive.
    return unlocked ? unlocked->get() : nullptr;
}

std::shared_ptr<const PersoVaultStateUnlocked> PersoVaultState::sharedUnlockedState() const
{
    const auto* unlocked = std::get_if<Unlocked>(&value_);
    // The returned copy is an owner itself, so the content outlives a later lock.
    return unlocked ? *unlocked : nullptr;
}

} // namespace lockwren
