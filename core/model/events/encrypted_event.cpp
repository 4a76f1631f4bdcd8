/*
 * Writes an encrypted event as JSON and produces the plain text a caller encrypts to fill
 * encryptedData; no encryption happens here.
 */
#include "core/model/events/encrypted_event.h"

#include "core/model/events/lockwren_event.h"

#include <nlohmann/json.hpp>

namespace lockwren {

Json EncryptedEvent::toJson() const
{
    Json out = Json::object();
    out.emplace("eventIndex", eventIndex);
    out.emplace("encryptedData", encryptedData);
    return out;
}

std::string eventSafeJsonText(const LockWrenEvent& event)
{
    return event.toJsonSafe().dump();
}

} // namespace lockwren
