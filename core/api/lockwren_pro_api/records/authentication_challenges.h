#pragma once

#include "core/cryptography/password_encrypted_data_format.h"

#include <cstdint>
#include <string>
#include <variant>

namespace lockwren {

// The device is authorised but the user has no vault data yet: only the device proves itself.
struct DeviceChallenge {
    std::string deviceChallenge;

    bool operator==(const DeviceChallenge&) const = default;
};

// The normal unlock: the device signs `deviceChallenge` and the password answers
// `passwordChallenge` with the hashing parameters the server names.
struct DeviceAndPasswordChallenge {
    std::string deviceChallenge;
    std::string passwordChallenge;
    std::string passwordDerivationSalt;
    PasswordEncryptedDataFormat dataFormat = PasswordEncryptedDataFormat::deprecatedP002;
    std::string derivationAlgorithm;
    std::int64_t cpuCost = 0;
    std::int64_t memoryCost = 0;
    bool hasPasswordBackup = false;

    bool operator==(const DeviceAndPasswordChallenge&) const = default;
};

// The challenges of a migration from the previous major version's data.
struct DeviceAndPasswordChallengeV5 {
    std::string deviceChallenge;
    std::string passwordChallenge;
    std::string passwordDerivationSalt;

    bool operator==(const DeviceAndPasswordChallengeV5&) const = default;
};

using AuthenticationChallenges =
    std::variant<DeviceChallenge, DeviceAndPasswordChallenge, DeviceAndPasswordChallengeV5>;

// The outcome of an enrolment request.
enum class DeviceAccessRequestResult { authorized, pending, mailSent };

// The state of a password-reset request.
enum class PasswordResetRequestStatus { mailSent, pendingAdminCheck };

} // namespace lockwren
