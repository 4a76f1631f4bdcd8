/*
 * Replays one shared vault's log onto the personal state under construction. applyShareVaultEvents
 * makes one handler object, dispatches the events to it in the order given, then calls finish().
 * Ids are prefixed with the shared vault's id on the way, so two vaults that both use "0_0" stay
 * apart. The name, the recipients and the one-element flag gather in the handler, because the root
 * folder and the description depend on the whole log. Kinds that do not belong in a shared vault
 * end in refuse(), which records them and lets the replay go on.
 */
#include "core/features/perso_shared_vault/shared_vault_event_replay.h"

#include "core/features/perso_vault/perso_vault_state_builder.h"
#include "core/model/element_id.h"

namespace lockwren {

// With "1_4" and "0_0" this gives "1_4/0_0"; the reserved size is 3 + 1 + 3 = 7, so the appends
// need no second allocation.
std::string prefixedId(const std::string& sharedVaultId, const std::string& id)
{
    std::string out;
    out.reserve(sharedVaultId.size() + 1 + id.size());
    out.append(sharedVaultId).append("/").append(id);
    return out;
}

namespace {

class SharedVaultEventHandlers final : public ElementReplayHandlers<SharedVaultEventHandlers> {
public:
    // Until a name event is replayed the shared vault is called "..." and has no recipients; a log
    // without a name event keeps that placeholder.
    SharedVaultEventHandlers(PersoVaultStateBuilder& state, const std::string& sharedVaultId)
        : ElementReplayHandlers(state), sharedVaultId_(sharedVaultId), description_("...", {})
    {}

    std::string id(const std::string& elId) const { return prefixedId(sharedVaultId_, elId); }
    // Parent ids in a shared log are relative to that log: "0_0" there means the shared vault's
    // own root, which finish() adds under the same prefixed id.
    std::string parent(const std::string& parentID) const { return prefixedId(sharedVaultId_, parentID); }
    // The single element of a one-element shared vault sits in the personal folder that holds the
    // shared vault.
    std::string creationParent(const std::string& parentID) const
    {
        // The recorded parent is ignored for a one-element vault: finish() adds no root folder for
        // it, so a prefixed "0_0" would point at a folder that does not exist. The flag is read at
        // the time of the call, so sharedVaultSetUniqueElement has to be replayed first.
        return oneElement_ ? folderOfSharedVault() : parent(parentID);
    }
    bool oneElement() const { return oneElement_; }
    const std::string& store() const { return sharedVaultId_; }

    void sharedVaultSetUniqueElement() { oneElement_ = true; }
    void sharedVaultEditName(const Text& name) { description_ = description_.copyWith(name); }
    void sharedVaultAddRecipient(const std::int64_t& idx, const Text& serverId, const Text& name)
    {
        // Works on a copy and then replaces the description. The index is not looked up first, so
        // adding one twice gives two entries.
        auto recipients = description_.recipients();
        recipients.emplace_back(idx, name, serverId);
        description_ = description_.copyWith(std::nullopt, std::move(recipients));
    }
    void sharedVaultRemoveRecipient(const std::int64_t& idx)
    {
        auto recipients = description_.recipients();
        // Erases every entry with this index: removing 2 from 1, 2, 3 leaves 1, 3. An index that
        // is not there changes nothing.
        std::erase_if(recipients, [idx](const PersoSharedVaultRecipient& r) { return r.index() == idx; });
        description_ = description_.copyWith(std::nullopt, std::move(recipients));
    }
    // Who owns a shared vault is read elsewhere.
    void giveSharedVaultOwnership(const std::int64_t&) {}
    void removeSharedVaultOwnership(const std::int64_t&) {}
    // Passed over without a record, unlike the kinds handed to refuse().
    void unknownEvent(const SharedJson&) {}

    // Kinds a shared vault cannot hold. Each is passed over and recorded, so that one such event,
    // written into the shared log by another member, does not make the whole vault unopenable.
    void createCreditCard(const Text&, const Text&, const Text&, const Text&, const DateTime&, const Text&,
                          const OptText&)
    {
        refuse("createCreditCard", kNoCard);
    }
    void editCreditCardTitle(const Text&, const Text&, const DateTime&)
    {
        refuse("editCreditCardTitle", kNoCard);
    }
    void editCreditCardNumber(const Text&, const Text&, const DateTime&)
    {
        refuse("editCreditCardNumber", kNoCard);
    }
    void editCreditCardNameOnCard(const Text&, const Text&, const DateTime&)
    {
        refuse("editCreditCardNameOnCard", kNoCard);
    }
    void editCreditCardExpiryDate(const Text&, const DateTime&, const DateTime&)
    {
        refuse("editCreditCardExpiryDate", kNoCard);
    }
    void editCreditCardPostalCode(const Text&, const Text&, const DateTime&)
    {
        refuse("editCreditCardPostalCode", kNoCard);
    }
    void editCreditCardCvv(const Text&, const DateTime&, const OptText&)
    {
        refuse("editCreditCardCvv", kNoCard);
    }
    void deleteCreditCard(const Text&) { refuse("deleteCreditCard", kNoCard); }
    void createIban(const Text&, const Text&, const Text&, const Text&, const Text&)
    {
        refuse("createIban", kNoIban);
    }
    void editIbanTitle(const Text&, const Text&, const DateTime&) { refuse("editIbanTitle", kNoIban); }
    void editIbanNumber(const Text&, const Text&, const DateTime&) { refuse("editIbanNumber", kNoIban); }
    void editIbanBic(const Text&, const Text&, const DateTime&) { refuse("editIbanBic", kNoIban); }
    void editIbanHolderName(const Text&, const Text&, const DateTime&)
    {
        refuse("editIbanHolderName", kNoIban);
    }
    void deleteIban(const Text&) { refuse("deleteIban", kNoIban); }
    void addDevice(const std::int64_t&, const Text&, const Text&, const DateTime&)
    {
        refuse("addDevice", "Cannot add device on a shared vault");
    }
    void removeDevice(const std::int64_t&)
    {
        refuse("removeDevice", "Cannot remove device on a shared vault");
    }
    void addTrustedContact(const Text&, const Text&, const Text&) { refuse("addTrustedContact", kNoContact); }
    void confirmTrustedContact(const Text&, const Text&) { refuse("confirmTrustedContact", kNoContact); }
    void editTrustedContactName(const Text&, const Text&) { refuse("editTrustedContactName", kNoContact); }
    void dropTrustedContact(const Text&) { refuse("dropTrustedContact", kNoContact); }
    void createSharedVault(const Text&, const Text&, const Text&)
    {
        refuse("createSharedVault", "Cannot create a shared vault in a shared vault");
    }
    void dropSharedVault(const Text&)
    {
        refuse("dropSharedVault", "Cannot drop a shared vault in a shared vault");
    }
    void myDataBackup(const Text&) { refuse("myDataBackup", kNotHere); }
    void cancelMyDataBackup(const Text&) { refuse("cancelMyDataBackup", kNotHere); }
    void contactDataBackup(const Text&) { refuse("contactDataBackup", kNotHere); }
    void cancelContactDataBackup(const Text&) { refuse("cancelContactDataBackup", kNotHere); }
    void myPasswordBackup(const Text&) { refuse("myPasswordBackup", kNotHere); }
    void cancelMyPasswordBackup(const Text&) { refuse("cancelMyPasswordBackup", kNotHere); }
    void contactPasswordBackup(const Text&, const Text&) { refuse("contactPasswordBackup", kNotHere); }
    void cancelContactPasswordBackup(const Text&) { refuse("cancelContactPasswordBackup", kNotHere); }
    void updateMasterPassword(const std::int64_t&, const Text&, const DateTime&)
    {
        refuse("updateMasterPassword", kNotHere);
    }
    void generatePasswordBackupKey(const Text&) { refuse("generatePasswordBackupKey", kNotHere); }
    void moveSharedVaultIntoFolder(const Text&, const Text&)
    {
        refuse("moveSharedVaultIntoFolder", kNotHere);
    }

    // After the last event: the root folder (unless the shared vault holds one element alone) and
    // the description, when the personal log knows this shared vault.
    void finish()
    {
        // The folder waits for the end of the replay because it carries the final name: after
        // several name edits the last one wins. For a shared vault "1_4" held in personal folder
        // "1_2", it is "1_4/0_0" with parent "1_2".
        if (!oneElement_)
            state_.folders.append(id(std::string(kRootFolderID)),
                                  FolderState(id(std::string(kRootFolderID)), description_.name(),
                                              folderOfSharedVault(), false, true));
        // Without this test, insertOrAssign would add an entry for a shared vault that the
        // personal log does not list.
        if (state_.sharedVaults.contains(sharedVaultId_))
            state_.sharedVaults.insertOrAssign(sharedVaultId_, description_);
    }

private:
    static constexpr const char* kNoCard = "Credit card cannot be shared";
    static constexpr const char* kNoIban = "Iban cannot be shared";
    static constexpr const char* kNoContact = "No trusted contacts on a shared vault";
    static constexpr const char* kNotHere = "This kind cannot be applied in a shared vault";

    std::string folderOfSharedVault() const
    {
        // A shared vault with no recorded folder falls back to the personal root. Both results are
        // personal ids and must stay without the prefix.
        const auto found = state_.sharedVaultFolder.find(sharedVaultId_);
        return found != state_.sharedVaultFolder.end() ? found->second : std::string(kRootFolderID);
    }

    // Hands on the kind and a fixed reason, not the event's arguments, so no card number or other
    // content reaches the skip record.
    void refuse(std::string_view kind, const char* reason) { state_.skip(sharedVaultId_, kind, reason); }

    // A reference to the caller's string, which has to outlive the handler; applyShareVaultEvents
    // keeps both within one call.
    const std::string& sharedVaultId_;
    bool oneElement_ = false;
    SharedVaultDTO description_;
};

} // namespace

void applyShareVaultEvents(PersoVaultStateBuilder& state, const std::string& sharedVaultId,
                           std::span<const LockWrenEvent> events)
{
    // The handler starts from an empty description, so the span must hold the shared vault's whole
    // log. Replaying it in two calls would make the second finish() overwrite the name and
    // recipients gathered by the first.
    SharedVaultEventHandlers handlers(state, sharedVaultId);
    for (const auto& event : events)
        event.when(handlers);
    handlers.finish();
}

} // namespace lockwren
