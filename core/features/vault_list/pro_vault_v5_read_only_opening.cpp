/*
 * Shows the converted data of a previous-version professional vault through an ordinary engine put
 * in compatibility mode, without giving the vault an entry in the stored list. The document is
 * built and the target index checked before an engine is made, and registration comes last, so a
 * failure on the way leaves an earlier opening in place. The member of LockWrenCore only passes
 * its own vault list to the free function.
 */
#include "core/features/vault_list/pro_vault_v5_read_only_opening.h"

#include "core/errors/error_reporter.h"
#include "core/features/pro_vault/pro_vault_orchestrator.h"
#include "core/features/vault_list/lockwren_core.h"
#include "core/migrations/from_v5_to_v6/pro_vault_v5_read_only.h"

#include <limits>
#include <stdexcept>
#include <utility>

namespace lockwren {

int readOnlyProVaultIndex(std::int64_t v5Id)
{
    if (v5Id < 0 || v5Id > std::numeric_limits<int>::max())
        throw std::out_of_range("A previous-version vault id has no read-only index");
    // Id 0 gives -1 and id 41 gives -42. The largest int, 2147483647, gives -2147483648, which
    // still fits, so the check above refuses no id that has an index.
    return static_cast<int>(-1 - v5Id);
}

QCoro::Task<int> unlockProVaultV5ForReadOnly(VaultListOrchestrator& list,
                                             std::shared_ptr<ProVaultV5ReadOnly> vault)
{
    const ProVaultPublicDescriptionV5 v5 = vault->descriptionV5();
    const int index = readOnlyProVaultIndex(v5.id);
    const auto& sources = list.dependencies().pro;
    if (!sources.factory) throw std::logic_error("No professional vault factory");
    if (const auto& reporter = sources.reporter) {
        auto logging = reporter->addLog("unlockProVaultV5ForReadOnly");
        co_await std::move(logging);
    }
    // Awaited before the map is searched, because other work may change the map during the wait.
    // From the search to the registration nothing suspends, so the answer of the search still
    // holds.
    auto building = vault->applyTemporaryMigrationOnData();
    RawProVaultContent document = co_await std::move(building);
    // Only an earlier read-only opening may be replaced: a vault of the list is never touched.
    if (const auto held = list.proVaultOrchestrators.find(index);
        held != list.proVaultOrchestrators.end() && held->second) {
        const auto engine = held->second->orchestrator();
        if (!engine || !engine->v5CompatMode())
            throw std::logic_error("A listed professional vault holds a read-only index");
    }
    ProVaultPublicDescription description(index, v5.deviceId, v5.email, ProVaultConfig(v5.email),
                                          v5.serverUrl,
                                          ProVaultDeviceMetadata(v5.deviceName, v5.osVersion, v5.appVersion));
    auto handle = sources.factory->create(std::move(description));
    const auto engine = handle->orchestrator();
    if (!engine) throw std::logic_error("The professional vault factory made no engine");
    engine->openInCompatMode(std::move(document));
    list.registerProVault(std::move(handle));
    co_return index;
}

QCoro::Task<int> LockWrenCore::unlockProVaultV5ForReadOnly(std::shared_ptr<ProVaultV5ReadOnly> vault)
{
    // Qualified, since the bare name would find this member instead of the free function.
    auto opening = lockwren::unlockProVaultV5ForReadOnly(vaultListOrchestrator(), std::move(vault));
    const int index = co_await std::move(opening);
    co_return index;
}

} // namespace lockwren
