#pragma once

// The event handlers that a professional vault's own document and a shared vault's document have in
// common: creations, edits, moves and deletions of internet accounts, secure codes, connector
// accounts and folders. Each document's applier derives from them, adds the kinds it treats
// differently (password edits, cards, IBANs, refusals) and is dispatched with
// `LockWrenEvent::when`, so a kind that no handler names does not compile.
//
// `Lists` is the document's set of lists (members named like the JSON keys); `Remap` turns an
// identifier taken from the event into the identifier used in the document.

#include "core/features/pro_vault/element_list.h"
#include "core/model/events/lockwren_event.h"
#include "core/model/password_history_entry.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace lockwren {

// What an applier raises for a kind that its document cannot hold: a plain exception, outside the
// core's exception family, raised before anything changes.
class RefusedEventError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

template <class Lists, class Remap> class DocumentEventHandlers {
public:
    using Text = event_field::Text;
    using OptText = event_field::OptText;
    using Date = event_field::Date;
    using TextList = event_field::TextList;
    using ObjectList = event_field::ObjectList;

    DocumentEventHandlers(Lists& lists, Remap remap) : lists_(lists), id_(std::move(remap)) {}

    // Whether `event` is about the element `id` of this document: its "elId", read as these handlers
    // read it, is `id`.
    bool names(const LockWrenEvent& event, const std::string& id) const
    {
        return event.visit([&](const auto& kind) {
            if constexpr (requires { kind.fields().elId; })
                return id_(kind.fields().elId) == id;
            else
                return false;
        });
    }

    // Secure codes.
    void createSecureCode(const Text& elId, const Text& name, const Text& code, const Text& parentID,
                          const OptText& note)
    {
        const std::string id = id_(elId);
        if (lists_.secureCodeList.holds(id)) return;
        lists_.secureCodeList.append({id, id_(parentID), name, code, note});
    }
    void deleteSecureCode(const Text& elId) { lists_.secureCodeList.removeEach(id_(elId)); }
    void editSecureCodeName(const Text& elId, const Text& name, const Date&)
    {
        lists_.secureCodeList.editEach(id_(elId), [&](auto& f) { f.name = name; });
    }
    void editSecureCodeCode(const Text& elId, const Text& code, const Date&)
    {
        lists_.secureCodeList.editEach(id_(elId), [&](auto& f) { f.code = code; });
    }
    void editSecureCodeNote(const Text& elId, const OptText& note, const Date&)
    {
        lists_.secureCodeList.editEach(id_(elId), [&](auto& f) { f.note = note; });
    }
    void moveSecureCode(const Text& elId, const Text& parentID, const Date&)
    {
        const std::string parent = id_(parentID);
        lists_.secureCodeList.editEach(id_(elId), [&](auto& f) { f.parentID = parent; });
    }

    // Internet accounts (the password edit is the document's own).
    void createInternetAccount(const Text& elId, const Text& name, const TextList& urls, const Text& login,
                               const Text& pwd, const OptText& note, const OptText& totp,
                               const Text& parentID, const Date& date)
    {
        const std::string id = id_(elId);
        if (lists_.internetAccountList.holds(id)) return;
        lists_.internetAccountList.append({id, id_(parentID), name, urls, login, pwd, note, totp});
        lists_.passwordHistory.append({id, pwd, date});
    }
    void deleteInternetAccount(const Text& elId)
    {
        const std::string id = id_(elId);
        lists_.internetAccountList.removeEach(id);
        lists_.passwordHistory.removeEach(id);
    }
    void editInternetAccountName(const Text& elId, const Text& name, const Date&)
    {
        lists_.internetAccountList.editEach(id_(elId), [&](auto& f) { f.name = name; });
    }
    void editInternetAccountLogin(const Text& elId, const Text& login, const Date&)
    {
        lists_.internetAccountList.editEach(id_(elId), [&](auto& f) { f.login = login; });
    }
    void editInternetAccountUrls(const Text& elId, const TextList& urls, const Date&)
    {
        lists_.internetAccountList.editEach(id_(elId), [&](auto& f) { f.urls = urls; });
    }
    void editInternetAccountNote(const Text& elId, const OptText& note, const Date&)
    {
        lists_.internetAccountList.editEach(id_(elId), [&](auto& f) { f.note = note; });
    }
    void editInternetAccountTotp(const Text& elId, const OptText& totp, const Date&)
    {
        lists_.internetAccountList.editEach(id_(elId), [&](auto& f) { f.totp = totp; });
    }
    void moveInternetAccount(const Text& elId, const Text& parentID, const Date&)
    {
        const std::string parent = id_(parentID);
        lists_.internetAccountList.editEach(id_(elId), [&](auto& f) { f.parentID = parent; });
    }

    // Connector accounts; the creation's date is not used and writes no history.
    void createConnectorAccount(const Text& elId, const Text& name, const Text& url, const Text& login,
                                const Text& pwd, const OptText& note, const Text& parentID, const Date&,
                                const ObjectList& accountData)
    {
        const std::string id = id_(elId);
        if (lists_.connectorAccountList.holds(id)) return;
        lists_.connectorAccountList.append(
            {id, id_(parentID), name, url, login, pwd, note, objects(accountData)});
    }
    void deleteConnectorAccount(const Text& elId) { lists_.connectorAccountList.removeEach(id_(elId)); }
    void editConnectorAccountName(const Text& elId, const Text& name, const Date&)
    {
        lists_.connectorAccountList.editEach(id_(elId), [&](auto& f) { f.name = name; });
    }
    void editConnectorAccountNote(const Text& elId, const OptText& note, const Date&)
    {
        lists_.connectorAccountList.editEach(id_(elId), [&](auto& f) { f.note = note; });
    }
    void editConnectorAccountData(const Text& elId, const ObjectList& accountData, const Date&)
    {
        const std::vector<Json> data = objects(accountData);
        lists_.connectorAccountList.editEach(id_(elId), [&](auto& f) { f.accountData = data; });
    }
    void moveConnectorAccount(const Text& elId, const Text& parentID, const Date&)
    {
        const std::string parent = id_(parentID);
        lists_.connectorAccountList.editEach(id_(elId), [&](auto& f) { f.parentID = parent; });
    }

    // Folders: a created folder never stands for a shared vault; edits and moves keep that flag.
    void createFolder(const Text& elId, const Text& name, const Text& parentID)
    {
        const std::string id = id_(elId);
        if (lists_.folderList.holds(id)) return;
        lists_.folderList.append({id, name, id_(parentID), false});
    }
    // Only the folder itself: its content keeps the deleted folder as parent.
    void deleteFolder(const Text& elId) { lists_.folderList.removeEach(id_(elId)); }
    void editFolder(const Text& elId, const Text& name, const Date&)
    {
        lists_.folderList.editEach(id_(elId), [&](auto& f) { f.name = name; });
    }
    void moveFolder(const Text& elId, const Text& parentID, const Date&)
    {
        const std::string parent = id_(parentID);
        lists_.folderList.editEach(id_(elId), [&](auto& f) { f.parentID = parent; });
    }

    // No effect on any document.
    void sharedVaultSetUniqueElement() {}
    void unknownEvent(const event_field::Object&) {}

protected:
    [[noreturn]] static void refuse(const char* message) { throw RefusedEventError(message); }

    static std::vector<Json> objects(const ObjectList& list)
    {
        const Json& items = list.get();
        return {items.begin(), items.end()};
    }

    Lists& lists_;
    Remap id_;
};

// The list of `Record`s (an internet account's, a secure code's or a connector account's) among a
// document's `Lists`.
template <class Record, class Lists> auto& recordsOf(Lists& lists)
{
    if constexpr (std::is_same_v<Record, InternetAccountDTO>) {
        return lists.internetAccountList;
    } else if constexpr (std::is_same_v<Record, SecureCodeDTO>) {
        return lists.secureCodeList;
    } else {
        static_assert(std::is_same_v<Record, ConnectorAccountDTO>);
        return lists.connectorAccountList;
    }
}

// The record of element `id` in `document` as the `queue`'s events will leave it: the events that
// name it, oldest first, applied by the document's handlers (`makeHandlers(lists)`) to lists that hold
// that record alone. None when they leave none (a queued deletion, or no record and no creation).
// One look-up in one list and one pass over the queue, whatever else the document holds: what a
// move into another document copies, an edit still queued included.
template <class Record, class Lists, class Queue, class MakeHandlers>
std::optional<Record> recordAsQueued(const Lists& document, const std::string& id, const Queue& queue,
                                     MakeHandlers makeHandlers)
{
    Lists alone;
    recordsOf<Record>(alone) = recordsOf<Record>(document).only(id);
    auto handlers = makeHandlers(alone);
    queue.forEachEvent([&](const LockWrenEvent& event) {
        if (handlers.names(event, id)) event.when(handlers);
    });
    const std::vector<Record>& records = recordsOf<Record>(alone).records();
    if (records.empty()) return std::nullopt;
    return records.front();
}

} // namespace lockwren
