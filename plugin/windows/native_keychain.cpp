/*
 * Stores, reads and deletes secret strings by key. From Windows 10 on, a read tries the vault's
 * product resource, then its biometric resource, then the legacy store, and a value found last is
 * moved into the vault if that succeeds. A write goes only to the store of the running system,
 * while a delete on Windows 10 clears both stores. Store failures are answered as maps with an
 * error entry, not through the error channel.
 */
#include <cstring>

#include "platform/windows_api/credentials.h"
#include "plugin/windows/windows_plugin_support.h"

// Keychain items: PasswordVault entries on Windows 10 and later, Credential Manager generic
// credentials (the legacy store) before, migrated into the PasswordVault when read.
namespace lockwren::windows_plugin {

using namespace winapi;

namespace {

std::string LegacyCredentialTargetName(const std::string& key)
{
    return std::string(kProductResourceUtf8) + ":" + key;
}

// Holds one of three outcomes: status 0 with a value, status 0 without one for a missing
// credential, or a nonzero Windows error code.
struct LegacyRead {
    DWORD status = 0;
    std::optional<std::string> value;
};

// Read, write and delete all widen the target name by the ANSI code page, so that a credential
// of a non-ASCII key written here is also the one that the delete finds.
LegacyRead ReadLegacyCredential(const std::string& key)
{
    const auto target = ansiToWide(LegacyCredentialTargetName(key));
    CREDENTIALW* credential = nullptr;
    if (!CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &credential)) {
        const auto error = GetLastError();
        return {error == ERROR_NOT_FOUND ? 0 : error, std::nullopt};
    }
    const auto* blob = reinterpret_cast<const char*>(credential->CredentialBlob);
    const std::size_t size = blob ? credential->CredentialBlobSize : 0;
    // The writer appends a zero byte, so abc is stored as 4 bytes and read back with length 3. The
    // bound keeps a blob without a terminator from being read past its end.
    const std::size_t length = size ? strnlen(blob, size) : 0;
    std::string value(blob ? blob : "", length);
    // The blob belongs to this allocation, so the value has to be copied out first.
    CredFree(credential);
    return {0, std::move(value)};
}

DWORD WriteLegacyCredential(const std::string& key, const std::string& value)
{
    auto target = ansiToWide(LegacyCredentialTargetName(key));
    std::vector<std::uint8_t> blob(value.begin(), value.end());
    blob.push_back(0);
    CREDENTIALW credential{};
    credential.Type = CRED_TYPE_GENERIC;
    credential.Flags = 0;
    // The structure only points at target and blob, so both locals must live until CredWriteW has
    // returned.
    credential.TargetName = target.data();
    credential.CredentialBlobSize = static_cast<DWORD>(blob.size());
    credential.CredentialBlob = blob.data();
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    return CredWriteW(&credential, 0) ? 0 : GetLastError();
}

DWORD DeleteLegacyCredential(const std::string& key)
{
    const auto target = ansiToWide(LegacyCredentialTargetName(key));
    if (CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0)) return 0;
    const auto error = GetLastError();
    // A credential that is already missing is the wanted end state and counts as success.
    return error == ERROR_NOT_FOUND ? 0 : error;
}

void MigrateLegacyCredential(const std::string& key, const std::string& value)
{
    try {
        PasswordVault vault;
        const auto wideKey = utf8ToUtf16(key);
        vault.Add(PasswordCredential(kProductResource, wideKey, utf8ToUtf16(value)));
        // Reading the entry back confirms it is there before the legacy copy goes; a throw from
        // Add or Retrieve skips the delete.
        vault.Retrieve(kProductResource, wideKey);
        DeleteLegacyCredential(key);
    } catch (...) {
        // The legacy credential stays; the caller still answers with its value.
    }
}

EncodableValue getAnswer(EncodableValue error, bool success, EncodableValue value)
{
    return EncodableMap{{"error", std::move(error)}, {"success", success}, {"itemValue", std::move(value)}};
}

EncodableValue upsertAnswer(EncodableValue error)
{
    // This has to be read before error is moved from on the next line.
    const bool ok = error.isNull();
    return EncodableMap{{"error", std::move(error)}, {"status", ok ? "ok" : "error"}};
}

EncodableValue deleteAnswer(EncodableValue error)
{
    const bool ok = error.isNull();
    return EncodableMap{{"error", std::move(error)}, {"success", ok}};
}

// Removes the entry of (resource, key); a missing entry is no failure.
void RemoveFromPasswordVault(PasswordVault& vault, const std::u16string& resource, const std::u16string& key)
{
    try {
        vault.Remove(vault.Retrieve(resource, key));
    } catch (const HResultError& e) {
        // Other codes go on to the caller, which answers them as the error of the delete.
        if (e.code() != HRESULT_ELEMENT_NOT_FOUND) throw;
    }
}

// Biometric items are stored as keychain items: nothing but the read that prompts tells them apart.
void Upsert(const EncodableValue& arguments, Result result)
{
    const auto key = GetStringArgument("itemKey", arguments);
    const auto value = GetStringArgument("itemValue", arguments);
    try {
        if (!IsWindows10OrGreater()) {
            // The status can be ignored, because CredWriteW replaces a credential of the same name
            // and type anyway.
            DeleteLegacyCredential(key);
            const auto status = WriteLegacyCredential(key, value);
            result->success(upsertAnswer(
                status == 0 ? EncodableValue()
                            : EncodableValue("write failed with error " + std::to_string(status))));
            return;
        }
        PasswordVault vault;
        const auto wideKey = utf8ToUtf16(key);
        try {
            vault.Remove(vault.Retrieve(kProductResource, wideKey));
        } catch (...) {
            // No earlier entry, above all.
        }
        vault.Add(PasswordCredential(kProductResource, wideKey, utf8ToUtf16(value)));
        result->success(upsertAnswer({}));
    } catch (const HResultError& e) {
        result->success(upsertAnswer(failureMessage(e)));
    } catch (const std::exception& e) {
        result->success(upsertAnswer(failureMessage(e)));
    }
}

std::u16string RetrieveFrom(const std::u16string& resource, const std::u16string& key)
{
    try {
        PasswordVault vault;
        auto credential = vault.Retrieve(resource, key);
        credential.RetrievePassword();
        return credential.Password();
    } catch (const HResultError& e) {
        // A missing entry becomes an empty text, which RetrieveFromPasswordVault and
        // GetKeychainItem take as the sign to look in the next place.
        if (e.code() == HRESULT_ELEMENT_NOT_FOUND) return {};
        throw;
    }
}

} // namespace

std::u16string RetrieveFromPasswordVault(const std::u16string& key)
{
    auto value = RetrieveFrom(kProductResource, key);
    // Upsert writes under the product resource only, so an entry there has to win over a biometric
    // one of the same key.
    if (value.empty()) value = RetrieveFrom(kBiometricResource, key);
    return value;
}

void GetKeychainItem(const EncodableValue& arguments, Result result)
{
    const auto key = GetStringArgument("itemKey", arguments);
    try {
        if (!IsWindows10OrGreater()) {
            const auto legacy = ReadLegacyCredential(key);
            if (legacy.status != 0) {
                result->success(getAnswer(
                    "get_keychain_item_error status was " + std::to_string(legacy.status), false, {}));
                return;
            }
            // A null itemValue together with success true tells the application that no such item
            // exists.
            result->success(
                getAnswer({}, true, legacy.value ? EncodableValue(*legacy.value) : EncodableValue()));
            return;
        }
        const auto value = RetrieveFromPasswordVault(utf8ToUtf16(key));
        if (!value.empty()) {
            result->success(getAnswer({}, true, utf16ToUtf8(value)));
            return;
        }
        const auto legacy = ReadLegacyCredential(key);
        if (legacy.status == 0 && legacy.value) {
            MigrateLegacyCredential(key, *legacy.value);
            result->success(getAnswer({}, true, *legacy.value));
            return;
        }
        result->success(getAnswer({}, true, {}));
    } catch (const HResultError& e) {
        result->success(getAnswer(failureMessage(e), false, {}));
    } catch (const std::exception& e) {
        result->success(getAnswer(failureMessage(e), false, {}));
    }
}

void UpsertKeychainItem(const EncodableValue& arguments, Result result)
{
    Upsert(arguments, std::move(result));
}

void UpsertBiometricSecureItem(const EncodableValue& arguments, Result result)
{
    Upsert(arguments, std::move(result));
}

void DeleteKeychainItem(const EncodableValue& arguments, Result result)
{
    const auto key = GetStringArgument("itemKey", arguments);
    if (!IsWindows10OrGreater()) {
        const auto status = DeleteLegacyCredential(key);
        result->success(deleteAnswer(
            status == 0 ? EncodableValue()
                        : EncodableValue("delete_keychain_item_error status was " + std::to_string(status))));
        return;
    }
    try {
        PasswordVault vault;
        const auto wideKey = utf8ToUtf16(key);
        // Both resources are cleared because reads fall back from the first to the second; an
        // entry left in the second would show up again.
        RemoveFromPasswordVault(vault, kProductResource, wideKey);
        RemoveFromPasswordVault(vault, kBiometricResource, wideKey);
        result->success(deleteAnswer({}));
    } catch (const HResultError& e) {
        result->success(deleteAnswer(failureMessage(e)));
    } catch (const std::exception& e) {
        result->success(deleteAnswer(failureMessage(e)));
    }
    // The legacy copy has to go too, or the next GetKeychainItem would find it and migrate it back
    // into the vault. This also runs after a failed vault removal, and its status is not reported
    // because the answer has already been sent.
    DeleteLegacyCredential(key);
}

} // namespace lockwren::windows_plugin
