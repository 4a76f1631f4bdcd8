#pragma once

// What a personal vault publishes: locked, or unlocked with every list that the screens, the
// browser channel and the element operations read. An unlocked state is built whole by replaying
// the vault's events (perso_event_replay.h) and is never changed once built.

#include "core/model/credential_element_state.h"
#include "core/model/credit_card_dto.h"
#include "core/model/events/events_by_index.h"
#include "core/model/events/lockwren_event.h"
#include "core/model/iban_dto.h"
#include "core/model/trusted_contact_dto.h"
#include "core/utils/date_time.h"

#include <any>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace lockwren {

// One recipient of a personal shared vault. Compared by identity only.
class PersoSharedVaultRecipient {
public:
    PersoSharedVaultRecipient(std::int64_t index, std::string name, std::string serverId)
        : index_(index), name_(std::move(name)), serverId_(std::move(serverId))
    {}
    // The recipient's index in the shared vault.
    std::int64_t index() const { return index_; }
    const std::string& name() const { return name_; }
    // The server id of the recipient's vault.
    const std::string& serverId() const { return serverId_; }

private:
    std::int64_t index_;
    std::string name_;
    std::string serverId_;
};

// A personal shared vault as the unlocked state shows it. Compared by identity only.
class SharedVaultDTO {
public:
    SharedVaultDTO(std::string name, std::vector<PersoSharedVaultRecipient> recipients)
        : name_(std::move(name)), recipients_(std::move(recipients))
    {}
    const std::string& name() const { return name_; }
    // In the order in which they were added.
    const std::vector<PersoSharedVaultRecipient>& recipients() const { return recipients_; }

    // An absent value keeps the current one.
    SharedVaultDTO copyWith(std::optional<std::string> name,
                            std::optional<std::vector<PersoSharedVaultRecipient>> recipients = {}) const;

    // "SharedVaultDTO(name: <name>, recipients: [<index>, ...])".
    std::string toString() const;

private:
    std::string name_;
    std::vector<PersoSharedVaultRecipient> recipients_;
};

// One device of the personal vault.
class DeviceDTO {
public:
    DeviceDTO(std::int64_t index, std::string name, std::string appVersion, DateTime creationDate)
        : index_(index), name_(std::move(name)), appVersion_(std::move(appVersion)),
          creationDate_(creationDate)
    {}
    std::int64_t index() const { return index_; }
    const std::string& name() const { return name_; }
    const std::string& appVersion() const { return appVersion_; }
    const DateTime& creationDate() const { return creationDate_; }

    bool operator==(const DeviceDTO&) const = default;
    std::size_t hash() const;
    // "DeviceDTO(index: <index>, name: <name>, appVersion: <appVersion>, creationDate: <date>)".
    std::string toString() const;

private:
    std::int64_t index_;
    std::string name_;
    std::string appVersion_;
    DateTime creationDate_;
};

std::ostream& operator<<(std::ostream& out, const DeviceDTO& device);

// A map from text that iterates in insertion order; replacing a value keeps its place.
template <typename V> class InsertionOrderedMap {
public:
    using Entry = std::pair<std::string, V>;

    const V* find(std::string_view key) const
    {
        for (const auto& entry : entries_)
            if (entry.first == key) return &entry.second;
        return nullptr;
    }
    bool contains(std::string_view key) const { return find(key) != nullptr; }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }

    // Replaces the value in place, or appends the entry.
    void insertOrAssign(std::string key, V value)
    {
        for (auto& entry : entries_)
            if (entry.first == key) {
                entry.second = std::move(value);
                return;
            }
        entries_.emplace_back(std::move(key), std::move(value));
    }
    void erase(std::string_view key)
    {
        std::erase_if(entries_, [key](const Entry& entry) { return entry.first == key; });
    }

private:
    std::vector<Entry> entries_;
};

// The event lists of a vault's shared vaults, keyed by the shared vault's local id, in the order
// in which the shared vaults were registered.
using SharedVaultEventLists = std::vector<std::pair<std::string, std::vector<LockWrenEvent>>>;

// An event that the replay passed over because it cannot stand where it was found (a shared-vault
// kind in the personal log, a personal kind in a shared vault's log, a second creation of an id).
// The event stays in its log; the text names the kind, the store and at most an element id, never
// a field value.
struct SkippedEvent {
    // Empty for the personal log, the shared vault's local id otherwise.
    std::string sharedVaultId;
    std::string kind;
    std::string reason;

    std::string describe() const;
};

// The published content of an unlocked personal vault. Lists are in replay order (creation order;
// an edit keeps the place).
class PersoVaultStateUnlocked {
public:
    // The first nine fields; `sharedVaultFolder` starts empty.
    struct Fields {
        std::vector<CreditCardDTO> creditCards;
        std::vector<IbanDTO> ibans;
        std::vector<DeviceDTO> devices;
        std::vector<FolderState> folders;
        std::vector<SecureCodeState> secureCodes;
        std::vector<InternetAccountState> internetAccounts;
        std::vector<ConnectorAccountState> connectorAccounts;
        std::vector<TrustedContactDTO> trustedContacts;
        InsertionOrderedMap<SharedVaultDTO> sharedVaults;
    };
    explicit PersoVaultStateUnlocked(Fields fields, std::map<std::string, std::string> sharedVaultFolder = {})
        : fields_(std::move(fields)), sharedVaultFolder_(std::move(sharedVaultFolder))
    {}

    // Replays the personal events in order, then each non-empty shared vault's events in map order,
    // into a new state. `skipped`, when given, receives the events passed over.
    static std::shared_ptr<const PersoVaultStateUnlocked>
    initWithEvents(std::span<const LockWrenEvent> events, const SharedVaultEventLists& sharedVaultEvents,
                   std::vector<SkippedEvent>* skipped = nullptr);
    // The same over the accepted events in ascending index order, then the queued ones, without
    // gathering them in one list first.
    static std::shared_ptr<const PersoVaultStateUnlocked>
    initWithEvents(const EventsByIndex& accepted, std::span<const LockWrenEvent> queued,
                   const SharedVaultEventLists& sharedVaultEvents,
                   std::vector<SkippedEvent>* skipped = nullptr);

    const std::vector<CreditCardDTO>& creditCards() const { return fields_.creditCards; }
    const std::vector<IbanDTO>& ibans() const { return fields_.ibans; }
    const std::vector<DeviceDTO>& devices() const { return fields_.devices; }
    const std::vector<FolderState>& folders() const { return fields_.folders; }
    const std::vector<SecureCodeState>& secureCodes() const { return fields_.secureCodes; }
    const std::vector<InternetAccountState>& internetAccounts() const { return fields_.internetAccounts; }
    const std::vector<ConnectorAccountState>& connectorAccounts() const { return fields_.connectorAccounts; }
    const std::vector<TrustedContactDTO>& trustedContacts() const { return fields_.trustedContacts; }
    // Keyed by the shared vault's local id.
    const InsertionOrderedMap<SharedVaultDTO>& sharedVaults() const { return fields_.sharedVaults; }
    // Shared vault local id to the personal folder that holds it.
    const std::map<std::string, std::string>& sharedVaultFolder() const { return sharedVaultFolder_; }

    // Fresh lists of the elements whose parentID is exactly `parentID`, in list order.
    std::vector<FolderState> listFoldersWithParentID(std::string_view parentID) const;
    std::vector<InternetAccountState> listInternetAccountsWithParentID(std::string_view parentID) const;
    std::vector<SecureCodeState> listCodesWithParentID(std::string_view parentID) const;
    std::vector<ConnectorAccountState> listConnectorAccountsWithParentID(std::string_view parentID) const;

    // Whether a folder inside `folderID`, at any depth, is shared (its id contains "/"). Every
    // folder is visited at most once, so a cycle of parents ends the search.
    bool hasSharedVaultChild(const std::string& folderID,
                             std::set<std::string>* alreadyCheckedFolders = nullptr) const;

private:
    Fields fields_;
    std::map<std::string, std::string> sharedVaultFolder_;
};

struct PersoVaultStateBuilder;

// The replay of the personal log taken one event at a time, as initWithEvents takes it: an unlock
// replays the events on the worker that reads them, while the rest of the content is still being
// read, and only the shared vaults' events are left to the event loop.
class PersoVaultReplay {
public:
    PersoVaultReplay();
    PersoVaultReplay(PersoVaultReplay&&) noexcept;
    PersoVaultReplay& operator=(PersoVaultReplay&&) noexcept;
    ~PersoVaultReplay();

    // How many events the log to replay holds at most: the lists grow for what it is expected to make.
    void expect(std::size_t events);
    // What of the replay of a run of consecutive events needs no other event (the elements that
    // creations add). May be called on other threads while apply runs.
    std::any prepare(std::span<const LockWrenEvent* const> run) const;
    // The next event of the personal log; `prepared`, when given, is what prepare made of the run
    // that holds it, and `position` its place in the run (its element is moved out).
    void apply(const LockWrenEvent& event, std::any* prepared = nullptr, std::size_t position = 0);
    // Applies each non-empty shared vault's events in map order and gives the state; the replay is
    // spent. `skipped`, when given, receives the events passed over, the personal log's first.
    std::shared_ptr<const PersoVaultStateUnlocked> finish(const SharedVaultEventLists& sharedVaultEvents,
                                                          std::vector<SkippedEvent>* skipped = nullptr);

private:
    struct Prepared;
    std::unique_ptr<PersoVaultStateBuilder> state_;
    std::vector<SkippedEvent> skipped_;
    // How many elements prepare made, and of how many events, so that the lists grow to their size
    // at once.
    std::unique_ptr<Prepared> prepared_;
    std::size_t expectedEvents_ = 0;
};

struct PersoVaultStateLocked {};

// Locked, or unlocked with its content. Copies share the unlocked content. No equality: every
// publication is news.
class PersoVaultState {
public:
    // Locked.
    PersoVaultState() = default;
    static PersoVaultState locked() { return {}; }
    static PersoVaultState unlocked(std::shared_ptr<const PersoVaultStateUnlocked> state);

    bool isUnlocked() const { return std::holds_alternative<Unlocked>(value_); }
    bool isLocked() const { return !isUnlocked(); }
    // The unlocked content, or null when locked.
    const PersoVaultStateUnlocked* unlockedState() const;
    std::shared_ptr<const PersoVaultStateUnlocked> sharedUnlockedState() const;

private:
    using Unlocked = std::shared_ptr<const PersoVaultStateUnlocked>;
    std::variant<PersoVaultStateLocked, Unlocked> value_;
};

} // namespace lockwren

template <> struct std::hash<lockwren::DeviceDTO> {
    std::size_t operator()(const lockwren::DeviceDTO& value) const noexcept { return value.hash(); }
};
