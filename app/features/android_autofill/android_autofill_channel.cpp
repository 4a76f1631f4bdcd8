/*
 * Talks to the Android side of autofill through method calls and turns its JSON request into a map
 * of fields to fill. The request arrives as text, is checked key by key and reduced to the kinds
 * of its fields; the reply then puts the login or the password under each identifier. Sending
 * fetches the request afresh, so a caller need not fetch it first. Platform errors end in a
 * printed line and a false or empty result, whereas a malformed request throws.
 */
#include "app/features/android_autofill/android_autofill_channel.h"

#include <cstdio>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "core/utils/json_parse.h"
#include "platform/channel/method_channel.h"

namespace lockwren::app {
namespace {

using channel::EncodableMap;
using channel::EncodableValue;

// The reference points into `object`, so it holds only while that JSON lives. A missing key throws
// with the key's name and none of the request's content.
const Json& member(const Json& object, const char* key)
{
    const auto found = object.find(key);
    if (found == object.end())
        throw std::invalid_argument(std::string("Autofill request without \"") + key + "\"");
    return *found;
}

[[noreturn]] void mistyped(const char* key)
{
    throw std::invalid_argument(std::string("Autofill request with a mistyped \"") + key + "\"");
}

// An absent or null scheme gives nullopt, while a scheme of another type throws.
WebDomain webDomainFromMap(const Json& entry)
{
    if (!entry.is_object()) mistyped("webDomains");
    const Json& hostname = member(entry, "hostname");
    if (!hostname.is_string()) mistyped("hostname");
    WebDomain domain{hostname.get<std::string>(), std::nullopt};
    if (const auto scheme = entry.find("scheme"); scheme != entry.end() && !scheme->is_null()) {
        if (!scheme->is_string()) mistyped("scheme");
        domain.scheme = scheme->get<std::string>();
    }
    return domain;
}

// A null answer or one of another type counts as false, so only an explicit true is a yes.
bool booleanAnswer(const EncodableValue& answer)
{
    const bool* value = answer.getIf<bool>();
    return value && *value;
}

void printPlatformError(const char* method, const channel::PlatformException& error)
{
    // Falls back on the error code when there is no message. The temporary string lives until the
    // call ends, so its c_str() stays valid.
    std::fprintf(stderr, "%s failed: %s\n", method, error.message().value_or(error.code()).c_str());
}

} // namespace

ParsedContent ParsedContent::fromString(const std::string& text)
{
    Json request;
    try {
        request = parseJson(text, kMaxReceivedJsonDepth);
    } catch (const std::exception&) {
        // The parser's own message quotes the text, which names the calling app's fields.
        throw std::invalid_argument("The autofill request is not JSON");
    }
    if (!request.is_object()) throw std::invalid_argument("The autofill request is not a JSON object");
    ParsedContent content;
    const Json& fields = member(request, "fields");
    if (!fields.is_object()) mistyped("fields");
    for (const auto& [identifier, kind] : fields.items()) {
        if (!kind.is_string()) mistyped("fields");
        // {"a": "password", "b": "email"} gives a as password and b as username: an unknown kind
        // is accepted, not refused.
        content.fields[identifier] =
            kind.get<std::string>() == "password" ? AutofillType::password : AutofillType::username;
    }
    if (!member(request, "targetPackageName").is_string()) mistyped("targetPackageName");
    if (!member(request, "isKnownWebBrowser").is_boolean()) mistyped("isKnownWebBrowser");
    const Json& domains = member(request, "webDomains");
    if (!domains.is_array()) mistyped("webDomains");
    // Called for its exceptions alone: one bad entry refuses the whole request, and an empty list
    // passes.
    for (const Json& entry : domains)
        webDomainFromMap(entry);
    return content;
}

AndroidAutofillResponseChannel::AndroidAutofillResponseChannel(channel::BinaryMessenger& messenger)
    : messenger_(messenger)
{}

QCoro::Task<ParsedContent> AndroidAutofillResponseChannel::getAutofillMetadata()
{
    channel::MethodChannel channel(messenger_, kChannelName);
    bool failed = false;
    EncodableValue answer;
    try {
        auto call = channel.invokeMethod("getAutofillMetadata");
        answer = co_await std::move(call);
    } catch (const channel::PlatformException& error) {
        printPlatformError("getAutofillMetadata", error);
        // co_await is not allowed inside a catch handler, so the failure is noted here and the
        // cancellation awaited below.
        failed = true;
    }
    if (failed) {
        auto cancelling = cancelAutofill();
        co_await std::move(cancelling);
        co_return ParsedContent{};
    }
    const std::string* text = answer.getIf<std::string>();
    if (!text) throw std::invalid_argument("The autofill request is not a text");
    co_return ParsedContent::fromString(*text);
}

QCoro::Task<bool> AndroidAutofillResponseChannel::sendAutofillServiceResponseAndQuit(std::string login,
                                                                                     std::string password,
                                                                                     std::string name)
{
    auto metadata = getAutofillMetadata();
    // Awaited outside the try below, so a malformed request reaches the caller as
    // std::invalid_argument instead of becoming false.
    const ParsedContent request = co_await std::move(metadata);
    EncodableMap filled;
    // The fields {"1": username, "2": password} become {"1": login, "2": password}; several fields
    // of one kind get the same text.
    for (const auto& [identifier, kind] : request.fields)
        filled.emplace(identifier, kind == AutofillType::password ? password : login);
    EncodableMap arguments{{"fields", std::move(filled)}, {"name", std::move(name)}};
    channel::MethodChannel channel(messenger_, kChannelName);
    try {
        auto sending = channel.invokeMethod("sendAutofillServiceResponseAndQuit", std::move(arguments));
        const EncodableValue answer = co_await std::move(sending);
        co_return booleanAnswer(answer);
    } catch (const channel::PlatformException& error) {
        printPlatformError("sendAutofillServiceResponseAndQuit", error);
    }
    co_return false;
}

QCoro::Task<bool> AndroidAutofillResponseChannel::cancelAutofill()
{
    channel::MethodChannel channel(messenger_, kChannelName);
    try {
        auto call = channel.invokeMethod("cancelAutofill");
        const EncodableValue answer = co_await std::move(call);
        co_return booleanAnswer(answer);
    } catch (const channel::PlatformException& error) {
        printPlatformError("cancelAutofill", error);
    }
    co_return false;
}

} // namespace lockwren::app
