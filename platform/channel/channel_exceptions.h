#pragma once

#include <stdexcept>
#include <string>

#include "platform/channel/encodable_value.h"

namespace lockwren::channel {

// The other side answered a call with an error reply.
class PlatformException : public std::runtime_error {
public:
    PlatformException(std::string code, std::optional<std::string> message, EncodableValue details)
        : std::runtime_error(message ? *message : code), code_(std::move(code)), message_(std::move(message)),
          details_(std::move(details))
    {}

    const std::string& code() const { return code_; }
    const std::optional<std::string>& message() const { return message_; }
    const EncodableValue& details() const { return details_; }

private:
    std::string code_;
    std::optional<std::string> message_;
    EncodableValue details_;
};

// The other side has no handler for the channel, or answered that the method is not implemented.
class MissingPluginException : public std::runtime_error {
public:
    MissingPluginException(const std::string& method, const std::string& channel)
        : std::runtime_error("No implementation found for method " + method + " on channel " + channel)
    {}
};

} // namespace lockwren::channel
