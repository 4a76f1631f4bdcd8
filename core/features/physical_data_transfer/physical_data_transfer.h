#pragma once

// One-time transfer codes: a payload left on the personal server under a code the user carries from
// one device to another (device pairing, recovery through a trusted contact). The code is
// "<transfer id>-<first code>-<second code>": the server knows the first code, only the person
// holding the code knows the second, and the payload is encrypted under both.

#include "core/api/lockwren_api/lockwren_api.h"
#include "core/utils/date_time.h"

#include <QCoro/QCoroTask>

#include <string>

namespace lockwren {

// The one-time code handed to the user, with the date the server stops serving it.
struct PhysicalDataTransferDTO {
    PhysicalDataTransferDTO(const std::string& identifier, const std::string& firstCode,
                            const std::string& secondCode, DateTime expirationDate)
        : physicalTransferCodes(identifier + "-" + firstCode + "-" + secondCode),
          expirationDate(expirationDate)
    {}
    std::string physicalTransferCodes;
    DateTime expirationDate;
    bool operator==(const PhysicalDataTransferDTO&) const = default;
};

// A code split on "-"; parts after the third are ignored.
struct TransferCodeParts {
    std::string identifier;
    std::string firstCode;
    std::string secondCode; // empty when only two parts were asked for and given
};
// OtherAPIException "bad_physical_transfer_id" (as the server answers a code it does not know)
// when the code has fewer than `requiredParts` non-empty parts (2 or 3). Pure.
TransferCodeParts splitTransferCode(const std::string& code, int requiredParts);

// The two fresh 8-character codes of a new transfer or invitation.
struct FreshTransferCodes {
    std::string firstCode;
    std::string secondCode;
    // The password the payload is encrypted under: first code then second code.
    std::string password() const { return firstCode + secondCode; }
};
FreshTransferCodes drawTransferCodes();

// The identity of the vault that makes a transfer.
struct TransferMaker {
    std::string syncID;
    std::string syncAuthCode;
    std::int64_t deviceIndex = 0;
};

// Encrypts `payload` under the two codes and leaves it on the server as a transfer of `type`.
QCoro::Task<PhysicalDataTransferDTO> makePhysicalDataTransfer(LockWrenApi& api, TransferMaker maker,
                                                              std::string payload,
                                                              PhysicalDataTransferType type);

// Reads a transfer (the server refuses it once read, or after it expired) and returns its payload.
// DecryptionException when the second code does not open it.
QCoro::Task<std::string> checkPhysicalDataTransferCode(LockWrenApi& api, std::string code,
                                                       PhysicalDataTransferType type);
QCoro::Task<PhysicalDataTransferStatus> getPhysicalDataTransferStatus(LockWrenApi& api, std::string code);
QCoro::Task<void> cancelPhysicalDataTransfer(LockWrenApi& api, std::string code);

} // namespace lockwren
