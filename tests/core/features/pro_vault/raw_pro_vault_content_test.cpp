/*
 * Checks how vault documents are read from JSON, changed and written back: key order, kept unknown
 * keys, rejected input, repaired duplicate ids, the id counter, and the record an item has once
 * queued events are applied. The tests build their input from small JSON helpers, pass it to
 * fromJson, and compare what comes back through toJson, the accessors or nextElementID. The tests
 * of both document kinds use a list-only fixture, to which the own or the shared document's
 * counter key is added. Expected ids follow from the fixture's counter, so changing that number
 * changes results in several tests.
 */
#include "core/features/pro_shared_vault/raw_pro_shared_vault_content.h"
#include "core/features/pro_vault/pending_events.h"
#include "core/features/pro_vault/raw_pro_vault_content.h"

#include "core/utils/json_parse.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace lockwren {
namespace {

using Strings = std::vector<std::string>;

// Returns the keys in iteration order. Callers compare the result as a sequence, so the right keys
// in a different order count as a failure.
Strings keysOf(const Json& object)
{
    Strings keys;
    for (const auto& item : object.items())
        keys.push_back(item.key());
    return keys;
}

// The order matters as well as the names: it is the order in which a document is expected to be
// written.
const Strings kDocumentKeys = {"sharingKeyPair",
                               "lastElementIndex",
                               "devicePasswordBackupPublicKeyList",
                               "creditCardList",
                               "ibanList",
                               "folderList",
                               "secureCodeList",
                               "internetAccountList",
                               "connectorAccountList",
                               "passwordHistory",
                               "sharedVaultParentMap"};

// A document as a server holds it; `extra` members are laid over it.
Json storedDocument(const Json& extra = Json::object())
{
    // The item ids run from 1 to 6 and the counter is 7, so reading finds no duplicate and no
    // counter to raise, and the next id handed out is 8. The duplicate test relies on this.
    Json document = parseJson(R"({
        "sharingKeyPair": {"public": "cHVi", "private": "cHJpdg=="},
        "lastElementIndex": 7,
        "devicePasswordBackupPublicKeyList": [{"deviceId": "d1", "publicKey": "a2V5"}],
        "creditCardList": [{"id": "1", "cardTitle": "Visa", "cardNumber": "4970", "nameOnCard": "A",
                            "expiryDate": "2030-01-01T00:00:00.000", "postalCode": "75001", "cvv": null}],
        "ibanList": [{"id": "2", "ibanTitle": "Bank", "ibanNumber": "FR76", "bic": "B", "holderName": "A"}],
        "folderList": [{"id": "3", "name": "Work", "parentID": "0_0", "isSharedVault": false}],
        "secureCodeList": [{"id": "4", "parentID": "3", "name": "Door", "code": "1234", "note": null}],
        "internetAccountList": [{"id": "5", "parentID": "0_0", "name": "Mail", "urls": ["https://mail.example.org"],
                                 "login": "me", "password": "pw", "note": null, "totp": null}],
        "connectorAccountList": [{"id": "6", "parentID": "0_0", "name": "Bank", "url": "https://bank.example",
                                  "login": "me", "password": "pw", "note": null, "accountData": [{"k": 1}]}],
        "passwordHistory": [{"elementID": "5", "password": "pw", "date": "2024-01-02T03:04:05.000"}],
        "sharedVaultParentMap": {"12": "3"}
    })");
    // A member in `extra` replaces the whole top-level value; nothing is merged inside it. An
    // overlaid "secureCodeList" therefore removes the fixture's code "4", while a key that already
    // exists keeps its place in the order.
    for (const auto& [key, value] : extra.items())
        document[key] = value;
    return document;
}

TEST(RawProVaultContent, EmptyDocumentHasTheElevenKeysAndACounterFromOne)
{
    auto document = RawProVaultContent::empty("device-1", "cHVia2V5", Base64KeyPair("pub", "priv"));
    const Json written = document.toJson();
    EXPECT_EQ(keysOf(written), kDocumentKeys);
    // The counter holds the last id handed out, not the next one. Zero means none has been given,
    // which makes "1" the first id below and leaves 2 stored after two calls.
    EXPECT_EQ(written["lastElementIndex"], 0);
    EXPECT_EQ(written["devicePasswordBackupPublicKeyList"],
              Json::parse(R"([{"deviceId": "device-1", "publicKey": "cHVia2V5"}])"));
    EXPECT_EQ(written["sharingKeyPair"], Json::parse(R"({"public": "pub", "private": "priv"})"));
    EXPECT_EQ(written["sharedVaultParentMap"], Json::object());
    for (const char* list : {"creditCardList", "ibanList", "folderList", "secureCodeList",
                             "internetAccountList", "connectorAccountList", "passwordHistory"})
        EXPECT_EQ(written[list], Json::array()) << list;

    EXPECT_EQ(document.nextElementID(), "1");
    EXPECT_EQ(document.nextElementID(), "2");
    EXPECT_EQ(document.toJson()["lastElementIndex"], 2);
}

// Reading must have nothing to repair for the two documents to be equal, which the fixture's
// distinct ids and leading counter ensure. Members stored as null, such as "cvv" and "note", have
// to come back as null and not be dropped.
TEST(RawProVaultContent, ReadThenWrittenGivesTheSameDocument)
{
    const Json stored = storedDocument();
    const auto document = RawProVaultContent::fromJson(stored);
    EXPECT_EQ(document.toJson(), stored);
    EXPECT_EQ(document.internetAccountList().at(0).password(), "pw");
    // ASSERT rather than EXPECT, because the next line dereferences the optional and must not run
    // when it is empty.
    ASSERT_TRUE(document.sharedVaultParentMap().has_value());
    EXPECT_EQ(*document.sharedVaultParentMap(), (OrderedTextMap{{"12", "3"}}));
}

TEST(RawProVaultContent, UnknownKeysAreKeptInPlaceAndMissingKeysGoLast)
{
    // A later version added "auditLog" between two lists and "flags" at the start; this one has no
    // "sharedVaultParentMap".
    Json stored = Json::object();
    // Inserted before the other keys so that it takes the first place in the object.
    stored["flags"] = Json::parse(R"({"beta": [1, 2]})");
    // Kept in a named variable because items() only refers to the document. Before C++23, looping
    // over storedDocument().items() would walk a temporary that has already been destroyed.
    const Json base = storedDocument();
    for (const auto& [key, value] : base.items()) {
        if (key == "sharedVaultParentMap") continue;
        stored[key] = value;
        if (key == "folderList") stored["auditLog"] = Json::parse(R"([{"at": "x"}])");
    }
    auto document = RawProVaultContent::fromJson(stored);
    // The edit shows that unknown keys and their places also survive a change to the document, not
    // just a plain read and write.
    document.applyEvent(FolderEditionEvent({.elId = "3", .name = "Office", .date = DateTime::nowLocal()}));
    const Json written = document.toJson();

    Strings expectedKeys = {"flags"};
    for (const auto& key : kDocumentKeys) {
        if (key == "sharedVaultParentMap") continue;
        expectedKeys.push_back(key);
        if (key == "folderList") expectedKeys.push_back("auditLog");
    }
    expectedKeys.push_back("sharedVaultParentMap");
    EXPECT_EQ(keysOf(written), expectedKeys);
    EXPECT_EQ(written["flags"], stored["flags"]);
    EXPECT_EQ(written["auditLog"], stored["auditLog"]);
    EXPECT_EQ(written["folderList"][0]["name"], "Office");
    // An absent map is written as null, which stays distinct from the empty object that a document
    // made by empty() writes.
    EXPECT_TRUE(written["sharedVaultParentMap"].is_null());
}

// toJsonText must match the compact dump of toJson byte for byte. Comparing text instead of parsed
// values also catches differences in spacing, key order and escaping.
TEST(RawProVaultContent, TheTextWrittenListByListIsTheTextOfTheWholeDocument)
{
    Json laterVersion = Json::object();
    laterVersion["fl\"ags\u00e9"] = Json::parse(R"({"beta": [1, 2], "note": "caf\u00e9 \"x\""})");
    const Json stored = storedDocument();
    for (const auto& [key, value] : stored.items()) {
        laterVersion[key] = value;
        if (key == "folderList") laterVersion["auditLog"] = Json::parse(R"([{"at": "x"}])");
    }
    // An unknown member inside a list item, holding null, a fraction and a boolean, so that both
    // writers have to treat nested extras alike.
    laterVersion["internetAccountList"][0]["addedLater"] = Json::parse(R"({"k": [null, 1.5, true]})");
    // A null map is accepted on reading, unlike the list or the numeric value that the failure
    // cases below use.
    laterVersion["sharedVaultParentMap"] = nullptr;
    struct Case {
        const char* name;
        RawProVaultContent document;
    };
    std::vector<Case> cases;
    cases.push_back(
        {"empty", RawProVaultContent::empty("device-1", "cHVia2V5", Base64KeyPair("pub", "priv"))});
    cases.push_back({"as stored", RawProVaultContent::fromJson(storedDocument())});
    cases.push_back({"a later version's keys", RawProVaultContent::fromJson(laterVersion)});
    auto edited = RawProVaultContent::fromJson(laterVersion);
    // The quote and the line break in the new name must be escaped in a list changed by an event,
    // not just in text taken over from the stored document.
    edited.applyEvent(FolderEditionEvent({.elId = "3", .name = "Offi\"ce\n", .date = DateTime::nowLocal()}));
    // Account "5" is the only one, so this case also covers a list that an event has emptied.
    edited.applyEvent(InternetAccountDeletionEvent({"5"}));
    cases.push_back({"edited, one account deleted", std::move(edited)});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.document.toJsonText(), c.document.toJson().dump());
    }
}

TEST(RawProVaultContent, UnreadableDocumentsFailWithATypeError)
{
    struct Case {
        const char* name;
        Json change; // laid over the stored document; a null member is removed
    };
    // Each case spoils one member of an otherwise readable document, so a failure points at that
    // member. A missing "ibanList" is an error, whereas a missing "sharedVaultParentMap" is
    // accepted, as the test of unknown keys shows.
    const Case cases[] = {
        {"no ibanList", Json{{"ibanList", nullptr}}},
        {"counter as text", Json{{"lastElementIndex", "7"}}},
        {"key pair without private half", Json{{"sharingKeyPair", Json{{"public", "x"}}}}},
        {"list item not an object", Json{{"folderList", Json::array({1})}}},
        {"account without password",
         Json{{"internetAccountList", Json::parse(R"([{"id": "1", "parentID": "0_0",
            "name": "n", "urls": [], "login": "l"}])")}}},
        {"parent map with a number", Json{{"sharedVaultParentMap", Json{{"12", 3}}}}},
        {"parent map as a list", Json{{"sharedVaultParentMap", Json::array()}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json stored = storedDocument();
        for (const auto& [key, value] : c.change.items()) {
            // Null is the table's sign for removal, so a case here cannot put a null value into
            // the document.
            if (value.is_null())
                stored.erase(key);
            else
                stored[key] = value;
        }
        EXPECT_THROW(RawProVaultContent::fromJson(stored), JsonReadError);
    }
    // Tested apart from the table because the cases there only change members, while here the root
    // itself is not an object.
    EXPECT_THROW(RawProVaultContent::fromJson(Json::array()), JsonReadError);
}

// Only the id and the note vary, so two codes are exact copies just when both arguments match.
Json code(const std::string& id, const std::string& note)
{
    return Json{{"id", id}, {"parentID", "0_0"}, {"name", "Door"}, {"code", "1234"}, {"note", note}};
}

// `totp` is passed as JSON so that a case can give either null or a text.
Json account(const std::string& id, const Strings& urls, const Json& totp)
{
    return Json{{"id", id},      {"parentID", "0_0"}, {"name", "Mail"},  {"urls", urls},
                {"login", "me"}, {"password", "pw"},  {"note", nullptr}, {"totp", totp}};
}

// Duplicate identifiers are repaired through the model's repair, which drops only exact copies: an
// account that differs from the kept one only in its TOTP secret or the order of its URLs is data
// and is kept under a new identifier.
TEST(RawProVaultContent, DuplicateIdsAreRepairedCodesFirstWithTheDocumentCounter)
{
    struct Case {
        const char* name;
        Json codes, accounts;
        Strings codeIds, accountIds;
        int lastElementIndex;
    };
    // Serves as the kept account in the cases below; the second accounts reuse id "5" and differ
    // in one argument, or in none for an exact copy.
    const Json a1 = account("5", {"https://a", "https://b"}, nullptr);
    // New ids continue from the fixture's counter of 7. In the last case the second code "4"
    // becomes "8" first, then the second account "5" becomes "9", leaving the counter at 9.
    // Dropping an exact copy uses no id, so the counter stays at 7.
    const Case cases[] = {
        {"equal codes: one remains", Json{code("4", "n"), code("4", "n")}, Json{a1}, {"4"}, {"5"}, 7},
        {"codes with another note: both remain",
         Json{code("4", "n"), code("4", "m")},
         Json{a1},
         {"4", "8"},
         {"5"},
         8},
        {"equal accounts: one remains", Json::array(), Json{a1, a1}, {}, {"5"}, 7},
        {"URLs in another order: both remain",
         Json::array(),
         Json{a1, account("5", {"https://b", "https://a"}, nullptr)},
         {},
         {"5", "8"},
         8},
        {"another TOTP secret: both remain",
         Json::array(),
         Json{a1, account("5", {"https://a", "https://b"}, "JBSWY3DP")},
         {},
         {"5", "8"},
         8},
        {"codes renumbered before accounts",
         Json{code("4", "n"), code("4", "m")},
         Json{a1, account("5", {"https://a"}, nullptr)},
         {"4", "8"},
         {"5", "9"},
         9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto document = RawProVaultContent::fromJson(
            storedDocument(Json{{"secureCodeList", c.codes}, {"internetAccountList", c.accounts}}));
        Strings codeIds, accountIds;
        for (const auto& item : document.secureCodeList())
            codeIds.push_back(item.id());
        for (const auto& item : document.internetAccountList())
            accountIds.push_back(item.id());
        // Compared in order: the first item with an id keeps it, and the renumbered one stays
        // behind it.
        EXPECT_EQ(codeIds, c.codeIds);
        EXPECT_EQ(accountIds, c.accountIds);
        EXPECT_EQ(document.lastElementIndex(), c.lastElementIndex);
        // The history keeps its entries under the identifiers as read.
        EXPECT_EQ(document.passwordHistory().at(0).elementID(), "5");
    }
}

// The lists of a document holding one account and one code, every other list empty.
Json listsHolding(const std::string& accountId, const std::string& codeId)
{
    // No counter is set here, because the two kinds of document store it under different keys and
    // the caller adds its own.
    Json lists = Json::object();
    for (const char* list :
         {"creditCardList", "ibanList", "folderList", "connectorAccountList", "passwordHistory"})
        lists[list] = Json::array();
    lists["internetAccountList"] = Json{account(accountId, {}, nullptr)};
    lists["secureCodeList"] = Json{code(codeId, "n")};
    return lists;
}

// Both kinds of document, read from `lists` with `counter` stored, then asked for an id.
struct DocumentKind {
    const char* name;
    // Reads a new document on each call, so no counter carries over between cases. An exception
    // from either the reading or the id request reaches the caller.
    std::function<std::string(const Json& lists, std::int64_t counter)> nextAfterReading;
};
const DocumentKind kDocumentKinds[] = {
    {"own document",
     [](const Json& lists, std::int64_t counter) {
         // The overlay replaces the seven item and history lists, so the fixture's own ids 1 to 6
         // no longer influence the counter.
         Json stored = storedDocument(lists);
         stored["lastElementIndex"] = counter;
         return RawProVaultContent::fromJson(stored).nextElementID();
     }},
    {"shared vault's document",
     [](const Json& lists, std::int64_t counter) {
         // The shared document is read from the lists and its counter alone, stored as
         // "lastElementID" where the own document uses "lastElementIndex".
         Json stored = lists;
         stored["lastElementID"] = counter;
         return RawProSharedVaultContent::fromJson(stored).nextElementID();
     }},
};

// A counter read behind the ids its lists hold would hand out one of them, and the creation under it
// would be dropped as already applied: reading raises it past them; one already ahead stays.
TEST(RawProDocuments, ACounterBehindTheIdsHeldIsRaisedPastThemOnReading)
{
    // The highest id, 3, belongs to the code and not to the account, so looking at the accounts
    // alone would give "2". From 0 the counter is raised to 3 and hands out "4"; from 9 it is left
    // alone and hands out "10".
    const Json lists = listsHolding("1", "3");
    for (const auto& kind : kDocumentKinds) {
        SCOPED_TRACE(kind.name);
        EXPECT_EQ(kind.nextAfterReading(lists, 0), "4");
        EXPECT_EQ(kind.nextAfterReading(lists, 9), "10");
    }
}

// Reading does not count an id past the limit as held (a colleague's document may hold one), so a
// counter from the limit on hands out no id: the next might be held, and a creation under it would be
// dropped as already applied.
TEST(RawProDocuments, ACounterAtTheLimitHandsOutNoId)
{
    // 2^53 - 1 is 9007199254740991, the end of the range in which a double holds every integer
    // exactly. The shifted one is 64 bits wide because the shift would overflow a 32-bit int.
    constexpr std::int64_t kLimit = (std::int64_t{1} << 53) - 1;
    struct Case {
        const char* name;
        std::int64_t counter;
        const char* heldId;
        std::optional<std::string> next;
    };
    // The limit itself may still be handed out: a counter one below it gives 9007199254740991. In
    // the third case the counter is 9007199254740992 and its successor is the held id. For the
    // largest integer the check has to come before the addition, since signed overflow is
    // undefined.
    const Case cases[] = {
        {"below the limit", kLimit - 1, "1", "9007199254740991"},
        {"at the limit", kLimit, "1", std::nullopt},
        {"past it, the next id held", kLimit + 1, "9007199254740993", std::nullopt},
        {"largest integer", std::numeric_limits<std::int64_t>::max(), "1", std::nullopt},
    };
    for (const auto& kind : kDocumentKinds) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(kind.name) + ", " + c.name);
            const Json lists = listsHolding(c.heldId, "3");
            // The expected throw covers reading and asking together, so the test does not fix
            // which of the two steps raises it.
            if (c.next)
                EXPECT_EQ(kind.nextAfterReading(lists, c.counter), *c.next);
            else
                EXPECT_THROW(kind.nextAfterReading(lists, c.counter), std::overflow_error);
        }
    }
}

// What a move into another document copies: the item's record with the queued events that name it
// applied, in order, whatever else the queue holds, and nothing for an item the queue deletes.
TEST(RawProDocuments, AnItemAsQueuedIsItsRecordWithTheEventsThatNameIt)
{
    const DateTime date = DateTime::parse("2025-06-01T10:00:00.000");
    // The declared return type lets edits share a vector with creation and deletion events.
    const auto edit = [&](const std::string& id, const std::string& password) -> LockWrenEvent {
        return InternetAccountPasswordEditionEvent({id, password, date});
    };
    const LockWrenEvent created = InternetAccountCreationEvent(
        {"8", "Wiki", {}, "team", "pw8", std::nullopt, std::nullopt, "0_0", date});
    struct Case {
        const char* name;
        std::string id;
        std::vector<LockWrenEvent> queued;
        std::optional<std::string> password; // none: no record
    };
    // The edit of "9" between two edits of "1" must be skipped, leaving "pw3". Item "8" is in no
    // list, so its record comes from the creation event with "pw8" and is then edited to "pw9".
    // For "7" the queue holds only another item's creation, so there is no record.
    const Case cases[] = {
        {"nothing queued", "1", {}, "pw"},
        {"edited twice", "1", {edit("1", "pw2"), edit("9", "other"), edit("1", "pw3")}, "pw3"},
        {"edited, then deleted", "1", {edit("1", "pw2"), InternetAccountDeletionEvent({"1"})}, std::nullopt},
        {"created by the queue, then edited", "8", {created, edit("8", "pw9")}, "pw9"},
        {"not held", "7", {created}, std::nullopt},
    };
    const Json lists = listsHolding("1", "3");
    Json shared = lists;
    shared["lastElementID"] = 3;
    // Both documents are const and shared by the cases: recordAsQueued works out a record without
    // applying the queue to the document, so one case cannot affect the next.
    const RawProVaultContent own = RawProVaultContent::fromJson(storedDocument(lists));
    const RawProSharedVaultContent sharedVault = RawProSharedVaultContent::fromJson(shared);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PendingEventQueue queue;
        for (const LockWrenEvent& event : c.queued)
            queue.append(event);
        // The shared vault is asked twice, with the plain id and with an "sv12/" prefix. Both must
        // find the same record, although the queued events carry plain ids.
        const std::optional<InternetAccountDTO> records[] = {
            own.recordAsQueued<InternetAccountDTO>(c.id, queue),
            sharedVault.recordAsQueued<InternetAccountDTO>(c.id, queue),
            sharedVault.recordAsQueued<InternetAccountDTO>("sv12/" + c.id, queue)};
        for (const auto& record : records) {
            // Stops the test on a mismatch, so that inside the branch below a present record
            // guarantees an expected password to dereference.
            ASSERT_EQ(record.has_value(), c.password.has_value());
            if (record) {
                EXPECT_EQ(record->password(), *c.password);
            }
        }
    }
    // Each kind is read from its own list.
    PendingEventQueue none;
    // Id "3" belongs to the code, so asking for it as an account finds nothing, while asking for
    // it as a code finds "Door". With an empty queue the answer comes from the lists alone.
    EXPECT_FALSE(own.recordAsQueued<InternetAccountDTO>("3", none));
    EXPECT_EQ(own.recordAsQueued<SecureCodeDTO>("3", none).value().name(), "Door");
}

} // namespace
} // namespace lockwren
