/*
 * Checks how raw server answers become results or failures, without any network. A table feeds
 * operation, status and body to decideReply through outcome(), which flattens the decision or
 * exception into a short text for comparison. Further tests take the steps around that decision:
 * raising core exceptions from refusals, building request URLs and bodies, and reading typed
 * records from JSON already parsed. Json is the ordered variant, so dumped texts can be compared
 * literally, key order included.
 */
#include "core/api/lockwren_api/api_reply.h"
#include "core/api/lockwren_api/api_reply_errors.h"
#include "core/api/lockwren_api/api_request.h"
#include "core/api/lockwren_api/record_reading.h"
#include "core/exceptions/core_exceptions.h"
#include "core/utils/json_parse.h"

#include <gtest/gtest.h>

#include <set>

namespace lockwren::api {
namespace {

using Json = nlohmann::ordered_json;

// What a reading makes of one answer, as a short text: "ok", "ok {..}", "<failure>:<error>",
// "parse" or "type".
std::string outcome(const ApiOperation& op, int status, std::string_view body, std::string_view reason = "R")
{
    try {
        // The decision is a variant of a refusal or an optional object. Unreadable and wrongly
        // typed answers come as exceptions instead, which is why both kinds of result are handled
        // here.
        const auto decision = decideReply(op, {status, reason, body});
        if (const auto* refusal = std::get_if<ApiRefusal>(&decision)) {
            // The names are picked by the numeric value of the ApiFailure, so their order and
            // number must follow the enum. A value added in its middle shifts every later name and
            // would make correct decisions look wrong.
            static const char* names[] = {
                "deprecated",    "deviceRevoked",  "sharedAccessRevoked", "revokedContact", "pending",
                "sharedMissing", "selfInvitation", "unregisteredPro",     "timeOut",        "proNotFound",
                "other"};
            return std::string(names[static_cast<int>(refusal->failure)]) + ":" + refusal->error;
        }
        // An empty optional and an empty object are different results: "ok" means success with
        // nothing to read, "ok {}" means an object without keys was handed on. The partner check
        // gives the second at 204 and the first at 200.
        const auto& object = std::get<std::optional<Json>>(decision);
        return object ? "ok " + object->dump() : "ok";
    } catch (const ApiReplyParseError&) {
        return "parse";
    } catch (const ApiReplyTypeError&) {
        return "type";
    }
}

// The operation is held by reference, so a row has to refer to an object that outlives the table,
// as the ops constants do.
struct Case {
    const char* name;
    const ApiOperation& op;
    int status;
    const char* body;
    const char* expected;
};

// Rows are grouped by the way an operation reads its answer. Where no error word is found, the
// refusal text is built from status and reason, so 400 with {} gives "other:400: R". The same word
// can mean different things by operation: "revoked" is revokedContact when reading contact
// messages but plain other when creating a relationship. Several rows pair an unreadable body with
// a status that settles the outcome alone, such as 204 with "not json", to show that the body is
// not looked at.
const Case kReadings[] = {
    // value reply
    {"value: error at 200", ops::kGetPersoVaultEvents, 200, R"({"error":"device_revoked"})",
     "deviceRevoked:device_revoked"},
    {"value: standard word first", ops::kCreatePersoVault, 200, R"({"error":"deprecated_app"})",
     "deprecated:deprecated_app"},
    {"value: object", ops::kCreatePersoVault, 200, R"({"vaultSyncId":"v"})", R"(ok {"vaultSyncId":"v"})"},
    {"value: refusal status without word", ops::kCreatePersoVault, 400, R"({})", "other:400: R"},
    {"value: not JSON", ops::kCreatePersoVault, 200, "nope", "parse"},
    {"value: not an object", ops::kCreatePersoVault, 200, "[1]", "type"},
    {"value: own word", ops::kGetContactMessages, 403, R"({"error":"revoked"})", "revokedContact:revoked"},
    {"value: word of another operation", ops::kCreateTrustedContactRelationship, 403,
     R"({"error":"revoked"})", "other:revoked"},
    {"value: non-text error", ops::kCreatePersoVault, 400, R"({"error":12})", "other:12"},
    {"shared events: missing", ops::kGetSharedVaultEvents, 404, R"({"error":"shared_vault_missing_error"})",
     "sharedMissing:shared_vault_missing_error"},
    {"invitation data: self", ops::kGetContactInvitationData, 403,
     R"({"error":"cannot_self_accept_invitation"})", "selfInvitation:cannot_self_accept_invitation"},
    // success status
    {"success: 2xx unread", ops::kRevokeDevice, 204, "not json", "ok"},
    {"success: 403 with word", ops::kRevokeDevice, 403, R"({"error":"device_revoked"})",
     "deviceRevoked:device_revoked"},
    {"success: 403 without word is a refusal", ops::kRevokeDevice, 403, R"({})", "other:403: R"},
    {"success: 400 not JSON", ops::kRevokeDevice, 400, "<p>", "parse"},
    {"success: 3xx without word", ops::kRevokeDevice, 304, R"({})", "ok"},
    {"invite: contact revoked", ops::kInviteContactToSharedVault, 400,
     R"({"error":"contact_relationship_revoked"})", "revokedContact:contact_relationship_revoked"},
    // optional body
    {"optional: empty at 200", ops::kUpdateDeviceSyncStatus, 200, "", "ok"},
    {"optional: object without word", ops::kUpdateDeviceSyncStatus, 200, R"({"x":1})", "ok"},
    {"optional: empty refusal", ops::kUpdateDeviceSyncStatus, 400, "", "other:400: R"},
    {"optional: word", ops::kUpdateDeviceSyncStatus, 200, R"({"error":"device_revoked"})",
     "deviceRevoked:device_revoked"},
    {"cancel: no standard words", ops::kCancelOneTimeSync, 400, R"({"error":"deprecated_app"})",
     "other:deprecated_app"},
    // transfers
    {"transfer status: no standard words", ops::kGetOneTimeSyncStatus, 200, R"({"error":"deprecated_app"})",
     "other:deprecated_app"},
    {"transfer data: bad id", ops::kGetEncryptedDataForOneTimeSync, 404, R"({"error":"bad_sync_id"})",
     "other:bad_physical_transfer_id"},
    {"transfer data: bad code", ops::kGetEncryptedDataForOneTimeSync, 403, R"({"error":"bad_sync_code"})",
     "other:bad_physical_transfer_code"},
    {"transfer data: expired", ops::kGetEncryptedDataForOneTimeSync, 410, R"({"error":"expired"})",
     "other:expired"},
    {"transfer data: consumed", ops::kGetEncryptedDataForOneTimeSync, 410, R"({"error":"already_consumed"})",
     "other:already_consumed"},
    {"transfer data: other word", ops::kGetEncryptedDataForOneTimeSync, 400, R"({"error":"device_revoked"})",
     "other:device_revoked"},
    {"transfer data: error not a text", ops::kGetEncryptedDataForOneTimeSync, 400, R"({"error":1})", "type"},
    {"send: 201", ops::kSendEncryptedDataForOneTimeSync, 201, R"({"syncId":"s"})", R"(ok {"syncId":"s"})"},
    {"send: 200 is a failure", ops::kSendEncryptedDataForOneTimeSync, 200, R"({"syncId":"s"})",
     "other:200: R"},
    // special statuses
    {"create shared: 408 whatever the body", ops::kCreateSharedVault, 408, "<html>", "timeOut:"},
    {"pro check: 408", ops::kCheckIsPro, 408, "", "timeOut:"},
    {"pro check: 404", ops::kCheckIsPro, 404, "", "proNotFound:"},
    {"pro check: 204 unread", ops::kCheckIsPro, 204, "", "ok"},
    {"pro check: 200 {}", ops::kCheckIsPro, 200, "{}", "ok"},
    {"pro check: unregistered", ops::kCheckIsPro, 200, R"({"error":"unregistered_pro"})",
     "unregisteredPro:unregistered_pro"},
    {"pro check: deprecated is other", ops::kCheckIsPro, 400, R"({"error":"deprecated_app"})",
     "other:deprecated_app"},
    {"pro check: refusal without word", ops::kCheckIsPro, 403, "{}", "other:403: R"},
    {"partner: 204", ops::kCheckPartner, 204, "", "ok {}"},
    {"partner: 200", ops::kCheckPartner, 200, "{}", "ok"},
    {"migrate vault: 200", ops::kMigratePersoVault, 200, "", "ok"},
    {"migrate vault: other status", ops::kMigratePersoVault, 400, R"({"error":"x"})", "other:R"},
    {"migrate contact: 200", ops::kMigrateTrustedContactRelationship, 200, R"({"a":1})", R"(ok {"a":1})"},
    {"migrate contact: other status", ops::kMigrateTrustedContactRelationship, 404, "", "ok"},
    // application information: no "error" test
    {"versions: error key is just a key", ops::kGetAppVersions, 200, R"({"error":"device_revoked"})",
     R"(ok {"error":"device_revoked"})"},
    {"versions: unreachable", ops::kGetAppVersions, 200, "", "parse"},
    {"versions: refusal status", ops::kGetAppVersions, 403, "{}", "other:403: R"},
};

TEST(ApiReply, EachReadingDecidesAsItsOperationSays)
{
    // SCOPED_TRACE adds the row's name to a failure message; without it, a failing row could only
    // be found by its texts. No reason is passed, so each row runs with the default "R".
    for (const auto& c : kReadings) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome(c.op, c.status, c.body), c.expected);
    }
}

// A nesting bomb fails the operation as an unreadable answer, before anything walks it (printing
// an odd "error" value used to recurse once per level and overflow the stack).
TEST(ApiReply, DeeplyNestedAnswersAreUnreadable)
{
    // The brackets are balanced, so this is well-formed JSON 60000 levels deep. The "parse"
    // outcome therefore comes from the depth limit and not from a syntax error.
    const std::string bomb = R"({"error":)" + std::string(60000, '[') + std::string(60000, ']') + "}";
    EXPECT_EQ(outcome(ops::kCreatePersoVault, 400, bomb), "parse");
    EXPECT_EQ(outcome(ops::kRevokeDevice, 403, bomb), "parse");
    // An odd "error" nested as deep as an answer may be is still carried as its text.
    const std::size_t depth = kMaxReceivedJsonDepth - 1;
    // The surrounding object uses up one level itself, so the arrays get one level less than the
    // limit and the whole answer sits exactly on it.
    const std::string deep = std::string(depth, '[') + std::string(depth, ']');
    EXPECT_EQ(outcome(ops::kCreatePersoVault, 400, R"({"error":)" + deep + "}"), "other:" + deep);
}

TEST(ApiReply, ParseFailureNamesThePositionNotTheBody)
{
    try {
        // The text breaks off inside the string value, so parsing fails right after reading the
        // secret. The JSON library's own message quotes the last token it read, so it cannot be
        // passed on unchanged.
        decodeObject("op", R"({"secret": "hunter2)");
        FAIL();
    } catch (const ApiReplyParseError& e) {
        EXPECT_EQ(std::string(e.what()).find("hunter2"), std::string::npos);
        // The position is still required in the message, as it is what remains for finding the
        // fault once the content is left out.
        EXPECT_NE(std::string(e.what()).find("byte"), std::string::npos);
    }
}

TEST(ApiReply, RefusalsRaiseTheirCoreExceptions)
{
    // The failure kind alone picks the exception type here, as the error text is empty. For
    // ApiFailure::other the text is the only information there is, so the check below wants it
    // back unchanged.
    EXPECT_THROW(throwRefusal({ApiFailure::deprecatedApp, ""}), DeprecatedAppException);
    EXPECT_THROW(throwRefusal({ApiFailure::timeOut, ""}), TimeOutAPIException);
    try {
        throwRefusal({ApiFailure::other, "400: Bad Request"});
        FAIL();
    } catch (const OtherAPIException& e) {
        EXPECT_EQ(e.toString(), "400: Bad Request");
    }
}

TEST(ApiOperations, TableIsComplete)
{
    std::set<std::string_view> names;
    for (const auto* op : ops::kAll) {
        SCOPED_TRACE(op->name);
        // The second member of insert's result is false for a name already in the set, so two
        // operations sharing a name fail here.
        EXPECT_TRUE(names.insert(op->name).second);
        // Only the transfer, check and migration operations and the background ones skip the
        // standard words.
        const bool special = op->version == ApiVersion::first || op->route == ApiRoute::background ||
                             op == &ops::kSendEncryptedDataForOneTimeSync;
        // An equality tests both directions: a special operation that has the standard words
        // switched on fails, and so does an ordinary one that has them switched off. A new
        // operation must therefore fit the rule above or be added to it.
        EXPECT_EQ(op->standardErrors, !special);
        // buildBody puts the version in first by itself, so an operation that also listed the key
        // would name it twice.
        for (const auto key : op->bodyKeys)
            EXPECT_NE(key, "appVersion");
    }
}

TEST(ApiRequest, BodyStartsWithTheVersionInTheOperationsKeyOrder)
{
    // The path prefix depends on the operation, /api2/ for the first and /api/ for the second, and
    // the rest of the path is not derived from it: both styles, "revoke-device" and "checkIsPro",
    // occur.
    EXPECT_EQ(operationUrl("https://h", ops::kRevokeDevice), "https://h/api2/revoke-device");
    EXPECT_EQ(operationUrl("https://h", ops::kCheckIsPro), "https://h/api/checkIsPro");
    // Values carry no names and are matched to the operation's keys by position: "v" goes to
    // vaultId, "code" to syncAuthCode, 2 to deviceIndex and 3 to deviceToRevokeIndex. Swapping the
    // two numbers would revoke the wrong device without any error, so callers must keep the order.
    const auto body = buildBody("6.1.0", ops::kRevokeDevice, {"v", "code", 2, 3});
    EXPECT_EQ(
        body.dump(),
        R"({"appVersion":"6.1.0","vaultId":"v","syncAuthCode":"code","deviceIndex":2,"deviceToRevokeIndex":3})");
    // One value for an operation with four keys is a programming mistake, so it raises
    // std::logic_error and not one of the API failures.
    EXPECT_THROW(buildBody("6", ops::kRevokeDevice, {"v"}), std::logic_error);
}

// Gives the items the temporary ids 0 to count - 1, which are the names the answer's map has to
// contain.
std::vector<EncryptedEventQueueItem> queueOf(int count)
{
    std::vector<EncryptedEventQueueItem> queue;
    for (int i = 0; i < count; ++i)
        queue.push_back({i, "e"});
    return queue;
}

// The map's names are temporary ids written as decimal text, its values the indexes assigned by
// the server. It counts as complete only if its names are exactly the uploaded ids and no index is
// used twice.
TEST(InsertedEventIds, MustNameEachUploadedTempIdOnceWithDistinctIndexes)
{
    struct MapCase {
        const char* name;
        int uploaded;
        const char* map;
        bool complete;
    };
    // Order in the map does not matter, as "two" shows by naming 1 before 0. An empty map is
    // complete when nothing was uploaded, while "+0" is refused although it could be read as the
    // number 0.
    const MapCase cases[] = {
        {"one", 1, R"({"0":57})", true},
        {"two", 2, R"({"1":8,"0":7})", true},
        {"nothing uploaded", 0, R"({})", true},
        {"one missing", 2, R"({"0":7})", false},
        {"unknown temp id", 1, R"({"0":7,"5":8})", false},
        {"shared index", 2, R"({"0":7,"1":7})", false},
        {"name not decimal", 1, R"({"zero":7})", false},
        {"name with sign", 1, R"({"+0":7})", false},
        {"index not integer", 1, R"({"0":7.5})", false},
        {"negative index", 1, R"({"0":-1})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto answer = Json{{"insertedEventIdsMap", Json::parse(c.map)}};
        // A map that does not fit gives an empty optional, not an exception. Only an answer
        // without the map at all, tested last, throws ApiReplyTypeError, so callers have two cases
        // to handle.
        EXPECT_EQ(readInsertedEventIdsMap({"op"}, answer, queueOf(c.uploaded)).has_value(), c.complete);
    }
    const auto map = readInsertedEventIdsMap({"op"}, Json{{"insertedEventIdsMap", {{"0", 57}}}}, queueOf(1));
    EXPECT_EQ(map->at(0), 57);
    EXPECT_THROW(readInsertedEventIdsMap({"op"}, Json::object(), queueOf(1)), ApiReplyTypeError);
}

TEST(RecordReading, ServerRecordsAreStrict)
{
    // Puts one event record into an otherwise valid answer, so that a refusal below can only come
    // from the change made to that record.
    const auto event = [](Json e) { return Json{{"events", {e}}, {"otherDevicesMissingEventIds", {3}}}; };
    const Json good{{"eventIndex", 4}, {"encryptedData", "x"}, {"createdAt", "2024-01-02T03:04:05.000Z"}};
    // The creation date is not part of the resulting event, yet it is still required: the copies
    // below are refused once it is missing or is not a date.
    EXPECT_EQ(readEventsResponse({"op"}, event(good)), (PersoVaultEventsResponse{{{4, "x"}}, {3}}));
    auto noDate = good;
    noDate.erase("createdAt");
    EXPECT_THROW(readEventsResponse({"op"}, event(noDate)), ApiReplyTypeError);
    auto badDate = good;
    badDate["createdAt"] = "yesterday";
    EXPECT_THROW(readEventsResponse({"op"}, event(badDate)), ApiReplyTypeError);
    auto floatIndex = good;
    // 4.0 equals 4 in value, but the JSON library stores it as a floating-point number, and an
    // index is accepted only as an integer.
    floatIndex["eventIndex"] = 4.0;
    EXPECT_THROW(readEventsResponse({"op"}, event(floatIndex)), ApiReplyTypeError);
    // The text form gives the index of an event but leaves out its encrypted data.
    EXPECT_EQ(PersoVaultEventsResponse({{{4, "x"}}, {3}}).toString(),
              "PersoVaultEventsResponse(events: [ServerEventResponse(eventIndex: 4)], "
              "otherDevicesMissingEventIndices: [3])");
}

TEST(RecordReading, CodeIdentifiersRefuseTheSeparator)
{
    // The "-" inside the id is what gets this answer refused; the date is in the valid form also
    // used for the invitation below.
    const Json answer{{"syncId", "ab-cd"}, {"expirationDate", "2024-01-02T03:04:05.000Z"}};
    try {
        readTransferMetadata({"op"}, answer);
        FAIL();
    } catch (const OtherAPIException& e) {
        // The answer is well typed, so the failure is an OtherAPIException with a fixed text and
        // not ApiReplyTypeError. The text does not repeat the id.
        EXPECT_EQ(e.toString(), "Bad response");
    }
    const Json invitation{{"invitationId", "inv7"}, {"expirationDate", "2024-01-02T03:04:05.000Z"}};
    EXPECT_EQ(readInvitationResponse({"op"}, invitation).invitationId, "inv7");
}

TEST(RecordReading, ApplicationInformation)
{
    const auto versions = AppVersionInformationsDto::fromJson(Json::parse(
        R"({"minimumAllowedAppVersion":"6.0.0","mostRecentVersionByPlatform":{"windows":"6.2.0","linux":null},
            "appVersionCheckIntervalInMinutes":7.5})"));
    // Unlike event indexes, the check interval may be a fraction.
    EXPECT_EQ(versions.appVersionCheckIntervalInMinutes, 7.5);
    // A platform given as null stays in the map with an empty value. Were it dropped, at() would
    // throw here.
    EXPECT_EQ(versions.mostRecentVersionByPlatform.at("linux"), std::nullopt);
    EXPECT_EQ(AppVersionInformationsDto::fromJson(versions.toJson()), versions);
    EXPECT_THROW(AppVersionInformationsDto::fromJson(Json::parse(
                     R"({"minimumAllowedAppVersion":"6","mostRecentVersionByPlatform":{"w":1},
                         "appVersionCheckIntervalInMinutes":1})")),
                 ApiReplyTypeError);

    const auto none = EmergencyMessageResponseDto::fromJson(
        Json::parse(R"({"emergencyMessage":null,"emergencyMessageCheckFrequencyMinutes":60})"));
    // The frequency was sent as the integer 60 but prints as 60.0, and an absent message prints as
    // null.
    EXPECT_EQ(none.toString(), "EmergencyMessageResponseDto(emergencyMessageDto: null, "
                               "emergencyMessageCheckFrequencyInMinutes: 60.0)");
    EXPECT_THROW(EmergencyMessageResponseDto::fromJson(
                     Json::parse(R"({"emergencyMessageCheckFrequencyMinutes":7.5})")),
                 ApiReplyTypeError);
    const auto message = EmergencyMessageResponseDto::fromJson(Json::parse(
        R"({"emergencyMessage":{"en":"Hi","hideLinux":true},"emergencyMessageCheckFrequencyMinutes":5})"));
    // Message texts by language and the hide flags lie side by side in one object. A flag must be
    // a real boolean: the text "yes" for hideIOS below is refused, not converted.
    EXPECT_EQ(message.emergencyMessageDto->en, "Hi");
    EXPECT_EQ(message.emergencyMessageDto->hideLinux, true);
    EXPECT_THROW(EmergencyMessageResponseDto::fromJson(Json::parse(
                     R"({"emergencyMessage":{"hideIOS":"yes"},"emergencyMessageCheckFrequencyMinutes":5})")),
                 ApiReplyTypeError);
}

TEST(RecordReading, TransferStatusTexts)
{
    EXPECT_EQ(transferStatusFromText("PENDING"), PhysicalDataTransferStatus::pending);
    try {
        // An unknown status is not mapped to a default. The exception names the received text, so
        // a status added on the server can be recognised from the message.
        transferStatusFromText("LOST");
        FAIL();
    } catch (const UnimplementedFeatureError& e) {
        EXPECT_STREQ(e.what(), "Unknown TransferStatus LOST");
    }
}

} // namespace
} // namespace lockwren::api
