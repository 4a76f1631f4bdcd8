#pragma once

#include <QString>

#include <optional>

#include "app/features/platform_name.h"
#include "core/features/vault_list/vault_list_orchestrator.h"
#include "core/model/vault_description.h"
#include "platform/state/provider_container.h"

namespace lockwren::app {

// The vault list as the core's vault-list orchestrator publishes it.
class VaultList : public state::Notifier<VaultDescriptionList> {
public:
    VaultDescriptionList build(state::Ref& ref) override;
};
extern const state::NotifierProvider<VaultList> vaultListProvider;

// The description of the open vault (none for the initial record or a deleted vault) and its name.
extern const state::Provider<std::optional<VaultPublicDescription>> currentVaultDTOProvider;
extern const state::Provider<QString> currentVaultNameProvider;

std::optional<VaultPublicDescription> vaultDescriptionOf(const VaultDescriptionList& list, int index);
std::optional<VaultPublicDescription> vaultDescriptionOf(const VaultDescriptionList& list, bool isPro,
                                                         int index);
// A personal vault's name; "<organisation> - <e-mail>" for a professional one; empty for none.
QString vaultDisplayName(const std::optional<VaultPublicDescription>& description);

extern const state::ProviderFamily<state::Provider<std::optional<VaultPublicDescription>>, int>
    vaultDTOWithIdProvider;
extern const state::ProviderFamily<state::Provider<QString>, int> vaultNameWithIdProvider;

extern const state::FutureProvider<QString> appVersionProvider;

// Hidden settings: unlocked by seven taps on the version line, for the rest of the run.
extern const state::StateProvider<bool> hiddenSettingsUnlockedProvider;
class HiddenSettingsCount : public state::Notifier<int> {
public:
    int build(state::Ref&) override { return 7; }
    // The count before the tap.
    int decrement()
    {
        const int previous = state();
        setState(previous - 1);
        return previous;
    }
    void reset() { setState(7); }
};
extern const state::NotifierProvider<HiddenSettingsCount> hiddenSettingsCountProvider;

// The platform the list decides its migration offer for: the running one.
extern const state::Provider<PlatformName> runningPlatformProvider;

} // namespace lockwren::app
