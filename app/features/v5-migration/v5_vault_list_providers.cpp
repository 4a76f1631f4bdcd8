#include "app/features/v5-migration/v5_vault_list_providers.h"

#include "app/features/vault/current_vault.h"
#include "core/features/vault_list/lockwren_core.h"

namespace lockwren::app {

std::vector<VaultDescriptionV5> V5VaultList::build(state::Ref& ref)
{
    VaultListV5& list = ref.read(vaultServicesProvider).facade().vaultListV5();
    ref.onDispose(list.observe([this](const std::vector<VaultDescriptionV5>& next) { setState(next); }));
    return list.value();
}

const state::NotifierProvider<V5VaultList> v5VaultListProvider{
    "v5VaultListProvider", [] { return std::make_unique<V5VaultList>(); }, state::Lifetime::keepAlive};

} // namespace lockwren::app
