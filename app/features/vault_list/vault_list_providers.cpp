/*
 * Exposes the core's vault list to the interface as providers and derives from it the descriptions
 * and display names that pages show. The list enters through one notifier, which takes the current
 * value and then republishes what the core's orchestrator reports. The description providers watch
 * that list and pick an entry by index, and the name providers watch the descriptions, so a change
 * in the core flows down to a shown name. The remaining providers hold the application version,
 * the hidden-settings state and the running platform.
 */
#include "app/features/vault_list/vault_list_providers.h"

#include "app/features/vault/current_vault.h"
#include "core/features/vault_list/lockwren_core.h"
#include "core/utils/app_version.h"

namespace lockwren::app {

VaultDescriptionList VaultList::build(state::Ref& ref)
{
    // The observer covers later changes and the returned value covers the list as it stands now.
    // What observe returns goes to onDispose, which ties the observation to this notifier, since
    // the callback captures it as this.
    VaultListOrchestrator& list = ref.read(vaultServicesProvider).facade().vaultListOrchestrator();
    ref.onDispose(list.observe([this](const VaultDescriptionList& next) { setState(next); }));
    return list.value();
}

const state::NotifierProvider<VaultList> vaultListProvider{
    "vaultListProvider", [] { return std::make_unique<VaultList>(); }, state::Lifetime::keepAlive};

namespace {
int indexOf(const VaultPublicDescription& description)
{
    return std::visit([](const auto& d) { return static_cast<int>(d.index()); }, description);
}
} // namespace

// Matches on the index alone: if a personal and a professional vault both had index 2, the one
// earlier in the list would be returned. The overload with isPro tells them apart.
std::optional<VaultPublicDescription> vaultDescriptionOf(const VaultDescriptionList& list, int index)
{
    for (const auto& description : list)
        if (indexOf(description) == index) return description;
    return std::nullopt;
}

std::optional<VaultPublicDescription> vaultDescriptionOf(const VaultDescriptionList& list, bool isPro,
                                                         int index)
{
    for (const auto& description : list)
        if (std::holds_alternative<ProVaultPublicDescription>(description) == isPro &&
            indexOf(description) == index)
            return description;
    return std::nullopt;
}

QString vaultDisplayName(const std::optional<VaultPublicDescription>& description)
{
    if (!description) return QString();
    if (const auto* perso = std::get_if<PersoVaultPublicDescription>(&*description))
        return QString::fromStdString(perso->name());
    // Only the professional alternative is left here. std::get throws for any other, so a further
    // kind of vault would need its own branch before this line.
    const auto& pro = std::get<ProVaultPublicDescription>(*description);
    return QString::fromStdString(pro.config().bankName()) + QStringLiteral(" - ") +
           QString::fromStdString(pro.email());
}

const state::Provider<std::optional<VaultPublicDescription>> currentVaultDTOProvider{
    "currentVaultDTOProvider", [](state::Ref& ref) {
        // Both sources are watched, so the description is worked out again when another vault
        // becomes current as well as when the list changes.
        const CurrentVault current = ref.watch(currentVaultProvider);
        return vaultDescriptionOf(ref.watch(vaultListProvider), current.isPro, current.vaultIndex);
    }};

const state::Provider<QString> currentVaultNameProvider{
    "currentVaultNameProvider",
    [](state::Ref& ref) { return vaultDisplayName(ref.watch(currentVaultDTOProvider)); }};

const state::ProviderFamily<state::Provider<std::optional<VaultPublicDescription>>, int>
    vaultDTOWithIdProvider{[](const int& index) {
        return state::Provider<std::optional<VaultPublicDescription>>(
            "vaultDTOWithIdProvider",
            [index](state::Ref& ref) { return vaultDescriptionOf(ref.watch(vaultListProvider), index); });
    }};

const state::ProviderFamily<state::Provider<QString>, int> vaultNameWithIdProvider{[](const int& index) {
    return state::Provider<QString>("vaultNameWithIdProvider", [index](state::Ref& ref) {
        return vaultDisplayName(ref.watch(vaultDTOWithIdProvider(index)));
    });
}};

const state::FutureProvider<QString> appVersionProvider{
    "appVersionProvider",
    [](state::Ref&) -> QCoro::Task<QString> { co_return QString::fromStdString(getAppVersion()); }};

const state::StateProvider<bool> hiddenSettingsUnlockedProvider{
    "hiddenSettingsUnlockedProvider", [](state::Ref&) { return false; }, state::Lifetime::keepAlive};

const state::NotifierProvider<HiddenSettingsCount> hiddenSettingsCountProvider{
    "hiddenSettingsCountProvider", [] { return std::make_unique<HiddenSettingsCount>(); }};

const state::Provider<PlatformName> runningPlatformProvider{
    "runningPlatformProvider", [](state::Ref&) { return currentPlatformName(); }, state::Lifetime::keepAlive};

} // namespace lockwren::app
