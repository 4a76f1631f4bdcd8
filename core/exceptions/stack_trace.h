#pragma once

#include <string>
#include <vector>

namespace lockwren {

// The call stack at one point of the program, kept as raw return addresses and printed
// (symbolised) only when someone asks for its text.
class StackTrace {
public:
    StackTrace() = default;

    // The stack of the caller of capture(); `skip` drops that many more innermost frames.
    static StackTrace capture(int skip = 0);

    const std::vector<void*>& frames() const { return frames_; }
    bool empty() const { return frames_.empty(); }

    // One line per frame, innermost first: "#<n> <symbol or module+offset> [<address>]".
    std::string toString() const;

    bool operator==(const StackTrace&) const = default;

private:
    std::vector<void*> frames_;
};

} // namespace lockwren
