#pragma once

#include <string>

#include "platform/windows_api/async_operation.h"
#include "platform/windows_api/windows_stand_in.h"

// Windows Hello's consent verifier.
namespace lockwren::winapi {

struct UserConsentVerifier {
    // Shows the Windows Hello dialog with `message`; throws HResultError when it cannot start.
    static AsyncOperation<UserConsentVerificationResult>
    RequestVerificationAsync(const std::u16string& message)
    {
        return standIn().consentVerifier.requestVerification(message);
    }
    static AsyncOperation<UserConsentVerifierAvailability> CheckAvailabilityAsync()
    {
        return standIn().consentVerifier.checkAvailability();
    }
};

} // namespace lockwren::winapi
