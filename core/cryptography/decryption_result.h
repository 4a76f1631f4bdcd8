#pragma once

#include <optional>
#include <string>
#include <utility>

namespace lockwren {

// The outcome of a symmetric decryption. A wrong key or password is an outcome, not an error:
// `authenticationSuccess` is false and, for the second-generation formats, there is no text.
class DecryptionResult {
public:
    DecryptionResult(bool authenticationSuccess, std::optional<std::string> value)
        : authenticationSuccess_(authenticationSuccess), value_(std::move(value))
    {}

    static DecryptionResult success(std::string value) { return {true, std::move(value)}; }
    static DecryptionResult error() { return {false, std::nullopt}; }

    bool authenticationSuccess() const { return authenticationSuccess_; }
    const std::optional<std::string>& value() const { return value_; }
    // The text, moved out (an opened vault is megabytes): the result holds an empty text after.
    std::string takeValue() { return value_ ? std::move(*value_) : std::string(); }

    bool operator==(const DecryptionResult&) const = default;

private:
    bool authenticationSuccess_;
    std::optional<std::string> value_;
};

} // namespace lockwren
