#include "app/features/credentials/kept_creation.h"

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
