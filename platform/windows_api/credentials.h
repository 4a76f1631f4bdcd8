#pragma once

#include <cstdint>
#include <string>

#include "platform/windows_api/win_types.h"

// The Windows credential stores: the Windows Runtime PasswordVault and the Credential Manager.
namespace lockwren::winapi {

class PasswordCredential {
public:
    PasswordCredential() = default;
    PasswordCredential(std::u16string resource, std::u16string userName, std::u16string password)
        : resource_(std::move(resource)), userName_(std::move(userName)), password_(std::move(password))
    {}

    const std::u16string& Resource() const { return resource_; }
    const std::u16string& UserName() const { return userName_; }
    // Empty until RetrievePassword loaded it (for a credential given by Retrieve).
    const std::u16string& Password() const { return password_; }
    void RetrievePassword();

private:
    std::u16string resource_;
    std::u16string userName_;
    std::u16string password_;
};

class PasswordVault {
public:
    PasswordVault(); // throws HResultError when the vault cannot be opened
    // The entry; HRESULT_ELEMENT_NOT_FOUND when there is none.
    PasswordCredential Retrieve(const std::u16string& resource, const std::u16string& userName) const;
    // Adds an entry; an entry of the same resource and user name is replaced.
    void Add(const PasswordCredential& credential);
    void Remove(const PasswordCredential& credential);
};

inline constexpr DWORD CRED_TYPE_GENERIC = 1;
inline constexpr DWORD CRED_PERSIST_SESSION = 1;
inline constexpr DWORD CRED_PERSIST_LOCAL_MACHINE = 2;

struct CREDENTIALW {
    DWORD Flags = 0;
    DWORD Type = 0;
    WCHAR* TargetName = nullptr;
    WCHAR* Comment = nullptr;
    std::uint64_t LastWritten = 0;
    DWORD CredentialBlobSize = 0;
    std::uint8_t* CredentialBlob = nullptr;
    DWORD Persist = 0;
    DWORD AttributeCount = 0;
    void* Attributes = nullptr;
    WCHAR* TargetAlias = nullptr;
    WCHAR* UserName = nullptr;
};

// Each failure sets the thread's last error (GetLastError).
BOOL CredReadW(const WCHAR* targetName, DWORD type, DWORD flags, CREDENTIALW** credential);
BOOL CredWriteW(const CREDENTIALW* credential, DWORD flags);
BOOL CredDeleteW(const WCHAR* targetName, DWORD type, DWORD flags);
void CredFree(void* buffer);

} // namespace lockwren::winapi
