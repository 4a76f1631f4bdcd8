#pragma once

// The events of one professional document (a vault's own or a shared vault's) that its server has
// not accepted yet, and the rebase that replays them onto a newer server copy.

#include "core/features/pro_vault/document_json.h"
#include "core/features/pro_vault/raw_pro_vault_content.h"
#include "core/model/events/event_interfaces.h"
#include "core/model/events/lockwren_event.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace lockwren {

// `event` with the element ids it names (its "elId" and "parentID", the fields the appliers read
// ids from) passed through `translate`; the event itself when none changes.
template <class Translate>
LockWrenEvent withTranslatedIds(const LockWrenEvent& event, const Translate& translate)
{
    return event.visit([&](const auto& kind) -> LockWrenEvent {
        using Kind = std::decay_t<decltype(kind)>;
        auto fields = kind.fields();
        bool changed = false;
        const auto rewrite = [&](std::string& id) {
            std::string translated = translate(id);
            if (translated == id) return;
            id = std::move(translated);
            changed = true;
        };
        if constexpr (requires { fields.elId; }) rewrite(fields.elId);
        if constexpr (requires { fields.parentID; }) rewrite(fields.parentID);
        if (!changed) return event;
        return Kind(std::move(fields));
    });
}

// What tells one upload's ciphertext from any other: its BLAKE2b-256 digest. Every upload is
// sealed under a fresh nonce (and salt), so a server copy with the same digest is that upload.
using UploadDigest = std::array<unsigned char, 32>;

inline UploadDigest uploadDigest(std::string_view ciphertext)
{
    UploadDigest digest;
    crypto_generichash(digest.data(), digest.size(),
                       reinterpret_cast<const unsigned char*>(ciphertext.data()), ciphertext.size(), nullptr,
                       0);
    return digest;
}

// The translation that a rebase table gives: an id it names becomes its entry, any other stays.
inline auto throughTable(const IdRemap& table)
{
    return [&table](const std::string& id) {
        const auto it = table.find(id);
        return it == table.end() ? id : it->second;
    };
}

// For events still queued when the document they were made against is replaced by a rebased copy:
// each creation among them takes the next identifier after `last`, added to `table`. Returns the
// table and the last identifier given.
inline std::pair<IdRemap, std::int64_t> renumberCreations(const std::vector<LockWrenEvent>& events,
                                                          std::int64_t last, IdRemap table)
{
    for (const LockWrenEvent& event : events)
        if (const auto* creation = event.as<CreationEvent>()) {
            last = document_json::nextCounter(last);
            table[creation->elId()] = std::to_string(last);
        }
    return {std::move(table), last};
}

// Oldest first, appended at the end and never reordered. Each event gets a sequence number, so
// that an accepted upload removes exactly the events it carried (those up to the last one it took)
// while events appended during the upload stay.
//
// Every queued event names elements as the current document shows them. When the document is
// replaced while events are queued, `translateIds` rewrites those events once for the new one: a
// table kept for later applications would also turn the events queued afterwards, which already
// name the new document's ids, towards our renumbered elements.
//
// An upload whose answer never came (the connection dropped, a proxy's error page, the deadline)
// may have been stored all the same. The queue remembers it with the events it carried; the next
// download that shows it (byte for byte) takes it as accepted instead of uploading those events a
// second time, which would create every element they create twice.
class PendingEventQueue {
public:
    void append(LockWrenEvent event) { items_.push_back({++lastSequence_, std::move(event)}); }

    bool empty() const { return items_.empty(); }
    std::size_t size() const { return items_.size(); }
    // The sequence number of the newest event queued so far (0 before the first).
    std::uint64_t lastSequence() const { return lastSequence_; }

    std::vector<LockWrenEvent> events() const { return eventsAfter(0); }
    // Calls `f(event)` on each event queued now, oldest first, without copying the queue.
    template <class F> void forEachEvent(F&& f) const
    {
        for (const Item& item : items_)
            f(item.event);
    }
    std::vector<LockWrenEvent> eventsAfter(std::uint64_t sequence) const
    {
        std::vector<LockWrenEvent> events;
        for (const Item& item : items_)
            if (item.sequence > sequence) events.push_back(item.event);
        return events;
    }

    // Removes the events up to `sequence` included: an upload that carried them was accepted. No
    // unanswered upload can be the server's copy after that (it would have made this one outdated),
    // so they are forgotten.
    void removeUpTo(std::uint64_t sequence)
    {
        while (!items_.empty() && items_.front().sequence <= sequence)
            items_.pop_front();
        unanswered_.clear();
    }

    // An upload of `ciphertext` that carried the events up to `carriedUpTo` got no answer that says
    // whether the server stored it. `table` is how it numbered the creations it carried when it was
    // a rebase (empty for the document as it stood). The last few are kept: only an upload that may
    // have been stored (uploadMayHaveBeenStored) is noted, since a refused one would push out one
    // that the server holds.
    void noteUnansweredUpload(std::string_view ciphertext, std::uint64_t carriedUpTo, IdRemap table = {})
    {
        if (unanswered_.size() == kMaxUnansweredUploads) unanswered_.pop_front();
        unanswered_.push_back({uploadDigest(ciphertext), carriedUpTo, std::move(table)});
    }
    bool hasUnansweredUploads() const { return !unanswered_.empty(); }

    // A server copy just downloaded, by its ciphertext's digest: when it is an unanswered upload,
    // the server stored that upload, and its events are removed; true. False otherwise, nothing
    // changed. When that upload was a rebase, the later events are rewritten through
    // `through(table)` to name its creations as the server numbered them, and their own creations
    // take identifiers above `counter` (at least both documents' counters) meanwhile, so that no
    // two elements share an id in the one pass; whatever replays them next renumbers those again.
    template <class Through>
    bool takeStoredUpload(const UploadDigest& downloaded, std::int64_t counter, const Through& through)
    {
        const auto stored =
            std::find_if(unanswered_.begin(), unanswered_.end(),
                         [&](const Unanswered& upload) { return upload.digest == downloaded; });
        if (stored == unanswered_.end()) return false;
        Unanswered upload = *stored;
        removeUpTo(upload.carriedUpTo);
        if (upload.table.empty()) return true;
        const auto renumbered = renumberCreations(events(), counter, std::move(upload.table)).first;
        translateIds(through(renumbered));
        return true;
    }
    template <class Through>
    bool takeStoredUpload(std::string_view downloaded, std::int64_t counter, const Through& through)
    {
        return hasUnansweredUploads() && takeStoredUpload(uploadDigest(downloaded), counter, through);
    }

    // Rewrites the element ids of every event queued now through `translate` (id -> id); their
    // sequence numbers stay.
    template <class Translate> void translateIds(const Translate& translate)
    {
        for (Item& item : items_)
            item.event = withTranslatedIds(item.event, translate);
    }

private:
    struct Item {
        std::uint64_t sequence;
        LockWrenEvent event;
    };
    struct Unanswered {
        UploadDigest digest;
        std::uint64_t carriedUpTo;
        IdRemap table;
    };
    static constexpr std::size_t kMaxUnansweredUploads = 8;
    std::deque<Item> items_;
    std::uint64_t lastSequence_ = 0;
    std::deque<Unanswered> unanswered_;
};

// Replays `events` onto `document` (a newer server copy) for a rebase: each creation, in queue
// order, takes the next identifier after `base`, and every event is applied through the table built
// so far, which starts as `table`. Returns the table and the last identifier given (`base` when none).
template <class Document>
std::pair<IdRemap, std::int64_t> rebaseEvents(Document& document, std::int64_t base,
                                              const std::vector<LockWrenEvent>& events, IdRemap table)
{
    std::int64_t last = base;
    for (const LockWrenEvent& event : events) {
        if (const auto* creation = event.as<CreationEvent>()) {
            last = document_json::nextCounter(last);
            table[creation->elId()] = std::to_string(last);
        }
        document.applyEvent(event, table);
    }
    return {std::move(table), last};
}

} // namespace lockwren
