#pragma once

// What a personal vault holds on the device while unlocked: the events the personal server
// accepted, the events not accepted yet and the vault's synchronisation identity; and the two
// lines of the vault file "v6-vault<index>.DATA.txt" that keep them encrypted.

#include "core/model/events/event_list_serializer.h"
#include "core/model/events/lockwren_event.h"

#include <any>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace lockwren {

// The vault's synchronisation identity on this device. Immutable.
class PersoVaultMetadata {
public:
    PersoVaultMetadata(std::int64_t currentDeviceIndex, std::optional<std::string> syncID,
                       std::string syncAuthCode, std::string syncKey, std::int64_t lastElementIndex)
        : currentDeviceIndex_(currentDeviceIndex), syncID_(std::move(syncID)),
          syncAuthCode_(std::move(syncAuthCode)), syncKey_(std::move(syncKey)),
          lastElementIndex_(lastElementIndex)
    {}
    // Used when a content has none: device -1, empty texts, no element index yet (-1).
    static PersoVaultMetadata defaults() { return {-1, std::string(), {}, {}, -1}; }

    // All five keys are required ("syncID" may be null); JsonReadError otherwise.
    static PersoVaultMetadata fromJson(const Json& json);
    // "currentDeviceIndex", "syncID", "syncAuthCode", "syncKey", "lastElementIndex", in this order.
    Json toJson() const;

    std::int64_t currentDeviceIndex() const { return currentDeviceIndex_; }
    // None until the vault is registered at the personal server.
    const std::optional<std::string>& syncID() const { return syncID_; }
    const std::string& syncAuthCode() const { return syncAuthCode_; }
    // Standard base64 of the 32-byte key of the events exchanged with the server.
    const std::string& syncKey() const { return syncKey_; }
    // The counter of the last element id made on this device.
    std::int64_t lastElementIndex() const { return lastElementIndex_; }

    PersoVaultMetadata withSyncID(std::optional<std::string> syncID) const;
    PersoVaultMetadata withLastElementIndex(std::int64_t lastElementIndex) const;

    bool operator==(const PersoVaultMetadata&) const = default;

private:
    std::int64_t currentDeviceIndex_;
    std::optional<std::string> syncID_;
    std::string syncAuthCode_;
    std::string syncKey_;
    std::int64_t lastElementIndex_;
};

// A personal vault's raw content. Mutable: the vault's operations change its collections in place.
struct RawPersoVaultContent {
    // Accepted events by their server index (and stored members that could not be read, kept).
    EventLog eventList;
    // Events made on this device and not accepted yet, oldest first.
    std::vector<LockWrenEvent> eventQueue;
    PersoVaultMetadata metadata = PersoVaultMetadata::defaults();

    static RawPersoVaultContent virgin() { return {}; }

    // The accepted events in ascending index order, then the queued events in queue order.
    std::vector<LockWrenEvent> allEvents() const;

    // Reads the content JSON. Each of "eventList", "eventQueue" and "metadata" may be missing; an
    // unreadable member of "eventList" is handed to `report` (its key only) and kept aside; a queued
    // event of an unknown kind is kept as read. Throws JsonReadError (by position or key, never
    // quoting the text) for a text that is not JSON or a content of the wrong shape.
    //
    // A long event log or queue is read in slices on several threads: the text is cut at the log's
    // members and the queue's elements and every slice goes through the same parser; whatever the
    // cut cannot take as it stands (a key written twice or not in the canonical decimal form, a text
    // that does not cut cleanly) is read whole instead, so the result and the reports are the same
    // either way.
    // `parallel` false always reads it whole. `report` is called on the calling thread.
    static RawPersoVaultContent fromJsonText(std::string_view text,
                                             const EventListSerializer::FailureReporter& report = {},
                                             bool parallel = true);

    // Receives the events of a content being read in the order of allEvents(): `restart` first, with
    // how many events the content holds at most, and again whenever the reading starts over, then
    // each event once, called on the reading thread.
    // `prepare` (optional) is the part of the events' handling that needs no other event: it may be
    // called on any of the reading's threads with a run of consecutive events, before `event` gets
    // them; `event` then receives the run's result and the event's position in the run (otherwise
    // null and 0).
    struct EventSink {
        std::function<void(std::size_t events)> restart;
        std::function<void(const LockWrenEvent&, std::any* prepared, std::size_t position)> event;
        std::function<std::any(std::span<const LockWrenEvent* const> run)> prepare;
    };
    // fromJsonText, handing the events to `sink` as well. A log written in ascending index order
    // (as the system writes it) is handed over while its later slices are still being read.
    static RawPersoVaultContent fromJsonText(std::string_view text,
                                             const EventListSerializer::FailureReporter& report,
                                             const EventSink& sink);
    // {"eventList": {...}, "eventQueue": [...], "metadata": {...}}, compact.
    std::string toJsonText() const;
};

// How many threads the reading of a long content runs at most.
std::size_t readingThreads();

// The heaps written to ahead of the reading of a content of `textBytes` bytes on `threads` threads:
// what each of its threads writes to its heap, in the order the reading starts them (the thread that
// reads the content and hands its events over, the readers of slices), and what the publication
// that follows writes to the event loop's. Nothing for a content too short to pay for it.
struct ReadingHeaps {
    std::vector<std::size_t> threads;
    std::size_t publication = 0;
};
ReadingHeaps readingHeapBytes(std::size_t textBytes, std::size_t threads);
// About the content's bytes in a vault file of `fileBytes` bytes, before it is read: its first line is
// the content's box in base64, four characters for three bytes (the second line is a few hundred).
std::size_t boxBytesOfVaultFile(std::uintmax_t fileBytes);

// The vault file's text did not split into its two lines.
class VaultFileShapeError : public std::logic_error {
public:
    VaultFileShapeError() : std::logic_error("Pattern matching error") {}
};

// The two lines of the vault file: the content encrypted under the master password, and the master
// password encrypted under the vault's password backup key.
struct PersoDataFileContent {
    std::string encryptedVaultContent;
    std::string encryptedMasterPasswordBackup;

    // Exactly two lines joined by one "\n", no line break at the end; VaultFileShapeError otherwise.
    static PersoDataFileContent parse(std::string_view text);
    // The same, the first line kept in the text's own buffer (a vault's is megabytes).
    static PersoDataFileContent parseInPlace(std::string text);
    std::string toString() const { return encryptedVaultContent + "\n" + encryptedMasterPasswordBackup; }
};

} // namespace lockwren
