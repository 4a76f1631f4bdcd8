/*
 * Keeps the list in memory, its file and the maps of orchestrators in step. An edit copies the
 * current list, changes the copy and hands it to writeList; once the write has succeeded the maps
 * follow where needed and recomputeState publishes the descriptions. fetchVaultList has to run
 * first, because edits and index allocation go through rawVaultList, which throws until then.
 * Reserving an index changes only the list in memory, and the next list written carries it to the
 * file. Deleting a vault removes its entry but leaves its orchestrator in the map.
 */
#include "core/features/vault_list/vault_list_orchestrator.h"

#include "core/exceptions/core_exceptions.h"
#include "core/features/perso_vault/local_vault_data.h"
#include "core/features/pro_vault/pro_vault_orchestrator.h"

#include <algorithm>
#include <exception>

namespace lockwren {

VaultListOrchestrator::VaultListOrchestrator(VaultListDependencies dependencies)
    : deps_(std::move(dependencies))
{}

VaultListOrchestrator::~VaultListOrchestrator() = default;

// A null entry counts as no vault, so the caller gets either a usable reference or the exception.
// The map keeps the ownership.
PersoVaultOrchestrator& VaultListOrchestrator::personalVault(int index) const
{
    const auto found = persoVaultOrchestrators.find(index);
    if (found == persoVaultOrchestrators.end() || !found->second)
        throw UnknownVaultIndexError("personal", index);
    return *found->second;
}

// The entry can be replaced by registerProVault or updateProVaultEmail, so a caller that waits
// while using the handle should hold a copy of the shared pointer, as lockAll does, rather than
// this reference.
ProVaultHandle& VaultListOrchestrator::proVault(int index) const
{
    const auto found = proVaultOrchestrators.find(index);
    if (found == proVaultOrchestrators.end() || !found->second)
        throw UnknownVaultIndexError("professional", index);
    return *found->second;
}

// Fills only the list and the published descriptions. The orchestrator maps stay as they are, and
// vaults are put there separately.
QCoro::Task<RawVaultList> VaultListOrchestrator::fetchVaultList()
{
    auto read = deps_.persistence->vaultList.read();
    RawVaultList list = co_await std::move(read);
    rawVaultList_ = list;
    recomputeState();
    co_return list;
}

const RawVaultList& VaultListOrchestrator::rawVaultList() const
{
    if (!rawVaultList_) throw std::logic_error("The vault list has not been read");
    return *rawVaultList_;
}

// Built afresh from the list in memory, not from the orchestrator maps, so a vault that was
// registered without a list entry is not shown.
void VaultListOrchestrator::recomputeState()
{
    VaultDescriptionList descriptions;
    const auto& list = rawVaultList();
    descriptions.reserve(list.persoVaultList().size() + list.proVaultList().size());
    for (const auto& description : list.persoVaultList())
        descriptions.emplace_back(description);
    for (const auto& description : list.proVaultList())
        descriptions.emplace_back(description);
    publish(std::move(descriptions));
}

QCoro::Task<void> VaultListOrchestrator::persist()
{
    auto write = deps_.persistence->vaultList.persist(rawVaultList());
    co_await std::move(write);
}

QCoro::Task<void> VaultListOrchestrator::writeList(RawVaultList next)
{
    // A list that could not be written is not kept: the list in memory stays what the file holds,
    // so that no later step takes a vault the file never received for a listed one.
    std::optional<RawVaultList> before = rawVaultList_;
    // Set before the write because persist() takes what it writes from the list in memory. The
    // catch below puts the earlier list back.
    rawVaultList_ = std::move(next);
    try {
        auto write = persist();
        co_await std::move(write);
    } catch (...) {
        rawVaultList_ = std::move(before);
        throw;
    }
}

QCoro::Task<std::int64_t> VaultListOrchestrator::getNextVaultIndex()
{
    // Held through the probes as well: without it, two creations waiting at the same time could
    // both find the same index free.
    auto guard = co_await allocation_.lock();
    std::int64_t index = rawVaultList().nextVaultIndex();
    // With a next index of 4 and files present for 4 and 5, the loop stops at 6 and the list's
    // next index becomes 7.
    while (true) {
        auto probe = deps_.persistence->files.hasFileAssociatedWithVaultIndex(static_cast<int>(index));
        if (!co_await std::move(probe)) break;
        ++index;
    }
    // Reserved: the next allocation starts past it, whether or not this vault is ever added.
    const auto& list = rawVaultList();
    // The list is read again after the probes because it may have changed during them. If a vault
    // added meanwhile raised the next index to 9, the maximum keeps 9 instead of falling back to
    // 7.
    RawVaultList reserved(std::max(list.nextVaultIndex(), index + 1), list.persoVaultList(),
                          list.proVaultList());
    rawVaultList_ = std::move(reserved);
    co_return index;
}

// Compared byte for byte, so "Home", "home" and "Home " are three different names.
bool VaultListOrchestrator::isVaultNameTaken(const std::string& name) const
{
    const auto& perso = rawVaultList().persoVaultList();
    return std::any_of(perso.begin(), perso.end(), [&](const auto& vault) { return vault.name() == name; });
}

void VaultListOrchestrator::assertNameIsUnique(const std::string& name) const
{
    if (isVaultNameTaken(name)) throw VaultNameAlreadyInUseException(name);
}

QCoro::Task<void> VaultListOrchestrator::lockAll()
{
    // A vault whose lock fails leaves none of the others open: each is tried, and the first failure
    // is raised once they all were.
    std::exception_ptr firstFailure;
    for (auto& [index, vault] : persoVaultOrchestrators) {
        if (!vault || !vault->value().isUnlocked()) continue;
        try {
            auto lock = vault->lock();
            co_await std::move(lock);
        } catch (...) {
            if (!firstFailure) firstFailure = std::current_exception();
        }
    }
    for (auto& [index, vault] : proVaultOrchestrators) {
        if (!vault || !vault->isUnlocked()) continue;
        // This copy keeps the handle alive while its lock is awaited, even if the map's entry is
        // replaced in the meantime.
        const auto keep = vault;
        try {
            auto lock = keep->lock();
            co_await std::move(lock);
        } catch (...) {
            if (!firstFailure) firstFailure = std::current_exception();
        }
    }
    if (firstFailure) std::rethrow_exception(firstFailure);
}

RawVaultList VaultListOrchestrator::withPersoVault(const PersoVaultPublicDescription& description) const
{
    const auto& list = rawVaultList();
    auto perso = list.persoVaultList();
    perso.push_back(description);
    // With a next index of 5, adding a vault of index 7 moves it to 8, while adding one of index 3
    // leaves it at 5.
    return RawVaultList(std::max(list.nextVaultIndex(), description.index() + 1), std::move(perso),
                        list.proVaultList());
}

// The name is refused before an index is reserved, and the list is written only once the vault
// exists, so a failed creation costs at most a skipped index.
QCoro::Task<PersoVaultPublicDescription> VaultListOrchestrator::createPersoVault(std::string name)
{
    assertNameIsUnique(name);
    auto allocation = getNextVaultIndex();
    const std::int64_t index = co_await std::move(allocation);
    PersoVaultPublicDescription description(index, name);
    auto creation = createViriginVault(description, deps_.persoVaultDependencies(), deps_.creationSources());
    auto vault = co_await std::move(creation);
    auto adding = addPersoVault(std::move(vault));
    co_await std::move(adding);
    co_return description;
}

QCoro::Task<void> VaultListOrchestrator::addPersoVault(std::unique_ptr<PersoVaultOrchestrator> orchestrator)
{
    // Copied out, because the orchestrator is moved into the map below while the index is still
    // needed.
    const PersoVaultPublicDescription description = orchestrator->description();
    auto write = writeList(withPersoVault(description));
    co_await std::move(write);
    // Done only after the write. When the write fails, the orchestrator is destroyed with this
    // coroutine instead of staying reachable under an index the list does not name.
    persoVaultOrchestrators[static_cast<int>(description.index())] = std::move(orchestrator);
    recomputeState();
}

QCoro::Task<void> VaultListOrchestrator::editPersoVaultName(std::int64_t index, std::string name)
{
    assertNameIsUnique(name);
    const auto& list = rawVaultList();
    auto perso = list.persoVaultList();
    // When no description has this index the list keeps its content, but it is still written and
    // published.
    for (auto& description : perso)
        if (description.index() == index) description = PersoVaultPublicDescription(index, name);
    RawVaultList next(list.nextVaultIndex(), std::move(perso), list.proVaultList());
    auto write = writeList(std::move(next));
    co_await std::move(write);
    recomputeState();
}

QCoro::Task<void> VaultListOrchestrator::deletePersoVault(std::int64_t index)
{
    // The data goes first and the entry second, so a failed deletion leaves the vault listed and
    // can be tried again. Without an orchestrator under the index, only the entry is removed.
    const auto found = persoVaultOrchestrators.find(static_cast<int>(index));
    if (found != persoVaultOrchestrators.end() && found->second) {
        auto deletion = deleteLocalVaultData(*found->second, *deps_.persistence);
        co_await std::move(deletion);
    }
    // Read after the wait above, not before it, so that a change made to the list during the
    // deletion is not overwritten by an older copy.
    const auto& list = rawVaultList();
    auto perso = list.persoVaultList();
    std::erase_if(perso, [index](const auto& description) { return description.index() == index; });
    RawVaultList next(list.nextVaultIndex(), std::move(perso), list.proVaultList());
    auto write = writeList(std::move(next));
    co_await std::move(write);
    recomputeState();
}

// Touches neither the list nor the published descriptions, which is what lets a read-only vault
// live here under a negative index. An earlier handle under the same index is replaced and lives
// on only while someone else shares it.
void VaultListOrchestrator::registerProVault(std::shared_ptr<ProVaultHandle> orchestrator)
{
    const int index = static_cast<int>(orchestrator->description().index());
    proVaultOrchestrators[index] = std::move(orchestrator);
}

QCoro::Task<void> VaultListOrchestrator::addProVault(std::shared_ptr<ProVaultHandle> orchestrator)
{
    const auto& list = rawVaultList();
    // Taken before the handle is moved into the map, since both the list entry and the map key
    // come from it.
    const ProVaultPublicDescription description = orchestrator->description();
    auto pro = list.proVaultList();
    pro.push_back(description);
    RawVaultList next(std::max(list.nextVaultIndex(), description.index() + 1), list.persoVaultList(),
                      std::move(pro));
    auto write = writeList(std::move(next));
    co_await std::move(write);
    proVaultOrchestrators[static_cast<int>(description.index())] = std::move(orchestrator);
    recomputeState();
}

// The steps are ordered: write the list, make the new handle from the changed description, hand
// over the kept events, and only then replace the map's entry.
QCoro::Task<void> VaultListOrchestrator::updateProVaultEmail(std::int64_t index, std::string email)
{
    // Checked before anything is written: otherwise the file could receive the new address while
    // no engine could be made for it.
    if (!deps_.pro.factory) throw std::logic_error("No professional vault factory");
    const auto& list = rawVaultList();
    auto pro = list.proVaultList();
    std::optional<ProVaultPublicDescription> changed;
    for (auto& description : pro) {
        if (description.index() != index) continue;
        description = ProVaultPublicDescription(description.index(), description.deviceId(), email,
                                                description.config(), description.serverUrl(),
                                                description.deviceMetadata());
        changed = description;
    }
    // Unlike updateLocalMetadata, an index that is not in the list is an error here, raised before
    // the write, because the factory needs a description to work from.
    if (!changed) throw UnknownVaultIndexError("professional", index);
    RawVaultList next(list.nextVaultIndex(), list.persoVaultList(), std::move(pro));
    auto write = writeList(std::move(next));
    co_await std::move(write);
    auto replacement = deps_.pro.factory->create(*changed);
    // Edits the vault could not publish yet are kept for its next unlock: the new engine publishes
    // them under the new address.
    const auto found = proVaultOrchestrators.find(static_cast<int>(index));
    const auto previous =
        found != proVaultOrchestrators.end() && found->second ? found->second->orchestrator() : nullptr;
    // Handed over while the map still holds the old handle. When either side has no engine there
    // is nothing to move, and the replacement goes in as it is.
    if (previous && replacement->orchestrator()) {
        auto handing = previous->handOverKeptEvents(replacement->orchestrator());
        co_await std::move(handing);
    }
    proVaultOrchestrators[static_cast<int>(index)] = std::move(replacement);
    recomputeState();
}

QCoro::Task<void> VaultListOrchestrator::deleteProVaultWithoutRevocation(std::int64_t index)
{
    const auto found = proVaultOrchestrators.find(static_cast<int>(index));
    if (found != proVaultOrchestrators.end() && found->second) {
        // A copy of the handle, so that it outlives both waits below even if the map's entry
        // changes.
        const auto vault = found->second;
        // Locking comes before clearing, so the stored data is not removed under an open vault. A
        // failure of either step leaves the list entry in place, and the deletion can be run
        // again.
        auto locking = vault->lock();
        co_await std::move(locking);
        auto clearing = clearAllLocalVaultData(*deps_.persistence, static_cast<int>(index));
        co_await std::move(clearing);
    }
    const auto& list = rawVaultList();
    auto pro = list.proVaultList();
    std::erase_if(pro, [index](const auto& description) { return description.index() == index; });
    RawVaultList next(list.nextVaultIndex(), list.persoVaultList(), std::move(pro));
    auto write = writeList(std::move(next));
    co_await std::move(write);
    recomputeState();
}

// Changes only the stored description; the orchestrator in the map is neither replaced nor told.
// For an index that is not in the list, the same content is written again.
QCoro::Task<void> VaultListOrchestrator::updateLocalMetadata(std::int64_t index, std::string appVersion,
                                                             std::string deviceName, std::string osVersion)
{
    const auto& list = rawVaultList();
    auto pro = list.proVaultList();
    for (auto& description : pro) {
        if (description.index() != index) continue;
        // The metadata takes device name, system version and app version, while this method
        // receives the app version first. All three are strings, so a swapped pair would still
        // compile.
        description = ProVaultPublicDescription(
            description.index(), description.deviceId(), description.email(), description.config(),
            description.serverUrl(), ProVaultDeviceMetadata(deviceName, osVersion, appVersion));
    }
    RawVaultList next(list.nextVaultIndex(), list.persoVaultList(), std::move(pro));
    auto write = writeList(std::move(next));
    co_await std::move(write);
    recomputeState();
}

} // namespace lockwren
