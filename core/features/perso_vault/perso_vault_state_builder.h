#pragma once

// The unlocked state under construction, shared by the personal replay and the shared-vault
// replay. Lists are changed in place through an index by element id, so that a replay costs one
// lookup per event instead of one copy of a list per event; the finished lists are the same, in
// the same order, as if each handler had walked and copied its list.

#include "core/features/perso_vault/perso_vault_state.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <functional>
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

// A list in insertion order with the positions of its elements by key. Removed elements stay in
// place, marked, until `take`, so positions stay valid; a list without removals is handed over
// whole, without moving its elements again. The index lives in an arena of its own, given back
// whole with the list: one allocation per element from the general heap cost more than the rest
// of a replay together on a large vault.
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

    void append(std::string_view key, T value)
    {
        const std::size_t position = items_.size();
        items_.emplace_back(std::move(value));
        removed_.push_back(false);
        if (const auto found = positions_.find(key); found != positions_.end())
            found->second.add(position);
        else
            positions_.emplace(std::pmr::string(key, &arena_), Positions{position, {}});
    }

    bool contains(std::string_view key) const { return positions_.contains(key); }

    void removeAll(std::string_view key)
    {
        const auto found = positions_.find(key);
        if (found == positions_.end()) return;
        found->second.forEach([this](std::size_t position) {
            removed_[position] = true;
            ++removedCount_;
        });
        positions_.erase(found);
    }

    // Replaces every element of that key, in place, by change(element).
    template <typename Change> void updateAll(std::string_view key, Change&& change)
    {
        const auto found = positions_.find(key);
        if (found == positions_.end()) return;
        found->second.forEach([&](std::size_t position) { items_[position] = change(items_[position]); });
    }

    // The elements in order; the list is empty afterwards.
    std::vector<T> take()
    {
        std::vector<T> out;
        if (removedCount_ == 0) {
            out = std::move(items_);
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
    // Nearly every key has one element: its position is held inline, the others apart.
    struct Positions {
        std::size_t first;
        std::vector<std::size_t> more;
        void add(std::size_t position) { more.push_back(position); }
        template <typename F> void forEach(F&& f) const
        {
            f(first);
            for (const std::size_t position : more)
                f(position);
        }
    };

    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view key) const noexcept
        {
            return std::hash<std::string_view>{}(key);
        }
    };

    std::vector<T> items_;
    std::vector<bool> removed_;
    std::size_t removedCount_ = 0;
    std::pmr::monotonic_buffer_resource arena_;
    std::pmr::unordered_map<std::pmr::string, Positions, KeyHash, std::equal_to<>> positions_{&arena_};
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

    // Room for the elements that `events` create, counted by kind.
    void reserveFor(std::span<const LockWrenEvent> events)
    {
        std::size_t cards = 0, ibans_ = 0, folders_ = 0, codes = 0, accounts = 0, connectors = 0;
        for (const auto& event : events) {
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
        }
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
        std::string id = scope().id(elId);
        if (state_.internetAccounts.contains(id)) return conflict("createInternetAccount", elId);
        InternetAccountState account(id, name, scope().creationParent(parentID), scope().oneElement(), urls,
                                     login, pwd, note, totp);
        state_.internetAccounts.append(std::move(id), std::move(account));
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
        std::string id = scope().id(elId);
        if (state_.secureCodes.contains(id)) return conflict("createSecureCode", elId);
        SecureCodeState secureCode(id, name, scope().creationParent(parentID), scope().oneElement(), code,
                                   note);
        state_.secureCodes.append(std::move(id), std::move(secureCode));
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
        state_.internetAccounts.updateAll(scope().id(elId),
                                          [&](const InternetAccountState& a) { return a.copyWith(changes); });
    }
    void editCode(const Text& elId, const SecureCodeState::Changes& changes)
    {
        state_.secureCodes.updateAll(scope().id(elId),
                                     [&](const SecureCodeState& c) { return c.copyWith(changes); });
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
