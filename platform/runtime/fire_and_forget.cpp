/*
 * Holds one process-wide sink and one describer, and sends each reported failure to the sink or,
 * when none is installed, to stderr as a line of text. No lock guards either slot, so installing
 * one must not overlap with a report on another thread.
 */
#include "platform/runtime/fire_and_forget.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <typeinfo>
#include <utility>

namespace lockwren {

namespace {

UnhandledFailureSink& installedSink()
{
    static UnhandledFailureSink sink;
    return sink;
}

FailureDescriber& installedDescriber()
{
    static FailureDescriber describer = nullptr;
    return describer;
}

std::string typeOf(std::exception_ptr failure)
{
    try {
        // An exception_ptr gives no access to its object, so the failure is thrown again and
        // caught by type.
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        int status = 0;
        // The demangler allocates its result with malloc, hence the free; the returned string
        // copies the text first.
        std::unique_ptr<char, decltype(&std::free)> type(
            abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status), &std::free);
        return status == 0 && type ? type.get() : typeid(e).name();
    } catch (...) {
        return "unknown failure";
    }
}

void printFailure(const char* prefix, std::exception_ptr failure) noexcept
{
    try {
        const FailureDescriber describe = installedDescriber();
        // A std::runtime_error described as "disk full" gives "std::runtime_error: disk full".
        const std::string text = describe ? typeOf(failure) + ": " + describe(failure) : typeOf(failure);
        std::fprintf(stderr, "%s%s\n", prefix, text.c_str());
    } catch (...) {
        // Building the text may itself throw, and an exception leaving this noexcept function
        // would end the program.
        std::fprintf(stderr, "%sa failure that cannot be described\n", prefix);
    }
}

} // namespace

UnhandledFailureSink setUnhandledFailureSink(UnhandledFailureSink sink)
{
    return std::exchange(installedSink(), std::move(sink));
}

FailureDescriber setFailureDescriber(FailureDescriber describer)
{
    return std::exchange(installedDescriber(), describer);
}

void reportUnhandledFailure(std::exception_ptr failure) noexcept
{
    if (!failure) return;
    const auto sink = installedSink(); // a copy: the sink may replace itself
    if (!sink) {
        printFailure("Unhandled failure: ", failure);
        return;
    }
    try {
        sink(failure);
    } catch (...) {
        printFailure("Unhandled failure: ", failure);
        printFailure("Failure sink failed: ", std::current_exception());
    }
}

} // namespace lockwren
