/*
 * Drops from a queue of local events those that received events make redundant, editing the vector
 * in place. Each received event, in span order, removes its exact copies, then creations with the
 * same content when personalMergesAt is set, then older edits. Repairs appended for one received
 * event are already in the queue when the next is handled, so the order of received matters.
 */
#pragma once

// The queue's trimming one received event at a time, each over the whole queue: how the rules of
// trimQueueForReceivedEvents read, and what it must give, in a test and in the benchmark that
// times both.

#include "core/features/perso_vault/perso_sync_rules.h"

#include <algorithm>
#include <span>
#include <vector>

namespace lockwren::testing {

inline void trimQueueOneEventAtATime(std::vector<LockWrenEvent>& queue,
                                     std::span<const EventsByIndex::value_type> received,
                                     const QueueTrimRules& rules)
{
    for (const auto& [index, remote] : received) {
        std::erase(queue, remote);
        if (rules.personalMergesAt) {
            const DateTime& now = *rules.personalMergesAt;
            if (const auto* device = remote.as<DeviceAdditionEvent>()) {
                // Matches on index and date alone, so a queued addition goes even if its name or
                // version differs.
                std::erase_if(queue, [device](const LockWrenEvent& queued) {
                    const auto* other = queued.as<DeviceAdditionEvent>();
                    return other && other->deviceIndex() == device->deviceIndex() &&
                           other->date() == device->date();
                });
            }
            if (const auto* created = remote.as<ConnectorAccountCreationEvent>()) {
                std::vector<LockWrenEvent> repairs;
                // Element ids are not compared: the same url, login and pwd make it one account.
                // The local name and note survive as edits addressed to the received id, since the
                // local creation is dropped.
                std::erase_if(queue, [&](const LockWrenEvent& queued) {
                    const auto* local = queued.as<ConnectorAccountCreationEvent>();
                    if (!local || local->url() != created->url() || local->login() != created->login() ||
                        local->pwd() != created->pwd())
                        return false;
                    if (local->name() != created->name())
                        repairs.emplace_back(ConnectorAccountNameEditionEvent(
                            {.elId = created->elId(), .name = local->name(), .date = now}));
                    if (local->note() != created->note())
                        repairs.emplace_back(ConnectorAccountNoteEditionEvent(
                            {.elId = created->elId(), .note = local->note(), .date = now}));
                    return true;
                });
                // Appended only once erase_if has finished, because growing the vector inside the
                // predicate would invalidate its iterators.
                queue.insert(queue.end(), repairs.begin(), repairs.end());
            }
        }
        if (const auto target = olderEditTarget(remote)) {
            std::erase_if(queue, [&](const LockWrenEvent& queued) {
                if (queued.kind() != remote.kind()) return false;
                const auto other = olderEditTarget(queued);
                // Strictly older: against a received edit of 10:05, a queued one of 10:00 goes and
                // a differing one of 10:05 stays.
                return other && other->elId == target->elId && other->date < target->date;
            });
        }
    }
}

} // namespace lockwren::testing
