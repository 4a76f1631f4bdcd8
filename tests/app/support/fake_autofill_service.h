#pragma once

// The native side of the Android autofill service as the platform runs it, over the channel
// "lockwren_autofill_android": answers each method from a script and keeps what it was sent.

#include "platform/channel/method_channel.h"

#include <optional>
#include <string>
#include <vector>

namespace lockwren::testing {

// A request naming a login field, a password field and an e-mail field.
inline const char* const kAutofillRequest = R"({"fields": {"f1": "username", "f2": "password", "f3": "email"},
    "targetPackageName": "com.example.shop", "isKnownWebBrowser": false,
    "webDomains": [{"hostname": "shop.example", "scheme": null}, {"hostname": "a.example", "scheme": "https"}]})";

class FakeAutofillService {
public:
    explicit FakeAutofillService(channel::BinaryMessenger& messenger)
        : channel_(messenger, "lockwren_autofill_android")
    {
        channel_.setMethodCallHandler(
            [this](const channel::MethodCall& call, std::unique_ptr<channel::MethodResult> result) {
                calls.push_back(call.method);
                if (call.method == "getAutofillMetadata") {
                    if (metadataFails)
                        result->error("NO_REQUEST", "no pending request");
                    else
                        result->success(channel::EncodableValue(std::string(request)));
                } else if (call.method == "sendAutofillServiceResponseAndQuit") {
                    sent = call.arguments;
                    if (sendFails)
                        result->error("CLOSED", "screen closed");
                    else if (acceptAnswer)
                        result->success(channel::EncodableValue(*acceptAnswer));
                    else
                        result->success();
                } else {
                    result->success(channel::EncodableValue(true));
                }
            });
    }
    std::string request = kAutofillRequest;
    bool metadataFails = false;
    bool sendFails = false;
    // The answer to the credentials; none answers nothing.
    std::optional<bool> acceptAnswer = true;
    std::vector<std::string> calls;
    channel::EncodableValue sent;

private:
    channel::MethodChannel channel_;
};

} // namespace lockwren::testing
