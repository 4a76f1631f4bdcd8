// The replay of a personal vault's own log into its unlocked state, then of its shared vaults.
#include "core/features/perso_shared_vault/shared_vault_event_replay.h"
#include "core/features/perso_vault/perso_vault_state.h"
#include "core/features/perso_vault/perso_vault_state_builder.h"

#include <algorithm>
#include <any>
#include <atomic>
#include <optional>
#include <variant>
#include <vector>

namespace lockwren {

namespace {

// The element a creation adds, made before its replay (PersoVaultReplay::prepare).
using MadeElement = std::variant<InternetAccountState, SecureCodeState>;

// The elements made of a run's creations, with the creations' positions in the run: only the
// creations take room, and the replay, which goes through the run in order, finds each in turn.
struct MadeRun {
    // Parallel to positions: elements[i] was made from the event at positions[i]. Both grow
    // together in prepare, which walks the run forwards, so the positions rise strictly.
    std::vector<MadeElement> elements;
    std::vector<std::size_t> positions;
    std::size_t next = 0;

    // The element made for the event at `position`, if any.
    MadeElement* at(std::size_t position)
    {
        // Entries the caller has gone past are skipped for good. With positions {2, 5}, at(0)
        // gives null, at(2) gives elements[0], at(3) gives null and at(5) gives elements[1];
        // asking for 2 again then gives null.
        while (next < positions.size() && positions[next] < position)
            ++next;
        // The increment hands each element out once, which the handlers count on: they move out of
        // it.
        return next < positions.size() && positions[next] == position ? &elements[next++] : nullptr;
    }
};

// How many accounts and secure codes were made beforehand.
struct MadeCounts {
    std::size_t accounts = 0;
    std::size_t codes = 0;
};

// The personal log's ids: taken as they stand.
struct PersoIds {
    static std::string id(const std::string& elId) { return elId; }
    static std::string parent(const std::string& parentID) { return parentID; }
    static std::string creationParent(const std::string& parentID) { return parentID; }
    static bool oneElement() { return false; }
    static std::string store() { return {}; }
};

// What the personal log's own kinds do.
class PersoEventHandlers final : public ElementReplayHandlers<PersoEventHandlers>, public PersoIds {
public:
    // `made`, when given, is the element made beforehand for the event being replayed.
    PersoEventHandlers(PersoVaultStateBuilder& state, MadeElement* made = nullptr, MadeCounts counts = {})
        : ElementReplayHandlers(state), made_(made), counts_(counts)
    {}

    // Creations whose element may have been made beforehand.
    void createInternetAccount(const Text& elId, const Text& name, const TextList& urls, const Text& login,
                               const Text& pwd, const OptText& note, const OptText& totp,
                               const Text& parentID, const DateTime& date)
    {
        // get_if gives null when the variant holds the other type, so a mismatched element falls
        // back to building from the event's fields. The made element is moved out of and must not
        // be used again after this call.
        if (auto* made = made_ ? std::get_if<InternetAccountState>(made_) : nullptr) {
            state_.internetAccounts.growFor(counts_.accounts);
            addInternetAccount(elId, std::move(*made));
        } else {
            ElementReplayHandlers::createInternetAccount(elId, name, urls, login, pwd, note, totp, parentID,
                                                         date);
        }
    }
    void createSecureCode(const Text& elId, const Text& name, const Text& code, const Text& parentID,
                          const OptText& note)
    {
        if (auto* made = made_ ? std::get_if<SecureCodeState>(made_) : nullptr) {
            state_.secureCodes.growFor(counts_.codes);
            addSecureCode(elId, std::move(*made));
        } else {
            ElementReplayHandlers::createSecureCode(elId, name, code, parentID, note);
        }
    }

    // Credit cards.
    void createCreditCard(const Text& elId, const Text& cardTitle, const Text& cardNumber,
                          const Text& nameOnCard, const DateTime& expiryDate, const Text& postalCode,
                          const OptText& cvv)
    {
        state_.creditCards.append(
            elId, CreditCardDTO(elId, cardTitle, cardNumber, nameOnCard, expiryDate, postalCode, cvv));
    }
    // The edit's date is ignored here, as in the card and IBAN edits below: edits take effect in
    // replay order, so the last one replayed wins.
    void editCreditCardTitle(const Text& elId, const Text& cardTitle, const DateTime&)
    {
        // The lambda captures by reference and CardChanges points at the parameter, so updateAll
        // must run the change before it returns, not keep it.
        editCard(elId, [&](const CreditCardDTO& c) { return card(c, {.cardTitle = &cardTitle}); });
    }
    void editCreditCardNumber(const Text& elId, const Text& cardNumber, const DateTime&)
    {
        editCard(elId, [&](const CreditCardDTO& c) { return card(c, {.cardNumber = &cardNumber}); });
    }
    void editCreditCardNameOnCard(const Text& elId, const Text& nameOnCard, const DateTime&)
    {
        editCard(elId, [&](const CreditCardDTO& c) { return card(c, {.nameOnCard = &nameOnCard}); });
    }
    void editCreditCardExpiryDate(const Text& elId, const DateTime& expiryDate, const DateTime&)
    {
        editCard(elId, [&](const CreditCardDTO& c) { return card(c, {.expiryDate = &expiryDate}); });
    }
    void editCreditCardPostalCode(const Text& elId, const Text& postalCode, const DateTime&)
    {
        editCard(elId, [&](const CreditCardDTO& c) { return card(c, {.postalCode = &postalCode}); });
    }
    // A null CVV clears it.
    void editCreditCardCvv(const Text& elId, const DateTime&, const OptText& cvv)
    {
        editCard(elId, [&](const CreditCardDTO& c) { return card(c, {.cvv = &cvv}); });
    }
    void deleteCreditCard(const Text& elId) { state_.creditCards.removeAll(elId); }

    // IBANs.
    void createIban(const Text& elId, const Text& ibanTitle, const Text& ibanNumber, const Text& bic,
                    const Text& holderName)
    {
        state_.ibans.append(elId, IbanDTO(elId, ibanTitle, ibanNumber, bic, holderName));
    }
    void editIbanTitle(const Text& elId, const Text& ibanTitle, const DateTime&)
    {
        // The IBAN is rebuilt whole with one argument replaced. The arguments are positional, in
        // the order id, title, number, BIC, holder, so a change to that order has to reach all
        // four edits and createIban.
        editIban(elId, [&](const IbanDTO& i) {
            return IbanDTO(i.id(), ibanTitle, i.ibanNumber(), i.bic(), i.holderName());
        });
    }
    void editIbanNumber(const Text& elId, const Text& ibanNumber, const DateTime&)
    {
        editIban(elId, [&](const IbanDTO& i) {
            return IbanDTO(i.id(), i.ibanTitle(), ibanNumber, i.bic(), i.holderName());
        });
    }
    void editIbanBic(const Text& elId, const Text& bic, const DateTime&)
    {
        editIban(elId, [&](const IbanDTO& i) {
            return IbanDTO(i.id(), i.ibanTitle(), i.ibanNumber(), bic, i.holderName());
        });
    }
    void editIbanHolderName(const Text& elId, const Text& holderName, const DateTime&)
    {
        editIban(elId, [&](const IbanDTO& i) {
            return IbanDTO(i.id(), i.ibanTitle(), i.ibanNumber(), i.bic(), holderName);
        });
    }
    void deleteIban(const Text& elId) { state_.ibans.removeAll(elId); }

    // Vault and devices: the same device index may be added twice; a removal removes every entry.
    void generatePasswordBackupKey(const Text&) {}
    void addDevice(const std::int64_t& deviceIndex, const Text& name, const Text& appVersion,
                   const DateTime& date)
    {
        // The key is the index in decimal, so index 3 is filed under "3"; removeDevice has to
        // build the same text to find the entries.
        state_.devices.append(std::to_string(deviceIndex), DeviceDTO(deviceIndex, name, appVersion, date));
    }
    void updateMasterPassword(const std::int64_t&, const Text&, const DateTime&) {}
    void removeDevice(const std::int64_t& index) { state_.devices.removeAll(std::to_string(index)); }

    // Trusted contacts and the backups exchanged with them.
    void addTrustedContact(const Text& contactRelationshipID, const Text& name, const Text& /*secretKey*/)
    {
        // The arguments after the name follow the order used in editContact: no server vault id,
        // invitation pending, and the four backup flags off. confirmTrustedContact later fills in
        // the id and ends the pending state.
        state_.trustedContacts.append(
            contactRelationshipID,
            TrustedContactDTO(contactRelationshipID, name, std::nullopt, true, false, false, false, false));
    }
    void editTrustedContactName(const Text& contactRelationshipID, const Text& name)
    {
        editContact(contactRelationshipID, {.name = &name});
    }
    void confirmTrustedContact(const Text& contactRelationshipID, const Text& serverId)
    {
        // Named locals, because ContactChanges holds pointers: the id needs an OptText to point
        // at, and both must live until editContact returns.
        const OptText serverVaultID = serverId;
        const bool pending = false;
        editContact(contactRelationshipID, {.serverVaultID = &serverVaultID, .invitationPending = &pending});
    }
    void dropTrustedContact(const Text& contactRelationshipID)
    {
        state_.trustedContacts.removeAll(contactRelationshipID);
    }
    // Each backup event sets one flag and keeps the contact's other fields. The last event
    // replayed decides: a backup, a cancellation and another backup leave the flag true.
    void myDataBackup(const Text& id) { editContact(id, {.hasMyDataBackup = &kTrue}); }
    void cancelMyDataBackup(const Text& id) { editContact(id, {.hasMyDataBackup = &kFalse}); }
    void contactDataBackup(const Text& id) { editContact(id, {.iHaveHisDataBackup = &kTrue}); }
    void cancelContactDataBackup(const Text& id) { editContact(id, {.iHaveHisDataBackup = &kFalse}); }
    void myPasswordBackup(const Text& id) { editContact(id, {.hasMyMasterPasswordBackup = &kTrue}); }
    void cancelMyPasswordBackup(const Text& id) { editContact(id, {.hasMyMasterPasswordBackup = &kFalse}); }
    void contactPasswordBackup(const Text& id, const Text& /*passwordBackupKey*/)
    {
        editContact(id, {.iHaveHisMasterPasswordBackup = &kTrue});
    }
    void cancelContactPasswordBackup(const Text& id)
    {
        editContact(id, {.iHaveHisMasterPasswordBackup = &kFalse});
    }

    // Shared vaults as the personal log knows them.
    void createSharedVault(const Text& elId, const Text& /*serverId*/, const Text& /*secretKey*/)
    {
        // A repeated creation replaces the entry instead of adding a second. It starts blank, and
        // the vault's own events are applied by finishReplay, after the whole personal log.
        state_.sharedVaults.insertOrAssign(elId, SharedVaultDTO("", {}));
    }
    void dropSharedVault(const Text& elId) { state_.sharedVaults.erase(elId); }
    void moveSharedVaultIntoFolder(const Text& sharedVaultId, const Text& elId)
    {
        state_.sharedVaultFolder[sharedVaultId] = elId;
    }
    // A shared vault's own kinds cannot stand in a personal log. They are passed over (and reported
    // by the orchestrator), so that one such event, written by an older or faulty client, does not
    // make the whole vault unopenable; the event stays in the log.
    void sharedVaultEditName(const Text&) { misplaced("sharedVaultEditName"); }
    void sharedVaultAddRecipient(const std::int64_t&, const Text&, const Text&)
    {
        misplaced("sharedVaultAddRecipient");
    }
    void sharedVaultRemoveRecipient(const std::int64_t&) { misplaced("sharedVaultRemoveRecipient"); }
    void sharedVaultSetUniqueElement() {}
    void giveSharedVaultOwnership(const std::int64_t&) {}
    void removeSharedVaultOwnership(const std::int64_t&) {}

    // An event of an unrecognised kind leaves the state as it is, and the replay goes on with the
    // next one.
    void unknownEvent(const SharedJson&) {}

private:
    // Static members rather than literals, since the backup handlers need an address to put into
    // ContactChanges.
    static constexpr bool kTrue = true;
    static constexpr bool kFalse = false;

    // Fields of a card to replace; null keeps the current value.
    struct CardChanges {
        const Text* cardTitle = nullptr;
        const Text* cardNumber = nullptr;
        const Text* nameOnCard = nullptr;
        const DateTime* expiryDate = nullptr;
        const Text* postalCode = nullptr;
        // Three cases: a null pointer keeps the current CVV, a pointer to an empty optional clears
        // it, and a pointer to a value replaces it.
        const OptText* cvv = nullptr;
    };
    // Builds a full card from the old one. For {.postalCode = &p}, the title, number, name, expiry
    // date and CVV come from c and only the postal code from p; the id has no entry in
    // CardChanges, so an edit cannot change it.
    static CreditCardDTO card(const CreditCardDTO& c, const CardChanges& ch)
    {
        return CreditCardDTO(c.id(), ch.cardTitle ? *ch.cardTitle : c.cardTitle(),
                             ch.cardNumber ? *ch.cardNumber : c.cardNumber(),
                             ch.nameOnCard ? *ch.nameOnCard : c.nameOnCard(),
                             ch.expiryDate ? *ch.expiryDate : c.expiryDate(),
                             ch.postalCode ? *ch.postalCode : c.postalCode(), ch.cvv ? *ch.cvv : c.cvv());
    }

    // Same convention as CardChanges. The flags are pointers to bool so that setting false, as a
    // cancellation does, differs from leaving the flag alone.
    struct ContactChanges {
        const Text* name = nullptr;
        const OptText* serverVaultID = nullptr;
        const bool* invitationPending = nullptr;
        const bool* hasMyDataBackup = nullptr;
        const bool* iHaveHisDataBackup = nullptr;
        const bool* hasMyMasterPasswordBackup = nullptr;
        const bool* iHaveHisMasterPasswordBackup = nullptr;
    };
    void editContact(const Text& id, const ContactChanges& ch)
    {
        state_.trustedContacts.updateAll(id, [&](const TrustedContactDTO& c) {
            return TrustedContactDTO(c.id(), ch.name ? *ch.name : c.name(),
                                     ch.serverVaultID ? *ch.serverVaultID : c.serverVaultID(),
                                     ch.invitationPending ? *ch.invitationPending : c.invitationPending(),
                                     ch.hasMyDataBackup ? *ch.hasMyDataBackup : c.hasMyDataBackup(),
                                     ch.iHaveHisDataBackup ? *ch.iHaveHisDataBackup : c.iHaveHisDataBackup(),
                                     ch.hasMyMasterPasswordBackup ? *ch.hasMyMasterPasswordBackup
                                                                  : c.hasMyMasterPasswordBackup(),
                                     ch.iHaveHisMasterPasswordBackup ? *ch.iHaveHisMasterPasswordBackup
                                                                     : c.iHaveHisMasterPasswordBackup());
        });
    }

    template <typename Change> void editCard(const Text& elId, Change&& change)
    {
        state_.creditCards.updateAll(elId, std::forward<Change>(change));
    }
    template <typename Change> void editIban(const Text& elId, Change&& change)
    {
        state_.ibans.updateAll(elId, std::forward<Change>(change));
    }

    void misplaced(std::string_view kind)
    {
        state_.skip({}, kind, "Cannot add a shared vault event to a regular vault");
    }

    // Borrowed, not owned: it points into a MadeRun or into replayEvent's local optional, and one
    // handlers object serves a single event.
    MadeElement* made_;
    MadeCounts counts_;
};

} // namespace

namespace {

std::shared_ptr<const PersoVaultStateUnlocked> finishReplay(PersoVaultStateBuilder& state,
                                                            const SharedVaultEventLists& sharedVaultEvents)
{
    // Runs after the personal log, so the entries made by createSharedVault are there when the
    // shared events come. A vault with an empty list is passed over and keeps what the personal
    // log gave it.
    for (const auto& [sharedVaultId, sharedEvents] : sharedVaultEvents)
        if (!sharedEvents.empty()) applyShareVaultEvents(state, sharedVaultId, sharedEvents);
    return state.build();
}

// Replays one event of the personal log. An account it creates shares the event's texts: `made`,
// when given, is the element that a run's preparation made of it, and otherwise it is made here.
void replayEvent(PersoVaultStateBuilder& state, const LockWrenEvent& event, MadeElement* made = nullptr,
                 MadeCounts counts = {})
{
    // Declared before the handlers so that the element outlives them: made may point into it until
    // event.when returns. It stays empty for other kinds and for an event that came with a made
    // element.
    std::optional<MadeElement> account;
    if (!made)
        if (auto creation = event.shared<InternetAccountCreationEvent>())
            made = &account.emplace(
                ElementReplayHandlers<PersoEventHandlers>::newInternetAccount(PersoIds{}, creation));
    PersoEventHandlers handlers(state, made, counts);
    event.when(handlers);
}

} // namespace

std::shared_ptr<const PersoVaultStateUnlocked>
PersoVaultStateUnlocked::initWithEvents(std::span<const LockWrenEvent> events,
                                        const SharedVaultEventLists& sharedVaultEvents,
                                        std::vector<SkippedEvent>* skipped)
{
    return initWithEvents({}, events, sharedVaultEvents, skipped);
}

std::shared_ptr<const PersoVaultStateUnlocked>
PersoVaultStateUnlocked::initWithEvents(const EventsByIndex& accepted, std::span<const LockWrenEvent> queued,
                                        const SharedVaultEventLists& sharedVaultEvents,
                                        std::vector<SkippedEvent>* skipped)
{
    PersoVaultStateBuilder state;
    state.skipped = skipped;
    state.reserveFor(accepted, queued);
    // Accepted events go first, in index order, then the queue in its own order, so a queued edit
    // finds the element an accepted event created and overrides accepted edits of it.
    for (const auto& [index, event] : accepted)
        replayEvent(state, event);
    for (const auto& event : queued)
        replayEvent(state, event);
    return finishReplay(state, sharedVaultEvents);
}

// Totals over the runs prepared so far, from which apply estimates how many elements to expect.
// Atomic, so that several runs can be prepared at the same time without losing an addition; behind
// a pointer, because atomics cannot be moved while the replay can, and because prepare is const
// yet adds to them.
struct PersoVaultReplay::Prepared {
    std::atomic<std::size_t> accounts{0};
    std::atomic<std::size_t> codes{0};
    std::atomic<std::size_t> events{0};
    // The events of the runs that made accounts, and of those that made codes.
    std::atomic<std::size_t> accountRunEvents{0};
    std::atomic<std::size_t> codeRunEvents{0};
};

PersoVaultReplay::PersoVaultReplay()
    : state_(std::make_unique<PersoVaultStateBuilder>()), prepared_(std::make_unique<Prepared>())
{
    // This address is inside the object, so a move leaves the builder pointing at the old object's
    // list; apply and finish set it again before using the builder.
    state_->skipped = &skipped_;
}
// Defaulted here, where Prepared is complete, which the owning pointer needs to destroy it. A
// moved-from replay has lost its builder and counters and can only be assigned to or destroyed.
PersoVaultReplay::PersoVaultReplay(PersoVaultReplay&&) noexcept = default;
PersoVaultReplay& PersoVaultReplay::operator=(PersoVaultReplay&&) noexcept = default;
PersoVaultReplay::~PersoVaultReplay() = default;

// Makes the elements without touching state_; the result goes back into apply. For a run of an
// edit, an account creation and a code creation it returns two elements with positions {1, 2}, and
// adds 1 account, 1 code and 3 events to the totals.
std::any PersoVaultReplay::prepare(std::span<const LockWrenEvent* const> run) const
{
    using Handlers = ElementReplayHandlers<PersoEventHandlers>;
    const auto creations = std::count_if(run.begin(), run.end(), [](const LockWrenEvent* event) {
        return event->as<InternetAccountCreationEvent>() || event->as<SecureCodeCreationEvent>();
    });
    MadeRun made;
    made.elements.reserve(static_cast<std::size_t>(creations));
    made.positions.reserve(static_cast<std::size_t>(creations));
    std::size_t accounts = 0;
    std::size_t codes = 0;
    for (std::size_t e = 0; e < run.size(); ++e) {
        if (auto account = run[e]->shared<InternetAccountCreationEvent>()) {
            made.elements.emplace_back(Handlers::newInternetAccount(PersoIds{}, account));
            made.positions.push_back(e);
            ++accounts;
        } else if (const auto* code = run[e]->as<SecureCodeCreationEvent>()) {
            const auto& f = code->fields();
            made.elements.emplace_back(
                Handlers::newSecureCode(PersoIds{}, f.elId, f.name, f.code, f.parentID, f.note));
            made.positions.push_back(e);
            ++codes;
        }
    }
    prepared_->accounts += accounts;
    prepared_->codes += codes;
    // Only runs that hold an account count here: a run of 100 events with 20 accounts and another
    // of 100 with none give 20 accounts, 100 account-run events and 200 events.
    if (accounts > 0) prepared_->accountRunEvents += run.size();
    if (codes > 0) prepared_->codeRunEvents += run.size();
    // Added last, and read first by apply: whatever total of events apply sees, the elements of
    // those runs are already in the other counters.
    prepared_->events += run.size();
    return made;
}

void PersoVaultReplay::expect(std::size_t events)
{
    expectedEvents_ = events;
}

// Call it in log order, with the object prepare returned for the event's run and the event's index
// in that run. The same object must be passed for the run's later events, because its cursor moves
// on; without it, the element is made during the replay.
void PersoVaultReplay::apply(const LockWrenEvent& event, std::any* prepared, std::size_t position)
{
    state_->skipped = &skipped_; // where this replay lies now
    // The pointer form of any_cast gives null for another type, which then counts as unprepared.
    auto* made = prepared ? std::any_cast<MadeRun>(prepared) : nullptr;
    const std::size_t events = prepared_->events.load();
    replayEvent(*state_, event, made ? made->at(position) : nullptr,
                {expectedElementCount(prepared_->accounts.load(), prepared_->accountRunEvents.load(), events,
                                      expectedEvents_),
                 expectedElementCount(prepared_->codes.load(), prepared_->codeRunEvents.load(), events,
                                      expectedEvents_)});
}

std::shared_ptr<const PersoVaultStateUnlocked>
PersoVaultReplay::finish(const SharedVaultEventLists& sharedVaultEvents, std::vector<SkippedEvent>* skipped)
{
    // The builder is on the heap: its pointer to skipped_ holds whatever moved the replay.
    state_->skipped = &skipped_;
    auto state = finishReplay(*state_, sharedVaultEvents);
    // Appended, so what the caller's list already holds stays; with a null pointer the entries are
    // dropped by the clear below.
    if (skipped) skipped->insert(skipped->end(), skipped_.begin(), skipped_.end());
    // Starts over with an empty builder and zero counters, so the object can take another log.
    state_ = std::make_unique<PersoVaultStateBuilder>();
    prepared_ = std::make_unique<Prepared>();
    expectedEvents_ = 0;
    skipped_.clear();
    state_->skipped = &skipped_;
    return state;
}

} // namespace lockwren
