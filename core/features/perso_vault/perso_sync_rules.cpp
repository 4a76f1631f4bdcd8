#include "core/features/perso_vault/perso_sync_rules.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <functional>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

namespace lockwren {

namespace {

constexpr std::array kOlderEditResolvedKinds = {
    EventKind::moveSecureCode,
    EventKind::moveInternetAccount,
    EventKind::moveFolder,
    EventKind::moveConnectorAccount,
    EventKind::editInternetAccountName,
    EventKind::editInternetAccountLogin,
    EventKind::editInternetAccountUrls,
    EventKind::editInternetAccountNote,
    EventKind::editInternetAccountTotp,
    EventKind::editSecureCodeName,
    EventKind::editSecureCodeCode,
    EventKind::editSecureCodeNote,
    EventKind::editConnectorAccountName,
    EventKind::editConnectorAccountNote,
    EventKind::editFolder,
    EventKind::editIbanTitle,
    EventKind::editIbanNumber,
    EventKind::editIbanHolderName,
    EventKind::editIbanBic,
    EventKind::editCreditCardTitle,
    EventKind::editCreditCardNumber,
    EventKind::editCreditCardNameOnCard,
    EventKind::editCreditCardExpiryDate,
    EventKind::editCreditCardCvv,
    EventKind::editCreditCardPostalCode,
};
static_assert(kOlderEditResolvedKinds.size() == 25);

// The element id and date of kinds that have both fields; nothing for the others.
struct SyncElIdAndDate {
    template <class E> std::optional<EditTarget> operator()(const E& event) const
    {
        if constexpr (requires {
                          event.elId();
                          event.date();
                      })
            return EditTarget{event.elId(), event.date()};
        else
            return std::nullopt;
    }
};

} // namespace

bool isOlderEditResolvedKind(EventKind kind)
{
    return std::find(kOlderEditResolvedKinds.begin(), kOlderEditResolvedKinds.end(), kind) !=
           kOlderEditResolvedKinds.end();
}

std::optional<EditTarget> olderEditTarget(const LockWrenEvent& event)
{
    if (!isOlderEditResolvedKind(event.kind())) return std::nullopt;
    return event.visit(SyncElIdAndDate{});
}

namespace {

// An element's edits of one kind.
struct EditKey {
    EventKind kind;
    std::string_view elId;
    friend bool operator==(const EditKey&, const EditKey&) = default;
};
struct EditKeyHash {
    std::size_t operator()(const EditKey& key) const
    {
        return hashCombine(std::hash<std::string_view>{}(key.elId), static_cast<std::size_t>(key.kind));
    }
};

// The received dates of one element's edits of one kind, as far as the queued ones need them: a
// queued date is before some received date exactly when it is before one of the three kept here.
// Dates of one reference compare by the time they hold, a UTC date and a local one by instant; a
// local civil time in a clock change's gap can come later than another yet stand for an earlier
// instant, so the latest local date by its time and the one latest by instant may differ.
class ReceivedEditDates {
public:
    // Whether a queued date of these edits is UTC: only then do the local dates' instants count.
    bool utcQueued = false;

    void note(const DateTime& date)
    {
        if (date.isUtc()) {
            if (!latestUtc_ || *latestUtc_ < date) latestUtc_ = date;
            return;
        }
        if (!latestLocal_ || *latestLocal_ < date) latestLocal_ = date;
        if (!utcQueued) return;
        const std::int64_t instant = date.microsecondsSinceEpoch();
        if (!latestLocalInstant_ || latestLocalInstant_->second < instant)
            latestLocalInstant_.emplace(date, instant);
    }

    bool anyAfter(const DateTime& queued) const
    {
        return (latestUtc_ && queued < *latestUtc_) || (latestLocal_ && queued < *latestLocal_) ||
               (latestLocalInstant_ && queued < latestLocalInstant_->first);
    }

private:
    std::optional<DateTime> latestUtc_;
    std::optional<DateTime> latestLocal_;
    std::optional<std::pair<DateTime, std::int64_t>> latestLocalInstant_;
};

struct DeviceKey {
    std::int64_t deviceIndex;
    DateTime date;
    friend bool operator==(const DeviceKey&, const DeviceKey&) = default;
};
struct DeviceKeyHash {
    std::size_t operator()(const DeviceKey& key) const
    {
        return hashCombine(std::hash<std::int64_t>{}(key.deviceIndex), key.date.hash());
    }
};

// The fields a connector account created on two devices is recognised by.
struct ConnectorKey {
    std::string_view url;
    std::string_view login;
    std::string_view pwd;
    friend bool operator==(const ConnectorKey&, const ConnectorKey&) = default;
};
struct ConnectorKeyHash {
    std::size_t operator()(const ConnectorKey& key) const
    {
        const std::hash<std::string_view> hash;
        return hashCombine(hashCombine(hash(key.url), hash(key.login)), hash(key.pwd));
    }
};
ConnectorKey connectorKeyOf(const ConnectorAccountCreationEvent& created)
{
    return {created.url(), created.login(), created.pwd()};
}

// One trimming: the queue's events, then the repairs appended on the way, each marked when it goes.
// Which received events remove a queued device addition or an older edit does not depend on their
// order, so those go in one pass at the end; what does (equal events, the connector creations
// whose repairs the first matching received one makes, the repairs themselves) goes in order.
class QueueTrim {
public:
    QueueTrim(std::vector<LockWrenEvent>& queue, const QueueTrimRules& rules)
        : queue_(queue), queued_(queue.size()), removed_(queue.size(), false), rules_(rules)
    {
        byHash_.reserve(queued_);
        for (std::size_t i = 0; i < queued_; ++i) {
            const LockWrenEvent& event = queue_[i];
            byHash_.emplace(event.hash(), i);
            if (const auto target = olderEditTarget(event))
                edits_[{event.kind(), target->elId}].utcQueued |= target->date.isUtc();
            if (!rules_.personalMergesAt) continue;
            if (const auto* created = event.as<ConnectorAccountCreationEvent>())
                connectors_[connectorKeyOf(*created)].push_back(i);
        }
    }

    void receive(const LockWrenEvent& received)
    {
        dropEqual(received);
        if (const auto target = olderEditTarget(received)) {
            const EditKey key{received.kind(), target->elId};
            if (const auto found = edits_.find(key); found != edits_.end()) found->second.note(target->date);
            if (const auto repairs = repairs_.find(key);
                repairs != repairs_.end() && *rules_.personalMergesAt < target->date) {
                for (const std::size_t i : repairs->second)
                    removed_[i] = true;
                repairs_.erase(repairs);
            }
        }
        if (!rules_.personalMergesAt) return;
        if (const auto* device = received.as<DeviceAdditionEvent>())
            receivedDevices_.insert({device->deviceIndex(), device->date()});
        if (const auto* created = received.as<ConnectorAccountCreationEvent>()) mergeConnector(*created);
    }

    void finish()
    {
        for (std::size_t i = 0; i < queued_; ++i) {
            if (removed_[i]) continue;
            const LockWrenEvent& event = queue_[i];
            if (const auto target = olderEditTarget(event)) {
                removed_[i] = edits_.at({event.kind(), target->elId}).anyAfter(target->date);
            } else if (const auto* device = event.as<DeviceAdditionEvent>()) {
                removed_[i] = receivedDevices_.contains({device->deviceIndex(), device->date()});
            }
        }
        std::size_t kept = 0;
        for (std::size_t i = 0; i < queue_.size(); ++i) {
            if (removed_[i]) continue;
            if (kept != i) queue_[kept] = std::move(queue_[i]);
            ++kept;
        }
        queue_.erase(queue_.begin() + static_cast<std::ptrdiff_t>(kept), queue_.end());
    }

private:
    void dropEqual(const LockWrenEvent& received)
    {
        auto [at, end] = byHash_.equal_range(received.hash());
        while (at != end) {
            const std::size_t i = at->second;
            if (removed_[i] || queue_[i] == received) {
                removed_[i] = true;
                at = byHash_.erase(at);
            } else {
                ++at;
            }
        }
    }

    // The queued creations of the same account go; the local name and note go onto the received
    // creation's id, appended in the queue's order.
    void mergeConnector(const ConnectorAccountCreationEvent& created)
    {
        const auto found = connectors_.find(connectorKeyOf(created));
        if (found == connectors_.end()) return;
        std::vector<LockWrenEvent> repairs;
        for (const std::size_t i : found->second) {
            if (removed_[i]) continue;
            removed_[i] = true;
            const auto* local = queue_[i].as<ConnectorAccountCreationEvent>();
            if (local->name() != created.name())
                repairs.emplace_back(ConnectorAccountNameEditionEvent(
                    {.elId = created.elId(), .name = local->name(), .date = *rules_.personalMergesAt}));
            if (local->note() != created.note())
                repairs.emplace_back(ConnectorAccountNoteEditionEvent(
                    {.elId = created.elId(), .note = local->note(), .date = *rules_.personalMergesAt}));
        }
        connectors_.erase(found);
        for (auto& repair : repairs) {
            const std::size_t i = queue_.size();
            queue_.push_back(std::move(repair));
            removed_.push_back(false);
            byHash_.emplace(queue_[i].hash(), i);
            const auto target = olderEditTarget(queue_[i]);
            repairs_[{queue_[i].kind(), target->elId}].push_back(i);
        }
    }

    std::vector<LockWrenEvent>& queue_;
    const std::size_t queued_;
    std::vector<bool> removed_;
    const QueueTrimRules& rules_;
    // Positions by the hash of their event; an entry leaves once its event has gone.
    std::unordered_multimap<std::size_t, std::size_t> byHash_;
    std::unordered_map<EditKey, ReceivedEditDates, EditKeyHash> edits_;
    std::unordered_set<DeviceKey, DeviceKeyHash> receivedDevices_;
    // The queue's connector creations in queue order, until a received one takes them.
    std::unordered_map<ConnectorKey, std::vector<std::size_t>, ConnectorKeyHash> connectors_;
    // The repairs appended so far, by the edits they are.
    std::unordered_map<EditKey, std::vector<std::size_t>, EditKeyHash> repairs_;
};

} // namespace

void trimQueueForReceivedEvents(std::vector<LockWrenEvent>& queue,
                                std::span<const EventsByIndex::value_type> received,
                                const QueueTrimRules& rules)
{
    if (queue.empty() || received.empty()) return;
    QueueTrim trim(queue, rules);
    for (const auto& [index, event] : received)
        trim.receive(event);
    trim.finish();
}

std::vector<std::int64_t> missingEventIndices(const EventLog& log)
{
    std::vector<std::int64_t> missing;
    std::int64_t expected = 0;
    for (const auto& [index, event] : log.events) {
        for (; expected < index; ++expected) {
            if (missing.size() == kMaxReportedMissingEvents) return missing;
            missing.push_back(expected);
        }
        expected = index + 1;
    }
    return missing;
}

std::int64_t lastEventIndex(const EventLog& log)
{
    return log.events.empty() ? -1 : log.events.rbegin()->first;
}

bool elementCounterHasRoom(std::int64_t counter, std::size_t count)
{
    const std::int64_t last = std::max<std::int64_t>(counter, -1);
    if (last >= kMaxElementCounter) return count == 0;
    return count <= static_cast<std::uint64_t>(kMaxElementCounter - last);
}

void requireElementCounterRoom(std::int64_t counter, std::size_t count)
{
    if (!elementCounterHasRoom(counter, count)) throw std::overflow_error("The element counter is exhausted");
}

std::optional<std::int64_t> elementCounterAfter(std::string_view id, std::string_view prefix)
{
    if (!id.starts_with(prefix)) return std::nullopt;
    const std::string_view digits = id.substr(prefix.size());
    if (digits.empty() || digits.front() < '0' || digits.front() > '9') return std::nullopt;
    if (digits.size() > 1 && digits.front() == '0') return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size() || value > kMaxElementCounter)
        return std::nullopt;
    return value;
}

namespace {

// The personal id the event hands out: an element's creation or a shared vault's local id.
const std::string* handedOutId(const LockWrenEvent& event)
{
    if (const auto* creation = event.as<CreationEvent>()) return &creation->elId();
    if (const auto* shared = event.as<SharedVaultCreationEvent>()) return &shared->elId();
    return nullptr;
}

std::string personalIdPrefix(std::int64_t deviceIndex)
{
    std::string prefix = std::to_string(deviceIndex);
    prefix += '_';
    return prefix;
}

} // namespace

void HandedOutCounters::note(const LockWrenEvent& event)
{
    const std::string* id = handedOutId(event);
    if (!id) return;
    // A device's prefix holds one '_', at its end: the id's first one ends the only prefix it can have.
    const auto underscore = id->find('_');
    if (underscore == std::string::npos) return;
    const std::string_view prefix(id->data(), underscore + 1);
    if (const auto counter = elementCounterAfter(*id, prefix)) raise(prefix, *counter);
}

void HandedOutCounters::add(const HandedOutCounters& other)
{
    for (const auto& [prefix, counter] : other.byPrefix_)
        raise(prefix, counter);
}

void HandedOutCounters::raise(std::string_view prefix, std::int64_t counter)
{
    for (auto& [known, highest] : byPrefix_)
        if (known == prefix) {
            highest = std::max(highest, counter);
            return;
        }
    byPrefix_.emplace_back(std::string(prefix), counter);
}

std::int64_t HandedOutCounters::highest(std::int64_t deviceIndex) const
{
    const std::string prefix = personalIdPrefix(deviceIndex);
    for (const auto& [known, highest] : byPrefix_)
        if (known == prefix) return highest;
    return -1;
}

std::int64_t highestPersonalElementCounter(std::span<const LockWrenEvent> events, std::int64_t deviceIndex)
{
    HandedOutCounters counters;
    for (const auto& event : events)
        counters.note(event);
    return counters.highest(deviceIndex);
}

std::int64_t repairedLastElementIndex(std::int64_t stored, std::int64_t deviceIndex, const EventLog& log,
                                      std::span<const LockWrenEvent> queue)
{
    HandedOutCounters counters;
    for (const auto& [index, event] : log.events)
        counters.note(event);
    for (const auto& event : queue)
        counters.note(event);
    return std::max(stored, counters.highest(deviceIndex));
}

void removeUploadedEvents(std::vector<LockWrenEvent>& queue, const std::vector<LockWrenEvent>& sent)
{
    // Taking each sent event out at its first equal position, one after the other, takes out the
    // first n equal events of the queue for an event sent n times: counted once, then one pass that
    // keeps the rest in their order (erasing at the front once per sent event moved the whole queue
    // each time, for long after a large upload).
    if (queue.empty() || sent.empty()) return;
    std::unordered_map<LockWrenEvent, std::size_t> toRemove;
    toRemove.reserve(sent.size());
    for (const auto& event : sent)
        ++toRemove[event];
    std::erase_if(queue, [&toRemove](const LockWrenEvent& queued) {
        const auto found = toRemove.find(queued);
        if (found == toRemove.end() || found->second == 0) return false;
        --found->second;
        return true;
    });
}

} // namespace lockwren
