/*
 * Rethrows the failure to learn its type: a family member is cloned as its exact kind, everything
 * else, null included, becomes an UnhandledException's cause.
 */
#include "core/exceptions/handle_exception.h"

namespace lockwren {

std::shared_ptr<const LockWrenCoreException> handleException(std::exception_ptr failure) noexcept
{
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const LockWrenCoreException& member) {
            return member.clone();
        } catch (...) {
        }
    }
    return std::make_shared<const UnhandledException>(ExceptionError::cause(failure));
}

} // namespace lockwren
