#include "platform/channel/binary_messenger.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace lockwren::channel {

BinaryMessenger::BinaryMessenger(QObject* parent) : QObject(parent) {}

void BinaryMessenger::send(const std::string& channel, ByteMessage message,
                           std::function<void(ByteMessage)> onReply)
{
    // The reply hops onto the application's event loop whatever thread gives it; the application
    // object lives for the whole process, unlike any handler that might answer late.
    BinaryReply reply = [onReply = std::move(onReply)](ByteMessage bytes) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [onReply, bytes = std::move(bytes)]() mutable { onReply(std::move(bytes)); },
            Qt::QueuedConnection);
    };
    QMetaObject::invokeMethod(
        this,
        [this, channel, message = std::move(message), reply = std::move(reply)]() mutable {
            const auto found = handlers_.find(channel);
            if (found == handlers_.end()) {
                reply({});
                return;
            }
            // A copy, so that a handler may replace itself while it runs.
            auto handler = found->second;
            handler(std::move(message), std::move(reply));
        },
        Qt::QueuedConnection);
}

void BinaryMessenger::setMessageHandler(const std::string& channel, BinaryMessageHandler handler)
{
    if (handler) {
        handlers_[channel] = std::move(handler);
    } else {
        handlers_.erase(channel);
    }
}

} // namespace lockwren::channel
