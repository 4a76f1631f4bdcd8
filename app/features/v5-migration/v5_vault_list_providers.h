#pragma once

#include <vector>

#include "core/migrations/from_v5_to_v6/vault_description_v5.h"
#include "platform/state/provider_container.h"

namespace lockwren::app {

// The previous major version's vault list as the core read it, republished on every change.
class V5VaultList : public state::Notifier<std::vector<VaultDescriptionV5>> {
public:
    std::vector<VaultDescriptionV5> build(state::Ref& ref) override;
};
extern const state::NotifierProvider<V5VaultList> v5VaultListProvider;

// The entries of that list still to migrate (`isMigratable`), in list order.
std::vector<VaultDescriptionV5> migratableEntries(const std::vector<VaultDescriptionV5>& entries);
extern const state::Provider<std::vector<VaultDescriptionV5>> migratableVaultListProvider;

// What the migration screen lists, each group in list order.
struct MigrationScreenEntries {
    std::vector<PersoVaultPublicDescriptionV5> personal;
    std::vector<ProVaultPublicDescriptionV5> professional;
};
// With the hidden settings unlocked: every personal entry, whatever its flags, and no professional
// one (those may be migrated again). Otherwise the migratable entries of both kinds.
MigrationScreenEntries migrationScreenEntries(const std::vector<VaultDescriptionV5>& entries,
                                              bool hiddenSettingsUnlocked);

} // namespace lockwren::app
