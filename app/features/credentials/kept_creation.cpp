#include "app/features/credentials/kept_creation.h"

#include "app/features/vault/current_vault.h"
#include "app/routing/screen_context.h"
#include "core/features/pro_shared_vault/pro_shared_vault_orchestrator.h"
#include "core/features/pro_vault/pro_vault_orchestrator.h"
#include "core/features/vault_list/lockwren_core.h"
#include "core/model/element_id.h"
#include "core/model/events/event_interfaces.h"

namespace lockwren::app {

CreationSave creationSave(const std::optional<KeptElement>& kept, const std::optional<KeptElement>& listed,
                          const std::string& chosenParent)
{
    // An element gone meanwhile (deleted elsewhere, or renumbered on its way to the server) is
    // created anew. One in another folder is replaced rather than moved: a move into another store
    // (a shared vault) gives the element a new id the screen could not follow.
    if (!kept || listed != kept) return CreationSave::create;
    return kept->parentId == chosenParent ? CreationSave::update : CreationSave::replace;
}

KeptElement listedAs(const CredentialElementState& element)
{
    return {element.id(), element.name(), element.parentID()};
}

bool stillAsShown(const ScreenContext& context, const std::optional<KeptElement>& shown,
                  const KeptElement& now)
{
    if (!shown || now == *shown) return true;
    context.notifications->error(context.l10n->element_changed_meanwhile());
    return false;
}

namespace {

// Whether `queue` holds the creation of an element listed as `listedId` once its id goes through
// `listed`.
template <class Listed>
bool queuesCreation(const PendingEventQueue& queue, const std::string& listedId, const Listed& listed)
{
    bool found = false;
    queue.forEachEvent([&](const LockWrenEvent& event) {
        if (const auto* creation = event.as<CreationEvent>())
            found = found || listed(creation->elId()) == listedId;
    });
    return found;
}

} // namespace

bool awaitsItsCreation(const ScreenContext& context, const std::string& id)
{
    const CurrentVault vault = context.container->read(currentVaultProvider);
    if (!vault.isPro) return false;
    const auto pro =
        context.container->read(vaultServicesProvider).facade().proVault(vault.vaultIndex).orchestrator();
    if (!pro) return false;
    if (queuesCreation(pro->pendingEvents(), id, [](const std::string& elId) { return elId; })) return true;
    for (const auto& [sharedId, shared] : pro->sharedVaultOrchestrators())
        if (queuesCreation(shared->pendingEvents(), id,
                           [sharedId](const std::string& elId) { return stateID(sharedId, elId); }))
            return true;
    return false;
}

KeptCreation::Recorder KeptCreation::recorder(std::string name, std::string parentId) const
{
    return
        [element = element_, name = std::move(name), parentId = std::move(parentId)](const std::string& id) {
            *element = KeptElement{id, name, parentId};
        };
}

QCoro::Task<void> saveCreation(KeptCreation kept, std::optional<KeptElement> listed, std::string name,
                               std::string chosenParent, CreationSaveCalls calls)
{
    const CreationSave save = creationSave(kept.element(), listed, chosenParent);
    if (save == CreationSave::update) {
        const KeptElement element = *kept.element();
        auto updating = calls.update(element.id);
        // The edits are queued: the element is listed under its new name from now on.
        KeptElement renamed{element.id, std::move(name), element.parentId};
        kept.keep(std::move(renamed));
        co_await std::move(updating);
        co_return;
    }
    if (save == CreationSave::replace) {
        auto deleting = calls.remove(kept.element()->id);
        co_await std::move(deleting);
    }
    KeptCreation::Recorder recorder = kept.recorder(std::move(name), std::move(chosenParent));
    auto creating = calls.create(std::move(recorder));
    co_await std::move(creating);
}

} // namespace lockwren::app
