#pragma once

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <string>

#include "platform/channel/binary_messenger.h"
#include "platform/channel/channel_exceptions.h"
#include "platform/channel/method_result.h"

namespace lockwren::channel {

// A named channel of method calls over a messenger, with the standard method codec.
// The application side calls `invokeMethod`; the platform side installs a call handler.
class MethodChannel {
public:
    using MethodCallHandler =
        std::function<void(const MethodCall& call, std::unique_ptr<MethodResult> result)>;

    MethodChannel(BinaryMessenger& messenger, std::string name);

    const std::string& name() const { return name_; }

    // Sends the call and resumes on the application's event loop with the success value.
    // An error reply throws PlatformException, the not-implemented reply MissingPluginException,
    // a malformed reply CodecError.
    QCoro::Task<EncodableValue> invokeMethod(std::string method, EncodableValue arguments = {});

    // Installs the platform side: every call gets the handler with the ownership of its one-shot
    // result. A call that cannot be decoded is answered with an error. An empty handler removes it.
    void setMethodCallHandler(MethodCallHandler handler);

private:
    BinaryMessenger* messenger_;
    std::string name_;
};

} // namespace lockwren::channel
