#pragma once

#include <QCoro/QCoroTask>

#include <map>
#include <optional>
#include <string>

#include "app/features/platform_name.h"
#include "platform/channel/binary_messenger.h"

namespace lockwren::app {

// The kind of a form field that the system's autofill service asks to fill.
enum class AutofillType { username, password };

// A web domain named in a request; read and checked, then dropped.
struct WebDomain {
    std::string hostname;
    std::optional<std::string> scheme;
};

// The autofill request as the application keeps it: each field of the calling app's form by its
// identifier.
struct ParsedContent {
    std::map<std::string, AutofillType> fields;

    // Reads the request JSON: "fields" (identifier to kind; "password" is a password, anything else
    // a login), "targetPackageName" (text), "isKnownWebBrowser" (boolean) and "webDomains" (a list
    // of {"hostname": text, "scheme": text or null}). A missing or mistyped key, or a text that is
    // not a JSON object, throws std::invalid_argument.
    static ParsedContent fromString(const std::string& text);
    friend bool operator==(const ParsedContent&, const ParsedContent&) = default;
};

// The application's side of the Android autofill service, over the channel
// "lockwren_autofill_android". Only reached where the platform reports Android; on every other
// platform nothing leads to it and no native side answers.
class AndroidAutofillResponseChannel {
public:
    static constexpr const char* kChannelName = "lockwren_autofill_android";

    explicit AndroidAutofillResponseChannel(channel::BinaryMessenger& messenger);

    static bool isAvailableOn(PlatformName platform) { return platform == PlatformName::android; }

    // The pending request. A platform error cancels the autofill and gives an empty request.
    QCoro::Task<ParsedContent> getAutofillMetadata();
    // Fills every requested field (passwords with `password`, the others with `login`) and lets the
    // platform answer and close; true when it accepted. A platform error gives false.
    QCoro::Task<bool> sendAutofillServiceResponseAndQuit(std::string login, std::string password,
                                                         std::string name);
    QCoro::Task<bool> cancelAutofill();

private:
    channel::BinaryMessenger& messenger_;
};

} // namespace lockwren::app
