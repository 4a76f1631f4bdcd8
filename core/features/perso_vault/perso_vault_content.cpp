#include "core/features/perso_vault/perso_vault_content.h"

#include "core/model/events/event_text_reader.h"
#include "core/utils/json_cut.h"
#include "core/utils/json_parse.h"

#include "core/cryptography/secret_bytes.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <iterator>
#include <map>
#include <optional>
#include <span>
#include <thread>
#include <utility>

namespace lockwren {

PersoVaultMetadata PersoVaultMetadata::fromJson(const Json& json)
{
    if (!json.is_object()) throw JsonReadError("\"metadata\" must be an object");
    if (!jsonFind(json, "syncID")) throw JsonReadError("\"syncID\" is missing");
    return {readJsonInt64(json, "currentDeviceIndex"), readJsonOptionalText(json, "syncID"),
            readJsonText(json, "syncAuthCode"), readJsonText(json, "syncKey"),
            readJsonInt64(json, "lastElementIndex")};
}

Json PersoVaultMetadata::toJson() const
{
    Json out = Json::object();
    out.emplace("currentDeviceIndex", currentDeviceIndex_);
    out.emplace("syncID", syncID_ ? Json(*syncID_) : Json(nullptr));
    out.emplace("syncAuthCode", syncAuthCode_);
    out.emplace("syncKey", syncKey_);
    out.emplace("lastElementIndex", lastElementIndex_);
    return out;
}

PersoVaultMetadata PersoVaultMetadata::withSyncID(std::optional<std::string> syncID) const
{
    PersoVaultMetadata copy = *this;
    copy.syncID_ = std::move(syncID);
    return copy;
}

PersoVaultMetadata PersoVaultMetadata::withLastElementIndex(std::int64_t lastElementIndex) const
{
    PersoVaultMetadata copy = *this;
    copy.lastElementIndex_ = lastElementIndex;
    return copy;
}

std::vector<LockWrenEvent> RawPersoVaultContent::allEvents() const
{
    return eventsInLogOrder(eventList, eventQueue);
}

namespace {

// Reads the members other than the event log.
void readQueueAndMetadata(const Json& json, RawPersoVaultContent& content)
{
    if (const Json* queue = jsonFind(json, "eventQueue")) {
        if (!queue->is_array()) throw JsonReadError("\"eventQueue\" must be an array");
        content.eventQueue.reserve(queue->size());
        for (const Json& event : *queue)
            content.eventQueue.push_back(LockWrenEvent::fromJsonSafe(event));
    }
    if (const Json* metadata = jsonFind(json, "metadata"))
        content.metadata = PersoVaultMetadata::fromJson(*metadata);
}

RawPersoVaultContent readWhole(std::string_view text, const EventListSerializer::FailureReporter& report)
{
    const Json json = parseJson(text);
    if (!json.is_object()) throw JsonReadError("The vault content must be an object");
    RawPersoVaultContent content;
    if (const Json* list = jsonFind(json, "eventList"))
        content.eventList = EventListSerializer::fromJson(*list, report);
    readQueueAndMetadata(json, content);
    return content;
}

// --- Reading a long event log and queue in slices ---------------------------------------------------
//
// The cut only looks for the commas that separate an object's members or an array's elements
// (outside strings, at the container's own depth); it checks nothing else. Every piece it gives is
// then read by parseJson, and a JSON container is valid exactly when each of its members is, so a
// text that the slices accept is one that the whole reading accepts, with the same values.
// Anything unexpected gives up the cut and the text is read whole, which also gives the right error.

// Below this many log members and queued events together, the content is read whole.
constexpr std::size_t kLeastSlicedMembers = 2048;
constexpr std::size_t kLeastMembersPerSlice = 256;
constexpr std::size_t kSlicesPerThread = 4;
// The heaps of a reading, per byte of its text (measured on contents of 10,000 and 50,000 elements).
constexpr std::size_t kLeastPreparedText = std::size_t{512} << 10;
constexpr double kHandOverHeapPerTextByte = 2.2;
constexpr double kReadersHeapPerTextByte = 4;
constexpr double kPublicationHeapPerTextByte = 0.4;
// Below what the allocator maps on its own (tuneMemoryAllocator) and what one heap can hold.
constexpr std::size_t kMostPreparedHeap = std::size_t{24} << 20;

struct Range {
    std::size_t begin;
    std::size_t end;
};

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::size_t skipSpace(std::string_view text, std::size_t at)
{
    while (at < text.size() && isSpace(text[at]))
        ++at;
    return at;
}

// The members between a container's separators; nothing when one is empty ("{}" and "[]" have none).
std::optional<std::vector<Range>> membersOf(std::string_view text, const ContainerSeparators& separators)
{
    std::vector<Range> members;
    members.reserve(separators.commas.size() + 1);
    std::size_t start = separators.open + 1;
    for (const std::size_t comma : separators.commas) {
        members.push_back({start, comma});
        start = comma + 1;
    }
    members.push_back({start, separators.close});
    // "{}" or "[]" has no member; an empty member elsewhere is not JSON.
    if (members.size() == 1 && skipSpace(text, start) == separators.close) members.clear();
    for (const auto& m : members)
        if (skipSpace(text, m.begin) == m.end) return std::nullopt;
    return members;
}

// The raw key of a member (with its quotes) and where its value starts; nothing when the member
// does not start with a plain string and a colon.
std::optional<std::pair<std::string_view, std::size_t>> memberKey(std::string_view text, Range member)
{
    std::size_t at = skipSpace(text, member.begin);
    if (at >= member.end || text[at] != '"') return std::nullopt;
    const std::size_t keyBegin = at;
    for (++at; at < member.end && text[at] != '"'; ++at)
        if (text[at] == '\\') return std::nullopt; // escaped keys: read whole
    if (at >= member.end) return std::nullopt;
    const std::string_view key = text.substr(keyBegin, at + 1 - keyBegin);
    at = skipSpace(text, at + 1);
    if (at >= member.end || text[at] != ':') return std::nullopt;
    return std::pair{key, at + 1};
}

// "0", or a decimal integer without leading zero, optionally negative, within 18 digits.
std::optional<std::int64_t> canonicalIndex(std::string_view quotedKey)
{
    std::string_view digits = quotedKey.substr(1, quotedKey.size() - 2);
    const bool negative = !digits.empty() && digits.front() == '-';
    if (negative) digits.remove_prefix(1);
    if (digits.empty() || digits.size() > 18 || (digits.front() == '0' && (digits.size() > 1 || negative)))
        return std::nullopt;
    std::int64_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return negative ? -value : value;
}

// One piece of the log (members of its object) or of the queue (elements of its array), read
// member by member on its own thread: no copy of the text, and no parsed value bigger than one
// event alive at a time.
struct Slice {
    std::span<const Range> members;
    // The log's members' indexes, in the same order; empty for the queue.
    std::span<const std::int64_t> indexes;
    bool queue = false;
    // The log's members that could not be read (`unreadable` only).
    EventLog log;
    // The log's events with their indexes, in document order: room for every member is reserved
    // first, so they do not move while the slice is read and handed over.
    std::vector<EventsByIndex::value_type> read;
    // The same events (those in `read`), as the sink's `prepare` takes them.
    std::vector<const LockWrenEvent*> inOrder;
    std::vector<LockWrenEvent> events;
    // What the sink prepared of the slice's events (in the order of `inOrder` or `events`).
    std::any prepared;
    std::vector<EventParsingFailure> failures;
    std::exception_ptr error;
};

// A value two levels down in the content (under the content's object and the log's object or the
// queue's array) may nest two levels less than the whole text.
constexpr std::size_t kMemberDepth = kMaxJsonDepth - 2;

// `prepare`, when given, is called once with the slice's events, in order, once they are read.
void readSlice(std::string_view text, Slice& slice,
               const std::function<std::any(std::span<const LockWrenEvent* const>)>* prepare)
{
    try {
        const EventListSerializer::FailureReporter report = [&slice](const EventParsingFailure& failure) {
            slice.failures.push_back(failure);
        };
        if (slice.queue) slice.events.reserve(slice.members.size());
        for (std::size_t m = 0; m < slice.members.size(); ++m) {
            const Range member = slice.members[m];
            // Most events are read straight from their text; the others through JSON values, which
            // gives the same event or the failure.
            if (slice.queue) {
                const std::string_view eventText = text.substr(member.begin, member.end - member.begin);
                if (auto event = readPlainEventText(eventText))
                    slice.events.push_back(std::move(*event));
                else
                    slice.events.push_back(LockWrenEvent::fromJsonSafe(parseJson(eventText, kMemberDepth)));
                continue;
            }
            // Every key was checked before the cut: a plain canonical index, unique.
            const auto key = memberKey(text, member);
            const std::string_view valueText = text.substr(key->second, member.end - key->second);
            if (auto event = readPlainEventText(valueText)) {
                slice.read.emplace_back(slice.indexes[m], std::move(*event));
                slice.inOrder.push_back(&slice.read.back().second);
                continue;
            }
            const Json value = parseJson(valueText, kMemberDepth);
            EventLog one;
            EventListSerializer::readMember(one, std::string(key->first.substr(1, key->first.size() - 2)),
                                            value, report);
            for (auto& event : one.events) {
                slice.read.push_back(std::move(event));
                slice.inOrder.push_back(&slice.read.back().second);
            }
            for (auto& unreadable : one.unreadable)
                slice.log.unreadable.push_back(std::move(unreadable));
        }
        if (prepare && slice.queue) {
            std::vector<const LockWrenEvent*> run;
            run.reserve(slice.events.size());
            for (const auto& event : slice.events)
                run.push_back(&event);
            slice.prepared = (*prepare)(run);
        } else if (prepare) {
            slice.prepared = (*prepare)(slice.inOrder);
        }
    } catch (...) {
        slice.error = std::current_exception();
    }
}

// The members of the container whose value is `value` (an object for the log, an array for the
// queue), from the separators of the content's member values; nothing when it is not one that cuts
// cleanly.
std::optional<std::vector<Range>> cutContainer(std::string_view text, Range value, char open,
                                               const std::vector<ContainerSeparators>& inner)
{
    if (value.begin >= value.end || text[value.begin] != open) return std::nullopt;
    const auto found = std::find_if(inner.begin(), inner.end(),
                                    [&value](const ContainerSeparators& s) { return s.open == value.begin; });
    if (found == inner.end() || skipSpace(text, found->close + 1) != value.end) return std::nullopt;
    if (text[found->close] != (open == '{' ? '}' : ']')) return std::nullopt;
    return membersOf(text, *found);
}

// Adds `count` slices sharing `members` out in order.
void addSlices(std::vector<Slice>& slices, const std::vector<Range>& members,
               const std::vector<std::int64_t>& indexes, std::size_t count, bool queue)
{
    for (std::size_t s = 0; s < count; ++s) {
        const std::size_t first = members.size() * s / count;
        const std::size_t last = members.size() * (s + 1) / count;
        Slice& slice = slices.emplace_back();
        slice.queue = queue;
        slice.members = std::span<const Range>(members).subspan(first, last - first);
        if (queue) continue;
        slice.indexes = std::span<const std::int64_t>(indexes).subspan(first, last - first);
        slice.read.reserve(last - first);
        slice.inOrder.reserve(last - first);
    }
}

// Hands the content's events to the sink in the order of allEvents().
void feed(const RawPersoVaultContent& content, const RawPersoVaultContent::EventSink& sink)
{
    for (const auto& [index, event] : content.eventList.events)
        sink.event(event, nullptr, 0);
    for (const auto& event : content.eventQueue)
        sink.event(event, nullptr, 0);
}

// Moves the log's events of each slice into `log` in the slices' order once it is read (`done`)
// and nothing reads its events any more (`released`), up to the first slice that failed.
void linkSlices(std::vector<Slice>& slices, const std::vector<std::atomic<bool>>& done,
                const std::vector<std::atomic<bool>>& released, std::vector<EventsByIndex::value_type>& log)
{
    for (std::size_t s = 0; s < slices.size(); ++s) {
        done[s].wait(false, std::memory_order_acquire);
        released[s].wait(false, std::memory_order_acquire);
        if (slices[s].error) return;
        std::move(slices[s].read.begin(), slices[s].read.end(), std::back_inserter(log));
    }
}

// Reads every slice on this thread and helper threads, and links the log's events into `log` in
// document order as they are read, up to the first slice that failed. With a sink, this thread
// hands each slice's events over as soon as it and all slices before it are read, and reads slices
// while the next one to hand over is not ready; the slices are in the order of allEvents(). The
// linking then runs on a thread of its own a slice behind the handing over, so that the pages of the
// log's room (32 bytes an event, reserved here on the reading's heap) are written to off its path.
void readAllSlices(std::string_view text, std::vector<Slice>& slices,
                   const RawPersoVaultContent::EventSink* sink, std::vector<EventsByIndex::value_type>& log)
{
    std::size_t members = 0;
    for (const auto& slice : slices)
        if (!slice.queue) members += slice.members.size();
    log.reserve(members);
    const std::size_t threads = readingThreads();
    std::atomic<std::size_t> next{0};
    std::vector<std::atomic<bool>> done(slices.size());
    // Handed over (or passed over after a failure): the linker may move the slice's events.
    std::vector<std::atomic<bool>> handed(slices.size());
    const auto* prepare = sink && sink->prepare ? &sink->prepare : nullptr;
    const auto readOne = [text, &slices, &done, prepare](std::size_t s) {
        readSlice(text, slices[s], prepare);
        done[s].store(true, std::memory_order_release);
        done[s].notify_all();
    };
    const auto readSlices = [&slices, &next, &readOne] {
        for (std::size_t s = next++; s < slices.size(); s = next++)
            readOne(s);
    };
    std::vector<std::jthread> helpers;
    for (std::size_t t = 1; t < std::min(threads, slices.size()); ++t)
        helpers.emplace_back(readSlices);
    if (!sink) {
        readSlices();
        linkSlices(slices, done, done, log);
        return;
    }
    // The linker waits for every slice to be handed over, which this thread does for each slice
    // whether it hands its events over or not.
    std::optional<std::jthread> linker;
    if (!helpers.empty()) {
        try {
            linker.emplace([&slices, &done, &handed, &log] { linkSlices(slices, done, handed, log); });
        } catch (...) {
            // Without a thread of its own, the linking follows the handing over on this thread.
        }
    }
    const auto handOver = [&handed](std::size_t s) {
        handed[s].store(true, std::memory_order_release);
        handed[s].notify_all();
    };
    bool feeding = true;
    try {
        for (std::size_t fed = 0; fed < slices.size();) {
            if (done[fed].load(std::memory_order_acquire)) {
                Slice& slice = slices[fed];
                // After a failure the reading starts over: the later slices are passed over.
                feeding = feeding && !slice.error;
                if (feeding) {
                    std::any* prepared = slice.prepared.has_value() ? &slice.prepared : nullptr;
                    if (slice.queue) {
                        for (std::size_t e = 0; e < slice.events.size(); ++e)
                            sink->event(slice.events[e], prepared, e);
                    } else {
                        for (std::size_t e = 0; e < slice.inOrder.size(); ++e)
                            sink->event(*slice.inOrder[e], prepared, e);
                    }
                    slice.prepared.reset();
                }
                handOver(fed++);
                continue;
            }
            if (const std::size_t s = next++; s < slices.size()) {
                readOne(s);
                continue;
            }
            done[fed].wait(false, std::memory_order_acquire);
        }
    } catch (...) {
        // The sink failed: every slice counts as handed over, or the linker would wait for ever
        // when joined (it still waits for the helpers to read each).
        for (std::size_t s = 0; s < slices.size(); ++s)
            handOver(s);
        throw;
    }
    if (!linker) linkSlices(slices, done, handed, log);
}

// Reads the content with its event log and its queue in slices on several threads; nothing when
// the text is one that must be read whole.
std::optional<RawPersoVaultContent> readInSlices(std::string_view text,
                                                 const EventListSerializer::FailureReporter& report,
                                                 const RawPersoVaultContent::EventSink* sink)
{
    const std::size_t open = skipSpace(text, 0);
    if (open >= text.size() || text[open] != '{') return std::nullopt;
    const auto cut = cutTwoLevels(text, open);
    if (!cut || text[cut->first.close] != '}' || skipSpace(text, cut->first.close + 1) != text.size())
        return std::nullopt;
    const auto topMembers = membersOf(text, cut->first);
    if (!topMembers) return std::nullopt;

    std::optional<Range> logValue;
    std::optional<Range> queueValue;
    std::string rest = "{";
    struct Wiper {
        std::string& text;
        ~Wiper() { wipe(text.data(), text.size()); }
    } restWiper{rest};
    for (const Range member : *topMembers) {
        const auto key = memberKey(text, member);
        if (key && (key->first == "\"eventList\"" || key->first == "\"eventQueue\"")) {
            auto& value = key->first == "\"eventList\"" ? logValue : queueValue;
            if (value) return std::nullopt; // written twice
            value = Range{skipSpace(text, key->second), member.end};
            continue;
        }
        if (rest.size() > 1) rest += ',';
        rest.append(text.substr(member.begin, member.end - member.begin));
    }
    rest += '}';
    std::vector<Range> log;
    std::vector<Range> queue;
    if (logValue) {
        auto members = cutContainer(text, *logValue, '{', cut->second);
        if (!members) return std::nullopt;
        log = std::move(*members);
    }
    if (queueValue) {
        auto members = cutContainer(text, *queueValue, '[', cut->second);
        if (!members) return std::nullopt;
        queue = std::move(*members);
    }
    const std::size_t total = log.size() + queue.size();
    if (total < kLeastSlicedMembers) return std::nullopt;

    // The indexes must be unique: written in ascending order, as the system writes them, they are;
    // otherwise a sorted copy tells.
    std::vector<std::int64_t> indexes;
    indexes.reserve(log.size());
    bool ascending = true;
    for (const Range member : log) {
        const auto key = memberKey(text, member);
        const auto index = key ? canonicalIndex(key->first) : std::nullopt;
        if (!index) return std::nullopt;
        ascending = ascending && (indexes.empty() || indexes.back() < *index);
        indexes.push_back(*index);
    }
    if (!ascending) {
        std::vector<std::int64_t> sorted = indexes;
        std::sort(sorted.begin(), sorted.end());
        if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) return std::nullopt;
    }

    // The slices are shared out between the log and the queue by their lengths, several per thread:
    // each thread takes the next slice not taken, so that a thread the machine runs late holds up
    // a small slice only.
    const std::size_t threads = readingThreads();
    const auto sliceCount = [&](std::size_t members) -> std::size_t {
        if (members == 0) return 0;
        return std::clamp<std::size_t>(kSlicesPerThread * threads * members / total, 1,
                                       std::max<std::size_t>(1, members / kLeastMembersPerSlice));
    };
    std::vector<Slice> slices;
    const std::size_t logSlices = sliceCount(log.size());
    const std::size_t queueSlices = sliceCount(queue.size());
    slices.reserve(logSlices + queueSlices);
    addSlices(slices, log, indexes, logSlices, false);
    addSlices(slices, queue, indexes, queueSlices, true);
    // Handed over while read only when the log's document order is its index order.
    if (sink) sink->restart(total);
    RawPersoVaultContent content;
    std::vector<EventsByIndex::value_type> logEvents;
    readAllSlices(text, slices, ascending ? sink : nullptr, logEvents);
    for (const auto& slice : slices)
        if (slice.error) return std::nullopt;
    if (ascending)
        content.eventList.events.appendAscending(std::move(logEvents));
    else
        content.eventList.events.insertOrAssignAll(std::move(logEvents));
    for (auto& slice : slices) {
        for (auto& member : slice.log.unreadable)
            content.eventList.unreadable.push_back(std::move(member));
    }
    content.eventQueue.reserve(queue.size());
    for (auto& slice : slices)
        std::move(slice.events.begin(), slice.events.end(), std::back_inserter(content.eventQueue));
    const Json restJson = parseJson(rest);
    // The log's or the queue's key written another way.
    if (jsonFind(restJson, "eventList") || jsonFind(restJson, "eventQueue")) return std::nullopt;
    readQueueAndMetadata(restJson, content);
    if (sink && !ascending) feed(content, *sink);
    if (report)
        for (const auto& slice : slices)
            for (const auto& failure : slice.failures)
                report(failure);
    return content;
}

} // namespace

namespace {

RawPersoVaultContent readContent(std::string_view text, const EventListSerializer::FailureReporter& report,
                                 bool parallel, const RawPersoVaultContent::EventSink* sink)
{
    if (parallel) {
        try {
            if (auto content = readInSlices(text, report, sink)) return std::move(*content);
        } catch (...) {
            // Read whole below, which raises the failure by its position in the whole text.
        }
    }
    auto content = readWhole(text, report);
    if (sink) {
        sink->restart(content.eventList.events.size() + content.eventQueue.size());
        feed(content, *sink);
    }
    return content;
}

} // namespace

RawPersoVaultContent RawPersoVaultContent::fromJsonText(std::string_view text,
                                                        const EventListSerializer::FailureReporter& report,
                                                        bool parallel)
{
    return readContent(text, report, parallel, nullptr);
}

RawPersoVaultContent RawPersoVaultContent::fromJsonText(std::string_view text,
                                                        const EventListSerializer::FailureReporter& report,
                                                        const EventSink& sink)
{
    return readContent(text, report, true, &sink);
}

std::string RawPersoVaultContent::toJsonText() const
{
    Json queue = Json::array();
    queue.get_ref<Json::array_t&>().reserve(eventQueue.size());
    for (const auto& event : eventQueue)
        queue.push_back(event.toJsonSafe());
    Json out = Json::object();
    out.emplace("eventList", EventListSerializer::toJson(eventList));
    out.emplace("eventQueue", std::move(queue));
    out.emplace("metadata", metadata.toJson());
    return out.dump();
}

namespace {

// Where the one line break of a vault file is; VaultFileShapeError when there is not exactly one.
std::size_t lineBreak(std::string_view text)
{
    const auto newline = text.find('\n');
    if (newline == std::string_view::npos || text.find('\n', newline + 1) != std::string_view::npos)
        throw VaultFileShapeError();
    return newline;
}

} // namespace

PersoDataFileContent PersoDataFileContent::parse(std::string_view text)
{
    const auto newline = lineBreak(text);
    return {std::string(text.substr(0, newline)), std::string(text.substr(newline + 1))};
}

PersoDataFileContent PersoDataFileContent::parseInPlace(std::string text)
{
    const auto newline = lineBreak(text);
    std::string second = text.substr(newline + 1);
    text.resize(newline);
    return {std::move(text), std::move(second)};
}

std::size_t readingThreads()
{
    return std::max(1u, std::thread::hardware_concurrency());
}

std::size_t boxBytesOfVaultFile(std::uintmax_t fileBytes)
{
    return static_cast<std::size_t>(std::min<std::uintmax_t>(fileBytes / 4 * 3, SIZE_MAX));
}

ReadingHeaps readingHeapBytes(std::size_t textBytes, std::size_t threads)
{
    // On one processor the preparation would take it from the derivation it runs beside.
    if (textBytes < kLeastPreparedText || threads < 2) return {};
    const auto text = static_cast<double>(textBytes);
    const auto heap = [](double wanted) {
        return std::min(static_cast<std::size_t>(wanted), kMostPreparedHeap);
    };
    ReadingHeaps heaps;
    heaps.threads.push_back(heap(text * kHandOverHeapPerTextByte));
    heaps.threads.insert(heaps.threads.end(), threads - 1,
                         heap(text * kReadersHeapPerTextByte / static_cast<double>(threads)));
    heaps.publication = heap(text * kPublicationHeapPerTextByte);
    return heaps;
}

} // namespace lockwren
