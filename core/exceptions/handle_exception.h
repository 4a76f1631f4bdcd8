#pragma once

#include <exception>
#include <memory>

#include "core/exceptions/core_exceptions.h"

namespace lockwren {

// The screens' exception handler: a member of the core exception family comes back as it is
// (same kind, same fields); anything else is wrapped into an UnhandledException whose error is
// that failure. Never throws; a null failure also gives an UnhandledException.
std::shared_ptr<const LockWrenCoreException> handleException(std::exception_ptr failure) noexcept;

} // namespace lockwren
