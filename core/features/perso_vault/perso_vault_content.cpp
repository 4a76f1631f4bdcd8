#include "core/features/perso_vault/perso_vault_content.h"

#include "core/utils/json_parse.h"

#include "core/cryptography/secret_bytes.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <exception>
#include <thread>
#include <unordered_set>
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

// --- Reading a long event log in slices ------------------------------------------------------------
//
// The cut only looks for the commas that separate an object's members (outside strings, at the
// object's own depth); it checks nothing else. Every piece it gives is then read by parseJson,
// and a JSON object is valid exactly when each of its members is, so a text that the slices accept
// is one that the whole reading accepts, with the same values. Anything unexpected gives up the
// cut and the text is read whole, which also gives the right error.

constexpr std::size_t kMembersPerSlice = 1024;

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

// The members of the object that opens at `open`, and the position of its closing brace.
std::optional<std::pair<std::vector<Range>, std::size_t>> cutMembers(std::string_view text, std::size_t open)
{
    std::vector<Range> members;
    std::size_t depth = 0;
    std::size_t start = open + 1;
    for (std::size_t i = open; i < text.size(); ++i) {
        const char c = text[i];
        switch (c) {
        case '"':
            for (++i; i < text.size() && text[i] != '"'; ++i)
                if (text[i] == '\\') ++i;
            break;
        case '{':
        case '[':
            ++depth;
            break;
        case '}':
        case ']':
            if (--depth == 0) {
                members.push_back({start, i});
                // "{}" has no member; an empty member elsewhere is not JSON.
                if (members.size() == 1 && skipSpace(text, start) == i) members.clear();
                for (const auto& m : members)
                    if (skipSpace(text, m.begin) == m.end) return std::nullopt;
                return std::pair{std::move(members), i};
            }
            break;
        case ',':
            if (depth == 1) {
                members.push_back({start, i});
                start = i + 1;
            }
            break;
        default:
            break;
        }
    }
    return std::nullopt;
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

struct Slice {
    std::string text;
    EventLog log;
    std::vector<EventParsingFailure> failures;
    std::exception_ptr error;
};

void readSlice(Slice& slice)
{
    try {
        slice.log = EventListSerializer::fromJson(
            parseJson(slice.text),
            [&slice](const EventParsingFailure& failure) { slice.failures.push_back(failure); });
    } catch (...) {
        slice.error = std::current_exception();
    }
}

// Reads the content with its event log in slices on several threads; nothing when the text is one
// that must be read whole.
std::optional<RawPersoVaultContent> readInSlices(std::string_view text,
                                                 const EventListSerializer::FailureReporter& report)
{
    const std::size_t open = skipSpace(text, 0);
    if (open >= text.size() || text[open] != '{') return std::nullopt;
    auto top = cutMembers(text, open);
    if (!top || skipSpace(text, top->second + 1) != text.size()) return std::nullopt;

    std::optional<Range> logValue;
    std::string rest = "{";
    struct Wiper {
        std::string& text;
        ~Wiper() { wipe(text.data(), text.size()); }
    } restWiper{rest};
    for (const Range member : top->first) {
        const auto key = memberKey(text, member);
        if (key && key->first == "\"eventList\"") {
            if (logValue) return std::nullopt; // written twice
            logValue = Range{skipSpace(text, key->second), member.end};
            continue;
        }
        if (rest.size() > 1) rest += ',';
        rest.append(text.substr(member.begin, member.end - member.begin));
    }
    rest += '}';
    if (!logValue || logValue->begin >= logValue->end || text[logValue->begin] != '{') return std::nullopt;
    const auto log = cutMembers(text, logValue->begin);
    if (!log || skipSpace(text, log->second + 1) != logValue->end) return std::nullopt;
    const auto& members = log->first;
    if (members.size() < 2 * kMembersPerSlice) return std::nullopt;

    std::unordered_set<std::int64_t> indexes;
    indexes.reserve(members.size());
    for (const Range member : members) {
        const auto key = memberKey(text, member);
        const auto index = key ? canonicalIndex(key->first) : std::nullopt;
        if (!index || !indexes.insert(*index).second) return std::nullopt;
    }

    const std::size_t threads = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t count = std::min(threads, members.size() / kMembersPerSlice);
    std::vector<Slice> slices(count);
    for (std::size_t s = 0; s < count; ++s) {
        const std::size_t first = members.size() * s / count;
        const std::size_t last = members.size() * (s + 1) / count - 1;
        slices[s].text.reserve(members[last].end - members[first].begin + 2);
        slices[s].text.append("{").append(
            text.substr(members[first].begin, members[last].end - members[first].begin));
        slices[s].text.append("}");
    }
    {
        std::vector<std::jthread> helpers;
        for (std::size_t s = 1; s < count; ++s)
            helpers.emplace_back([&slices, s] { readSlice(slices[s]); });
        readSlice(slices[0]);
    }
    RawPersoVaultContent content;
    for (auto& slice : slices) {
        wipe(slice.text.data(), slice.text.size());
        if (slice.error) return std::nullopt;
        content.eventList.events.merge(slice.log.events);
        for (auto& member : slice.log.unreadable)
            content.eventList.unreadable.push_back(std::move(member));
    }
    const Json restJson = parseJson(rest);
    if (jsonFind(restJson, "eventList")) return std::nullopt; // the log's key written another way
    readQueueAndMetadata(restJson, content);
    if (report)
        for (const auto& slice : slices)
            for (const auto& failure : slice.failures)
                report(failure);
    return content;
}

} // namespace

RawPersoVaultContent RawPersoVaultContent::fromJsonText(std::string_view text,
                                                        const EventListSerializer::FailureReporter& report,
                                                        bool parallel)
{
    if (parallel) {
        try {
            if (auto content = readInSlices(text, report)) return std::move(*content);
        } catch (...) {
            // Read whole below, which raises the failure by its position in the whole text.
        }
    }
    return readWhole(text, report);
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

PersoDataFileContent PersoDataFileContent::parse(std::string_view text)
{
    const auto newline = text.find('\n');
    if (newline == std::string_view::npos || text.find('\n', newline + 1) != std::string_view::npos)
        throw VaultFileShapeError();
    return {std::string(text.substr(0, newline)), std::string(text.substr(newline + 1))};
}

} // namespace lockwren
