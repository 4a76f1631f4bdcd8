#include "core/exceptions/core_exceptions.h"

namespace lockwren {

std::int64_t AuthBlockedException::secondsFrom(Clock::time_point now) const
{
    // duration_cast truncates toward zero, as the fraction must be cut.
    return std::chrono::duration_cast<std::chrono::seconds>(nextRetryDate_ - now).count();
}

std::string lastPathSegment(const std::filesystem::path& file)
{
    return file.filename().string();
}

} // namespace lockwren
