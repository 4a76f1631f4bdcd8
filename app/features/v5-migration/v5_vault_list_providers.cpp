/*
 * Feeds the core's previous-version vault list into the state container and filters it, once for
 * the entries still to migrate and once for the two groups of the migration screen.
 */
#include "app/features/v5-migration/v5_vault_list_providers.h"

#include "app/features/vault/current_vault.h"
#include "core/features/vault_list/lockwren_core.h"

namespace lockwren::app {

std::vector<VaultDescriptionV5> V5VaultList::build(state::Ref& ref)
{
    VaultListV5& list = ref.read(vaultServicesProvider).facade().vaultListV5();
    // The observer captures this notifier, so its registration is handed to onDispose to end with
    // it.
    ref.onDispose(list.observe([this](const std::vector<VaultDescriptionV5>& next) { setState(next); }));
    return list.value();
}

const state::NotifierProvider<V5VaultList> v5VaultListProvider{
    "v5VaultListProvider", [] { return std::make_unique<V5VaultList>(); }, state::Lifetime::keepAlive};

std::vector<VaultDescriptionV5> migratableEntries(const std::vector<VaultDescriptionV5>& entries)
{
    std::vector<VaultDescriptionV5> kept;
    for (const auto& entry : entries)
        if (isMigratable(entry)) kept.push_back(entry);
    return kept;
}

const state::Provider<std::vector<VaultDescriptionV5>> migratableVaultListProvider{
    "migratableVaultListProvider",
    [](state::Ref& ref) { return migratableEntries(ref.watch(v5VaultListProvider)); },
    state::Lifetime::autoDispose};

MigrationScreenEntries migrationScreenEntries(const std::vector<VaultDescriptionV5>& entries,
                                              bool hiddenSettingsUnlocked)
{
    MigrationScreenEntries listed;
    for (const auto& entry : entries) {
        if (const auto* personal = std::get_if<PersoVaultPublicDescriptionV5>(&entry)) {
            // Take a migratable personal entry, a personal one that is not, and a migratable
            // professional one: locked settings list one personal and one professional, unlocked
            // settings list two personal and no professional.
            if (hiddenSettingsUnlocked || isMigratable(entry)) listed.personal.push_back(*personal);
        } else if (!hiddenSettingsUnlocked && isMigratable(entry)) {
            // An entry that is not personal is taken to be professional; std::get throws if it
            // holds any other alternative.
            listed.professional.push_back(std::get<ProVaultPublicDescriptionV5>(entry));
        }
    }
    return listed;
}

} // namespace lockwren::app
