#pragma once

// A creation screen stays after a failed Save, and a professional creation whose upload the server
// refused stays queued (the next synchronisation uploads it). The screen remembers the element it
// queued so that its next Save changes that element instead of queuing a second creation, which
// would reach the server as a copy.

#include "core/model/credential_element_state.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace lockwren::app {

struct ScreenContext;

// An element as a creation screen's Save left it: its id, its name and its folder. A creation still
// queued when another device's upload comes first takes a new id at the next synchronisation, and
// another element may then hold the old one: only an element listed with the id, name and folder a
// Save gave it is taken for that Save's.
struct KeptElement {
    std::string id;
    std::string name;
    std::string parentId;
    friend bool operator==(const KeptElement&, const KeptElement&) = default;
};

// The id, name and folder `element` is listed with. An edition screen opened on an element whose
// creation is still queued (see `awaitsItsCreation`) notes its element's and saves only while the
// vault lists the same under that id: such a creation takes a new id when another device's upload
// came first, and the id the screen opened may then name that device's element, which a Save would
// change.
KeptElement listedAs(const CredentialElementState& element);

// Whether the open vault is professional and the creation of its element `id` (as the vault lists
// it) still waits in its document's queue or its shared vault's: only such an element can take a
// new id. Any other keeps its id, and its edition screen saves over it as it stands.
bool awaitsItsCreation(const ScreenContext& context, const std::string& id);

// Whether an edition screen's Save goes on over the element now listed under its id as `now`: always
// when the screen noted nothing; otherwise only while it is listed as `shown` noted it. When not, the
// refusal is shown and the Save changes nothing.
bool stillAsShown(const ScreenContext& context, const std::optional<KeptElement>& shown,
                  const KeptElement& now);

// What a creation screen's Save does: create the element; change the one an earlier Save queued;
// or, for another folder, delete that one and create the element there.
enum class CreationSave { create, update, replace };
// `kept`: the element an earlier Save of the same screen queued, as it left it (none when no Save
// queued one); `listed`: the vault's element with that id now; `chosenParent`: the folder the form
// names now.
CreationSave creationSave(const std::optional<KeptElement>& kept, const std::optional<KeptElement>& listed,
                          const std::string& chosenParent);

// The element an earlier Save of one creation screen queued, if any. Copies share it: the creation
// call names the element once it is queued, also when the screen has gone meanwhile.
class KeptCreation {
public:
    using Recorder = std::function<void(const std::string& id)>;

    const std::optional<KeptElement>& element() const { return *element_; }
    // What the creation call is given to name the element it queued with `name` in `parentId`.
    Recorder recorder(std::string name, std::string parentId) const;
    void keep(KeptElement element) const { *element_ = std::move(element); }

private:
    std::shared_ptr<std::optional<KeptElement>> element_ = std::make_shared<std::optional<KeptElement>>();
};

// The calls of a creation screen's Save on one kind of element.
struct CreationSaveCalls {
    // Queues the creation, naming the element to `queued`, and sends it.
    std::function<QCoro::Task<void>(KeptCreation::Recorder queued)> create;
    // Queues the kept element's edits towards the form's values (at once, before the task's first
    // wait) and sends them.
    std::function<QCoro::Task<void>(std::string id)> update;
    // Deletes the kept element and sends its deletion.
    std::function<QCoro::Task<void>(std::string id)> remove;
};
// A Save of the element named `name` into `chosenParent`, as `creationSave` decides; each step's
// failure is raised and ends it. `listed`: the vault's element with the kept element's id.
QCoro::Task<void> saveCreation(KeptCreation kept, std::optional<KeptElement> listed, std::string name,
                               std::string chosenParent, CreationSaveCalls calls);

} // namespace lockwren::app
