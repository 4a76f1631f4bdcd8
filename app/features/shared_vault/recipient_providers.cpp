/*
 * Provides the recipients of a shared vault, their number, and the addresses matching a search,
 * always for the vault that is open. The professional readings go through openProVaultOf(), which
 * throws VaultLockedException when there is no open professional vault. The amount is taken from
 * the personal vault's state or from the professional recipient list, and the candidates follow
 * the search query.
 */
#include "app/features/shared_vault/recipient_providers.h"

#include "app/features/vault/current_vault.h"
#include "core/exceptions/core_exceptions.h"
#include "core/features/pro_vault/pro_vault_orchestrator.h"
#include "core/features/vault_list/lockwren_core.h"
#include "core/features/vault_list/pro_vault_handle.h"
#include "core/model/element_id.h"

#include <charconv>

namespace lockwren::app {
namespace {

// The current vault is watched, so a provider that calls this is computed again when another vault
// opens; the services are merely read. The returned shared pointer keeps the orchestrator alive
// while the caller waits for the server.
std::shared_ptr<ProVaultOrchestrator> openProVaultOf(state::Ref& ref)
{
    const CurrentVault current = ref.watch(currentVaultProvider);
    if (!current.isPro || current.vaultIndex < 0) throw VaultLockedException();
    LockWrenCore& core = ref.read(vaultServicesProvider).facade();
    auto vault = core.proVault(current.vaultIndex).orchestrator();
    if (!vault) throw VaultLockedException();
    return vault;
}

} // namespace

const state::ProviderFamily<state::FutureProvider<std::vector<ProSharedVaultRecipientWithEmail>>,
                            std::int64_t>
    listProSharedVaultRecipientProvider{[](const std::int64_t& sharedVaultId) {
        return state::FutureProvider<std::vector<ProSharedVaultRecipientWithEmail>>{
            "listProSharedVaultRecipientProvider(" + std::to_string(sharedVaultId) + ")",
            [sharedVaultId](state::Ref& ref) -> QCoro::Task<std::vector<ProSharedVaultRecipientWithEmail>> {
                const auto vault = openProVaultOf(ref);
                auto asking = vault->getRecipientsForSharedVaults(sharedVaultId);
                std::vector<ProSharedVaultRecipientWithEmail> recipients = co_await std::move(asking);
                co_return recipients;
            }};
    }};

std::optional<std::int64_t> proSharedVaultIdOf(const std::string& elementId)
{
    if (!ElementIDX::isShared(elementId)) return std::nullopt;
    const std::string digits = ElementIDX::parentSharedVaultID(elementId);
    std::int64_t id = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
    // The number must fill the whole text: "12" gives 12, while "12a", an empty text and a number
    // too large for 64 bits give none.
    if (error != std::errc() || end != digits.data() + digits.size() || digits.empty()) return std::nullopt;
    return id;
}

const state::ProviderFamily<state::Provider<int>, std::string> sharedVaultRecipientAmountProvider{
    [](const std::string& elementId) {
        return state::Provider<int>{
            "sharedVaultRecipientAmountProvider(" + elementId + ")", [elementId](state::Ref& ref) {
                const CurrentVault current = ref.watch(currentVaultProvider);
                if (!current.isPro) {
                    const PersoVaultState& vault = ref.watch(persoVaultProvider);
                    const auto unlocked = vault.unlockedState();
                    // A locked vault counts as one recipient, like a shared vault that is not
                    // found.
                    if (!unlocked) return 1;
                    const SharedVaultDTO* shared =
                        unlocked->sharedVaults().find(ElementIDX::parentSharedVaultID(elementId));
                    return shared ? static_cast<int>(shared->recipients().size()) : 1;
                }
                const auto id = proSharedVaultIdOf(elementId);
                if (!id) return 1;
                // A list read again counts as the one before until the server answers.
                const auto* listed = ref.watch(listProSharedVaultRecipientProvider(*id)).lastValueOrNull();
                return listed ? static_cast<int>(listed->size()) : 1;
            }};
    }};

const state::NotifierProvider<RecipientSearchQuery> recipientSearchQueryProvider{
    "recipientSearchQueryProvider", [] { return std::make_unique<RecipientSearchQuery>(); }};

// UTF-32 counts a character outside the basic plane once, where QString::size() counts two units.
// Two emoji are four units but two characters, so they are not searched.
bool isSearchable(const QString& text)
{
    return text.toUcs4().size() >= kMinimalRecipientSearch;
}

const state::FutureProvider<std::vector<std::string>> listRecipientCandidatesProvider{
    "listRecipientCandidatesProvider", [](state::Ref& ref) -> QCoro::Task<std::vector<std::string>> {
        const QString search = ref.watch(recipientSearchQueryProvider);
        // Watched before the early return, so that the dependency exists for a short text too,
        // when openProVaultOf() is not reached.
        ref.watch(currentVaultProvider);
        if (!isSearchable(search)) co_return std::vector<std::string>{};
        const auto vault = openProVaultOf(ref);
        auto asking = vault->getMatchingEmailAddressesForSharing(search.toStdString());
        std::vector<std::string> addresses = co_await std::move(asking);
        co_return addresses;
    }};

} // namespace lockwren::app
