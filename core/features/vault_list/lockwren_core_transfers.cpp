// The core facade's one-time transfer and master-password recovery operations.
#include "core/features/trusted_contacts/contact_backup_methods.h"
#include "core/features/vault_list/lockwren_core.h"
#include "platform/runtime/service_locator.h"

namespace lockwren {

QCoro::Task<std::string> LockWrenCore::checkPhysicalDataTransferCode(std::string code,
                                                                     PhysicalDataTransferType type)
{
    // The vault list is not consulted, so this works with an empty list; what it does need is a
    // LockWrenApi registered in the service locator, which initialize does.
    auto& api = ServiceLocator::global().get<LockWrenApi>();
    auto check = lockwren::checkPhysicalDataTransferCode(api, std::move(code), type);
    std::string payload = co_await std::move(check);
    co_return payload;
}

QCoro::Task<PhysicalDataTransferStatus> LockWrenCore::getPhysicalDataTransferStatus(std::string code)
{
    auto& api = ServiceLocator::global().get<LockWrenApi>();
    auto ask = lockwren::getPhysicalDataTransferStatus(api, std::move(code));
    const PhysicalDataTransferStatus status = co_await std::move(ask);
    co_return status;
}

QCoro::Task<void> LockWrenCore::cancelPhysicalDataTransfer(std::string code)
{
    // The client is borrowed by reference from the locator, and nothing here extends its life
    // while the cancellation is suspended.
    auto& api = ServiceLocator::global().get<LockWrenApi>();
    auto cancel = lockwren::cancelPhysicalDataTransfer(api, std::move(code));
    co_await std::move(cancel);
}

QCoro::Task<std::pair<std::string, std::string>>
LockWrenCore::retrieveVaultDataFromPasswordBackupKey(int index, std::string passwordBackupKey)
{
    // personalVault throws UnknownVaultIndexError for an index without a vault, so the retrieval
    // is then never started and the awaiting caller gets the error.
    auto retrieve =
        lockwren::retrieveVaultDataFromPasswordBackupKey(personalVault(index), std::move(passwordBackupKey));
    auto result = co_await std::move(retrieve);
    co_return result;
}

// `content` and `passwordBackupKey` are the first and second halves of the pair that
// retrieveVaultDataFromPasswordBackupKey returns. With the new password they are three strings in
// a row, so the compiler does not catch a swapped order.
QCoro::Task<void> LockWrenCore::encryptDataWithNewPassword(int index, std::string content,
                                                           std::string passwordBackupKey,
                                                           std::string newPassword)
{
    auto encrypt = lockwren::encryptDataWithNewPassword(personalVault(index), std::move(content),
                                                        std::move(passwordBackupKey), std::move(newPassword));
    co_await std::move(encrypt);
}

} // namespace lockwren
