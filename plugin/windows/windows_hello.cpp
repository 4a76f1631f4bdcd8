/*
 * Answers two channel requests built on the Windows consent prompt: reading a biometric item once
 * the user has agreed, and telling whether the prompt can be used. Both handlers start an
 * asynchronous UserConsentVerifier operation and answer from its continuation, unless an earlier
 * check already settled the matter. The result is moved into shared ownership first, so the
 * handler and the continuation can both reach it. Failures that are caught become answers too: a
 * status with its message for an item, a single word for availability.
 */
#include "platform/windows_api/user_consent.h"
#include "plugin/windows/windows_plugin_support.h"

// Biometric items behind the Windows Hello consent prompt, and Windows Hello's availability.
namespace lockwren::windows_plugin {

using namespace winapi;

namespace {

// Ownership of a result that must cross into a continuation (which is copied around).
using SharedResult = std::shared_ptr<MethodResult>;

// Gives every item answer the same three fields. An empty text turns into null, so a missing item
// reads as status "ok" with a null itemValue.
void answerItem(MethodResult& result, const std::string& status, const std::string& error,
                const std::string& value)
{
    result.success(
        EncodableMap{{"status", status}, {"error", textOrNull(error)}, {"itemValue", textOrNull(value)}});
}

// Status word and error text of a consent result other than Verified.
std::pair<std::string, std::string> refusal(UserConsentVerificationResult consent)
{
    // Verified has no case and would come out as "unknown", so the caller must test for it first.
    switch (consent) {
    case UserConsentVerificationResult::Canceled:
        return {"user_cancelled", ""};
    case UserConsentVerificationResult::RetriesExhausted:
        return {"auth_failed", ""};
    case UserConsentVerificationResult::DeviceBusy:
        return {"device_busy", ""};
    case UserConsentVerificationResult::DeviceNotPresent:
        return {"device_not_present", ""};
    case UserConsentVerificationResult::NotConfiguredForUser:
        return {"not_enrolled", ""};
    case UserConsentVerificationResult::DisabledByPolicy:
        return {"disabled_by_policy", ""};
    default:
        return {"unknown", "UserConsentVerifier returned a value that was not expected."};
    }
}

std::string availabilityWord(UserConsentVerifierAvailability availability)
{
    switch (availability) {
    case UserConsentVerifierAvailability::Available:
    // A busy device exists and is only in use for the moment, so it still counts as available.
    case UserConsentVerifierAvailability::DeviceBusy:
        return "available_and_enrolled";
    case UserConsentVerifierAvailability::NotConfiguredForUser:
        return "available_but_not_enrolled";
    case UserConsentVerifierAvailability::DisabledByPolicy:
        return "disabled_by_policy";
    // DeviceNotPresent lands here, as does any value not listed above.
    default:
        return "not_available";
    }
}

} // namespace

void GetBiometricSecureItemAsync(const EncodableValue& arguments, Result owned)
{
    SharedResult result(std::move(owned));
    const auto prompt = utf8ToUtf16(GetStringArgument("biometricPrompt", arguments));
    const auto key = utf8ToUtf16(GetStringArgument("itemKey", arguments));
    try {
        // The vault is read before the prompt, so a missing item is answered at once and the user
        // is not asked to consent to nothing.
        auto value = RetrieveFromPasswordVault(key);
        if (value.empty()) {
            answerItem(*result, "ok", "", "");
            return;
        }
        auto operation = UserConsentVerifier::RequestVerificationAsync(prompt);
        // The continuation may run after this handler has returned, so it owns its own share of
        // the result and the item's text instead of referring to locals.
        operation.Completed([result, value = std::move(value)](const auto& completed, AsyncStatus) {
            // The outer catch blocks cover only the vault and the start of the operation. What
            // GetResults raises has to be caught here, or the request would get no answer.
            try {
                const auto consent = completed.GetResults();
                if (consent == UserConsentVerificationResult::Verified) {
                    answerItem(*result, "ok", "", utf16ToUtf8(value));
                    return;
                }
                const auto [status, error] = refusal(consent);
                answerItem(*result, status, error, "");
            } catch (const HResultError& e) {
                answerItem(*result, "error", failureMessage(e), "");
            } catch (const std::exception& e) {
                answerItem(*result, "error", failureMessage(e), "");
            }
        });
    } catch (const HResultError& e) {
        answerItem(*result, "error", failureMessage(e), "");
    } catch (const std::exception& e) {
        answerItem(*result, "error", failureMessage(e), "");
    }
}

void GetBiometryAvailabilityAsync(Result owned)
{
    SharedResult result(std::move(owned));
    // Settled before the consent API is touched, with a word of its own so the caller can tell an
    // old system from a missing device.
    if (!IsWindows10OrGreater()) {
        result->success("unimplemented_prior_to_windows10");
        return;
    }
    try {
        auto operation = UserConsentVerifier::CheckAvailabilityAsync();
        operation.Completed([result](const auto& completed, AsyncStatus) {
            try {
                result->success(availabilityWord(completed.GetResults()));
            } catch (...) {
                result->success("not_available");
            }
        });
    } catch (...) {
        result->success("not_available");
    }
}

} // namespace lockwren::windows_plugin
