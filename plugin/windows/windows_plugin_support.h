#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/channel/encodable_value.h"
#include "platform/channel/method_result.h"
#include "platform/windows_api/win_types.h"

// What every handler of the Windows native plugin shares: argument readers, the version test and
// the credential store's resource names.
namespace lockwren::windows_plugin {

using channel::EncodableMap;
using channel::EncodableValue;
using channel::MethodResult;
using Result = std::unique_ptr<MethodResult>;

// The PasswordVault resource of keychain items (biometric ones too), and the one where earlier
// builds kept biometric items: still read and deleted, never written.
inline constexpr const char16_t* kProductResource = u"LockWren";
inline constexpr const char16_t* kBiometricResource = u"LockWren.Biometric";
inline constexpr const char* kProductResourceUtf8 = "LockWren";

// The text under `key` when the arguments are a map holding a text there; otherwise (absent, or
// of another codec kind) the default.
std::string GetStringArgument(std::string_view key, const EncodableValue& arguments,
                              const std::string& defaultValue = {});
// The 32-bit integer under `key`; a 64-bit integer or any other kind gives the default.
std::int32_t GetIntArgument(std::string_view key, const EncodableValue& arguments, std::int32_t defaultValue);

bool IsWindows10OrGreater();

// The failure's message as UTF-8, trailing white space removed.
std::string failureMessage(const winapi::HResultError& error);
std::string failureMessage(const std::exception& error);

// A text, or null for an empty one.
EncodableValue textOrNull(const std::string& text);

// The thread-pool clearing reads this at unload; see the clipboard handler.
void CopySensitiveDataToClipboard(const EncodableValue& arguments, Result result);

// Handlers, one per channel method (the dispatcher routes to them).
void GetKeychainItem(const EncodableValue& arguments, Result result);
void UpsertKeychainItem(const EncodableValue& arguments, Result result);
void UpsertBiometricSecureItem(const EncodableValue& arguments, Result result);
void DeleteKeychainItem(const EncodableValue& arguments, Result result);
void GetBiometricSecureItemAsync(const EncodableValue& arguments, Result result);
void GetBiometryAvailabilityAsync(Result result);
void GetDeviceType(Result result);
void GetDeviceOSVersionAsync(Result result);
void GetSystemProxyConfig(Result result);
void EncryptToStringWithKey(const EncodableValue& arguments, Result result);
void DecryptStringWithKey(const EncodableValue& arguments, Result result);
void EncryptToStringWithPassword(const EncodableValue& arguments, Result result);
void DecryptStringWithPassword(const EncodableValue& arguments, Result result);
void ComputePasswordChallengeResponse(const EncodableValue& arguments, Result result);
void DeriveBitsFromPassword(const EncodableValue& arguments, Result result);
void EncryptToStringWithPublicKey(const EncodableValue& arguments, Result result);
void DecryptStringWithPrivateKey(const EncodableValue& arguments, Result result);
void SignChallenge(const EncodableValue& arguments, Result result);

// The password of the item's PasswordVault entry, or else of the one an earlier build kept under
// the biometric resource; empty when there is neither. Other failures are raised.
std::u16string RetrieveFromPasswordVault(const std::u16string& key);

} // namespace lockwren::windows_plugin
