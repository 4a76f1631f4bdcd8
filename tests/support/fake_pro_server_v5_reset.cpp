/*
 * Answers the forgotten-password operations in two rounds: a call without a signature gets a
 * challenge, and the call repeated with the signature gets the real answer. A reset request leaves
 * a code in the user's entry, the test picks it up through mailedResetCode, and the backup call
 * exchanges it for the sealed password.
 */
#include "tests/support/fake_pro_server_v5.h"

#include "core/utils/base64.h"

#include <sodium.h>

#include <cstdint>
#include <vector>

#include <utility>

namespace lockwren::testing {

namespace {

// A missing or non-string field reads as empty text, so a malformed body ends in a refusal instead
// of a JSON exception.
std::string bodyText(const nlohmann::ordered_json& body, const char* key)
{
    const auto it = body.find(key);
    return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// 32 random bytes in base64, signed by the device.
std::string resetChallenge()
{
    std::vector<std::uint8_t> bytes(32);
    randombytes_buf(bytes.data(), bytes.size());
    return base64Encode(bytes);
}

// Six digits, as the mailed codes are.
std::string newResetCode()
{
    // The draw is 0 to 899999, so the sum stays within 100000 to 999999 and no leading zero is
    // lost.
    return std::to_string(100000 + randombytes_uniform(900000));
}

} // namespace

void FakeProServerV5::setV5PasswordBackup(const std::string& email, std::string sealedPassword,
                                          bool needsApproval)
{
    Reset& reset = resets_[email];
    reset.sealedPassword = std::move(sealedPassword);
    reset.needsApproval = needsApproval;
}

// The code exists as soon as it is requested, but stays hidden here while approval is pending.
std::optional<std::string> FakeProServerV5::mailedResetCode(const std::string& email) const
{
    const auto found = resets_.find(email);
    if (found == resets_.end() || (found->second.needsApproval && !found->second.approved))
        return std::nullopt;
    return found->second.code;
}

ScriptedResponse FakeProServerV5::passwordReset(const std::string& operation, const Json& body)
{
    const auto user = users_.find(bodyText(body, "userEmail"));
    if (user == users_.end() || user->second.deviceId != bodyText(body, "deviceId"))
        return refusal(403, {{"error", "unknown_device"}});
    Reset& reset = resets_[user->first];
    // The device proves itself with a signature of a fresh challenge before anything is answered.
    if (!body.contains("deviceChallengeResponse")) {
        reset.deviceChallenge = resetChallenge();
        return ok({{"deviceChallenge", *reset.deviceChallenge}});
    }
    // Taking the challenge out before checking it spends it even on a bad signature; a retry must
    // fetch another.
    const auto challenge = std::exchange(reset.deviceChallenge, std::nullopt);
    if (!challenge ||
        !deviceSignatureMatches(user->first, *challenge, bodyText(body, "deviceChallengeResponse")))
        return refusal(403, {{"error", "bad_device_signature"}});
    if (operation == "request-password-reset") {
        reset.code = newResetCode();
        // Each request drops an earlier approval, so approveResetRequest has to come after it.
        reset.approved = false;
        return ok({{"resetStatus", reset.needsApproval ? "pending_admin_check" : "mail_sent"}});
    }
    if (!reset.code) return ok({{"error", "no_request"}});
    if (reset.needsApproval && !reset.approved) return ok({{"error", "not_admin_authorized"}});
    if (bodyText(body, "resetToken") != *reset.code) return ok({{"error", "bad_token"}});
    return ok({{"encryptedPasswordBackup", reset.sealedPassword}});
}

} // namespace lockwren::testing
