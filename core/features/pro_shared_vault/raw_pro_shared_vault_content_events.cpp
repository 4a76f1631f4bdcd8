/*
 * Applies vault events to a shared vault's lists. applyEvent wraps the lists and the identifier
 * remap in a short-lived handler object and lets the event call the handler for its kind. Handlers
 * shared with other documents come from the base class; those here record password changes or
 * refuse kinds that a shared vault has no place for. recordAsQueued uses the same handlers on
 * separate lists, so a preview of one record follows the same rules as really applying the queue.
 */
#include "core/features/pro_shared_vault/raw_pro_shared_vault_content.h"
#include "core/features/pro_vault/document_event_handlers.h"
#include "core/features/pro_vault/pending_events.h"

namespace lockwren {

namespace {

// The identifier inside the shared vault (the part after the last "/", so the prefixed form of the
// vault view works too), then through the remap.
struct RemappedUnprefixedId {
    // Not owned: the map must outlive the handler object that holds this pointer.
    const IdRemap* remap;
    std::string operator()(const std::string& id) const
    {
        // The prefix has to go before the look-up, because the remap is keyed by bare identifiers.
        // With a remap from "12" to "15", both "sv7/12" and "12" give "15"; without that entry
        // both give "12". The root "sv7/0_0" becomes "0_0" in the same way.
        const auto slash = id.rfind('/');
        std::string bare = slash == std::string::npos ? id : id.substr(slash + 1);
        const auto it = remap->find(bare);
        return it == remap->end() ? bare : it->second;
    }
};

constexpr const char* kSharedNoCreditCard = "No credit card on a shared vault";
constexpr const char* kSharedNoIban = "No iban on a shared vault";
constexpr const char* kSharedNoTrustedContact = "No trusted contact on a shared vault";
constexpr const char* kSharedNoSharedVaultEvent = "No shared vault event on a shared vault";
constexpr const char* kSharedNoPersoSharedVaultEvent = "No PERSO shared vault event on a PRO shared vault";

using SharedVaultHandlersBase = DocumentEventHandlers<RawProSharedVaultContent::Lists, RemappedUnprefixedId>;
using Int = event_field::Int;

// Works directly on the lists it is given and keeps no copy. A refusing handler touches no list,
// so a refused event leaves the document as it was. A new event kind needs a decision here: either
// handle it or refuse it.
class ProSharedVaultEventHandlers : public SharedVaultHandlersBase {
public:
    ProSharedVaultEventHandlers(RawProSharedVaultContent::Lists& lists, const IdRemap& remap)
        : SharedVaultHandlersBase(lists, RemappedUnprefixedId{&remap})
    {}

    // Every change is recorded, also one identical to an entry already there.
    void editInternetAccountPassword(const Text& elId, const Text& pwd, const Date& date)
    {
        // The identifier is resolved once and used for both the account and its history entry, so
        // the two stay linked. For "sv7/12" without a remap, account "12" is edited and the entry
        // is recorded under "12", not under the prefixed form.
        const std::string id = id_(elId);
        lists_.internetAccountList.editEach(id, [&](auto& f) { f.password = pwd; });
        lists_.passwordHistory.append({id, pwd, date});
    }

    // The document has no list for cards, so creation, deletion and edits are refused whatever
    // their arguments, which is why the parameters are unnamed.
    void createCreditCard(const Text&, const Text&, const Text&, const Text&, const Date&, const Text&,
                          const OptText&)
    {
        refuse(kSharedNoCreditCard);
    }
    void deleteCreditCard(const Text&) { refuse(kSharedNoCreditCard); }
    void editCreditCardTitle(const Text&, const Text&, const Date&) { refuse(kSharedNoCreditCard); }
    void editCreditCardNumber(const Text&, const Text&, const Date&) { refuse(kSharedNoCreditCard); }
    void editCreditCardNameOnCard(const Text&, const Text&, const Date&) { refuse(kSharedNoCreditCard); }
    void editCreditCardExpiryDate(const Text&, const Date&, const Date&) { refuse(kSharedNoCreditCard); }
    void editCreditCardCvv(const Text&, const Date&, const OptText&) { refuse(kSharedNoCreditCard); }
    void editCreditCardPostalCode(const Text&, const Text&, const Date&) { refuse(kSharedNoCreditCard); }

    // IBANs have no list here either and are refused in the same way as cards.
    void createIban(const Text&, const Text&, const Text&, const Text&, const Text&)
    {
        refuse(kSharedNoIban);
    }
    void deleteIban(const Text&) { refuse(kSharedNoIban); }
    void editIbanTitle(const Text&, const Text&, const Date&) { refuse(kSharedNoIban); }
    void editIbanNumber(const Text&, const Text&, const Date&) { refuse(kSharedNoIban); }
    void editIbanBic(const Text&, const Text&, const Date&) { refuse(kSharedNoIban); }
    void editIbanHolderName(const Text&, const Text&, const Date&) { refuse(kSharedNoIban); }

    // Contact events and the backup events that follow them share one refusal message, so the
    // message alone does not tell which kind was received.
    void addTrustedContact(const Text&, const Text&, const Text&) { refuse(kSharedNoTrustedContact); }
    void confirmTrustedContact(const Text&, const Text&) { refuse(kSharedNoTrustedContact); }
    void editTrustedContactName(const Text&, const Text&) { refuse(kSharedNoTrustedContact); }
    void dropTrustedContact(const Text&) { refuse(kSharedNoTrustedContact); }
    void myDataBackup(const Text&) { refuse(kSharedNoTrustedContact); }
    void cancelMyDataBackup(const Text&) { refuse(kSharedNoTrustedContact); }
    void contactDataBackup(const Text&) { refuse(kSharedNoTrustedContact); }
    void cancelContactDataBackup(const Text&) { refuse(kSharedNoTrustedContact); }
    void myPasswordBackup(const Text&) { refuse(kSharedNoTrustedContact); }
    void cancelMyPasswordBackup(const Text&) { refuse(kSharedNoTrustedContact); }
    void contactPasswordBackup(const Text&, const Text&) { refuse(kSharedNoTrustedContact); }
    void cancelContactPasswordBackup(const Text&) { refuse(kSharedNoTrustedContact); }

    // Shared vaults do not nest. The shared vault's own name is no part of this document either:
    // the orchestrator holds it, so a rename does not arrive here as an event.
    void createSharedVault(const Text&, const Text&, const Text&) { refuse(kSharedNoSharedVaultEvent); }
    void sharedVaultEditName(const Text&) { refuse(kSharedNoSharedVaultEvent); }
    void sharedVaultAddRecipient(const Int&, const Text&, const Text&) { refuse(kSharedNoSharedVaultEvent); }
    void sharedVaultRemoveRecipient(const Int&) { refuse(kSharedNoSharedVaultEvent); }
    void dropSharedVault(const Text&) { refuse(kSharedNoSharedVaultEvent); }
    void moveSharedVaultIntoFolder(const Text&, const Text&)
    {
        refuse("Cannot move a shared vault inside a shared vault");
    }
    // These ownership kinds have a message of their own, which sets them apart from the shared
    // vault events refused above.
    void giveSharedVaultOwnership(const Int&) { refuse(kSharedNoPersoSharedVaultEvent); }
    void removeSharedVaultOwnership(const Int&) { refuse(kSharedNoPersoSharedVaultEvent); }

    // Devices, the master password and its backup key are not part of a shared document, so these
    // kinds are refused too, each with its own text.
    void addDevice(const Int&, const Text&, const Text&, const Date&)
    {
        refuse("Cannot add a device on a shared vault");
    }
    void removeDevice(const Int&) { refuse("Cannot remove a device on a shared vault"); }
    void updateMasterPassword(const Int&, const Text&, const Date&)
    {
        refuse("Cannot update master password on a shared vault");
    }
    void generatePasswordBackupKey(const Text&)
    {
        refuse("Cannot generate password backup key on a shared vault");
    }
};

} // namespace

void RawProSharedVaultContent::applyEvent(const LockWrenEvent& event, const IdRemap& idRemap)
{
    // The handler object is a temporary that lives until the event has been dispatched, so its
    // pointer to `idRemap` stays valid, even when the caller relied on the default empty map.
    event.when(ProSharedVaultEventHandlers(lists_, idRemap));
}

template <class Record>
std::optional<Record> RawProSharedVaultContent::recordAsQueued(const std::string& id,
                                                               const PendingEventQueue& queue) const
{
    const IdRemap noRemap;
    // The qualified name is needed because this member would otherwise hide the free function it
    // calls. The empty remap is a named local since the handlers keep a pointer to it. They are
    // built over the lists passed to the lambda, never over this document's own, which stay
    // unchanged.
    return lockwren::recordAsQueued<Record>(
        lists_, RemappedUnprefixedId{&noRemap}(id), queue,
        [&](Lists& alone) { return ProSharedVaultEventHandlers(alone, noRemap); });
}

// The template's body is visible only in this source file, so other files can link only against
// the instantiations listed here. Supporting another record type means adding one.
template std::optional<InternetAccountDTO>
RawProSharedVaultContent::recordAsQueued(const std::string&, const PendingEventQueue&) const;
template std::optional<SecureCodeDTO>
RawProSharedVaultContent::recordAsQueued(const std::string&, const PendingEventQueue&) const;
template std::optional<ConnectorAccountDTO>
RawProSharedVaultContent::recordAsQueued(const std::string&, const PendingEventQueue&) const;

} // namespace lockwren
