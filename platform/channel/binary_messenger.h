#pragma once

#include <QObject>

#include <functional>
#include <map>
#include <string>

#include "platform/channel/standard_method_codec.h"

namespace lockwren::channel {

// Answers one message. May be called from any thread; the answer reaches the sender on the
// application's event loop.
using BinaryReply = std::function<void(ByteMessage reply)>;
using BinaryMessageHandler = std::function<void(ByteMessage message, BinaryReply reply)>;

// Carries messages between the application side and the platform side of named channels, both
// living in this process. The platform side's handlers run on the messenger's thread (the
// platform thread, which is the application's event loop), one message at a time and never
// inside `send`.
class BinaryMessenger : public QObject {
    Q_OBJECT
public:
    explicit BinaryMessenger(QObject* parent = nullptr);

    // Delivers `message` to the handler of `channel`. `onReply` runs later on the application's
    // event loop with the reply bytes (empty when no handler is set: not implemented).
    void send(const std::string& channel, ByteMessage message, std::function<void(ByteMessage)> onReply);

    // Installs the platform side of `channel`; an empty handler removes it.
    void setMessageHandler(const std::string& channel, BinaryMessageHandler handler);

private:
    std::map<std::string, BinaryMessageHandler> handlers_;
};

} // namespace lockwren::channel
