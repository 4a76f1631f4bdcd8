#include "core/features/perso_vault/perso_sync_rules.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <stdexcept>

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

void dropLocalDuplicatedEvents(std::vector<LockWrenEvent>& queue, const LockWrenEvent& remote,
                               const DateTime& now)
{
    std::erase(queue, remote);
    if (const auto* device = remote.as<DeviceAdditionEvent>()) {
        std::erase_if(queue, [device](const LockWrenEvent& queued) {
            const auto* other = queued.as<DeviceAdditionEvent>();
            return other && other->deviceIndex() == device->deviceIndex() && other->date() == device->date();
        });
    }
    if (const auto* created = remote.as<ConnectorAccountCreationEvent>()) {
        std::vector<LockWrenEvent> repairs;
        std::erase_if(queue, [&](const LockWrenEvent& queued) {
            const auto* local = queued.as<ConnectorAccountCreationEvent>();
            if (!local || local->url() != created->url() || local->login() != created->login() ||
                local->pwd() != created->pwd())
                return false;
            // The remote creation is the one kept: the local name and note go onto its id.
            if (local->name() != created->name())
                repairs.emplace_back(ConnectorAccountNameEditionEvent(
                    {.elId = created->elId(), .name = local->name(), .date = now}));
            if (local->note() != created->note())
                repairs.emplace_back(ConnectorAccountNoteEditionEvent(
                    {.elId = created->elId(), .note = local->note(), .date = now}));
            return true;
        });
        queue.insert(queue.end(), repairs.begin(), repairs.end());
    }
}

void resolveEditionConflicts(std::vector<LockWrenEvent>& queue, EventKind kind, const std::string& elId,
                             const DateTime& date)
{
    std::erase_if(queue, [&](const LockWrenEvent& queued) {
        if (queued.kind() != kind) return false;
        const auto target = queued.visit(SyncElIdAndDate{});
        return target && target->elId == elId && target->date < date;
    });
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
    for (const auto& event : sent) {
        const auto found = std::find(queue.begin(), queue.end(), event);
        if (found != queue.end()) queue.erase(found);
    }
}

} // namespace lockwren
