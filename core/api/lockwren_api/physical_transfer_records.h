#pragma once

#include "core/utils/date_time.h"

#include <optional>
#include <string>
#include <string_view>

// Records of the one-time transfers, trusted-contact invitations and previous-version registrations.
namespace lockwren {

// The purpose of a one-time transfer.
enum class PhysicalDataTransferType { dataRecovery, passwordRecovery, devicePairing };

// Its wire text "syncType": "DATA_RECOVERY", "PASSWORD_RECOVERY", "NEW_DEVICE".
std::string_view syncTypeText(PhysicalDataTransferType type);

enum class PhysicalDataTransferStatus { expired, complete, pending };

// "EXPIRED", "COMPLETE", "PENDING"; any other text throws `UnimplementedFeatureError` with
// "Unknown TransferStatus <text>".
PhysicalDataTransferStatus transferStatusFromText(std::string_view text);

struct PhysicalDataTransferServerMetadata {
    std::string syncId;
    DateTime expirationDate;
    bool operator==(const PhysicalDataTransferServerMetadata&) const = default;
};

struct TrustedContactInvitationResponse {
    std::string invitationId;
    DateTime expirationDate;
    bool operator==(const TrustedContactInvitationResponse&) const = default;
};

struct V5MigrateTrustedContactRelationshipResult {
    std::string contactRelationShipId;
    std::optional<std::string> contactVaultId;
    bool operator==(const V5MigrateTrustedContactRelationshipResult&) const = default;
};

} // namespace lockwren
