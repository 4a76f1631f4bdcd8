/*
 * Records raw return addresses at capture and leaves the costly symbol lookup to toString(), which
 * passes each symbol line through readableFrame() for demangling. Frames beyond kMaxFrames,
 * counted before any are skipped, are lost from the outer end.
 */
#include "core/exceptions/stack_trace.h"

#include <cxxabi.h>
#include <execinfo.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace lockwren {

namespace {

constexpr int kMaxFrames = 64;

// backtrace_symbols gives "module(mangled+0xoff) [0xaddr]"; show the demangled name when there is
// one, the line as it stands otherwise.
std::string readableFrame(const char* symbol)
{
    const std::string line(symbol);
    const auto open = line.find('(');
    const auto plus = line.find('+', open == std::string::npos ? 0 : open);
    if (open == std::string::npos || plus == std::string::npos || plus == open + 1) {
        return line;
    }
    // For "app(_Z3foov+0x1a)", open is 3 and plus is 11, giving the 7 characters "_Z3foov";
    // "app(+0x1a)" has no name and was returned above.
    const std::string mangled = line.substr(open + 1, plus - open - 1);
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status), &std::free);
    if (status != 0 || !demangled) {
        return line;
    }
    return line.substr(0, open + 1) + demangled.get() + line.substr(plus);
}

} // namespace

StackTrace StackTrace::capture(int skip)
{
    void* buffer[kMaxFrames];
    const int count = ::backtrace(buffer, kMaxFrames);
    StackTrace trace;
    // Frame 0 is capture() itself.
    const int first = 1 + (skip > 0 ? skip : 0);
    // With skip 1, first is 2; a stack no deeper than that gives an empty trace.
    for (int i = first; i < count; ++i) {
        trace.frames_.push_back(buffer[i]);
    }
    return trace;
}

std::string StackTrace::toString() const
{
    if (frames_.empty()) {
        return {};
    }
    // The strings live in the same malloc'd block as the array, so one free releases both; on null
    // the loop prints bare addresses.
    std::unique_ptr<char*, decltype(&std::free)> symbols(
        ::backtrace_symbols(frames_.data(), static_cast<int>(frames_.size())), &std::free);
    std::string text;
    for (std::size_t i = 0; i < frames_.size(); ++i) {
        char prefix[32];
        std::snprintf(prefix, sizeof prefix, "#%-6zu ", i);
        text += prefix;
        if (symbols) {
            text += readableFrame(symbols.get()[i]);
        } else {
            char address[32];
            std::snprintf(address, sizeof address, "[%p]", frames_[i]);
            text += address;
        }
        text += '\n';
    }
    return text;
}

} // namespace lockwren
