/*
 * Checks how the previous version's personal vault content is read and turned into events. JSON
 * text becomes a PersoDataV5Json, whose lists and items are optional so that damage can stay
 * local; the converters then build LockWrenEvent lists from it, one for cards, IBANs, devices and
 * folders, one for accounts and codes, one for queued changes. The tests compare event kinds in
 * order, then cast single events to look at their fields. Smaller helpers for addresses, expiry
 * dates, partner data and contact keys are called directly. No state is shared between tests.
 */
#include "core/migrations/from_v5_to_v6/perso_conversion_v5.h"
#include "core/migrations/from_v5_to_v6/perso_data_v5.h"
#include "core/utils/base64.h"
#include "core/utils/json_parse.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace lockwren::testing {
namespace v5_conversion_tests {

// Parsing and mapping both happen here, so a throw from this call means the content was refused on
// reading, before any conversion.
PersoDataV5Json readV5(const std::string& text)
{
    return PersoDataV5Json::fromMap(parseJson(text));
}

// Keeps order and repeats, so comparing the result checks the sequence and the number of events at
// once.
std::vector<std::string> kindsOf(const std::vector<LockWrenEvent>& events)
{
    std::vector<std::string> kinds;
    for (const auto& event : events)
        kinds.emplace_back(event.kindName());
    return kinds;
}

TEST(PersoDataV5Reading, ItemFaultsCostOneItemAndStructuralFaultsTheWholeContent)
{
    const PersoDataV5Json data = readV5(R"({
      "accounts": [{"id": 12, "value": {"displayedName": "Bank", "isPartnerAccount": null}},
                   {"id": "13", "value": {"categoryId": 4}},
                   {"value": {}}],
      "singleCodes": [{"id": "1", "value": {"categoryId": 7, "code": "1234"}}, {"id": "2"}],
      "categories": [{"id": null, "value": "Lost"}, {"id": "1", "value": "Bank"}],
      "devices": [{"id": 1, "value": {"appVersion": 5}}, {"id": 2, "value": {"appVersion": 5.2}}],
      "documents": [{"id": "17", "value": {"title": "ID"}}, {"id": "../x", "value": {"title": "evil"}},
                    {"id": "a/b"}],
      "ibans": {}, "syncMaterials": "not an object"
    })");
    // An unreadable item keeps its place as an empty optional, so the indexes below match the
    // positions in the JSON.
    ASSERT_TRUE(data.accounts);
    EXPECT_EQ((*data.accounts)[0]->id, "12");
    // A null flag counts as not set and leaves the rest of the value readable.
    EXPECT_FALSE((*data.accounts)[0]->value->isPartnerAccount);
    EXPECT_TRUE((*data.accounts)[1].has_value()); // a bad value costs the value, not the account
    EXPECT_FALSE((*data.accounts)[1]->value.has_value());
    EXPECT_FALSE((*data.accounts)[2].has_value()); // no id: the item is gone
    // A numeric categoryId made the second account's value unreadable, but a code takes it and
    // turns it into text: 7 becomes "7".
    EXPECT_EQ((*data.singleCodes)[0]->value->categoryId, "7");
    EXPECT_FALSE((*data.singleCodes)[1].has_value()); // a code's value is required
    EXPECT_FALSE((*data.categories)[0].has_value());
    EXPECT_EQ((*data.categories)[1]->value, "Bank");
    EXPECT_EQ((*data.devices)[0]->value->appVersion, "5");
    // A whole number is accepted as a version (5 becomes "5"), while 5.2 is dropped alone: the
    // device and its value remain.
    EXPECT_FALSE((*data.devices)[1]->value->appVersion.has_value());
    // Document ids become file names: only plain ones are read.
    EXPECT_EQ((*data.documents)[0]->id, "17");
    EXPECT_FALSE((*data.documents)[1].has_value());
    EXPECT_FALSE((*data.documents)[2].has_value());
    // A whole section of the wrong JSON type reads as absent and does not throw, unlike the
    // contents below.
    EXPECT_FALSE(data.ibans.has_value());
    EXPECT_FALSE(data.syncMaterials.has_value());

    // Faults that refuse everything: a list entry that is not an object, synchronisation materials
    // that are an object but incomplete, a queued edit with an empty "v" and no "t", an "acc"
    // change whose "v" is text, and a root that is an array.
    for (const char* unreadable :
         {R"({"categories": [1]})", R"({"syncMaterials": {"syncId": "s", "nextId": 3}})",
          R"({"toSyncQueue": {"edit": [{"l": "singleCodes", "i": "1", "v": {}}]}})",
          R"({"toSyncQueue": {"acc": [{"k": "login", "i": "1", "v": "text"}]}})", R"([])"}) {
        SCOPED_TRACE(unreadable);
        EXPECT_THROW(readV5(unreadable), JsonReadError);
    }
}

TEST(PersoConversionV5, IdsOfDifferentListsNeverCollideAndReferencesFollow)
{
    // Five lists use the id 1, as text or as a number, and the queue refers to it by list. The
    // slash in "sv1/2" checks the escaping of ids.
    const PersoDataV5Json data = readV5(R"({
      "categories": [{"id": "1", "value": "Bank"}],
      "accounts": [{"id": "1", "value": {"displayedName": "Mail", "categoryId": "1"}},
                   {"id": "sv1/2", "value": {"displayedName": "Odd"}}],
      "singleCodes": [{"id": "1", "value": {"categoryId": 1}}],
      "bankCards": [{"id": 1, "value": {}}], "ibans": [{"id": "1", "value": {}}],
      "toSyncQueue": {"edit": [{"l": "singleCodes", "i": "1", "v": {"code": "9", "note": null}, "t": 0}],
                      "acc": [{"k": "password", "i": "1", "v": {"value": "new"}}, {"k": "note", "i": "1", "v": {"value": "x"}}]}
    })");
    const DateTime now = DateTime::fromCivil(2026, 1, 1);
    std::vector<LockWrenEvent> events = v5CardIbanDeviceFolderEvents(data, now);
    // The order of appending fixes the indexes used below: card 0, IBAN 1, folder 2, accounts 3
    // and 4, code 5.
    for (auto& e : v5AccountAndCodeEvents(data))
        events.push_back(e);
    std::set<std::string> ids;
    for (const auto& event : events) {
        // The cast gives null for events that create nothing, which leaves them out of the set.
        if (const auto* creation = event.as<CreationEvent>()) ids.insert(std::string(creation->elId()));
    }
    // Six items must give six ids; two equal ones would merge in the set and lower the count.
    EXPECT_EQ(ids.size(), 6u);
    EXPECT_EQ(ids, (std::set<std::string>{"v5f_1", "v5a_1", "v5a_sv1%2F2", "v5s_1", "v5c_1", "v5i_1"}));
    // The parent carries the folder prefix, not the account's own, and the text "1" and the number
    // 1 lead to the same folder.
    EXPECT_EQ(events[3].as<InternetAccountCreationEvent>()->parentID(), "v5f_1");
    EXPECT_EQ(events[5].as<SecureCodeCreationEvent>()->parentID(), "v5f_1");

    const auto queued = v5QueuedChangeEvents(data);
    // Three queue entries give two events: the null note inside the edit and the "note" change of
    // the account produce nothing, and edits come before account changes.
    ASSERT_EQ(kindsOf(queued),
              (std::vector<std::string>{"editSecureCodeCode", "editInternetAccountPassword"}));
    // Queued changes use the same prefixes as the creations, otherwise they would point at
    // elements that do not exist.
    EXPECT_EQ(queued[0].as<SecureCodeCodeEditionEvent>()->elId(), "v5s_1");
    EXPECT_EQ(queued[1].as<InternetAccountPasswordEditionEvent>()->elId(), "v5a_1");
    EXPECT_EQ(queued[1].as<InternetAccountPasswordEditionEvent>()->pwd(), "new");
}

TEST(PersoConversionV5, AQueuedAddWhoseValueDoesNotReadIsSkipped)
{
    // In turn: a code given as a number, an account's categoryId given as a number, and a data
    // list holding something other than an object.
    for (const char* bad : {R"({"l": "singleCodes", "i": "6", "v": {"code": 1234}})",
                            R"({"l": "accounts", "i": "5", "v": {"categoryId": 3}})",
                            R"({"l": "accounts", "i": "5", "v": {"data": [1]}})"}) {
        SCOPED_TRACE(bad);
        // The bad entry comes first, so the test also proves that the conversion goes on to the
        // entry after it.
        const PersoDataV5Json data = readV5(std::string(R"({"toSyncQueue": {"add": [)") + bad +
                                            R"(, {"l": "accounts", "i": "7", "v": {"login": "ann"}}]}})");
        std::vector<LockWrenEvent> queued;
        ASSERT_NO_THROW(queued = v5QueuedChangeEvents(data));
        ASSERT_EQ(kindsOf(queued), std::vector<std::string>{"createInternetAccount"});
        EXPECT_EQ(queued[0].as<InternetAccountCreationEvent>()->elId(), "v5a_7");
    }
    // A value that is not an object at all is still a broken queue.
    const PersoDataV5Json notAnObject =
        readV5(R"({"toSyncQueue": {"add": [{"l": "accounts", "i": "5", "v": "text"}]}})");
    // Reading accepts this content and only the conversion throws, whereas an "acc" change whose
    // value is text is already refused by readV5.
    EXPECT_THROW(v5QueuedChangeEvents(notAnObject), JsonReadError);
}

// A queued edit's time is milliseconds: one whose microseconds fall outside the dates' range, or do
// not fit in 64 bits at all, is refused like any other out-of-range date, never wrapped to 1970.
TEST(PersoConversionV5, AQueuedEditTimeOutsideTheDatesRangeIsRefused)
{
    // The time is kept as text because it is pasted into the JSON as a bare number.
    struct Case {
        const char* t;
        bool accepted;
    };
    // 8640000000000000 ms is the last accepted time, and one more is refused although its
    // microseconds still fit in 64 bits. 9223372036854776 ms times 1000 passes the signed maximum
    // by 193. 18446744073709552 ms times 1000 is 2^64 + 384, which would wrap to 384 microseconds
    // after the epoch; its negative would wrap to 384 before.
    constexpr Case kTimes[] = {
        {"0", true},
        {"8640000000000000", true},
        {"8640000000000001", false},
        {"9223372036854776", false},
        {"18446744073709552", false},
        {"-18446744073709552", false},
    };
    for (const Case& c : kTimes) {
        SCOPED_TRACE(c.t);
        const PersoDataV5Json data =
            readV5(std::string(R"({"toSyncQueue": {"edit": [)") +
                   R"({"l": "singleCodes", "i": "1", "v": {"code": "9"}, "t": )" + c.t + "}]}}");
        if (!c.accepted) {
            EXPECT_THROW(v5QueuedChangeEvents(data), std::invalid_argument);
            continue;
        }
        std::vector<LockWrenEvent> queued;
        ASSERT_NO_THROW(queued = v5QueuedChangeEvents(data));
        ASSERT_EQ(kindsOf(queued), std::vector<std::string>{"editSecureCodeCode"});
        // The product cannot overflow here: the largest accepted time gives 8.64e18, below the
        // signed limit of about 9.22e18.
        EXPECT_EQ(queued[0].as<SecureCodeCodeEditionEvent>()->date().microsecondsSinceEpoch(),
                  std::stoll(c.t) * 1000);
    }
}

TEST(PersoConversionV5, AccountsNamesAndUrls)
{
    struct Case {
        const char* value;
        std::string name;
        std::vector<std::string> urls;
        std::string parent;
    };
    const std::vector<Case> cases = {
        {R"({"url": "https://shop.test:8443/login"})",
         "shop.test:8443",
         {"https://shop.test:8443/login"},
         "0_0"},
        {R"({"url": "mail.test", "categoryId": "42"})", "mail.test", {"https://mail.test"}, "v5f_42"},
        {R"({"url": ""})", "Compte inconnu", {}, "0_0"},
        {R"({})", "Compte inconnu", {}, "0_0"},
        {R"({"displayedName": "Shop", "url": "a.test, https://b.test/x ,,c.test"})",
         "Shop",
         {"https://a.test", "https://b.test/x", "https://c.test"},
         "0_0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const NAccount account{.id = "3", .value = NAccountValue::fromMap(parseJson(c.value))};
        // The content passed is empty, yet categoryId "42" still gives "v5f_42": the parent is
        // built from the id without looking the folder up.
        const auto event = v5AccountEvent(account, PersoDataV5Json{});
        const auto* created = event.as<InternetAccountCreationEvent>();
        ASSERT_NE(created, nullptr);
        EXPECT_EQ(created->name(), c.name);
        EXPECT_EQ(created->urls(), c.urls);
        EXPECT_EQ(created->parentID(), c.parent);
        EXPECT_EQ(created->date(), v5MigrationDate());
    }
    // An ordinary account without an address gets a fallback name; a partner account without one
    // is refused.
    const NAccount partnerWithoutUrl{.id = "4", .value = NAccountValue{.isPartnerAccount = true}};
    EXPECT_THROW(v5AccountEvent(partnerWithoutUrl, PersoDataV5Json{}), std::invalid_argument);
}

TEST(PersoConversionV5, UrlsKeepTheirHostAsWritten)
{
    struct Case {
        std::string_view label, url, migrated;
    };
    // Qt decodes a punycode host only for the top-level domains it trusts (com, not fr).
    constexpr Case cases[] = {
        {"punycode .com", "https://xn--bcher-kva.com/login", "https://xn--bcher-kva.com/login"},
        {"punycode .fr", "xn--cole-9oa.fr", "https://xn--cole-9oa.fr"},
        {"punycode behind a user", "https://me@xn--bcher-kva.com:8443/a?b=c",
         "https://me@xn--bcher-kva.com:8443/a?b=c"},
        {"plain host", "shop.test/caf\u00e9", "https://shop.test/caf\u00e9"},
        {"unicode .com", "https://b\u00fccher.com/x", "https://b\u00fccher.com/x"},
        {"unicode .fr", "https://\u00e9cole.fr/x", "https://\u00e9cole.fr/x"},
    };
    // Only a missing scheme may change the text: user, port, path and query must come out as they
    // went in.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(urlWithProtocol(c.url), c.migrated);
    }
}

TEST(PersoConversionV5, CardsDevicesAndTheirOrder)
{
    const PersoDataV5Json data = readV5(R"({
      "bankCards": [{"id": "1", "value": {"expiryDate": "12 / 27", "securityCode": "123"}}, {"id": "2", "value": {}}],
      "ibans": [{"id": "1", "value": {"IBAN": "FR76", "title": "Main"}}],
      "devices": [{"id": 1, "value": {"name": "PC", "revocationDate": ""}}, {"id": 2, "value": {"revocationDate": "2022"}}],
      "categories": [{"id": "1", "value": "Bank"}]
    })");
    const auto events = v5CardIbanDeviceFolderEvents(data, DateTime::fromCivil(2026, 6, 1));
    // A removal directly follows the addition of its device. The empty revocationDate of device 1
    // counts as not revoked, so only device 2 gets one.
    EXPECT_EQ(kindsOf(events),
              (std::vector<std::string>{"createCreditCard", "createCreditCard", "createIban", "addDevice",
                                        "addDevice", "removeDevice", "createFolder"}));
    EXPECT_EQ(events[0].as<CreditCardCreationEvent>()->expiryDate(), DateTime::fromCivil(2027, 12, 1));
    EXPECT_EQ(events[0].as<CreditCardCreationEvent>()->cvv(), "123");
    // A card without an expiry date is kept and takes the fixed migration date.
    EXPECT_EQ(events[1].as<CreditCardCreationEvent>()->expiryDate(), v5MigrationDate());
    EXPECT_EQ(events[2].as<IbanCreationEvent>()->ibanNumber(), "FR76");
    EXPECT_EQ(events[4].as<DeviceAdditionEvent>()->name(), "Unnamed device");
    EXPECT_EQ(events[4].as<DeviceAdditionEvent>()->appVersion(), "0.0.0");

    struct Expiry {
        const char* text;
        std::optional<DateTime> date;
    };
    // Two-digit years are resolved against this date, so it is fixed to keep the results the same
    // whenever the test runs. January 2046 is under 20 years ahead and stays in the future;
    // January 2047 is over 20 years ahead, so 47 becomes 1947.
    const DateTime now = DateTime::fromCivil(2026, 6, 1);
    for (const Expiry& e : std::vector<Expiry>{{"01 / 46", DateTime::fromCivil(2046, 1, 1)},
                                               {"01 / 47", DateTime::fromCivil(1947, 1, 1)},
                                               {"3/29", DateTime::fromCivil(2029, 3, 1)},
                                               {"13 / 27", std::nullopt},
                                               {"1227", std::nullopt},
                                               {"ab / cd", std::nullopt}}) {
        SCOPED_TRACE(e.text);
        // An empty date marks a text that must be refused: month 13, no slash, or letters.
        if (e.date)
            EXPECT_EQ(parseV5ExpiryDate(e.text, now), *e.date);
        else
            EXPECT_THROW(parseV5ExpiryDate(e.text, now), std::invalid_argument);
    }
}

TEST(PersoConversionV5, PartnerDataReferencesAreResolved)
{
    const PersoDataV5Json data = readV5(R"({
      "emails": [{"id": "e1", "value": {"address": "a@b.test"}}, {"id": "e2"}],
      "firstnames": [{"id": "f1", "value": "Ann"}]
    })");
    // Only e1 and f1 resolve. Dropped are e2, which has no value, the unknown e9, the unknown type
    // shoeSize even though e1 exists, and the entry whose type is not text.
    const std::vector<Json> entries = parseJson(R"([
      {"type": "email", "key": "mail", "value": "e1"}, {"type": "email", "key": "other", "value": "e2"},
      {"type": "firstname", "key": "fn", "value": "f1"}, {"type": "email", "key": "gone", "value": "e9"},
      {"type": "shoeSize", "key": "s", "value": "e1"}, {"type": 3}
    ])")
                                          .get<std::vector<Json>>();
    const auto migrated = migrateConnectorAccountData(entries, data);
    ASSERT_EQ(migrated.size(), 2u);
    // The reference is replaced by what it points to, an object for an email and bare text for a
    // first name; comparing the dump also fixes the order of the keys.
    EXPECT_EQ(migrated[0].dump(), R"({"type":"email","key":"mail","value":{"address":"a@b.test"}})");
    EXPECT_EQ(migrated[1].dump(), R"({"type":"firstname","key":"fn","value":"Ann"})");
    EXPECT_TRUE(migrateConnectorAccountData(std::nullopt, data).empty());
}

TEST(PersoConversionV5, ContactSecretKeys)
{
    const std::string key40(40, 'k');
    // A 40-byte key is cut to 32 bytes, surrounding white space is ignored, and 31 bytes are too
    // few.
    EXPECT_EQ(v5ContactSecretKey(base64Encode(key40)), base64Encode(std::string(32, 'k')));
    EXPECT_EQ(v5ContactSecretKey(" " + base64Encode(key40) + "\n"), base64Encode(std::string(32, 'k')));
    EXPECT_THROW(v5ContactSecretKey(base64Encode(std::string(31, 'k'))), std::invalid_argument);
}

} // namespace v5_conversion_tests
} // namespace lockwren::testing
