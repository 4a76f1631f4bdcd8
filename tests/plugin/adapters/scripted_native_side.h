#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/channel/method_channel.h"

namespace lockwren::testing {

// Stands in for a native side that lies outside the system: records every call on its channel
// and answers from a script by method name (not implemented when the script has no entry).
class ScriptedNativeSide {
public:
    using Answer = std::function<void(channel::MethodResult& result)>;

    ScriptedNativeSide(channel::BinaryMessenger& messenger, const std::string& name)
        : channel_(messenger, name)
    {
        channel_.setMethodCallHandler(
            [this](const channel::MethodCall& call, std::unique_ptr<channel::MethodResult> result) {
                calls.push_back(call);
                const auto found = script.find(call.method);
                if (found == script.end()) {
                    result->notImplemented();
                } else {
                    found->second(*result);
                }
            });
    }
    ~ScriptedNativeSide() { channel_.setMethodCallHandler({}); }

    static Answer success(channel::EncodableValue value)
    {
        return [value](channel::MethodResult& result) { result.success(value); };
    }

    std::vector<channel::MethodCall> calls;
    std::map<std::string, Answer> script;

private:
    channel::MethodChannel channel_;
};

} // namespace lockwren::testing
