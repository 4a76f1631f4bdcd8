/*
 * Pins down how LockWrenEvent turns JSON into typed events and back. The strict pair, fromJson and
 * toJson, throws EventDecodingError on what it cannot read; the safe pair, fromJsonSafe and
 * toJsonSafe, keeps such a value whole as an unknownEvent and writes it back unchanged. Most tests
 * send a text through one pair or both and compare the dumped result. The rest cover equality and
 * hashing, construction in code, the `when` dispatch, the interfaces shared by several kinds, the
 * text form, the next device index and the encrypted event's JSON.
 */
#include "core/model/events/lockwren_event.h"

#include "core/model/events/encrypted_event.h"
#include "core/model/events/lockwren_event_list.h"
#include "tests/core/model/events/event_samples.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>
#include <unordered_set>

namespace lockwren {
namespace {

using testing::kEventSamples;

// Json keeps members in the order they were written, which the comparisons of dumped text rely on.
Json parse(std::string_view text)
{
    return Json::parse(text);
}

TEST(LockWrenEvent, EveryKindReadsAndWritesBackIdentical)
{
    // Has to hold before the loop, which indexes the samples up to kEventKindCount.
    ASSERT_EQ(std::size(kEventSamples), kEventKindCount);
    std::set<std::string_view> seen;
    for (std::size_t i = 0; i < kEventKindCount; ++i) {
        const auto text = kEventSamples[i];
        SCOPED_TRACE(text);
        const Json json = parse(text);
        const auto event = LockWrenEvent::fromJson(json);
        // The samples stand in the order of the enum, so the position alone gives the expected
        // kind. A new kind needs its sample at the matching place.
        EXPECT_EQ(event.kind(), static_cast<EventKind>(i));
        EXPECT_EQ(event.kindName(), json.at("T").get<std::string>());
        seen.insert(event.kindName());
        EXPECT_EQ(event.toJson().dump(), text);
        EXPECT_EQ(LockWrenEvent::fromJsonSafe(json), event);
        // The unknown event is left out because the safe writer gives its bare content, without
        // the content and T wrapper that the sample has.
        if (event.kind() != EventKind::unknownEvent) {
            EXPECT_EQ(event.toJsonSafe().dump(), text);
        }
        const auto again = LockWrenEvent::fromJson(event.toJson());
        EXPECT_EQ(again, event);
        // Equal events must hash alike, or hashed containers would hold the same event twice.
        EXPECT_EQ(again.hash(), event.hash());
    }
    // A name shared by two kinds would make the set smaller than the number of kinds.
    EXPECT_EQ(seen.size(), kEventKindCount);
}

TEST(LockWrenEvent, KeysInAnyOrderReadTheSameAndWriteInFieldOrder)
{
    const auto shuffled =
        LockWrenEvent::fromJson(parse(R"({"T":"editInternetAccountPassword","date":"2024-01-02T03:04:05.000",
                                          "pwd":"p","elId":"1_2"})"));
    // as gives a null pointer when the event is of another kind, so the pointer is checked before
    // its fields are read.
    const auto* edit = shuffled.as<InternetAccountPasswordEditionEvent>();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->elId(), "1_2");
    EXPECT_EQ(edit->pwd(), "p");
    EXPECT_EQ(
        shuffled.toJson().dump(),
        R"({"elId":"1_2","pwd":"p","date":"2024-01-02T03:04:05.000","T":"editInternetAccountPassword"})");
}

TEST(LockWrenEvent, AbsentOptionalTextIsNullAndWrittenAsNull)
{
    const auto absent = LockWrenEvent::fromJson(parse(R"({"elId":"1_5","date":"2024-01-02T03:04:05.000",
                                                        "T":"editCreditCardCvv"})"));
    const auto null =
        LockWrenEvent::fromJson(parse(R"({"cvv":null,"elId":"1_5","date":"2024-01-02T03:04:05.000",
                                                      "T":"editCreditCardCvv"})"));
    // Once read, a missing cvv and a null one cannot be told apart, and the writer spells out null
    // for both.
    EXPECT_EQ(absent, null);
    EXPECT_EQ(absent.toJson().dump(),
              R"({"elId":"1_5","date":"2024-01-02T03:04:05.000","cvv":null,"T":"editCreditCardCvv"})");
}

TEST(LockWrenEvent, ExtraKeysOfAKnownKindAreDropped)
{
    // The safe decoder keeps an object whole only when it cannot be read as its kind. This one
    // can, so extra is lost even on the safe path.
    const auto event = LockWrenEvent::fromJsonSafe(parse(R"({"elId":"1_9","extra":1,"T":"deleteFolder"})"));
    EXPECT_EQ(event.kind(), EventKind::deleteFolder);
    EXPECT_EQ(event.toJsonSafe().dump(), R"({"elId":"1_9","T":"deleteFolder"})");
}

// Objects that cannot be read: the safe decoder keeps them whole and the safe writer gives them
// back byte for byte (same keys, order and values).
constexpr std::string_view kUnreadable[] = {
    R"({"T":"someFutureKind","b":1,"a":{"y":2,"x":[1,2.5,"s"]}})",
    R"({"elId":"1_9"})",
    R"({"T":null,"elId":"1_9"})",
    R"({"T":7,"elId":"1_9"})",
    R"({"T":"DeleteFolder","elId":"1_9"})",
    R"({"z":0,"elId":"1_2","name":"Mail","urls":["a",3],"login":"l","pwd":"p","note":null,"totp":null,"parentID":"0_0","date":"2024-01-02T03:04:05.000","T":"createInternetAccount"})",
    R"({"T":"editFolder","elId":"1_9","name":"x"})",
    R"({"T":"editFolder","elId":"1_9","name":5,"date":"2024-01-02T03:04:05.000"})",
    R"({"T":"editFolder","elId":null,"name":"x","date":"2024-01-02T03:04:05.000"})",
    R"({"T":"editFolder","elId":"1_9","name":"x","date":"yesterday"})",
    R"({"T":"editFolder","elId":"1_9","name":"x","date":"2024-02-30T00:00:00.000"})",
    R"({"T":"editFolder","elId":"1_9","name":"x","date":1700000000})",
    R"({"T":"editSecureCodeNote","elId":"1_1","note":3,"date":"2024-01-02T03:04:05.000"})",
    R"({"T":"addDevice","deviceIndex":1.0,"name":"n","appVersion":"v","date":"2024-01-02T03:04:05.000"})",
    R"({"T":"addDevice","deviceIndex":"1","name":"n","appVersion":"v","date":"2024-01-02T03:04:05.000"})",
    R"({"T":"addDevice","deviceIndex":9223372036854775808,"name":"n","appVersion":"v","date":"2024-01-02T03:04:05.000"})",
    R"({"T":"removeDevice","deviceIndex":3})",
    R"({"T":"createCreditCard","elId":"1_5","cardTitle":"t","cardNumber":"n","nameOnCard":"o","expiryDate":"09/27","postalCode":"p","cvv":null})",
    R"({"T":"editConnectorAccountData","elId":"1_3","accountData":[{"a":1},2],"date":"2024-01-02T03:04:05.000"})",
    R"({"T":"editConnectorAccountData","elId":"1_3","accountData":{"a":1},"date":"2024-01-02T03:04:05.000"})",
    R"({"T":"editInternetAccountUrls","elId":"1_2","urls":null,"date":"2024-01-02T03:04:05.000"})",
    R"({"T":"unknownEvent","content":[1,2]})",
    R"({"T":"unknownEvent"})",
    R"({})",
};

// One unreadable field is enough to keep the whole object as unknown. Kind names are
// case-sensitive, so DeleteFolder is not deleteFolder; 2024-02-30 has the form of a date but is no
// calendar day; 1.0 is not taken as an integer; and 9223372036854775808 is one above the largest
// signed 64-bit value. An unknownEvent wrapper needs an object as its content, so [1,2] leaves the
// wrapper itself as the thing kept.
TEST(LockWrenEvent, UnreadableObjectsComeBackUnchangedThroughTheSafePath)
{
    for (const auto text : kUnreadable) {
        SCOPED_TRACE(text);
        const Json json = parse(text);
        EXPECT_THROW(LockWrenEvent::fromJson(json), EventDecodingError);
        const auto event = LockWrenEvent::fromJsonSafe(json);
        ASSERT_EQ(event.kind(), EventKind::unknownEvent);
        EXPECT_EQ(event.toJsonSafe().dump(), text);
        // Writing and reading again must not add a layer: the event stays equal however often it
        // takes the safe path.
        EXPECT_EQ(LockWrenEvent::fromJsonSafe(event.toJsonSafe()), event);
        // The plain writer wraps it; reading that gives the same unknown event back.
        EXPECT_EQ(LockWrenEvent::fromJsonSafe(event.toJson()), event);
    }
}

TEST(LockWrenEvent, SafeDecoderKeepsValuesThatAreNotObjects)
{
    // A list, a string, null and a number have no T to look up, yet they are kept in the same way
    // as unreadable objects.
    for (const auto text : {"[1,2]", "\"text\"", "null", "3.5"}) {
        const auto event = LockWrenEvent::fromJsonSafe(parse(text));
        EXPECT_EQ(event.kind(), EventKind::unknownEvent);
        EXPECT_EQ(event.toJsonSafe().dump(), text);
    }
}

TEST(LockWrenEvent, StrictDecoderNamesTheUnionTypeExactly)
{
    struct Case {
        std::string_view json, message;
    };
    // A missing T and a null T give the same message, and a T that is not a string appears in its
    // JSON form, so 12 is quoted just as a name would be.
    constexpr Case kCases[] = {
        {R"({"elId":"1"})", R"(Invalid union type "null"!)"},
        {R"({"T":null})", R"(Invalid union type "null"!)"},
        {R"({"T":"nope"})", R"(Invalid union type "nope"!)"},
        {R"({"T":12})", R"(Invalid union type "12"!)"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.json);
        try {
            LockWrenEvent::fromJson(parse(c.json));
            // Reached only when nothing was thrown; without it, a decoder that accepted the text
            // would let the test pass.
            ADD_FAILURE() << "no error";
        } catch (const EventDecodingError& e) {
            EXPECT_EQ(std::string_view(e.what()), c.message);
            EXPECT_EQ(e.key(), "T");
            // A bad T is reported against the union itself, whereas a bad field, as in the date
            // case below, is reported against the class of the kind that was being read.
            EXPECT_EQ(e.className(), "LockWrenEvent");
        }
    }
    try {
        LockWrenEvent::fromJson(parse(R"({"T":"editFolder","elId":"1_9","name":"x","date":"bad"})"));
        ADD_FAILURE() << "no error";
    } catch (const EventDecodingError& e) {
        EXPECT_EQ(e.key(), "date");
        EXPECT_EQ(e.className(), "FolderEditionEvent");
    }
}

TEST(LockWrenEvent, UnknownEventWrapperReadsAsTheInnerObject)
{
    // The safe decoder takes the wrapper off and keeps the inner object, so the safe writer gives
    // {"T":"later",...} while the plain writer puts the wrapper back.
    const auto event =
        LockWrenEvent::fromJsonSafe(parse(R"({"content":{"T":"later","b":1,"a":2},"T":"unknownEvent"})"));
    ASSERT_EQ(event.kind(), EventKind::unknownEvent);
    EXPECT_EQ(event.toJsonSafe().dump(), R"({"T":"later","b":1,"a":2})");
    EXPECT_EQ(event.toJson().dump(), R"({"content":{"T":"later","b":1,"a":2},"T":"unknownEvent"})");
}

TEST(LockWrenEvent, EqualityAndHash)
{
    const auto read = [](std::string_view text) { return LockWrenEvent::fromJsonSafe(parse(text)); };
    // Builds accounts that differ in nothing but their urls, so the comparisons below turn on that
    // list alone.
    const auto account = [&](std::string_view urls) {
        return read(
            std::string(R"({"elId":"1","name":"n","urls":)") + std::string(urls) +
            R"(,"login":"l","pwd":"p","parentID":"0_0","date":"2024-01-02T03:04:05.000","T":"createInternetAccount"})");
    };
    // The order of the urls counts: the same two entries swapped make another event.
    EXPECT_NE(account(R"(["a","b"])"), account(R"(["b","a"])"));
    EXPECT_EQ(account(R"(["a","b"])"), account(R"(["a","b"])"));

    const auto unknownA = read(R"({"T":"later","a":1,"b":{"x":1,"y":2}})");
    const auto unknownB = read(R"({"b":{"y":2,"x":1},"a":1,"T":"later"})");
    // Key order is ignored at both levels, here for T, a and b and for x and y inside b, although
    // the writer preserves it.
    EXPECT_EQ(unknownA, unknownB);
    // The hash has to ignore key order as well, so it cannot be taken from the dumped text, which
    // differs between the two.
    EXPECT_EQ(unknownA.hash(), unknownB.hash());
    EXPECT_NE(unknownA, read(R"({"T":"later","a":2,"b":{"x":1,"y":2}})"));

    // Same fields, different kinds.
    EXPECT_NE(read(R"({"elId":"1","T":"deleteFolder"})"), read(R"({"elId":"1","T":"deleteIban"})"));
    // A kind without fields has nothing but its kind to compare, so two of them are equal.
    EXPECT_EQ(read(R"({"T":"sharedVaultSetUniqueElement"})"), read(R"({"T":"sharedVaultSetUniqueElement"})"));

    // A local and a UTC date are different field values.
    const auto local = read(R"({"elId":"1","name":"n","date":"2024-03-05T14:07:09.120","T":"editFolder"})");
    const auto utc = read(R"({"elId":"1","name":"n","date":"2024-03-05T14:07:09.120Z","T":"editFolder"})");
    EXPECT_NE(local, utc);
    // The Z survives reading and writing, which keeps the two forms apart after a round trip too.
    EXPECT_EQ(utc.toJson().at("date"), "2024-03-05T14:07:09.120Z");

    // Partner data compares deeply, key order ignored.
    const auto data = [&](std::string_view list) {
        return read(std::string(R"({"elId":"1","accountData":)") + std::string(list) +
                    R"(,"date":"2024-01-02T03:04:05.000","T":"editConnectorAccountData"})");
    };
    EXPECT_EQ(data(R"([{"a":1,"b":[1,{"c":2,"d":3}]}])"), data(R"([{"b":[1,{"d":3,"c":2}],"a":1}])"));
    EXPECT_EQ(data(R"([{"a":1,"b":2}])").hash(), data(R"([{"b":2,"a":1}])").hash());
    // Only keys within an object may change places; the order of the list's items counts.
    EXPECT_NE(data(R"([{"a":1},{"b":2}])"), data(R"([{"b":2},{"a":1}])"));

    std::unordered_set<LockWrenEvent> set{unknownA, unknownB, local, utc};
    // Four events go in and three remain, because unknownA and unknownB are equal.
    EXPECT_EQ(set.size(), 3u);
}

TEST(LockWrenEvent, BuiltInCodeAndReadBackEqual)
{
    // The date is given without a fraction, and the writer adds .000. The optional note is left
    // empty and written as null.
    const LockWrenEvent built =
        ConnectorAccountCreationEvent({.elId = "1_3",
                                       .name = "Energy",
                                       .url = "https://energy.example",
                                       .login = "ann",
                                       .pwd = "pw",
                                       .note = std::nullopt,
                                       .parentID = "0_0",
                                       .date = DateTime::parse("2024-01-02T03:04:05"),
                                       .accountData = parse(R"([{"k":[1,{"x":2}]}])")});
    EXPECT_EQ(
        built.toJson().dump(),
        R"({"elId":"1_3","name":"Energy","url":"https://energy.example","login":"ann","pwd":"pw","note":null,"parentID":"0_0","date":"2024-01-02T03:04:05.000","accountData":[{"k":[1,{"x":2}]}],"T":"createConnectorAccount"})");
    EXPECT_EQ(LockWrenEvent::fromJson(built.toJson()), built);
    // Items of accountData have to be objects. Built in code, the list [1] is refused with
    // std::invalid_argument rather than the decoder's EventDecodingError.
    EXPECT_THROW(ConnectorAccountDataEditionEvent({.elId = "1", .accountData = parse("[1]")}),
                 std::invalid_argument);
    EXPECT_EQ(LockWrenEvent(SharedVaultUniqueElementSet({})).toJson().dump(),
              R"({"T":"sharedVaultSetUniqueElement"})");
}

// A `when` handler generated from the table: each kind answers its name and its fields' count.
struct CountingHandler {
// Becomes one method template per row of the table, named after the kind. For deleteFolder, which
// has one field, it returns {"deleteFolder", 1}. Since the methods come from the table, a new kind
// gets its handler without a change here.
#define LOCKWREN_TEST_HANDLER(Class, kind, ifaces)                                                           \
    std::pair<std::string, std::size_t> kind(const auto&... fields)                                          \
    {                                                                                                        \
        return {#kind, sizeof...(fields)};                                                                   \
    }
    LOCKWREN_EVENT_KINDS(LOCKWREN_TEST_HANDLER)
#undef LOCKWREN_TEST_HANDLER
};

TEST(LockWrenEvent, WhenCallsTheKindsHandlerWithItsFieldsInOrder)
{
    for (const auto text : kEventSamples) {
        const Json json = parse(text);
        const auto event = LockWrenEvent::fromJson(json);
        CountingHandler handler;
        const auto [name, count] = event.when(handler);
        EXPECT_EQ(name, event.kindName());
        // The fields are the members of the sample without T. This works because the samples write
        // their optional fields as null instead of leaving them out.
        EXPECT_EQ(count, json.size() - 1) << text;
    }
    // The CVV edit hands its date before the CVV.
    struct CvvOnly : CountingHandler {
        // Hides the inherited template of the same name, while the other kinds keep theirs, so the
        // handler still answers all of them. The spelled-out parameter types also fix the order:
        // with date and cvv swapped, the call would not compile.
        std::pair<std::string, std::size_t> editCreditCardCvv(const std::string& elId, const DateTime& date,
                                                              const std::optional<std::string>& cvv)
        {
            return {elId + "|" + date.toIsoString() + "|" + cvv.value_or("none"), 3};
        }
    };
    const auto cvv = LockWrenEvent::fromJson(
        parse(R"({"elId":"1_5","date":"2024-01-02T03:04:05.000","cvv":"321","T":"editCreditCardCvv"})"));
    CvvOnly cvvHandler;
    EXPECT_EQ(cvv.when(cvvHandler).first, "1_5|2024-01-02T03:04:05.000|321");
}

TEST(LockWrenEvent, InterfacesGroupTheListedKinds)
{
    // One pass over the samples sorts kind names by the interfaces their events answer to, so the
    // expected sets below have to be updated when a kind gains or loses an interface.
    std::set<std::string_view> creation, edition, history, backup;
    for (const auto text : kEventSamples) {
        const auto event = LockWrenEvent::fromJson(parse(text));
        if (const auto* c = event.as<CreationEvent>()) {
            creation.insert(event.kindName());
            EXPECT_FALSE(c->elId().empty());
        }
        if (event.is<EditionEvent>()) edition.insert(event.kindName());
        if (const auto* h = event.as<InternetAccountHistoryEvent>()) {
            history.insert(event.kindName());
            EXPECT_EQ(h->elId(), "1_2");
            EXPECT_FALSE(h->pwd().empty());
        }
        if (const auto* p = event.as<ContactPasswordBackupEvent>()) {
            backup.insert(event.kindName());
            EXPECT_EQ(p->contactRelationshipID(), "r1");
        }
    }
    EXPECT_EQ(creation, (std::set<std::string_view>{"createSecureCode", "createInternetAccount",
                                                    "createConnectorAccount", "createFolder", "createIban",
                                                    "createCreditCard"}));
    EXPECT_EQ(edition.size(), 24u);
    // A name that begins with edit does not decide it: these three kinds are not EditionEvents,
    // while editCreditCardCvv is.
    EXPECT_FALSE(edition.contains("editSecureCodeName"));
    EXPECT_FALSE(edition.contains("editInternetAccountPassword"));
    EXPECT_FALSE(edition.contains("editConnectorAccountData"));
    EXPECT_TRUE(edition.contains("editCreditCardCvv"));
    EXPECT_EQ(history, (std::set<std::string_view>{"createInternetAccount", "editInternetAccountPassword"}));
    EXPECT_EQ(backup, (std::set<std::string_view>{"contactPasswordBackup", "cancelContactPasswordBackup"}));
}

TEST(LockWrenEvent, TextForm)
{
    const auto e = LockWrenEvent::fromJson(parse(R"({"elId":"1_9","T":"deleteFolder"})"));
    EXPECT_EQ(e.toString(), "LockWrenEvent.deleteFolder(elId: 1_9)");
    // Picked by position: sample 37 has to stay the CVV edit with a null cvv, so a kind inserted
    // before it changes the number.
    const auto cvv = LockWrenEvent::fromJson(parse(kEventSamples[37]));
    EXPECT_EQ(cvv.toString(),
              "LockWrenEvent.editCreditCardCvv(elId: 1_5, date: 2024-01-02T03:04:05.000, cvv: null)");
    EXPECT_EQ(LockWrenEvent(SharedVaultUniqueElementSet({})).toString(),
              "LockWrenEvent.sharedVaultSetUniqueElement()");
}

TEST(LockWrenEventList, NextDeviceIndex)
{
    const auto device = [](std::int64_t index) {
        return LockWrenEvent(DeviceAdditionEvent(
            {.deviceIndex = index, .name = "d", .appVersion = "6", .date = DateTime::parse("2024-01-01")}));
    };
    // A text as deviceIndex cannot be read, so this becomes an unknown event and its 99 must not
    // count.
    const auto other = LockWrenEvent::fromJsonSafe(parse(R"({"T":"addDevice","deviceIndex":"99"})"));
    EXPECT_EQ(nextDeviceIndex(std::vector<LockWrenEvent>{}), 1);
    // The highest device index is 3, so the next is 4; the unknown event in between is passed
    // over.
    EXPECT_EQ(nextDeviceIndex(std::vector<LockWrenEvent>{device(1), other, device(3)}), 4);
    // Indexes of 0 and below do not pull the result under 1, which is also the answer for an empty
    // list.
    EXPECT_EQ(nextDeviceIndex(std::vector<LockWrenEvent>{device(0), device(-5)}), 1);
    // The device's own index counts, not the position in the log: the entries lie at 1 and 2, but
    // device 7 gives 8.
    EXPECT_EQ(nextDeviceIndex(EventsByIndex{{1, device(2)}, {2, device(7)}}), 8);
    // The largest value is returned as it is, since adding one would overflow a signed 64-bit
    // integer.
    EXPECT_EQ(nextDeviceIndex(std::vector<LockWrenEvent>{device(INT64_MAX)}), INT64_MAX);
}

TEST(EncryptedEvent, JsonFormAndPlainText)
{
    EXPECT_EQ((EncryptedEvent{12, "formatK002abc"}).toJson().dump(),
              R"({"eventIndex":12,"encryptedData":"formatK002abc"})");
    const auto unknown = LockWrenEvent::fromJsonSafe(parse(R"({ "T" : "later",  "b" : [ 1 ] })"));
    // The text is written compactly, so the spaces of the input are gone while the key order
    // stays.
    EXPECT_EQ(eventSafeJsonText(unknown), R"({"T":"later","b":[1]})");
}

} // namespace
} // namespace lockwren
