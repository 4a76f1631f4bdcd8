/*
 * Keeps the detail an exception carries in one variant and turns it into text. The factories fill
 * the variant, kind() tells which alternative is active, and the accessors fall back to empty
 * values when another is held. A caught failure is described once, when wrapped, so toString()
 * later just returns that text.
 */
#include "core/exceptions/lockwren_core_exception.h"

#include <nlohmann/json.hpp>

namespace lockwren {

LockWrenCoreException::~LockWrenCoreException() = default;

namespace {
// textValue() and stackTrace() return references, so their fallbacks must outlive the call.
const std::string kEmpty;
const StackTrace kNoTrace;
} // namespace

ExceptionError ExceptionError::text(std::string text)
{
    ExceptionError error;
    error.value_ = std::move(text);
    return error;
}

ExceptionError ExceptionError::stack()
{
    // The 1 skips this function's own frame, so the trace starts at its caller.
    return stack(StackTrace::capture(1));
}

ExceptionError ExceptionError::stack(StackTrace trace)
{
    ExceptionError error;
    error.value_ = std::move(trace);
    return error;
}

ExceptionError ExceptionError::cause(std::exception_ptr failure)
{
    ExceptionError error;
    // Must run before failure is moved from below.
    auto text = describeFailure(failure);
    error.value_ = Cause{std::move(failure), std::move(text)};
    return error;
}

ExceptionError::Kind ExceptionError::kind() const
{
    // The cases follow the order of the alternatives in value_; reordering the variant means
    // changing them too.
    switch (value_.index()) {
    case 1:
        return Kind::text;
    case 2:
        return Kind::stack;
    case 3:
        return Kind::cause;
    default:
        return Kind::none;
    }
}

const std::string& ExceptionError::textValue() const
{
    if (const auto* text = std::get_if<std::string>(&value_)) {
        return *text;
    }
    if (const auto* cause = std::get_if<Cause>(&value_)) {
        return cause->text;
    }
    return kEmpty;
}

const StackTrace& ExceptionError::stackTrace() const
{
    if (const auto* trace = std::get_if<StackTrace>(&value_)) {
        return *trace;
    }
    return kNoTrace;
}

std::exception_ptr ExceptionError::causeFailure() const
{
    if (const auto* cause = std::get_if<Cause>(&value_)) {
        return cause->failure;
    }
    return nullptr;
}

std::string ExceptionError::toString() const
{
    switch (kind()) {
    case Kind::none:
        return "null";
    case Kind::text:
    case Kind::cause:
        return textValue();
    case Kind::stack:
        return stackTrace().toString();
    }
    return "null";
}

std::string describeFailure(std::exception_ptr failure) noexcept
{
    try {
        if (!failure) {
            return "null";
        }
        // The inner try sorts by type; the outer one catches what building the text throws, such
        // as a failed allocation, and so keeps noexcept from ending the program.
        try {
            // The family and parse_error both derive from std::exception, so their handlers must
            // precede the general one.
            std::rethrow_exception(failure);
        } catch (const LockWrenCoreException& member) {
            return member.toString();
        } catch (const nlohmann::json::parse_error& parseError) {
            // Its message quotes the text being read, which may be a secret.
            return "JSON parse error at byte " + std::to_string(parseError.byte);
        } catch (const std::exception& other) {
            return other.what();
        } catch (...) {
            return "Unknown failure";
        }
    } catch (...) {
        return "Unknown failure";
    }
}

} // namespace lockwren
