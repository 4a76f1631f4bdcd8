/*
 * Generates the bodies of kindName, clone and raise for each kind in the header's lists, and holds
 * the two small computations the kinds need: the seconds left of a block and the bare file name.
 */
#include "core/exceptions/core_exceptions.h"

namespace lockwren {

// kindName() answers the class name as spelled in the list, so renaming a kind changes that text.
// clone() and raise() copy the concrete class, so a kind handled through the base keeps its type
// and field. The variadic part swallows the type and field name that field kinds pass.
#define LOCKWREN_DEFINE_KIND_COMMON(Name, ...)                                                               \
    const char* Name::kindName() const noexcept                                                              \
    {                                                                                                        \
        return #Name;                                                                                        \
    }                                                                                                        \
    std::shared_ptr<const LockWrenCoreException> Name::clone() const                                         \
    {                                                                                                        \
        return std::make_shared<const Name>(*this);                                                          \
    }                                                                                                        \
    void Name::raise() const                                                                                 \
    {                                                                                                        \
        throw *this;                                                                                         \
    }
LOCKWREN_PLAIN_CORE_EXCEPTIONS(LOCKWREN_DEFINE_KIND_COMMON)
LOCKWREN_FIELD_CORE_EXCEPTIONS(LOCKWREN_DEFINE_KIND_COMMON)
LOCKWREN_OTHER_CORE_EXCEPTIONS(LOCKWREN_DEFINE_KIND_COMMON)
#undef LOCKWREN_DEFINE_KIND_COMMON

std::int64_t AuthBlockedException::secondsFrom(Clock::time_point now) const
{
    // duration_cast truncates toward zero, as the fraction must be cut.
    return std::chrono::duration_cast<std::chrono::seconds>(nextRetryDate_ - now).count();
}

std::string lastPathSegment(const std::filesystem::path& file)
{
    // Works on the path's text alone, so the file need not exist.
    return file.filename().string();
}

} // namespace lockwren
