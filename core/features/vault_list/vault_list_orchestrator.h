#pragma once

// The device's vaults: the stored vault list, the list of descriptions the screens show, and the
// orchestrator of every vault by its index, kept for the life of the process. A change of the list
// is kept only once its file holds it: an operation whose write fails changes nothing in memory, so
// the same operation can be run again.

#include "core/api/local_persistors/local_persistence.h"
#include "core/features/perso_vault/perso_vault_creation.h"
#include "core/features/perso_vault/perso_vault_orchestrator.h"
#include "core/features/physical_data_transfer/pairing_methods.h"
#include "core/features/trusted_contacts/data_backup_records.h"
#include "core/features/vault_list/pro_vault_handle.h"
#include "core/model/raw_vault_list.h"
#include "platform/runtime/async_mutex.h"
#include "platform/runtime/observable.h"

#include <QCoro/QCoroTask>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace lockwren {

// `personalVault(i)` or `proVault(i)` for an index without a vault: a programming error.
class UnknownVaultIndexError : public std::out_of_range {
public:
    UnknownVaultIndexError(const char* kind, std::int64_t index)
        : std::out_of_range(std::string("No ") + kind + " vault has the index " + std::to_string(index))
    {}
};

struct VaultListDependencies {
    std::shared_ptr<LocalPersistence> persistence;
    // What every personal vault is built with.
    std::function<PersoVaultDependencies()> persoVaultDependencies;
    // What a new personal vault needs besides.
    std::function<PersoVaultCreationSources()> creationSources;
    // Professional vaults: made by `pro.factory`.
    ProVaultListSources pro;
};

// Personal descriptions in list order, then professional ones. Empty until the list is read.
using VaultDescriptionList = std::vector<VaultPublicDescription>;

class VaultListOrchestrator : public Observable<VaultDescriptionList> {
public:
    explicit VaultListOrchestrator(VaultListDependencies dependencies);
    ~VaultListOrchestrator() override;

    const VaultListDependencies& dependencies() const { return deps_; }

    std::map<int, std::unique_ptr<PersoVaultOrchestrator>> persoVaultOrchestrators;
    std::map<int, std::shared_ptr<ProVaultHandle>> proVaultOrchestrators;

    // The orchestrator of that index; UnknownVaultIndexError when there is none.
    PersoVaultOrchestrator& personalVault(int index) const;
    ProVaultHandle& proVault(int index) const;

    // Reads the list file, publishes the descriptions and answers the list.
    QCoro::Task<RawVaultList> fetchVaultList();
    // The list as last read or written; std::logic_error before fetchVaultList.
    const RawVaultList& rawVaultList() const;
    void recomputeState();
    QCoro::Task<void> persist();

    // The index for a new vault: from `nextVaultIndex` on, the first one without a file of its own.
    // Allocations run one at a time and each reserves its index (the list's next index moves past it
    // in memory at once), so overlapping creations never share an index; indexes only grow.
    QCoro::Task<std::int64_t> getNextVaultIndex();
    // Whether a personal vault has exactly this name (professional vaults have none).
    bool isVaultNameTaken(const std::string& name) const;
    // VaultNameAlreadyInUseException when it is.
    void assertNameIsUnique(const std::string& name) const;

    // Locks every unlocked personal vault, then every unlocked professional vault, one after the other.
    // A lock that fails does not stop the others; the first failure is raised once all were tried.
    QCoro::Task<void> lockAll();

    // --- Personal vaults -------------------------------------------------------------------------
    // A new empty vault (registered at the server when online), unlocked; its description.
    QCoro::Task<PersoVaultPublicDescription> createPersoVault(std::string name);
    // A vault joined from another device by pairing, under `masterPassword` (the built-in one when
    // none): unlocked and synchronised; its description. VaultNameAlreadyInUseException first.
    QCoro::Task<PersoVaultPublicDescription>
    createPersoVaultByPairing(std::string name, DevicePairingDataToTransfer data,
                              std::optional<std::string> masterPassword);
    // A vault restored from a data backup a trusted contact handed back: the backup's ciphertexts
    // are tried with `masterPassword` (the last that opens is used; CannotDecryptBackupData when
    // none does, before the name is checked), then the vault's events are downloaded.
    QCoro::Task<PersoVaultPublicDescription>
    createPersoVaultFromBackup(std::string name, DataBackupToRestore backup, std::string masterPassword);
    // Adds a vault built elsewhere (pairing, restoration, migration) under its own index.
    QCoro::Task<void> addPersoVault(std::unique_ptr<PersoVaultOrchestrator> orchestrator);
    // VaultNameAlreadyInUseException when the name is taken, the vault's own current name included.
    QCoro::Task<void> editPersoVaultName(std::int64_t index, std::string name);
    // Deletes the vault's local data (its orchestrator stays, locked and empty) and its list entry.
    QCoro::Task<void> deletePersoVault(std::int64_t index);

    // --- Professional vaults ---------------------------------------------------------------------
    // Puts a professional vault's orchestrator under its index.
    void registerProVault(std::shared_ptr<ProVaultHandle> orchestrator);
    // Writes the list with the vault's description appended (the next index past it, never lowered),
    // puts the vault under its index and publishes the list.
    QCoro::Task<void> addProVault(std::shared_ptr<ProVaultHandle> orchestrator);
    // Stores the new e-mail in the vault's description and replaces its orchestrator by a new, locked
    // one made from that description (its server client then speaks for the new e-mail), which takes
    // over the events the old one kept for the next unlock.
    QCoro::Task<void> updateProVaultEmail(std::int64_t index, std::string email);
    // Locks the vault and deletes everything stored for its index, then writes the list without it.
    // The orchestrator stays in the map.
    QCoro::Task<void> deleteProVaultWithoutRevocation(std::int64_t index);
    // The stored description of that vault gets the device metadata; the list is written.
    QCoro::Task<void> updateLocalMetadata(std::int64_t index, std::string appVersion, std::string deviceName,
                                          std::string osVersion);

private:
    // The list with `description` added and the next index past it (never lowered).
    RawVaultList withPersoVault(const PersoVaultPublicDescription& description) const;
    // Writes `next` and keeps it as the list; when the write fails the list stays as it was (as the
    // file holds it) and the failure is raised.
    QCoro::Task<void> writeList(RawVaultList next);

    VaultListDependencies deps_;
    std::optional<RawVaultList> rawVaultList_;
    AsyncMutex allocation_;
};

} // namespace lockwren
