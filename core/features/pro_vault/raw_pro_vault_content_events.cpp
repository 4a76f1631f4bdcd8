/*
 * Applies vault events to a document in memory. applyEvent builds a short-lived handler over the
 * document's lists and placement map, and the event is passed to the method for its kind; element
 * ids go through the remap before records are looked up. Card and IBAN creations skip an id
 * already held, and kinds a professional vault cannot hold are refused. The handlers get no access
 * to the element counter, so applying a creation does not raise it. recordAsQueued runs the same
 * handlers over separate lists to foresee one record without changing the document.
 */
#include "core/features/pro_vault/document_event_handlers.h"
#include "core/features/pro_vault/pending_events.h"
#include "core/features/pro_vault/raw_pro_vault_content.h"

#include <algorithm>

namespace lockwren {

namespace {

// An identifier that the remap names becomes its mapped value; any other stays as it is.
struct RemappedId {
    // Borrowed, not owned: the map must live as long as the handlers that hold this. The default
    // argument of applyEvent does, since that temporary lasts until the calling expression ends.
    const IdRemap* remap;
    // One look-up, not a chain: with 7 to 8 and 8 to 9 in the map, 7 becomes 8 and stays there,
    // while 5, which the map lacks, stays 5.
    std::string operator()(const std::string& id) const
    {
        const auto it = remap->find(id);
        return it == remap->end() ? id : it->second;
    }
};

constexpr const char* kNoSharedVaultEvent = "No shared vault event on a pro vault";
constexpr const char* kNoPersoSharedVaultEvent = "No PERSO shared vault event on a PRO shared vault";
constexpr const char* kNoTrustedContact = "No trusted contact on a pro vault";

using ProVaultHandlersBase = DocumentEventHandlers<RawProVaultContent::Lists, RemappedId>;

// The kinds that only a vault's own document treats this way: password history without
// duplicates, cards, IBANs, the placement of shared vaults, and the refusals.
class ProVaultEventHandlers : public ProVaultHandlersBase {
public:
    ProVaultEventHandlers(RawProVaultContent::Lists& lists, std::optional<OrderedTextMap>& parentMap,
                          const IdRemap& remap)
        : ProVaultHandlersBase(lists, RemappedId{&remap}), parentMap_(parentMap)
    {}

    // The history entry is written even when no account has the identifier, once per password and date.
    void editInternetAccountPassword(const Text& elId, const Text& pwd, const Date& date)
    {
        const std::string id = id_(elId);
        lists_.internetAccountList.editEach(id, [&](auto& f) { f.password = pwd; });
        const PasswordHistoryEntry entry(id, pwd, date);
        // The whole entry is compared: applying the same event twice leaves one entry, while the
        // same password set at another date adds a second.
        if (!lists_.passwordHistory.any(id, [&entry](const PasswordHistoryEntry& e) { return e == entry; }))
            lists_.passwordHistory.append(entry);
    }

    // Cards.
    void createCreditCard(const Text& elId, const Text& cardTitle, const Text& cardNumber,
                          const Text& nameOnCard, const Date& expiryDate, const Text& postalCode,
                          const OptText& cvv)
    {
        const std::string id = id_(elId);
        // An id already held makes the creation do nothing, so a repeated event neither adds a
        // second card nor undoes edits made since the first.
        if (lists_.creditCardList.holds(id)) return;
        lists_.creditCardList.append({id, cardTitle, cardNumber, nameOnCard, expiryDate, postalCode, cvv});
    }
    void deleteCreditCard(const Text& elId) { lists_.creditCardList.removeEach(id_(elId)); }
    // The unnamed date goes unused in the card and IBAN edits: the order in which events are
    // applied decides, and the last one wins even if its date is older.
    void editCreditCardTitle(const Text& elId, const Text& cardTitle, const Date&)
    {
        lists_.creditCardList.editEach(id_(elId), [&](auto& f) { f.cardTitle = cardTitle; });
    }
    void editCreditCardNumber(const Text& elId, const Text& cardNumber, const Date&)
    {
        lists_.creditCardList.editEach(id_(elId), [&](auto& f) { f.cardNumber = cardNumber; });
    }
    void editCreditCardNameOnCard(const Text& elId, const Text& nameOnCard, const Date&)
    {
        lists_.creditCardList.editEach(id_(elId), [&](auto& f) { f.nameOnCard = nameOnCard; });
    }
    // Of the two dates the first is the new expiry date and is stored; the second is ignored as in
    // the other edits.
    void editCreditCardExpiryDate(const Text& elId, const Date& expiryDate, const Date&)
    {
        lists_.creditCardList.editEach(id_(elId), [&](auto& f) { f.expiryDate = expiryDate; });
    }
    // The date stands before the value here, unlike in the other card edits. The optional is
    // stored as it comes, so an event without a cvv removes the one held.
    void editCreditCardCvv(const Text& elId, const Date&, const OptText& cvv)
    {
        lists_.creditCardList.editEach(id_(elId), [&](auto& f) { f.cvv = cvv; });
    }
    void editCreditCardPostalCode(const Text& elId, const Text& postalCode, const Date&)
    {
        lists_.creditCardList.editEach(id_(elId), [&](auto& f) { f.postalCode = postalCode; });
    }

    // IBANs.
    void createIban(const Text& elId, const Text& ibanTitle, const Text& ibanNumber, const Text& bic,
                    const Text& holderName)
    {
        const std::string id = id_(elId);
        if (lists_.ibanList.holds(id)) return;
        lists_.ibanList.append({id, ibanTitle, ibanNumber, bic, holderName});
    }
    void deleteIban(const Text& elId) { lists_.ibanList.removeEach(id_(elId)); }
    void editIbanTitle(const Text& elId, const Text& ibanTitle, const Date&)
    {
        lists_.ibanList.editEach(id_(elId), [&](auto& f) { f.ibanTitle = ibanTitle; });
    }
    void editIbanNumber(const Text& elId, const Text& ibanNumber, const Date&)
    {
        lists_.ibanList.editEach(id_(elId), [&](auto& f) { f.ibanNumber = ibanNumber; });
    }
    void editIbanBic(const Text& elId, const Text& bic, const Date&)
    {
        lists_.ibanList.editEach(id_(elId), [&](auto& f) { f.bic = bic; });
    }
    void editIbanHolderName(const Text& elId, const Text& holderName, const Date&)
    {
        lists_.ibanList.editEach(id_(elId), [&](auto& f) { f.holderName = holderName; });
    }

    // The folder of this document under which a shared vault is shown. The shared vault's id is
    // its server id and stays; the folder's goes through the remap like any element id, since a
    // folder created in the same queue takes a new id when the queue is rebased.
    void moveSharedVaultIntoFolder(const Text& sharedVaultId, const Text& folderId)
    {
        // Example: with a remap of 5 to 9, placing shared vault 31 in folder 5 stores 31 to 9; a
        // remap entry for 31 itself would not be consulted.
        const std::string elId = id_(folderId);
        // A document without a map gets one with its first placement, and generates an object for
        // that key from then on.
        if (!parentMap_) parentMap_.emplace();
        const auto it = std::find_if(parentMap_->begin(), parentMap_->end(),
                                     [&](const auto& entry) { return entry.first == sharedVaultId; });
        // A second move overwrites the folder in place, so the shared vault keeps one entry and
        // its position; a vault not yet placed goes last.
        if (it == parentMap_->end())
            parentMap_->emplace_back(sharedVaultId, elId);
        else
            it->second = elId;
    }

    // Shared-vault membership lives in the shared vaults themselves.
    void createSharedVault(const Text&, const Text&, const Text&) { refuse(kNoSharedVaultEvent); }
    // Refusing is the only step in these handlers, so the lists and the map are untouched when the
    // error is raised.
    void sharedVaultEditName(const Text&) { refuse(kNoSharedVaultEvent); }
    void sharedVaultAddRecipient(const event_field::Int&, const Text&, const Text&)
    {
        refuse(kNoSharedVaultEvent);
    }
    void sharedVaultRemoveRecipient(const event_field::Int&) { refuse(kNoSharedVaultEvent); }
    void dropSharedVault(const Text&) { refuse(kNoSharedVaultEvent); }
    void giveSharedVaultOwnership(const event_field::Int&) { refuse(kNoPersoSharedVaultEvent); }
    void removeSharedVaultOwnership(const event_field::Int&) { refuse(kNoPersoSharedVaultEvent); }

    // Trusted contacts exist in personal vaults only.
    void addTrustedContact(const Text&, const Text&, const Text&) { refuse(kNoTrustedContact); }
    void confirmTrustedContact(const Text&, const Text&) { refuse(kNoTrustedContact); }
    void editTrustedContactName(const Text&, const Text&) { refuse(kNoTrustedContact); }
    void dropTrustedContact(const Text&) { refuse(kNoTrustedContact); }
    void myDataBackup(const Text&) { refuse(kNoTrustedContact); }
    void cancelMyDataBackup(const Text&) { refuse(kNoTrustedContact); }
    void contactDataBackup(const Text&) { refuse(kNoTrustedContact); }
    void cancelContactDataBackup(const Text&) { refuse(kNoTrustedContact); }
    void myPasswordBackup(const Text&) { refuse(kNoTrustedContact); }
    void cancelMyPasswordBackup(const Text&) { refuse(kNoTrustedContact); }
    void contactPasswordBackup(const Text&, const Text&) { refuse(kNoTrustedContact); }
    void cancelContactPasswordBackup(const Text&) { refuse(kNoTrustedContact); }

    // Devices and the master password are the organisation server's business.
    void addDevice(const event_field::Int&, const Text&, const Text&, const Date&)
    {
        refuse("Cannot add a device on a pro vault");
    }
    void removeDevice(const event_field::Int&) { refuse("Cannot remove a device on a pro vault"); }
    void updateMasterPassword(const event_field::Int&, const Text&, const Date&)
    {
        refuse("Cannot update master password on a pro vault");
    }
    void generatePasswordBackupKey(const Text&)
    {
        refuse("Cannot generate password backup key on a pro vault");
    }

private:
    std::optional<OrderedTextMap>& parentMap_;
};

} // namespace

void RawProVaultContent::applyEvent(const LockWrenEvent& event, const IdRemap& idRemap)
{
    event.when(ProVaultEventHandlers(lists_, sharedVaultParentMap_, idRemap));
}

template <class Record>
std::optional<Record> RawProVaultContent::recordAsQueued(const std::string& id,
                                                         const PendingEventQueue& queue) const
{
    // Both locals must outlive the call below, because the handlers keep a pointer to one and a
    // reference to the other. The empty remap leaves queued ids as they are, since the queue was
    // made for this document; the local map takes any placements and is then dropped.
    const IdRemap noRemap;
    std::optional<OrderedTextMap> noPlacements;
    // Qualified, because the bare name would find this member function first.
    return lockwren::recordAsQueued<Record>(
        lists_, id, queue, [&](Lists& alone) { return ProVaultEventHandlers(alone, noPlacements, noRemap); });
}

// The template's body is in this source file and not in the header, so other sources can link only
// the record types instantiated here; a further type needs its own line.
template std::optional<InternetAccountDTO> RawProVaultContent::recordAsQueued(const std::string&,
                                                                              const PendingEventQueue&) const;
template std::optional<SecureCodeDTO> RawProVaultContent::recordAsQueued(const std::string&,
                                                                         const PendingEventQueue&) const;
template std::optional<ConnectorAccountDTO>
RawProVaultContent::recordAsQueued(const std::string&, const PendingEventQueue&) const;

} // namespace lockwren
