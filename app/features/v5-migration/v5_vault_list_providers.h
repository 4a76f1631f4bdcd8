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

} // namespace lockwren::app
