#pragma once

#include "core/model/events/event_list_serializer.h"
#include "core/model/events/lockwren_event.h"

#include <string>
#include <utility>
#include <vector>

namespace lockwren {

// One personal shared vault that a personal vault belongs to: its accepted events and its queue.
// The personal vault replays its events into its own state and reads its password history.
class PersoSharedVaultOrchestrator {
public:
    explicit PersoSharedVaultOrchestrator(std::string localId) : localId_(std::move(localId)) {}

    // The element id of the personal vault's "createSharedVault" event.
    const std::string& localId() const { return localId_; }

    EventLog eventList;
    std::vector<LockWrenEvent> eventQueue;

    // The accepted events in ascending index order, then the queue.
    std::vector<LockWrenEvent> allSharedVaultEvents() const
    {
        return eventsInLogOrder(eventList, eventQueue);
    }

private:
    std::string localId_;
};

} // namespace lockwren
