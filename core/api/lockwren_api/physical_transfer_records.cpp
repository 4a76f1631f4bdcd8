/*
 * Maps transfer types to the texts sent to the server, and status texts from its answers back to
 * enum values.
 */
#include "core/api/lockwren_api/physical_transfer_records.h"

#include "core/api/lockwren_api/api_reply_errors.h"

#include <string>

namespace lockwren {

std::string_view syncTypeText(PhysicalDataTransferType type)
{
    switch (type) {
    case PhysicalDataTransferType::dataRecovery:
        return "DATA_RECOVERY";
    case PhysicalDataTransferType::passwordRecovery:
        return "PASSWORD_RECOVERY";
    case PhysicalDataTransferType::devicePairing:
        return "NEW_DEVICE";
    }
    // Reached only by a value outside the cases above; a new enumerator needs its own case or it
    // is sent as device pairing.
    return "NEW_DEVICE";
}

// Matching is exact and case-sensitive: "PENDING" is accepted, while "pending" or an empty text
// throws.
PhysicalDataTransferStatus transferStatusFromText(std::string_view text)
{
    if (text == "EXPIRED") return PhysicalDataTransferStatus::expired;
    if (text == "COMPLETE") return PhysicalDataTransferStatus::complete;
    if (text == "PENDING") return PhysicalDataTransferStatus::pending;
    throw UnimplementedFeatureError("Unknown TransferStatus " + std::string(text));
}

} // namespace lockwren
