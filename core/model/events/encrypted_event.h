#pragma once

#include "core/utils/json_value.h"

#include <cstdint>
#include <string>

namespace lockwren {

class LockWrenEvent;

// One accepted event as sent to the personal server: its index in the accepted log of its vault
// or shared vault, and its safe JSON form as compact text, encrypted with that vault's secret key.
struct EncryptedEvent {
    std::int64_t eventIndex = 0;
    std::string encryptedData;

    // {"eventIndex": ..., "encryptedData": ...}, in this order.
    Json toJson() const;
    friend bool operator==(const EncryptedEvent&, const EncryptedEvent&) = default;
};

// The text that is encrypted into `encryptedData`: the event's safe JSON form, compact (no
// insignificant white space). Throws nlohmann's type_error for a text field that is not UTF-8.
std::string eventSafeJsonText(const LockWrenEvent& event);

} // namespace lockwren
