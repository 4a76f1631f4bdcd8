#include "platform/windows_api/credentials.h"

#include <cstring>
#include <vector>

#include "platform/windows_api/windows_stand_in.h"

namespace lockwren::winapi {

namespace {

HResultError notFound()
{
    return HResultError(HRESULT_ELEMENT_NOT_FOUND, "Element not found.\r\n");
}

// What CredReadW hands out: one block that CredFree releases whole.
struct CredentialBlock {
    // Must stay first: callers hold only this member's address, and CredFree turns it back into
    // the block to delete.
    CREDENTIALW credential;
    // The target and the blob own the storage that the credential's pointers refer to, so those
    // pointers live as long as the block.
    std::u16string target;
    std::vector<std::uint8_t> blob;
};

} // namespace

// Looks the entry up afresh, so it throws if the entry was removed after Retrieve; password_ then
// keeps its former value.
void PasswordCredential::RetrievePassword()
{
    auto& vault = standIn().passwordVault;
    std::lock_guard lock(vault.mutex);
    if (vault.failRetrieve) throw *vault.failRetrieve;
    const auto found = vault.entries.find({resource_, userName_});
    if (found == vault.entries.end()) throw notFound();
    password_ = found->second;
}

PasswordVault::PasswordVault()
{
    auto& vault = standIn().passwordVault;
    std::lock_guard lock(vault.mutex);
    if (vault.failCreate) throw *vault.failCreate;
}

PasswordCredential PasswordVault::Retrieve(const std::u16string& resource,
                                           const std::u16string& userName) const
{
    auto& vault = standIn().passwordVault;
    std::lock_guard lock(vault.mutex);
    if (vault.failRetrieve) throw *vault.failRetrieve;
    if (!vault.entries.contains({resource, userName})) throw notFound();
    return PasswordCredential(resource, userName, {});
}

void PasswordVault::Add(const PasswordCredential& credential)
{
    auto& vault = standIn().passwordVault;
    std::lock_guard lock(vault.mutex);
    if (vault.failAdd) throw *vault.failAdd;
    // A credential fresh from Retrieve has an empty password, so it cannot be added back before
    // RetrievePassword has run.
    if (credential.Resource().empty() || credential.UserName().empty() || credential.Password().empty())
        throw HResultError(E_INVALIDARG, "The parameter is incorrect.\r\n");
    vault.entries[{credential.Resource(), credential.UserName()}] = credential.Password();
}

void PasswordVault::Remove(const PasswordCredential& credential)
{
    auto& vault = standIn().passwordVault;
    std::lock_guard lock(vault.mutex);
    if (vault.failRemove) throw *vault.failRemove;
    // Matches on resource and user name alone; the password plays no part.
    if (vault.entries.erase({credential.Resource(), credential.UserName()}) == 0) throw notFound();
}

BOOL CredReadW(const WCHAR* targetName, DWORD type, DWORD, CREDENTIALW** credential)
{
    auto& store = standIn().legacyCredentials;
    std::lock_guard lock(store.mutex);
    if (!targetName || !credential) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE_;
    }
    // Zero means that no failure is configured; another value becomes the last error.
    if (store.failRead) {
        SetLastError(store.failRead);
        return FALSE_;
    }
    const auto found = store.credentials.find(targetName);
    // The store is keyed by target name alone, so a record of a different type is reported as not
    // found.
    if (found == store.credentials.end() || found->second.type != type) {
        SetLastError(ERROR_NOT_FOUND);
        return FALSE_;
    }
    auto* block = new CredentialBlock;
    block->target = found->first;
    block->blob = found->second.blob;
    block->credential.Type = found->second.type;
    block->credential.Flags = found->second.flags;
    block->credential.Persist = found->second.persist;
    // Points at the block's own copy, so the result stays valid when the stored record is later
    // replaced or deleted.
    block->credential.TargetName = block->target.data();
    block->credential.CredentialBlobSize = static_cast<DWORD>(block->blob.size());
    block->credential.CredentialBlob = block->blob.empty() ? nullptr : block->blob.data();
    ++store.outstandingAllocations;
    *credential = &block->credential;
    return TRUE_;
}

BOOL CredWriteW(const CREDENTIALW* credential, DWORD)
{
    auto& store = standIn().legacyCredentials;
    std::lock_guard lock(store.mutex);
    // A null blob pointer is accepted only with a size of 0, which stores an empty blob.
    if (!credential || !credential->TargetName || credential->Type != CRED_TYPE_GENERIC ||
        (credential->CredentialBlobSize > 0 && !credential->CredentialBlob) || credential->Persist == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE_;
    }
    if (store.failWrite) {
        SetLastError(store.failWrite);
        return FALSE_;
    }
    LegacyCredentialStandIn::Record record;
    record.type = credential->Type;
    record.flags = credential->Flags;
    record.persist = credential->Persist;
    record.blob.assign(credential->CredentialBlob,
                       credential->CredentialBlob + credential->CredentialBlobSize);
    store.credentials[credential->TargetName] = std::move(record);
    return TRUE_;
}

BOOL CredDeleteW(const WCHAR* targetName, DWORD type, DWORD)
{
    auto& store = standIn().legacyCredentials;
    std::lock_guard lock(store.mutex);
    if (!targetName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE_;
    }
    if (store.failDelete) {
        SetLastError(store.failDelete);
        return FALSE_;
    }
    const auto found = store.credentials.find(targetName);
    if (found == store.credentials.end() || found->second.type != type) {
        SetLastError(ERROR_NOT_FOUND);
        return FALSE_;
    }
    store.credentials.erase(found);
    return TRUE_;
}

void CredFree(void* buffer)
{
    if (!buffer) return;
    auto& store = standIn().legacyCredentials;
    {
        std::lock_guard lock(store.mutex);
        --store.outstandingAllocations;
    }
    // The credential is the first member of its block.
    delete reinterpret_cast<CredentialBlock*>(buffer);
}

} // namespace lockwren::winapi
