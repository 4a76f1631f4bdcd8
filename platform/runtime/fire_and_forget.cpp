#include "platform/runtime/fire_and_forget.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <typeinfo>

namespace lockwren {

namespace {

UnhandledFailureSink& installedSink()
{
    static UnhandledFailureSink sink;
    return sink;
}

void printFailure(const char* prefix, std::exception_ptr failure) noexcept
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        int status = 0;
        std::unique_ptr<char, decltype(&std::free)> type(
            abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status), &std::free);
        std::fprintf(stderr, "%s%s: %s\n", prefix, status == 0 && type ? type.get() : typeid(e).name(),
                     e.what());
    } catch (...) {
        std::fprintf(stderr, "%sunknown failure\n", prefix);
    }
}

} // namespace

UnhandledFailureSink setUnhandledFailureSink(UnhandledFailureSink sink)
{
    return std::exchange(installedSink(), std::move(sink));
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
