#pragma once

#include <stdexcept>
#include <string>

namespace lockwren {

// A request that got no usable HTTP answer. Not a member of the core exception family: the
// screens' handler wraps it like any other foreign failure.
class HttpTransportError : public std::runtime_error {
public:
    enum class Kind {
        socket,        // refused or reset connection, failed name lookup, unreachable proxy,
                       // the connect time-out, nothing sent or received for the idle limit
        tls,           // handshake failed, certificate rejected
        protocol,      // a reply that is not HTTP, or any other failure of the HTTP exchange
        malformedBody, // a reply body that is not valid UTF-8
        tooLarge,      // a reply body past the size cap (cut off while it was downloading)
    };

    HttpTransportError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}

    Kind kind() const { return kind_; }
    bool isSocketFailure() const { return kind_ == Kind::socket; }

private:
    Kind kind_;
};

} // namespace lockwren
