#pragma once

// The unlocked state under construction, shared by the personal replay and the shared-vault
// replay. Lists are changed in place through an index by element id, so that a replay costs one
// lookup per event instead of one copy of a list per event; the finished lists are the same, in
// the same order, as if each handler had walked and copied its list.

#include "core/features/perso_vault/perso_vault_state.h"
#include "platform/runtime/memory_allocator.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <memory_resource>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace lockwren {

// The positions of a list's elements by key: an open-addressing table (linear probing) of 8-byte
// slots, each a part of its key's hash and the number of its entry; the entries (the key, short
// ones inline, and the first position) follow in the order keys came. A creation probes the small
// table and appends its entry; a lookup touches one slot and one entry. A node-based map cost
// several cache misses a lookup, and its share of a replay grew faster than the vault; a table of
// whole entries missed the cache on every creation once it outgrew it (50,000 elements). A removed
// key keeps its entry with no position, so that it can come back without moving others.
class KeyPositions {
public:
    static constexpr std::uint32_t kNone = 0xFFFFFFFF;

    KeyPositions() = default;
    KeyPositions(const KeyPositions&) = delete;
    KeyPositions& operator=(const KeyPositions&) = delete;

    void reserve(std::size_t keys)
    {
        entries_.reserve(keys);
        std::size_t capacity = 16;
        while (capacity < 2 * keys + 1)
            capacity *= 2;
        if (capacity > slots_.size()) rehash(capacity);
    }

    // Whether `key` has a position.
    bool contains(std::string_view key) const
    {
        const Entry* entry = find(key, hashOf(key));
        return entry && entry->first != kNone;
    }

    // Adds `position` to `key`'s positions; `onlyIfAbsent` adds nothing when the key has one already.
    // Whether it was added.
    bool add(std::string_view key, std::size_t position, bool onlyIfAbsent = false)
    {
        const std::uint64_t hash = hashOf(key);
        Entry* entry = find(key, hash);
        if (!entry) {
            if (2 * (entries_.size() + 1) > slots_.size())
                rehash(std::max<std::size_t>(16, slots_.size() * 2));
            Entry added;
            added.length = static_cast<std::uint32_t>(key.size());
            if (key.size() <= sizeof added.key.inlined) {
                std::copy(key.begin(), key.end(), added.key.inlined);
            } else {
                char* copy = static_cast<char*>(arena_.allocate(key.size(), 1));
                std::copy(key.begin(), key.end(), copy);
                added.key.outside = copy;
            }
            entries_.push_back(added);
            slots_[emptySlotFor(hash)] = Slot{tag(hash), static_cast<std::uint32_t>(entries_.size())};
            entry = &entries_.back();
        }
        if (entry->first == kNone) {
            entry->first = static_cast<std::uint32_t>(position);
            entry->more = kNone;
            return true;
        }
        if (onlyIfAbsent) return false;
        if (entry->more == kNone) {
            entry->more = static_cast<std::uint32_t>(more_.size());
            more_.emplace_back();
        }
        more_[entry->more].push_back(position);
        return true;
    }

    // Calls f(position) for every position of `key`.
    template <typename F> void forEach(std::string_view key, F&& f) const
    {
        const Entry* entry = find(key, hashOf(key));
        if (entry) forEachOf(*entry, f);
    }

    // Forgets every position of `key`, calling f(position) on each first.
    template <typename F> void removeAll(std::string_view key, F&& f)
    {
        Entry* entry = find(key, hashOf(key));
        if (!entry) return;
        forEachOf(*entry, f);
        entry->first = kNone;
        if (entry->more != kNone) more_[entry->more].clear();
        entry->more = kNone;
    }

    void clear()
    {
        slots_.clear();
        entries_.clear();
        more_.clear();
        arena_.release();
    }

private:
    // A slot: the hash's upper half and the entry's number plus one (0: empty).
    struct Slot {
        std::uint32_t tag = 0;
        std::uint32_t entry = 0;
    };
    struct Entry {
        std::uint32_t first = kNone;
        std::uint32_t more = kNone;
        std::uint32_t length = 0;
        union {
            char inlined[20];
            const char* outside;
        } key{};

        std::string_view text() const
        {
            return {length <= sizeof key.inlined ? key.inlined : key.outside, length};
        }
    };

    static std::uint64_t hashOf(std::string_view key) { return std::hash<std::string_view>{}(key); }
    static std::uint32_t tag(std::uint64_t hash) { return static_cast<std::uint32_t>(hash >> 32); }

    template <typename F> void forEachOf(const Entry& entry, F& f) const
    {
        if (entry.first == kNone) return;
        f(static_cast<std::size_t>(entry.first));
        if (entry.more != kNone)
            for (const std::size_t position : more_[entry.more])
                f(position);
    }

    const Entry* find(std::string_view key, std::uint64_t hash) const
    {
        if (slots_.empty()) return nullptr;
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            const Slot slot = slots_[i];
            if (slot.entry == 0) return nullptr;
            if (slot.tag == tag(hash)) {
                const Entry& entry = entries_[slot.entry - 1];
                if (entry.text() == key) return &entry;
            }
        }
    }
    Entry* find(std::string_view key, std::uint64_t hash)
    {
        return const_cast<Entry*>(std::as_const(*this).find(key, hash));
    }

    std::size_t emptySlotFor(std::uint64_t hash) const
    {
        const std::size_t mask = slots_.size() - 1;
        std::size_t i = hash & mask;
        while (slots_[i].entry != 0)
            i = (i + 1) & mask;
        return i;
    }

    // The slots are placed again from their entries' keys.
    void rehash(std::size_t capacity)
    {
        slots_.assign(capacity, Slot{});
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            const std::uint64_t hash = hashOf(entries_[i].text());
            slots_[emptySlotFor(hash)] = Slot{tag(hash), static_cast<std::uint32_t>(i + 1)};
        }
    }

    std::vector<Slot> slots_;
    std::vector<Entry> entries_;
    // The positions past the first of the few keys that have several.
    std::vector<std::vector<std::size_t>> more_;
    std::pmr::monotonic_buffer_resource arena_;
};

// How many elements of a kind a log of `allEvents` events is expected to make in all, when the first
// `readEvents` made `made` in runs of `runEvents` events: as many of the rest as those runs made of
// theirs, and half as many again, so that a list grows once for a log that makes its elements
// evenly, for one that makes each kind in a stretch of its own (folders, then accounts), and for one
// whose first runs mix kinds (the last codes with the first accounts); never more than one per event
// still to come. Room reserved and never used costs no memory, only addresses (in a heap written to
// ahead of the reading it is resident: taking the list gives it back); a list that outgrows it moves
// every element made so far to fresh memory.
inline std::size_t expectedElementCount(std::size_t made, std::size_t runEvents, std::size_t readEvents,
                                        std::size_t allEvents)
{
    if (runEvents == 0 || allEvents <= readEvents) return made;
    const std::size_t rest = allEvents - readEvents;
    const auto share = static_cast<std::size_t>(static_cast<double>(made) / static_cast<double>(runEvents) *
                                                static_cast<double>(rest) * 1.5);
    return made + std::min(share, rest);
}

// A list in insertion order with the positions of its elements by key. Removed elements stay in
// place, marked, until `take`, so positions stay valid; a list without removals is handed over
// whole, without moving its elements again.
template <typename T> class IndexedList {
public:
    IndexedList() = default;
    IndexedList(const IndexedList&) = delete;
    IndexedList& operator=(const IndexedList&) = delete;

    void reserve(std::size_t count)
    {
        items_.reserve(count);
        removed_.reserve(count);
        positions_.reserve(count);
    }

    // Before an append: a full list makes room for `expected` elements in all, or for twice as many
    // as it holds if that is more. A replay that knows what comes grows a long list once or twice.
    // Only the elements, dear to move, get that room: the index by key, touched whole whenever it
    // grows and cheap to rebuild, grows as keys come, so that an expectation too high costs no
    // memory the list does not use.
    void growFor(std::size_t expected)
    {
        if (items_.size() < items_.capacity()) return;
        const std::size_t count = std::max(expected, 2 * items_.capacity());
        items_.reserve(count);
        removed_.reserve(count);
    }

    void append(std::string_view key, T value)
    {
        const std::size_t position = items_.size();
        items_.emplace_back(std::move(value));
        removed_.push_back(false);
        positions_.add(key, position);
    }

    // Appends make() unless an element of that key is held; whether it appended. One lookup. `key`
    // may view the element that make() hands over as an rvalue: it is read only before that element
    // moves, or when it did not.
    template <typename Make> bool appendIfAbsent(std::string_view key, Make&& make)
    {
        const std::size_t position = items_.size();
        if (!positions_.add(key, position, true)) return false;
        try {
            removed_.push_back(false);
            items_.emplace_back(make());
        } catch (...) {
            // The key had no element before: it has none again.
            positions_.removeAll(key, [](std::size_t) {});
            if (removed_.size() > position) removed_.pop_back();
            throw;
        }
        return true;
    }

    bool contains(std::string_view key) const { return positions_.contains(key); }

    void removeAll(std::string_view key)
    {
        positions_.removeAll(key, [this](std::size_t position) {
            removed_[position] = true;
            ++removedCount_;
        });
    }

    // Replaces every element of that key, in place, by change(element); `change` may move from it.
    template <typename Change> void updateAll(std::string_view key, Change&& change)
    {
        positions_.forEach(key, [&](std::size_t position) { items_[position] = change(items_[position]); });
    }

    // The elements in order; the list is empty afterwards.
    std::vector<T> take()
    {
        std::vector<T> out;
        if (removedCount_ == 0) {
            out = std::move(items_);
            // The room made for the elements expected (growFor) and not used.
            giveBackUnusedRoom(out.data() + out.size(), (out.capacity() - out.size()) * sizeof(T));
        } else {
            out.reserve(items_.size() - removedCount_);
            for (std::size_t i = 0; i < items_.size(); ++i)
                if (!removed_[i]) out.push_back(std::move(items_[i]));
        }
        items_.clear();
        removed_.clear();
        removedCount_ = 0;
        positions_.clear();
        return out;
    }

private:
    std::vector<T> items_;
    std::vector<bool> removed_;
    std::size_t removedCount_ = 0;
    KeyPositions positions_;
};

struct PersoVaultStateBuilder {
    IndexedList<CreditCardDTO> creditCards;
    IndexedList<IbanDTO> ibans;
    IndexedList<DeviceDTO> devices;
    IndexedList<FolderState> folders;
    IndexedList<SecureCodeState> secureCodes;
    IndexedList<InternetAccountState> internetAccounts;
    IndexedList<ConnectorAccountState> connectorAccounts;
    IndexedList<TrustedContactDTO> trustedContacts;
    InsertionOrderedMap<SharedVaultDTO> sharedVaults;
    std::map<std::string, std::string> sharedVaultFolder;
    std::vector<SkippedEvent>* skipped = nullptr;

    // Room for the elements that the accepted and the queued events create, counted by kind.
    void reserveFor(const EventsByIndex& accepted, std::span<const LockWrenEvent> queued)
    {
        std::size_t cards = 0, ibans_ = 0, folders_ = 0, codes = 0, accounts = 0, connectors = 0;
        const auto count = [&](const LockWrenEvent& event) {
            switch (event.kind()) {
            case EventKind::createCreditCard:
                ++cards;
                break;
            case EventKind::createIban:
                ++ibans_;
                break;
            case EventKind::createFolder:
                ++folders_;
                break;
            case EventKind::createSecureCode:
                ++codes;
                break;
            case EventKind::createInternetAccount:
                ++accounts;
                break;
            case EventKind::createConnectorAccount:
                ++connectors;
                break;
            default:
                break;
            }
        };
        for (const auto& [index, event] : accepted)
            count(event);
        for (const auto& event : queued)
            count(event);
        creditCards.reserve(cards);
        ibans.reserve(ibans_);
        folders.reserve(folders_);
        secureCodes.reserve(codes);
        internetAccounts.reserve(accounts);
        connectorAccounts.reserve(connectors);
    }

    void skip(std::string sharedVaultId, std::string_view kind, std::string reason)
    {
        if (skipped) skipped->push_back({std::move(sharedVaultId), std::string(kind), std::move(reason)});
    }

    std::shared_ptr<const PersoVaultStateUnlocked> build()
    {
        PersoVaultStateUnlocked::Fields fields{
            .creditCards = creditCards.take(),
            .ibans = ibans.take(),
            .devices = devices.take(),
            .folders = folders.take(),
            .secureCodes = secureCodes.take(),
            .internetAccounts = internetAccounts.take(),
            .connectorAccounts = connectorAccounts.take(),
            .trustedContacts = trustedContacts.take(),
            .sharedVaults = std::move(sharedVaults),
        };
        return std::make_shared<const PersoVaultStateUnlocked>(std::move(fields),
                                                               std::move(sharedVaultFolder));
    }
};

// The handlers of the element kinds that a personal vault and a shared vault both hold (internet
// accounts, secure codes, connector accounts, folders). `Scope` says how the ids of its log map to
// ids of the state:
//   std::string id(const std::string& elId)           the element's id in the state
//   std::string parent(const std::string& parentID)   a folder's parent, a move's target
//   std::string creationParent(const std::string&)    an element's parent at its creation
//   bool oneElement()                                  an element created now is a one-element
//                                                      shared vault
//   std::string store()                                the store named in a skipped event (the
//                                                      shared vault's local id, empty for the vault)
//
// An internet account or a secure code whose id is already held by one of the replay (a device
// that lost its counter and handed the id out again) is a conflict: the first element stays as it
// is, and the later creation stays in the log but is skipped and reported by its id.
template <typename Scope> class ElementReplayHandlers {
public:
    using Text = std::string;
    using OptText = std::optional<std::string>;
    using TextList = std::vector<std::string>;

    explicit ElementReplayHandlers(PersoVaultStateBuilder& state) : state_(state) {}

    // Internet accounts.
    void createInternetAccount(const Text& elId, const Text& name, const TextList& urls, const Text& login,
                               const Text& pwd, const OptText& note, const OptText& totp,
                               const Text& parentID, const DateTime&)
    {
        addInternetAccount(elId,
                           newInternetAccount(scope(), elId, name, urls, login, pwd, note, totp, parentID));
    }
    // The account a creation adds, under the ids `ids` gives; it needs nothing of the state, so a
    // replay may make it beforehand, on another thread.
    template <typename Ids>
    static InternetAccountState newInternetAccount(const Ids& ids, const Text& elId, const Text& name,
                                                   const TextList& urls, const Text& login, const Text& pwd,
                                                   const OptText& note, const OptText& totp,
                                                   const Text& parentID)
    {
        return InternetAccountState(ids.id(elId), name, ids.creationParent(parentID), ids.oneElement(), urls,
                                    login, pwd, note, totp);
    }
    // The same for the creation `creation` holds, whose texts the account shares.
    template <typename Ids>
    static InternetAccountState
    newInternetAccount(const Ids& ids, const std::shared_ptr<const InternetAccountCreationEvent>& creation)
    {
        const auto& f = creation->fields();
        return InternetAccountState(ids.id(f.elId), f.name, ids.creationParent(f.parentID), ids.oneElement(),
                                    {.urls = {creation, &f.urls},
                                     .login = {creation, &f.login},
                                     .password = {creation, &f.pwd},
                                     .note = {creation, &f.note},
                                     .totp = {creation, &f.totp}});
    }
    // Adds the account that newInternetAccount made for the creation of `elId`, unless its id is held:
    // moved once, into the list.
    void addInternetAccount(const Text& elId, InternetAccountState&& account)
    {
        if (!state_.internetAccounts.appendIfAbsent(
                account.id(), [&]() -> InternetAccountState&& { return std::move(account); }))
            conflict("createInternetAccount", elId);
    }
    void editInternetAccountName(const Text& elId, const Text& name, const DateTime&)
    {
        editAccount(elId, {.name = name});
    }
    void editInternetAccountLogin(const Text& elId, const Text& login, const DateTime&)
    {
        editAccount(elId, {.login = login});
    }
    void editInternetAccountPassword(const Text& elId, const Text& pwd, const DateTime&)
    {
        editAccount(elId, {.password = pwd});
    }
    void editInternetAccountUrls(const Text& elId, const TextList& urls, const DateTime&)
    {
        editAccount(elId, {.urls = urls});
    }
    // A null note or one-time-password secret keeps the current one.
    void editInternetAccountNote(const Text& elId, const OptText& note, const DateTime&)
    {
        editAccount(elId, {.note = note});
    }
    void editInternetAccountTotp(const Text& elId, const OptText& totp, const DateTime&)
    {
        editAccount(elId, {.totp = totp});
    }
    void moveInternetAccount(const Text& elId, const Text& parentID, const DateTime&)
    {
        editAccount(elId, {.parentID = scope().parent(parentID)});
    }
    void deleteInternetAccount(const Text& elId) { state_.internetAccounts.removeAll(scope().id(elId)); }

    // Secure codes.
    void createSecureCode(const Text& elId, const Text& name, const Text& code, const Text& parentID,
                          const OptText& note)
    {
        addSecureCode(elId, newSecureCode(scope(), elId, name, code, parentID, note));
    }
    // As for accounts.
    template <typename Ids>
    static SecureCodeState newSecureCode(const Ids& ids, const Text& elId, const Text& name, const Text& code,
                                         const Text& parentID, const OptText& note)
    {
        return SecureCodeState(ids.id(elId), name, ids.creationParent(parentID), ids.oneElement(), code,
                               note);
    }
    void addSecureCode(const Text& elId, SecureCodeState&& code)
    {
        if (!state_.secureCodes.appendIfAbsent(code.id(),
                                               [&]() -> SecureCodeState&& { return std::move(code); }))
            conflict("createSecureCode", elId);
    }
    void editSecureCodeName(const Text& elId, const Text& name, const DateTime&)
    {
        editCode(elId, {.name = name});
    }
    void editSecureCodeCode(const Text& elId, const Text& code, const DateTime&)
    {
        editCode(elId, {.code = code});
    }
    void editSecureCodeNote(const Text& elId, const OptText& note, const DateTime&)
    {
        editCode(elId, {.note = note});
    }
    void moveSecureCode(const Text& elId, const Text& parentID, const DateTime&)
    {
        editCode(elId, {.parentID = scope().parent(parentID)});
    }
    void deleteSecureCode(const Text& elId) { state_.secureCodes.removeAll(scope().id(elId)); }

    // Connector accounts: a second creation with the same id gives a second element.
    void createConnectorAccount(const Text& elId, const Text& name, const Text& url, const Text& login,
                                const Text& pwd, const OptText& note, const Text& parentID, const DateTime&,
                                const JsonObjectList& accountData)
    {
        std::string id = scope().id(elId);
        ConnectorAccountState account(id, name, scope().creationParent(parentID), scope().oneElement(), url,
                                      login, pwd, note, objects(accountData));
        state_.connectorAccounts.append(std::move(id), std::move(account));
    }
    void editConnectorAccountName(const Text& elId, const Text& name, const DateTime&)
    {
        editConnector(elId, {.name = name});
    }
    void editConnectorAccountNote(const Text& elId, const OptText& note, const DateTime&)
    {
        editConnector(elId, {.note = note});
    }
    void editConnectorAccountData(const Text& elId, const JsonObjectList& accountData, const DateTime&)
    {
        editConnector(elId, {.accountData = objects(accountData)});
    }
    void moveConnectorAccount(const Text& elId, const Text& parentID, const DateTime&)
    {
        editConnector(elId, {.parentID = scope().parent(parentID)});
    }
    void deleteConnectorAccount(const Text& elId) { state_.connectorAccounts.removeAll(scope().id(elId)); }

    // Folders: a second creation with the same id gives a second folder; deleting a folder leaves
    // its content where it was.
    void createFolder(const Text& elId, const Text& name, const Text& parentID)
    {
        std::string id = scope().id(elId);
        FolderState folder(id, name, scope().parent(parentID), false, false);
        state_.folders.append(std::move(id), std::move(folder));
    }
    void editFolder(const Text& elId, const Text& name, const DateTime&)
    {
        editFolderState(elId, {.name = name});
    }
    void moveFolder(const Text& elId, const Text& parentID, const DateTime&)
    {
        editFolderState(elId, {.parentID = scope().parent(parentID)});
    }
    void deleteFolder(const Text& elId) { state_.folders.removeAll(scope().id(elId)); }

protected:
    PersoVaultStateBuilder& state_;

private:
    Scope& scope() { return static_cast<Scope&>(*this); }

    void conflict(std::string_view kind, const std::string& elId)
    {
        state_.skip(scope().store(), kind, "Element " + elId + " already exists; the first one is kept");
    }

    static std::vector<Json> objects(const JsonObjectList& list)
    {
        const Json& array = list.get();
        return std::vector<Json>(array.begin(), array.end());
    }

    void editAccount(const Text& elId, const InternetAccountState::Changes& changes)
    {
        state_.internetAccounts.updateAll(
            scope().id(elId), [&](InternetAccountState& a) { return std::move(a).copyWith(changes); });
    }
    void editCode(const Text& elId, const SecureCodeState::Changes& changes)
    {
        state_.secureCodes.updateAll(scope().id(elId),
                                     [&](SecureCodeState& c) { return std::move(c).copyWith(changes); });
    }
    void editConnector(const Text& elId, const ConnectorAccountState::Changes& changes)
    {
        state_.connectorAccounts.updateAll(
            scope().id(elId), [&](const ConnectorAccountState& c) { return c.copyWith(changes); });
    }
    void editFolderState(const Text& elId, const FolderState::Changes& changes)
    {
        state_.folders.updateAll(scope().id(elId), [&](const FolderState& f) { return f.copyWith(changes); });
    }
};

} // namespace lockwren
