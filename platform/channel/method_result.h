#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/channel/binary_messenger.h"

namespace lockwren::channel {

// The one-shot answer to one method call. Exactly one answer reaches the caller: a second answer
// is dropped (and counted), and a result destroyed without an answer answers with an error, so
// that no caller waits forever. It may be answered from any thread.
class MethodResult {
public:
    static constexpr const char* kDroppedCode = "dropped_result";
    static constexpr const char* kDroppedMessage = "The method call was dropped without an answer.";

    explicit MethodResult(BinaryReply reply) : reply_(std::move(reply)) {}
    ~MethodResult();

    MethodResult(const MethodResult&) = delete;
    MethodResult& operator=(const MethodResult&) = delete;

    void success(const EncodableValue& result = {});
    void error(const std::string& code, const std::optional<std::string>& message = std::nullopt,
               const EncodableValue& details = {});
    void notImplemented();

    bool answered() const { return answered_.load(); }

    // How many second answers were dropped in this process.
    static std::uint64_t droppedAnswerCount();

private:
    // True for the first caller only.
    bool claim(const char* kind);
    void send(ByteMessage bytes);

    BinaryReply reply_;
    std::atomic<bool> answered_{false};
};

} // namespace lockwren::channel
