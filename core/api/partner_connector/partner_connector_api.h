#pragma once

// The client of the partner connector services: each partner answers the same API at its own base
// URL (a connector account's `url`).

#include "core/exceptions/deletion_status.h"

#include <QCoro/QCoroTask>

#include <string>
#include <string_view>

namespace lockwren {

// The partner's deletion status from its wire form (upper case: PENDING, DENIED, CANCELED,
// DONE); std::invalid_argument "Value <text> not managed" otherwise.
DeletionStatus deletionStatusFromString(std::string_view text);

class PartnerConnectorApi {
public:
    // Asks the partner at `baseUrl` to delete the account `userId` and its data; its status.
    // The request carries the account's password, so the address must be https
    // (std::invalid_argument otherwise, before anything is sent). An answer that is not a JSON
    // object with a known "deletionStatus" fails with a decoding error.
    static QCoro::Task<DeletionStatus> deleteAccountAndData(std::string baseUrl, std::string userId,
                                                            std::string password);
};

} // namespace lockwren
