#include "core/features/pro_shared_vault/pro_shared_vault_state.h"
#include "core/features/pro_shared_vault/raw_pro_shared_vault_content.h"
#include "core/features/pro_vault/document_event_handlers.h"

#include "core/utils/json_parse.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>
#include <string>
#include <vector>

namespace lockwren::pro_shared_vault_test {
namespace {

using Strings = std::vector<std::string>;

const DateTime kDate = DateTime::parse("2025-06-01T10:00:00.000");
const char* const kBackfillDate = "2023-07-12T00:00:00.000";

Strings keysOf(const Json& object)
{
    Strings keys;
    for (const auto& item : object.items())
        keys.push_back(item.key());
    return keys;
}

const Strings kSharedKeys = {"lastElementID",        "folderList",     "internetAccountList",
                             "connectorAccountList", "secureCodeList", "passwordHistory",
                             "isOneElementVault"};

Json account(const std::string& id, const std::string& password,
             const Strings& urls = {"https://mail.example.org"})
{
    return Json{{"id", id},      {"parentID", "0_0"},    {"name", "Mail " + id}, {"urls", urls},
                {"login", "me"}, {"password", password}, {"note", "a note"},     {"totp", "JBSWY3DP"}};
}

Json entry(const std::string& id, const std::string& password, const std::string& date)
{
    return Json{{"elementID", id}, {"password", password}, {"date", date}};
}

Json storedSharedVault()
{
    return parseJson(R"({
        "lastElementID": 6,
        "folderList": [{"id": "3", "name": "Team", "parentID": "0_0", "isSharedVault": false}],
        "internetAccountList": [{"id": "5", "parentID": "3", "name": "Mail", "urls": ["https://mail.example.org"],
                                 "login": "me", "password": "pw", "note": null, "totp": null}],
        "connectorAccountList": [{"id": "6", "parentID": "0_0", "name": "Bank", "url": "https://bank.example",
                                  "login": "me", "password": "pw", "note": null, "accountData": []}],
        "secureCodeList": [{"id": "4", "parentID": "3", "name": "Door", "code": "1234", "note": null}],
        "passwordHistory": [{"elementID": "5", "password": "pw", "date": "2024-01-02T03:04:05.000"}],
        "isOneElementVault": false
    })");
}

TEST(RawProSharedVaultContent, EmptyDocumentAndCounter)
{
    auto document = RawProSharedVaultContent::empty(true);
    const Json written = document.toJson();
    EXPECT_EQ(keysOf(written), kSharedKeys);
    EXPECT_EQ(written["lastElementID"], 0);
    EXPECT_EQ(written["isOneElementVault"], true);
    EXPECT_EQ(RawProSharedVaultContent::empty().toJson()["isOneElementVault"], false);
    EXPECT_EQ(document.nextElementID(), "1");
    EXPECT_EQ(document.nextElementID(), "2");
    EXPECT_EQ(document.lastElementID(), 2);
}

TEST(RawProSharedVaultContent, UnknownKeysAreKeptInPlaceAndAMissingFlagIsWrittenAsNull)
{
    Json stored = Json::object();
    stored["policy"] = Json{{"expires", 30}};
    const Json base = storedSharedVault();
    for (const auto& [key, value] : base.items()) {
        if (key != "isOneElementVault") stored[key] = value;
    }
    const auto document = RawProSharedVaultContent::fromJson(stored);
    EXPECT_FALSE(document.isOneElementVault().has_value());
    Json expected = stored;
    expected["isOneElementVault"] = nullptr;
    EXPECT_EQ(document.toJson(), expected);
    EXPECT_EQ(keysOf(document.toJson()).front(), "policy");
    EXPECT_FALSE(ProSharedVaultState::fromRawContent(12, document, "Team").isOneElementVault);
}

TEST(RawProSharedVaultContent, UnreadableDocumentsFailWithATypeError)
{
    for (const char* key : {"lastElementID", "folderList", "passwordHistory"}) {
        SCOPED_TRACE(key);
        Json stored = storedSharedVault();
        stored.erase(key);
        EXPECT_THROW(RawProSharedVaultContent::fromJson(stored), JsonReadError);
    }
    Json stored = storedSharedVault();
    stored["isOneElementVault"] = "yes";
    EXPECT_THROW(RawProSharedVaultContent::fromJson(stored), JsonReadError);
}

TEST(RawProSharedVaultContent, ReadingBackFillsTheCurrentPasswordsOnce)
{
    Json stored = storedSharedVault();
    stored["internetAccountList"] = Json{account("5", "pw"), account("7", "a"), account("8", "b")};
    const auto document = RawProSharedVaultContent::fromJson(stored);
    // Account 5's password is already there; 8 was back-filled after 7, so it comes first.
    const Json expectedHistory =
        Json{entry("8", "b", kBackfillDate), entry("7", "a", kBackfillDate), stored["passwordHistory"][0]};
    EXPECT_EQ(document.toJson()["passwordHistory"], expectedHistory);
    EXPECT_EQ(document.passwordHistory().front().date(), DateTime::fromCivil(2023, 7, 12));

    const auto again = RawProSharedVaultContent::fromJson(document.toJson());
    EXPECT_EQ(again.toJson(), document.toJson());
}

// The back-fill reads the identifiers before the repair: an account moved to a new identifier keeps
// its entry under the former one.
TEST(RawProSharedVaultContent, TheRepairRunsAfterTheBackFill)
{
    Json stored = storedSharedVault();
    stored["internetAccountList"] = Json{account("5", "pw"), account("5", "other"), account("5", "pw")};
    stored["secureCodeList"].push_back(
        Json{{"id", "4"}, {"parentID", "3"}, {"name", "Door"}, {"code", "9999"}, {"note", nullptr}});
    const auto document = RawProSharedVaultContent::fromJson(stored);
    ASSERT_EQ(document.secureCodeList().size(), 2u);
    EXPECT_EQ(document.secureCodeList()[1].id(), "7");
    ASSERT_EQ(document.internetAccountList().size(), 2u);
    EXPECT_EQ(document.internetAccountList()[1].id(), "8");
    EXPECT_EQ(document.internetAccountList()[1].password(), "other");
    EXPECT_EQ(document.lastElementID(), 8);
    EXPECT_EQ(document.toJson()["passwordHistory"][0], entry("5", "other", kBackfillDate));
}

struct Refusal {
    LockWrenEvent event;
    const char* message;
};

std::vector<Refusal> refusals()
{
    const char* card = "No credit card on a shared vault";
    const char* iban = "No iban on a shared vault";
    const char* contact = "No trusted contact on a shared vault";
    const char* sv = "No shared vault event on a shared vault";
    const char* perso = "No PERSO shared vault event on a PRO shared vault";
    const DateTime expiry = DateTime::parse("2030-01-01T00:00:00.000");
    return {
        {CreditCardCreationEvent({"1", "Visa", "4970", "A", expiry, "75001", std::nullopt}), card},
        {CreditCardDeletionEvent({"1"}), card},
        {CreditCardTitleEditionEvent({"1", "Gold", kDate}), card},
        {CreditCardNumberEditionEvent({"1", "5555", kDate}), card},
        {CreditCardNameOnCardEditionEvent({"1", "B", kDate}), card},
        {CreditCardExpiryDateEditionEvent({"1", expiry, kDate}), card},
        {CreditCardCvvEditionEvent({"1", kDate, std::nullopt}), card},
        {CreditCardPostalCodeEditionEvent({"1", "1000", kDate}), card},
        {IbanCreationEvent({"2", "Bank", "FR76", "B", "A"}), iban},
        {IbanDeletionEvent({"2"}), iban},
        {IbanTitleEditionEvent({"2", "Main", kDate}), iban},
        {IbanNumberEditionEvent({"2", "FR77", kDate}), iban},
        {IbanBicEditionEvent({"2", "C", kDate}), iban},
        {IbanHolderNameEditionEvent({"2", "Z", kDate}), iban},
        {TrustedContactAdditionEvent({"r", "Bob", "s"}), contact},
        {TrustedContactConfirmationEvent({"r", "9"}), contact},
        {TrustedContactNameEditionEvent({"r", "Rob"}), contact},
        {TrustedContactDropEvent({"r"}), contact},
        {MyDataBackup({"r"}), contact},
        {MyDataBackupCancellation({"r"}), contact},
        {ContactDataBackup({"r"}), contact},
        {ContactDataBackupCancellation({"r"}), contact},
        {MyPasswordBackup({"r"}), contact},
        {MyPasswordBackupCancellation({"r"}), contact},
        {ContactPasswordBackup({"r", "k"}), contact},
        {ContactPasswordBackupCancellation({"r"}), contact},
        {SharedVaultCreationEvent({"7", "12", "s"}), sv},
        {SharedVaultNameEditionEvent({"Team"}), sv},
        {SharedVaultRecipientAdditionEvent({1, "9", "Bob"}), sv},
        {SharedVaultRecipientRemovalEvent({1}), sv},
        {SharedVaultDropEvent({"7"}), sv},
        {SharedVaultMoveToFolder({"12", "3"}), "Cannot move a shared vault inside a shared vault"},
        {GiveSharedVaultOwnershipEvent({1}), perso},
        {RemoveSharedVaultOwnershipEvent({1}), perso},
        {DeviceAdditionEvent({2, "Laptop", "6.0.0", kDate}), "Cannot add a device on a shared vault"},
        {DeviceRemovalEvent({2}), "Cannot remove a device on a shared vault"},
        {MasterPasswordUpdate({1, "m", kDate}), "Cannot update master password on a shared vault"},
        {PasswordBackupKeyGenerationEvent({"k"}), "Cannot generate password backup key on a shared vault"},
    };
}

// The element kinds a shared vault holds, each applied to the element it names.
std::vector<LockWrenEvent> appliedKinds()
{
    return {
        SecureCodeCreationEvent({"9", "Safe", "1", "0_0", std::nullopt}),
        SecureCodeDeletionEvent({"4"}),
        SecureCodeNameEditionEvent({"4", "Gate", kDate}),
        SecureCodeCodeEditionEvent({"4", "0000", kDate}),
        SecureCodeNoteEditionEvent({"4", "n", kDate}),
        SecureCodeMoveEvent({"4", "0_0", kDate}),
        InternetAccountCreationEvent({"9", "Shop", {}, "l", "p", std::nullopt, std::nullopt, "0_0", kDate}),
        InternetAccountDeletionEvent({"5"}),
        InternetAccountNameEditionEvent({"5", "Post", kDate}),
        InternetAccountLoginEditionEvent({"5", "you", kDate}),
        InternetAccountPasswordEditionEvent({"5", "new", kDate}),
        InternetAccountUrlsEditionEvent({"5", {"https://a"}, kDate}),
        InternetAccountNoteEditionEvent({"5", "n", kDate}),
        InternetAccountTotpEditionEvent({"5", "T", kDate}),
        InternetAccountMoveEvent({"5", "0_0", kDate}),
        ConnectorAccountCreationEvent({"9", "Broker", "https://b", "l", "p", std::nullopt, "0_0", kDate, {}}),
        ConnectorAccountDeletionEvent({"6"}),
        ConnectorAccountNameEditionEvent({"6", "x", kDate}),
        ConnectorAccountNoteEditionEvent({"6", "x", kDate}),
        ConnectorAccountDataEditionEvent({"6", Json::parse(R"([{"k": 2}])"), kDate}),
        ConnectorAccountMoveEvent({"6", "3", kDate}),
        FolderCreationEvent({"9", "Home", "3"}),
        FolderDeletionEvent({"3"}),
        FolderEditionEvent({"3", "Office", kDate}),
        FolderMoveEvent({"3", "9", kDate}),
    };
}

TEST(RawProSharedVaultContent, KindsASharedVaultCannotHoldAreRefusedWithoutAChange)
{
    std::set<EventKind> covered;
    const Json before = storedSharedVault();
    for (const auto& [event, message] : refusals()) {
        SCOPED_TRACE(std::string(event.kindName()));
        covered.insert(event.kind());
        auto document = RawProSharedVaultContent::fromJson(before);
        try {
            document.applyEvent(event);
            ADD_FAILURE() << "not refused";
        } catch (const RefusedEventError& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
        EXPECT_EQ(document.toJson(), before);
    }
    for (const LockWrenEvent& event : appliedKinds()) {
        SCOPED_TRACE(std::string(event.kindName()));
        covered.insert(event.kind());
        auto document = RawProSharedVaultContent::fromJson(before);
        document.applyEvent(event);
        EXPECT_NE(document.toJson(), before);
    }
    for (const LockWrenEvent& event : {LockWrenEvent(SharedVaultUniqueElementSet({})),
                                       LockWrenEvent(UnknownEvent({Json{{"T", "later"}}}))}) {
        covered.insert(event.kind());
        auto document = RawProSharedVaultContent::fromJson(before);
        document.applyEvent(event);
        EXPECT_EQ(document.toJson(), before);
    }
    EXPECT_EQ(covered.size(), kEventKindCount);
}

TEST(RawProSharedVaultContent, EveryPasswordChangeEntersTheHistory)
{
    auto document = RawProSharedVaultContent::fromJson(storedSharedVault());
    for (int i = 0; i < 2; ++i)
        document.applyEvent(InternetAccountPasswordEditionEvent({"5", "new", kDate}));
    EXPECT_EQ(document.internetAccountList()[0].password(), "new");
    ASSERT_EQ(document.passwordHistory().size(), 3u);
    EXPECT_EQ(document.passwordHistory()[1], document.passwordHistory()[2]);
}

TEST(RawProSharedVaultContent, PrefixedIdsAreAppliedToTheBareIds)
{
    auto document = RawProSharedVaultContent::fromJson(storedSharedVault());
    document.applyEvent(InternetAccountMoveEvent({"sv12/5", "sv12/0_0", kDate}));
    document.applyEvent(FolderCreationEvent({"sv12/9", "New", "sv12/3"}), {{"9", "20"}});
    document.applyEvent(SecureCodeMoveEvent({"4", "sv12/9", kDate}), {{"9", "20"}});
    EXPECT_EQ(document.internetAccountList()[0].parentID(), "0_0");
    EXPECT_EQ(document.folderList().back(), FolderDTO("20", "New", "3", false));
    EXPECT_EQ(document.secureCodeList()[0].parentID(), "20");
}

TEST(RawProSharedVaultContent, ViewStateCarriesPrefixedIds)
{
    Json stored = storedSharedVault();
    stored["connectorAccountList"] = Json{Json{{"id", "6"},
                                               {"parentID", "3"},
                                               {"name", "Bank"},
                                               {"url", "https://bank.example"},
                                               {"login", "me"},
                                               {"password", "pw"},
                                               {"note", nullptr},
                                               {"accountData", Json::array()}}};
    stored["isOneElementVault"] = true;
    const auto state =
        ProSharedVaultState::fromRawContent(12, RawProSharedVaultContent::fromJson(stored), "Team vault");
    EXPECT_EQ(state.rootFolder.id(), "sv12/0_0");
    EXPECT_EQ(state.rootFolder.name(), "Team vault");
    EXPECT_EQ(state.rootFolder.parentID(), "0_0");
    EXPECT_TRUE(state.rootFolder.isSharedVault());
    EXPECT_FALSE(state.rootFolder.isOneElementSharedVault());
    ASSERT_EQ(state.folders.size(), 1u);
    EXPECT_EQ(state.folders[0].id(), "sv12/3");
    EXPECT_EQ(state.folders[0].parentID(), "sv12/0_0");
    EXPECT_FALSE(state.folders[0].isSharedVault());
    EXPECT_EQ(state.internetAccounts.at(0).id(), "sv12/5");
    EXPECT_EQ(state.internetAccounts.at(0).parentID(), "sv12/3");
    EXPECT_EQ(state.internetAccounts.at(0).password(), "pw");
    EXPECT_EQ(state.connectorAccounts.at(0).id(), "sv12/6");
    EXPECT_EQ(state.secureCodes.at(0).id(), "sv12/4");
    EXPECT_EQ(state.secureCodes.at(0).code(), "1234");
    EXPECT_TRUE(state.isOneElementVault);
}

TEST(RawProSharedVaultContent, StatisticsCountTheSharedVaultsOwnLists)
{
    const auto document = RawProSharedVaultContent::fromJson(storedSharedVault());
    const VaultStats stats = document.getStats({{"pw", 2}, {"other", 3}});
    EXPECT_EQ(stats.nbAccounts, 1);
    EXPECT_EQ(stats.nbCodes, 1);
    EXPECT_EQ(stats.nbAccountsWeak, 1);
    EXPECT_EQ(stats.nbAccountsRed, 1);
    EXPECT_EQ(stats.nbAccountsWithDuplicatedPassword, 2);
    PasswordRatingCache cache;
    EXPECT_EQ(document.getStats({{"pw", 2}, {"other", 3}}, cache), stats);
}

} // namespace
} // namespace lockwren::pro_shared_vault_test
