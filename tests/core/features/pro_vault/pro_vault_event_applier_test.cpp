/*
 * Applies vault events to a RawProVaultContent and compares what comes out with a document written
 * by hand as JSON. A table pairs events with the edit each should make to the starting JSON, or
 * with the message of its refusal, and one test runs the whole table from a fresh document per
 * case. Comparing whole documents means that a side effect on an unrelated list fails a case just
 * as a missing change does. The later tests apply several events to one document, where the order
 * matters: repeated creations, edits after a deletion, and queued ids translated through a remap.
 */
#include "core/features/pro_vault/document_event_handlers.h"
#include "core/features/pro_vault/raw_pro_vault_content.h"

#include "core/utils/json_parse.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <set>
#include <string>

namespace lockwren {
namespace {

// The same instant as kDateText, parsed. Events carry this one and the expected JSON carries the
// text, so the two must be changed together. The history comparisons also rely on the document
// writing a date back with its three millisecond digits and no zone suffix.
const DateTime kDate = DateTime::parse("2025-06-01T10:00:00.000");
const char* const kDateText = "2025-06-01T10:00:00.000";

// One element of each kind, an account with its history and a shared vault placed in folder "3".
Json documentBefore()
{
    // Ids "1" to "6" are taken, so the creations in the table use "7". The history entry for "9"
    // belongs to no element here: it shows that deleting account "5" removes that account's
    // entries and leaves the others alone. Each list holds a single element, which is why the
    // expected changes can address it as index 0.
    return parseJson(R"({
        "sharingKeyPair": {"public": "cHVi", "private": "cHJpdg=="},
        "lastElementIndex": 6,
        "devicePasswordBackupPublicKeyList": [{"deviceId": "d1", "publicKey": "a2V5"}],
        "creditCardList": [{"id": "1", "cardTitle": "Visa", "cardNumber": "4970", "nameOnCard": "A",
                            "expiryDate": "2030-01-01T00:00:00.000", "postalCode": "75001", "cvv": "123"}],
        "ibanList": [{"id": "2", "ibanTitle": "Bank", "ibanNumber": "FR76", "bic": "B", "holderName": "A"}],
        "folderList": [{"id": "3", "name": "Work", "parentID": "0_0", "isSharedVault": true}],
        "secureCodeList": [{"id": "4", "parentID": "3", "name": "Door", "code": "1234", "note": "hall"}],
        "internetAccountList": [{"id": "5", "parentID": "3", "name": "Mail", "urls": ["https://mail.example.org"],
                                 "login": "me", "password": "pw", "note": "n", "totp": "JBSWY3DP"}],
        "connectorAccountList": [{"id": "6", "parentID": "0_0", "name": "Bank", "url": "https://bank.example",
                                  "login": "me", "password": "pw", "note": "n", "accountData": [{"k": 1}]}],
        "passwordHistory": [{"elementID": "5", "password": "pw", "date": "2024-01-02T03:04:05.000"},
                            {"elementID": "9", "password": "old", "date": "2024-01-02T03:04:05.000"}],
        "sharedVaultParentMap": {"12": "3"}
    })");
}

// The date is fixed to kDateText, so this only describes entries made by events that carry kDate.
// The entries already in the starting document have another date and are written out where they
// are needed.
Json historyEntry(const std::string& id, const std::string& password)
{
    return Json{{"elementID", id}, {"password", password}, {"date", kDateText}};
}

// The document after the event is the document before with `change` made to its JSON; a refused
// event names its message and leaves the document as it was.
struct Case {
    // Its kind also counts towards the coverage check at the end of the table test.
    LockWrenEvent event;
    // Edits the expected JSON in place, and must list every effect of the event, secondary ones
    // such as a history entry included. It is null for a refused event.
    std::function<void(Json&)> change;
    // When set, the event must throw RefusedEventError with exactly this text. The table test
    // looks at this field first to choose between the two kinds of check.
    std::optional<std::string> refusal;
};

Case changes(LockWrenEvent event, std::function<void(Json&)> change)
{
    return {std::move(event), std::move(change), std::nullopt};
}
// The change is left null, and calling an empty std::function throws std::bad_function_call. That
// is harmless only because the table test never calls it when a refusal is set.
Case refuses(LockWrenEvent event, std::string message)
{
    return {std::move(event), nullptr, std::move(message)};
}
// Accepted without an exception, yet the document stays equal to the one before. The change is an
// empty lambda and not null, because the table test calls it for each case without a refusal. The
// unknown event in the table names "5", an id that does exist, and still must not touch that
// account.
Case noEffect(LockWrenEvent event)
{
    return {std::move(event), [](Json&) {}, std::nullopt};
}

// The cases are independent, since each starts from its own documentBefore(), so their order is
// free and several can create an element "7". A new event kind needs a case here, or the count at
// the end of the table test no longer matches. Some moves name a parent "8" that no folder has:
// the move is expected to store the id as given, without checking that the folder exists.
std::vector<Case> everyKind()
{
    const std::string sv = "No shared vault event on a pro vault";
    // The two ownership events have this message of their own, while the other refused shared
    // vault events use the one above. The texts are compared in full, so rewording one in the
    // handlers means changing it here too.
    const std::string perso = "No PERSO shared vault event on a PRO shared vault";
    const std::string contact = "No trusted contact on a pro vault";
    return {
        // Secure codes.
        changes(
            SecureCodeCreationEvent({.elId = "7", .name = "Safe", .code = "9", .parentID = "3", .note = {}}),
            [](Json& d) {
                // An absent note is written as an explicit null, not left out of the object. The
                // creation adds to this list alone: lastElementIndex is expected to stay at 6
                // although element "7" now exists, so applying the event does not move the
                // counter.
                d["secureCodeList"].push_back(
                    Json{{"id", "7"}, {"parentID", "3"}, {"name", "Safe"}, {"code", "9"}, {"note", nullptr}});
            }),
        changes(SecureCodeDeletionEvent({.elId = "4"}), [](Json& d) { d["secureCodeList"] = Json::array(); }),
        changes(SecureCodeNameEditionEvent({.elId = "4", .name = "Gate", .date = kDate}),
                [](Json& d) { d["secureCodeList"][0]["name"] = "Gate"; }),
        changes(SecureCodeCodeEditionEvent({.elId = "4", .code = "0000", .date = kDate}),
                [](Json& d) { d["secureCodeList"][0]["code"] = "0000"; }),
        changes(SecureCodeNoteEditionEvent({.elId = "4", .note = {}, .date = kDate}),
                [](Json& d) { d["secureCodeList"][0]["note"] = nullptr; }),
        changes(SecureCodeMoveEvent({.elId = "4", .parentID = "0_0", .date = kDate}),
                [](Json& d) { d["secureCodeList"][0]["parentID"] = "0_0"; }),
        // Internet accounts.
        changes(InternetAccountCreationEvent({.elId = "7",
                                              .name = "Shop",
                                              .urls = {"https://shop.example"},
                                              .login = "l",
                                              .pwd = "secret",
                                              .note = "x",
                                              .totp = {},
                                              .parentID = "0_0",
                                              .date = kDate}),
                [](Json& d) {
                    d["internetAccountList"].push_back(Json{{"id", "7"},
                                                            {"parentID", "0_0"},
                                                            {"name", "Shop"},
                                                            {"urls", {"https://shop.example"}},
                                                            {"login", "l"},
                                                            {"password", "secret"},
                                                            {"note", "x"},
                                                            {"totp", nullptr}});
                    // The first password goes into the history as well, dated by the event, so a
                    // creation has two effects to describe.
                    d["passwordHistory"].push_back(historyEntry("7", "secret"));
                }),
        changes(InternetAccountDeletionEvent({.elId = "5"}),
                [](Json& d) {
                    d["internetAccountList"] = Json::array();
                    // Index 0 is the entry of account "5". Its history goes with the account, and
                    // the entry for "9" has to remain.
                    d["passwordHistory"].erase(0);
                }),
        changes(InternetAccountNameEditionEvent({.elId = "5", .name = "Post", .date = kDate}),
                [](Json& d) { d["internetAccountList"][0]["name"] = "Post"; }),
        changes(InternetAccountLoginEditionEvent({.elId = "5", .login = "you", .date = kDate}),
                [](Json& d) { d["internetAccountList"][0]["login"] = "you"; }),
        changes(InternetAccountPasswordEditionEvent({.elId = "5", .pwd = "new", .date = kDate}),
                [](Json& d) {
                    d["internetAccountList"][0]["password"] = "new";
                    // The new password is appended at the end of the history. The earlier entry
                    // "pw" of the same account stays in front, so the history holds the current
                    // password as well as the former ones.
                    d["passwordHistory"].push_back(historyEntry("5", "new"));
                }),
        changes(
            InternetAccountUrlsEditionEvent({.elId = "5", .urls = {"https://a", "https://b"}, .date = kDate}),
            [](Json& d) {
                // Two bare strings in braces become a JSON array here. The JSON library builds an
                // object from braces only when each item is itself a pair that starts with a
                // string. The event replaces the whole list of addresses: the former one is gone,
                // not merged.
                d["internetAccountList"][0]["urls"] = {"https://a", "https://b"};
            }),
        changes(InternetAccountNoteEditionEvent({.elId = "5", .note = {}, .date = kDate}),
                [](Json& d) { d["internetAccountList"][0]["note"] = nullptr; }),
        changes(InternetAccountTotpEditionEvent({.elId = "5", .totp = {}, .date = kDate}),
                [](Json& d) { d["internetAccountList"][0]["totp"] = nullptr; }),
        changes(InternetAccountMoveEvent({.elId = "5", .parentID = "8", .date = kDate}),
                [](Json& d) { d["internetAccountList"][0]["parentID"] = "8"; }),
        // Connector accounts.
        changes(ConnectorAccountCreationEvent({.elId = "7",
                                               .name = "Broker",
                                               .url = "https://broker.example",
                                               .login = "l",
                                               .pwd = "p",
                                               .note = {},
                                               .parentID = "3",
                                               .date = kDate,
                                               .accountData = Json::parse(R"([{"a": [1]}])")}),
                [](Json& d) {
                    // No history entry is expected although the event carries a password and a
                    // date: the history is kept for internet accounts, not for connector accounts.
                    // The nested accountData has to come back with its structure unchanged.
                    d["connectorAccountList"].push_back(
                        Json{{"id", "7"},
                             {"parentID", "3"},
                             {"name", "Broker"},
                             {"url", "https://broker.example"},
                             {"login", "l"},
                             {"password", "p"},
                             {"note", nullptr},
                             {"accountData", Json::parse(R"([{"a": [1]}])")}});
                }),
        changes(ConnectorAccountDeletionEvent({.elId = "6"}),
                [](Json& d) { d["connectorAccountList"] = Json::array(); }),
        changes(ConnectorAccountNameEditionEvent({.elId = "6", .name = "Savings", .date = kDate}),
                [](Json& d) { d["connectorAccountList"][0]["name"] = "Savings"; }),
        changes(ConnectorAccountNoteEditionEvent({.elId = "6", .note = "m", .date = kDate}),
                [](Json& d) { d["connectorAccountList"][0]["note"] = "m"; }),
        changes(ConnectorAccountDataEditionEvent({.elId = "6", .accountData = Json::array(), .date = kDate}),
                [](Json& d) { d["connectorAccountList"][0]["accountData"] = Json::array(); }),
        changes(ConnectorAccountMoveEvent({.elId = "6", .parentID = "3", .date = kDate}),
                [](Json& d) { d["connectorAccountList"][0]["parentID"] = "3"; }),
        // Folders: the shared-vault flag survives edits and moves.
        changes(FolderCreationEvent({.elId = "7", .name = "Home", .parentID = "3"}),
                [](Json& d) {
                    // The event has no shared-vault flag, and the new folder is expected to carry
                    // it as false, not to lack it.
                    d["folderList"].push_back(
                        Json{{"id", "7"}, {"name", "Home"}, {"parentID", "3"}, {"isSharedVault", false}});
                }),
        changes(FolderDeletionEvent({.elId = "3"}), [](Json& d) { d["folderList"] = Json::array(); }),
        changes(FolderEditionEvent({.elId = "3", .name = "Office", .date = kDate}),
                [](Json& d) { d["folderList"][0]["name"] = "Office"; }),
        changes(FolderMoveEvent({.elId = "3", .parentID = "8", .date = kDate}),
                [](Json& d) { d["folderList"][0]["parentID"] = "8"; }),
        // IBANs.
        changes(IbanCreationEvent(
                    {.elId = "7", .ibanTitle = "Joint", .ibanNumber = "DE89", .bic = "C", .holderName = "B"}),
                [](Json& d) {
                    d["ibanList"].push_back(Json{{"id", "7"},
                                                 {"ibanTitle", "Joint"},
                                                 {"ibanNumber", "DE89"},
                                                 {"bic", "C"},
                                                 {"holderName", "B"}});
                }),
        changes(IbanDeletionEvent({.elId = "2"}), [](Json& d) { d["ibanList"] = Json::array(); }),
        changes(IbanTitleEditionEvent({.elId = "2", .ibanTitle = "Main", .date = kDate}),
                [](Json& d) { d["ibanList"][0]["ibanTitle"] = "Main"; }),
        changes(IbanNumberEditionEvent({.elId = "2", .ibanNumber = "FR77", .date = kDate}),
                [](Json& d) { d["ibanList"][0]["ibanNumber"] = "FR77"; }),
        changes(IbanBicEditionEvent({.elId = "2", .bic = "D", .date = kDate}),
                [](Json& d) { d["ibanList"][0]["bic"] = "D"; }),
        changes(IbanHolderNameEditionEvent({.elId = "2", .holderName = "Z", .date = kDate}),
                [](Json& d) { d["ibanList"][0]["holderName"] = "Z"; }),
        // Cards.
        changes(CreditCardCreationEvent({.elId = "7",
                                         .cardTitle = "Amex",
                                         .cardNumber = "3782",
                                         .nameOnCard = "B",
                                         .expiryDate = DateTime::parse("2029-02-01T00:00:00.000"),
                                         .postalCode = "1000",
                                         .cvv = {}}),
                [](Json& d) {
                    // The expiry date goes in parsed and comes out as the same text, milliseconds
                    // included. The missing cvv is written as null.
                    d["creditCardList"].push_back(Json{{"id", "7"},
                                                       {"cardTitle", "Amex"},
                                                       {"cardNumber", "3782"},
                                                       {"nameOnCard", "B"},
                                                       {"expiryDate", "2029-02-01T00:00:00.000"},
                                                       {"postalCode", "1000"},
                                                       {"cvv", nullptr}});
                }),
        changes(CreditCardDeletionEvent({.elId = "1"}), [](Json& d) { d["creditCardList"] = Json::array(); }),
        changes(CreditCardTitleEditionEvent({.elId = "1", .cardTitle = "Gold", .date = kDate}),
                [](Json& d) { d["creditCardList"][0]["cardTitle"] = "Gold"; }),
        changes(CreditCardNumberEditionEvent({.elId = "1", .cardNumber = "5555", .date = kDate}),
                [](Json& d) { d["creditCardList"][0]["cardNumber"] = "5555"; }),
        changes(CreditCardNameOnCardEditionEvent({.elId = "1", .nameOnCard = "C", .date = kDate}),
                [](Json& d) { d["creditCardList"][0]["nameOnCard"] = "C"; }),
        changes(CreditCardExpiryDateEditionEvent(
                    {.elId = "1", .expiryDate = DateTime::parse("2031-03-01T00:00:00.000"), .date = kDate}),
                [](Json& d) { d["creditCardList"][0]["expiryDate"] = "2031-03-01T00:00:00.000"; }),
        changes(CreditCardCvvEditionEvent({.elId = "1", .date = kDate, .cvv = {}}),
                [](Json& d) { d["creditCardList"][0]["cvv"] = nullptr; }),
        changes(CreditCardPostalCodeEditionEvent({.elId = "1", .postalCode = "69001", .date = kDate}),
                [](Json& d) { d["creditCardList"][0]["postalCode"] = "69001"; }),
        // Devices and the master password.
        refuses(PasswordBackupKeyGenerationEvent({.passwordBackupKey = "k"}),
                "Cannot generate password backup key on a pro vault"),
        refuses(
            DeviceAdditionEvent({.deviceIndex = 2, .name = "Laptop", .appVersion = "6.0.0", .date = kDate}),
            "Cannot add a device on a pro vault"),
        refuses(MasterPasswordUpdate({.deviceIndex = 1, .masterPwd = "m", .date = kDate}),
                "Cannot update master password on a pro vault"),
        refuses(DeviceRemovalEvent({.index = 2}), "Cannot remove a device on a pro vault"),
        // Trusted contacts.
        refuses(TrustedContactAdditionEvent({.contactRelationshipID = "r", .name = "Bob", .secretKey = "s"}),
                contact),
        refuses(TrustedContactNameEditionEvent({.contactRelationshipID = "r", .name = "Rob"}), contact),
        refuses(TrustedContactConfirmationEvent({.contactRelationshipID = "r", .serverId = "9"}), contact),
        refuses(TrustedContactDropEvent({.contactRelationshipID = "r"}), contact),
        refuses(MyDataBackup({.contactRelationshipID = "r"}), contact),
        refuses(MyDataBackupCancellation({.contactRelationshipID = "r"}), contact),
        refuses(ContactDataBackup({.contactRelationshipID = "r"}), contact),
        refuses(ContactDataBackupCancellation({.contactRelationshipID = "r"}), contact),
        refuses(MyPasswordBackup({.contactRelationshipID = "r"}), contact),
        refuses(MyPasswordBackupCancellation({.contactRelationshipID = "r"}), contact),
        refuses(ContactPasswordBackup({.contactRelationshipID = "r", .passwordBackupKey = "k"}), contact),
        refuses(ContactPasswordBackupCancellation({.contactRelationshipID = "r"}), contact),
        // Shared vaults.
        refuses(SharedVaultCreationEvent({.elId = "7", .serverId = "12", .secretKey = "s"}), sv),
        noEffect(SharedVaultUniqueElementSet({})),
        refuses(SharedVaultNameEditionEvent({.name = "Team"}), sv),
        refuses(SharedVaultRecipientAdditionEvent({.idx = 1, .serverId = "9", .name = "Bob"}), sv),
        refuses(SharedVaultRecipientRemovalEvent({.idx = 1}), sv),
        refuses(SharedVaultDropEvent({.elId = "7"}), sv),
        refuses(GiveSharedVaultOwnershipEvent({.idx = 1}), perso),
        refuses(RemoveSharedVaultOwnershipEvent({.idx = 1}), perso),
        changes(SharedVaultMoveToFolder({.sharedVaultId = "40", .elId = "3"}),
                [](Json& d) { d["sharedVaultParentMap"]["40"] = "3"; }),
        noEffect(UnknownEvent({.content = Json{{"T", "aKindOfTomorrow"}, {"elId", "5"}}})),
    };
}

// A refused event is checked for its message and for leaving no trace; an accepted one is checked
// against the edited copy of the starting JSON. The trace names the event kind, as all the cases
// fail on the same few lines.
TEST(ProVaultEventApplier, EveryKindChangesTheDocumentOrIsRefused)
{
    // A set, so two cases of the same kind count once and cannot hide a kind that has none.
    std::set<EventKind> covered;
    for (const auto& c : everyKind()) {
        SCOPED_TRACE(std::string(c.event.kindName()));
        covered.insert(c.event.kind());
        const Json before = documentBefore();
        // Built anew for each case, so that an event cannot see the effects of the one before it.
        auto document = RawProVaultContent::fromJson(before);
        if (c.refusal) {
            // Written out instead of using EXPECT_THROW because the message has to be compared
            // too. An exception of another type is not caught here and ends the test as a failure.
            try {
                document.applyEvent(c.event);
                // Reached only if the event was accepted. The failure is not fatal, so the
                // comparison below and the remaining cases still run.
                ADD_FAILURE() << "not refused";
            } catch (const RefusedEventError& e) {
                EXPECT_EQ(std::string(e.what()), *c.refusal);
            }
            // Holds a refusal to being all or nothing: a handler that edits the document and then
            // throws would fail here.
            EXPECT_EQ(document.toJson(), before);
        } else {
            document.applyEvent(c.event);
            Json expected = before;
            c.change(expected);
            EXPECT_EQ(document.toJson(), expected);
        }
    }
    // Compares kinds, not cases. It fails when a kind is added to the events without a case in
    // everyKind().
    EXPECT_EQ(covered.size(), kEventKindCount);
}

// Elements that the events name but the document does not hold.
TEST(ProVaultEventApplier, AbsentElementsChangeNothingButAPasswordStillEntersTheHistory)
{
    const Json before = documentBefore();
    auto document = RawProVaultContent::fromJson(before);
    document.applyEvent(InternetAccountNameEditionEvent({.elId = "77", .name = "x", .date = kDate}));
    document.applyEvent(SecureCodeDeletionEvent({.elId = "77"}));
    document.applyEvent(FolderMoveEvent({.elId = "77", .parentID = "3", .date = kDate}));
    EXPECT_EQ(document.toJson(), before);

    // The list of accounts has no "77", so no password is set there, but the history entry is
    // added all the same. A handler that returned early on an unknown account would lose it.
    document.applyEvent(InternetAccountPasswordEditionEvent({.elId = "77", .pwd = "p", .date = kDate}));
    // Starting again from the first JSON is right because the three events above were just shown
    // to change nothing.
    Json expected = before;
    expected["passwordHistory"].push_back(historyEntry("77", "p"));
    EXPECT_EQ(document.toJson(), expected);
}

TEST(ProVaultEventApplier, CreationsAreIdempotent)
{
    auto document = RawProVaultContent::empty("d", "k", Base64KeyPair("p", "s"));
    // The name serves as the password too, so the second creation brings a password the history
    // does not hold yet. That makes the history count below meaningful: deduplicating by password
    // and date alone would let "Second" in and give 2.
    for (const char* name : {"First", "Second"})
        document.applyEvent(InternetAccountCreationEvent({.elId = "1",
                                                          .name = name,
                                                          .urls = {},
                                                          .login = "l",
                                                          .pwd = name,
                                                          .note = {},
                                                          .totp = {},
                                                          .parentID = "0_0",
                                                          .date = kDate}));
    ASSERT_EQ(document.internetAccountList().size(), 1u);
    EXPECT_EQ(document.internetAccountList()[0].name(), "First");
    // The second creation is dropped as a whole. Neither its name nor its password reaches the
    // document once the id is taken.
    EXPECT_EQ(document.passwordHistory().size(), 1u);
}

TEST(ProVaultEventApplier, APasswordEntersTheHistoryOncePerPasswordAndDate)
{
    auto document = RawProVaultContent::fromJson(documentBefore());
    const auto oldDate = DateTime::parse("2024-01-02T03:04:05.000");
    // Repeats the stored entry for "5" exactly, with the same password and date, so the history
    // stays at its two entries.
    document.applyEvent(InternetAccountPasswordEditionEvent({.elId = "5", .pwd = "pw", .date = oldDate}));
    EXPECT_EQ(document.passwordHistory().size(), 2u);
    // The same password at another date is a new entry, which brings the history to three.
    // Comparing passwords alone would wrongly drop it.
    document.applyEvent(InternetAccountPasswordEditionEvent({.elId = "5", .pwd = "pw", .date = kDate}));
    EXPECT_EQ(document.passwordHistory().size(), 3u);
    EXPECT_EQ(document.passwordHistory().back(), PasswordHistoryEntry("5", "pw", kDate));
}

// A batch of queued events applied to a newer copy: the creations take the ids of that copy, and
// every later event of the batch follows them.
TEST(ProVaultEventApplier, TheRemapFollowsCreatedElementsThroughTheBatch)
{
    auto document = RawProVaultContent::fromJson(documentBefore());
    // Queued id on the left, id in the newer copy on the right. Ids that are not in the map, such
    // as folder "3" and account "5", pass through as they are.
    const IdRemap remap = {{"7", "20"}, {"8", "21"}};
    document.applyEvent(FolderCreationEvent({.elId = "7", .name = "New", .parentID = "3"}), remap);
    document.applyEvent(
        SecureCodeCreationEvent({.elId = "8", .name = "Pin", .code = "1", .parentID = "7", .note = {}}),
        remap);
    // The event still says "8", but the document holds this element as "21". Without the remap it
    // would match nothing and be silently ignored, leaving the name "Pin".
    document.applyEvent(SecureCodeNameEditionEvent({.elId = "8", .name = "PIN", .date = kDate}), remap);
    // Only the parent is translated here: account "5" existed before the batch and keeps its id,
    // while its new folder "7" becomes "20".
    document.applyEvent(InternetAccountMoveEvent({.elId = "5", .parentID = "7", .date = kDate}), remap);
    // The placement of a shared vault: its server id stays, the folder follows the remap.
    document.applyEvent(SharedVaultMoveToFolder({.sharedVaultId = "7", .elId = "7"}), remap);

    EXPECT_EQ(document.folderList().back(), FolderDTO("20", "New", "3", false));
    EXPECT_EQ(document.secureCodeList().back(), SecureCodeDTO("21", "20", "PIN", "1", std::nullopt));
    EXPECT_EQ(document.internetAccountList()[0].parentID(), "20");
    // The shared vault id was chosen equal to the queued folder id "7" so that a mix-up shows:
    // translating both sides would give the key "20" instead of "7".
    EXPECT_EQ(*document.sharedVaultParentMap(), (OrderedTextMap{{"12", "3"}, {"7", "20"}}));
}

TEST(ProVaultEventApplier, ADeletedElementCanBeCreatedAgainButNotEdited)
{
    auto document = RawProVaultContent::fromJson(documentBefore());
    document.applyEvent(InternetAccountDeletionEvent({.elId = "5"}));
    // The account is gone by now, so this edit must neither fail nor bring it back. The creation
    // that follows reuses the same id and succeeds, as deletion leaves no mark that blocks it.
    document.applyEvent(InternetAccountNameEditionEvent({.elId = "5", .name = "Ghost", .date = kDate}));
    document.applyEvent(InternetAccountCreationEvent({.elId = "5",
                                                      .name = "Again",
                                                      .urls = {},
                                                      .login = "l",
                                                      .pwd = "p2",
                                                      .note = {},
                                                      .totp = {},
                                                      .parentID = "0_0",
                                                      .date = kDate}));
    document.applyEvent(SecureCodeDeletionEvent({.elId = "4"}));
    // Deleting twice is accepted, and the second event finds nothing to remove.
    document.applyEvent(SecureCodeDeletionEvent({.elId = "4"}));
    ASSERT_EQ(document.internetAccountList().size(), 1u);
    EXPECT_EQ(document.internetAccountList()[0].name(), "Again");
    EXPECT_TRUE(document.secureCodeList().empty());
    // The deletion took away the old "pw" entry of "5", the entry for "9" stayed, and the new
    // creation appended "p2". The former password does not return with the reused id.
    const Json history = document.toJson()["passwordHistory"];
    EXPECT_EQ(history,
              (Json{Json{{"elementID", "9"}, {"password", "old"}, {"date", "2024-01-02T03:04:05.000"}},
                    historyEntry("5", "p2")}));
}

// The deletion does not cascade and does not move the children up, so a parentID can name a folder
// that the document no longer holds. Code that walks from an element to its folder has to expect
// that.
TEST(ProVaultEventApplier, DeletingAFolderLeavesItsContentWhereItWas)
{
    auto document = RawProVaultContent::fromJson(documentBefore());
    document.applyEvent(FolderDeletionEvent({.elId = "3"}));
    EXPECT_TRUE(document.folderList().empty());
    EXPECT_EQ(document.internetAccountList()[0].parentID(), "3");
    EXPECT_EQ(document.secureCodeList()[0].parentID(), "3");
}

TEST(ProVaultEventApplier, APlacementOnANullMapCreatesTheMap)
{
    Json stored = documentBefore();
    // A stored document may hold null here instead of an object, and the first placement then has
    // to create the map rather than fail.
    stored["sharedVaultParentMap"] = nullptr;
    auto document = RawProVaultContent::fromJson(stored);
    document.applyEvent(SharedVaultMoveToFolder({.sharedVaultId = "12", .elId = "3"}));
    // The extra parentheses are needed: the preprocessor does not treat braces as grouping, so the
    // comma inside them would split the macro's arguments.
    EXPECT_EQ(document.toJson()["sharedVaultParentMap"], (Json{{"12", "3"}}));
    // Placing the same shared vault again replaces its entry. Moving it to "0_0" stores that value
    // like another folder id; the key is not removed.
    document.applyEvent(SharedVaultMoveToFolder({.sharedVaultId = "12", .elId = "0_0"}));
    EXPECT_EQ(document.toJson()["sharedVaultParentMap"], (Json{{"12", "0_0"}}));
}

} // namespace
} // namespace lockwren
