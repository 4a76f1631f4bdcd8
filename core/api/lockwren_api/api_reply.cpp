/*
 * Turns a status, reason phrase and body into a refusal or an accepted value, without any I/O.
 * decideReply picks the rule from the operation's reading and decodes the body only where that
 * rule needs it. Readings that honour an "error" key pass the decoded object through refusalIn.
 * readReply sits on top and raises refusals through throwRefusal, while a malformed body leaves
 * decodeObject as a format exception, not as a refusal.
 */
#include "core/api/lockwren_api/api_reply.h"

#include "core/api/lockwren_api/api_reply_errors.h"
#include "core/utils/json_parse.h"

namespace lockwren::api {
namespace {

using Json = nlohmann::ordered_json;

constexpr ErrorWord kStandardWords[] = {{"deprecated_app", ApiFailure::deprecatedApp},
                                        {"device_revoked", ApiFailure::persoDeviceRevoked}};

ApiRefusal fromWord(const ErrorWord& word)
{
    // An entry with an empty error text carries the matched word itself.
    return {word.failure, std::string(word.error.empty() ? word.word : word.error)};
}

bool isRefusalStatus(int status)
{
    // Redirects do not count: 302 gives false, 400 gives true.
    return status >= 400;
}

// "error" decides first; a refusal status without one is still a refusal.
std::optional<ApiRefusal> refusalIn(const ApiOperation& operation, const ApiAnswer& answer,
                                    const Json& object)
{
    // The key's presence decides, whatever the status: {"error": null} with a 200 is still a
    // refusal, carrying "null".
    if (const auto it = object.find("error"); it != object.end()) return refusalForErrorValue(operation, *it);
    if (isRefusalStatus(answer.statusCode)) return refusalForStatus(answer);
    return std::nullopt;
}

ReplyDecision accepted(std::optional<Json> object = std::nullopt)
{
    return ReplyDecision(std::move(object));
}

} // namespace

ApiRefusal refusalForErrorValue(const ApiOperation& operation, const Json& value)
{
    // The operation is recognised by address, so a copy of the ops entry would not get the type
    // error.
    if (!value.is_string()) {
        // The transfer words are matched as texts only; elsewhere an odd value is just carried.
        if (&operation == &ops::kGetEncryptedDataForOneTimeSync)
            throw ApiReplyTypeError(std::string(operation.name) + ": \"error\" is not a text");
        return {ApiFailure::other, value.dump()};
    }
    const auto& word = value.get_ref<const std::string&>();
    if (operation.standardErrors)
        for (const auto& standard : kStandardWords)
            if (standard.word == word) return fromWord(standard);
    for (const auto& own : operation.words)
        if (own.word == word) return fromWord(own);
    return {ApiFailure::other, word};
}

ApiRefusal refusalForStatus(const ApiAnswer& answer)
{
    // A 503 gives, for example, "503: Service Unavailable".
    return {ApiFailure::other, std::to_string(answer.statusCode) + ": " + std::string(answer.reasonPhrase)};
}

Json decodeObject(std::string_view operationName, std::string_view body)
{
    Json object;
    try {
        object = parseJson(body, kMaxReceivedJsonDepth);
    } catch (const JsonReadError& e) {
        // Its message names the position or the nesting, never the body.
        throw ApiReplyParseError(std::string(operationName) + ": answer is not JSON (" + e.what() + ")");
    }
    // Valid JSON such as [] or "ok" gets this far and is rejected here.
    if (!object.is_object())
        throw ApiReplyTypeError(std::string(operationName) + ": answer is not a JSON object");
    return object;
}

ReplyDecision decideReply(const ApiOperation& operation, const ApiAnswer& answer)
{
    const int status = answer.statusCode;
    // Tested before the reading, so the body is not decoded and no case below can turn the 408
    // into another failure.
    if (operation.timeOutOn408 && status == 408) return ApiRefusal{ApiFailure::timeOut, {}};
    // Decoding waits for the call, so readings that ignore the body cannot throw on one that is
    // not JSON.
    const auto decode = [&] { return decodeObject(operation.name, answer.body); };

    switch (operation.reading) {
    case ReplyReading::createdOnly:
        if (status == 201) return accepted(decode());
        return refusalForStatus(answer);
    case ReplyReading::noContentFlag:
        // The empty object is only a flag for 204; every other status, even 500, is accepted with
        // no object.
        return accepted(status == 204 ? std::optional<Json>(Json::object()) : std::nullopt);
    case ReplyReading::okOrReason:
        if (status == 200) return accepted();
        return ApiRefusal{ApiFailure::other, std::string(answer.reasonPhrase)};
    case ReplyReading::okOrNothing:
        if (status == 200) return accepted(decode());
        return accepted();
    case ReplyReading::plainObject:
        // The status goes first so that an HTML error page gives a refusal and not a parse error.
        if (isRefusalStatus(status)) return refusalForStatus(answer);
        return accepted(decode());
    case ReplyReading::successStatus: {
        if (status >= 200 && status <= 299) return accepted();
        // Outside 2xx the body must be an object; a 302 with {} is accepted.
        if (auto refusal = refusalIn(operation, answer, decode())) return *refusal;
        return accepted();
    }
    case ReplyReading::optionalBody: {
        if (answer.body.empty()) {
            if (isRefusalStatus(status)) return refusalForStatus(answer);
            return accepted();
        }
        if (auto refusal = refusalIn(operation, answer, decode())) return *refusal;
        return accepted();
    }
    case ReplyReading::valueReply: {
        auto object = decode();
        if (auto refusal = refusalIn(operation, answer, object)) return *refusal;
        return accepted(std::move(object));
    }
    case ReplyReading::proCheck: {
        if (status == 404) return ApiRefusal{ApiFailure::proServerNotFound, {}};
        // A 204 has no body, so it must return before decode, which would throw.
        if (status == 204) return accepted();
        if (auto refusal = refusalIn(operation, answer, decode())) return *refusal;
        return accepted();
    }
    }
    throw std::logic_error("unknown reply reading");
}

std::optional<Json> readReply(const ApiOperation& operation, const ApiAnswer& answer)
{
    auto decision = decideReply(operation, answer);
    if (auto* refusal = std::get_if<ApiRefusal>(&decision)) throwRefusal(*refusal);
    // throwRefusal does not return, so the variant holds the optional here.
    return std::get<std::optional<Json>>(std::move(decision));
}

} // namespace lockwren::api
