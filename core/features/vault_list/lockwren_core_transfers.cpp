// The core facade's one-time transfer operations.
#include "core/features/vault_list/lockwren_core.h"
#include "platform/runtime/service_locator.h"

namespace lockwren {

QCoro::Task<std::string> LockWrenCore::checkPhysicalDataTransferCode(std::string code,
                                                                     PhysicalDataTransferType type)
{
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
    auto& api = ServiceLocator::global().get<LockWrenApi>();
    auto cancel = lockwren::cancelPhysicalDataTransfer(api, std::move(code));
    co_await std::move(cancel);
}

} // namespace lockwren
