/*
 * Writes queued events as JSON for upload and describes received events as text that leaves out
 * their encrypted data.
 */
#include "core/api/lockwren_api/perso_vault_sync_records.h"

#include <nlohmann/json.hpp>

namespace lockwren {

nlohmann::ordered_json EncryptedEventQueueItem::toJson() const
{
    return nlohmann::ordered_json{{"tempId", tempId}, {"encryptedData", encryptedData}};
}

// Events 4 and 5 with 2 missing end as "(eventIndex: 5)], otherDevicesMissingEventIndices: [2])";
// empty lists print as [].
std::string PersoVaultEventsResponse::toString() const
{
    std::string text = "PersoVaultEventsResponse(events: [";
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (i) text += ", ";
        text += "ServerEventResponse(eventIndex: " + std::to_string(events[i].eventIndex) + ")";
    }
    text += "], otherDevicesMissingEventIndices: [";
    for (std::size_t i = 0; i < otherDevicesMissingEventIndices.size(); ++i) {
        if (i) text += ", ";
        text += std::to_string(otherDevicesMissingEventIndices[i]);
    }
    return text + "])";
}

} // namespace lockwren
