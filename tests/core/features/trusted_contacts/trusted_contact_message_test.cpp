/*
 * Checks the JSON form of trusted-contact messages and contact data, and how a list of vault
 * events is folded into the contact cache. Messages are written to text, parsed again and compared
 * with the original, while unreadable input has to fail with the exception type that fits the
 * fault. The cache test replays additions, renames, confirmations, backups and drops in order, and
 * collects failures through a callback instead of stopping at the first. No server or vault is
 * needed, as each test builds its own input.
 */
#include "core/features/trusted_contacts/trusted_contact_cache.h"
#include "core/features/trusted_contacts/trusted_contact_message.h"
#include "core/model/events/lockwren_event.h"
#include "core/utils/json_parse.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace lockwren::contact_message_test {

TEST(TrustedContactMessage, EveryKindRoundTripsThroughJson)
{
    const TrustedContactMessage messages[] = {
        SharedVaultMessage{.serverSharedVaultID = "sv-1", .sharedVaultSecret = "c2VjcmV0"},
        DataBackupMessage{},
        DropDataBackupMessage{},
        MasterPasswordBackupMessage{.passwordBackupKey = "a2V5"},
        DropMasterPasswordBackupMessage{},
    };
    // Matched to `messages` by index, so both arrays must keep the same order and length.
    const char* kinds[] = {"sharedVault", "dataBackup", "dropDataBackup", "masterPasswordBackup",
                           "dropMasterPasswordBackup"};
    for (std::size_t i = 0; i < std::size(messages); ++i) {
        SCOPED_TRACE(kinds[i]);
        const Json json = messages[i].toJson();
        EXPECT_EQ(json.at("T"), kinds[i]);
        // Going through `dump()` and `parseJson` tests the text itself, not just the in-memory
        // JSON object.
        EXPECT_EQ(TrustedContactMessage::fromJson(parseJson(json.dump())), messages[i]);
    }
    EXPECT_EQ(SharedVaultMessage{}.serverSharedVaultID, "");
    // Comparing whole strings also pins the key order: the message's own fields come first and "T"
    // last.
    EXPECT_EQ(TrustedContactMessage(MasterPasswordBackupMessage{"k"}).toJson().dump(),
              R"({"passwordBackupKey":"k","T":"masterPasswordBackup"})");
    EXPECT_EQ(TrustedContactMessage(SharedVaultMessage{"shared7", "a2V5"}).toJson().dump(),
              R"({"serverSharedVaultID":"shared7","sharedVaultSecret":"a2V5","T":"sharedVault"})");
}

TEST(TrustedContactMessage, UnreadableKindsAndFieldsFail)
{
    struct Case {
        const char* name;
        const char* json;
        // True when "T" itself cannot select a kind, which raises EventDecodingError; false when
        // the kind is known but one of its fields is missing or mistyped, which raises
        // JsonReadError.
        bool unionError;
    };
    const Case cases[] = {
        {"unknown kind", R"({"T":"promotion"})", true},
        {"no kind", R"({"passwordBackupKey":"k"})", true},
        {"kind not a text", R"({"T":3})", true},
        {"missing field", R"({"T":"masterPasswordBackup"})", false},
        {"field not a text", R"({"T":"sharedVault","serverSharedVaultID":1,"sharedVaultSecret":"x"})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            TrustedContactMessage::fromJson(parseJson(c.json));
            ADD_FAILURE() << "read";
        } catch (const EventDecodingError& e) {
            EXPECT_TRUE(c.unionError);
            EXPECT_EQ(e.key(), "T");
            EXPECT_EQ(e.className(), "TrustedContactMessage");
        } catch (const JsonReadError&) {
            EXPECT_FALSE(c.unionError);
        }
    }
    try {
        // The loop above already requires this input to throw; here only the wording is checked,
        // which quotes the unknown kind.
        TrustedContactMessage::fromJson(parseJson(R"({"T":"promotion"})"));
    } catch (const EventDecodingError& e) {
        EXPECT_STREQ(e.what(), "Invalid union type \"promotion\"!");
    }
}

TEST(TrustedContactData, WritesNullServerVaultIdAndReadsItAsOptional)
{
    // `serverVaultId` is left unset: it is written as an explicit null, yet a text without the key
    // reads back as equal data.
    const TrustedContactData data{.secretKey = "a2V5", .name = "Ann", .contactRelationshipID = "rel-1"};
    EXPECT_EQ(data.toJson().dump(),
              R"({"secretKey":"a2V5","name":"Ann","contactRelationshipID":"rel-1","serverVaultId":null})");
    EXPECT_EQ(TrustedContactData::fromJson(
                  parseJson(R"({"secretKey":"a2V5","name":"Ann","contactRelationshipID":"rel-1"})")),
              data);
    EXPECT_THROW(TrustedContactData::fromJson(parseJson(R"({"secretKey":"a2V5","name":"Ann"})")),
                 JsonReadError);
}

TEST(TrustedContactCacheBuild, FollowsTheContactEventsAndSkipsUnknownRelationships)
{
    // A is renamed from Al to Bob, and its backup is cancelled again. B gains a server id by
    // confirmation. C is dropped, so its later rename meets an unknown relationship, just as the
    // backup for "unknown" does: two failures in all.
    std::vector<LockWrenEvent> events{
        TrustedContactAdditionEvent({.contactRelationshipID = "A", .name = "Al", .secretKey = "k1"}),
        MyDataBackup({.contactRelationshipID = "A"}),
        TrustedContactNameEditionEvent({.contactRelationshipID = "A", .name = "Bob"}),
        ContactDataBackup({.contactRelationshipID = "unknown"}),
        MyDataBackupCancellation({.contactRelationshipID = "A"}),
        TrustedContactAdditionEvent({.contactRelationshipID = "B", .name = "Bea", .secretKey = "k2"}),
        TrustedContactConfirmationEvent({.contactRelationshipID = "B", .serverId = "vault-b"}),
        TrustedContactAdditionEvent({.contactRelationshipID = "C", .name = "Cy", .secretKey = "k3"}),
        MyDataBackup({.contactRelationshipID = "C"}),
        TrustedContactDropEvent({.contactRelationshipID = "C"}),
        TrustedContactNameEditionEvent({.contactRelationshipID = "C", .name = "gone"}),
    };
    std::vector<std::string> failures;
    // The failure arrives as an exception_ptr, so it is rethrown here to get at its text.
    const auto cache = buildTrustedContactCache(events, [&](std::exception_ptr failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            failures.push_back(e.what());
        }
    });
    // Contacts stand in order of addition, and A equals an entry that never had a backup.
    const std::vector<TrustedContactCache> expected{
        {.contactRelationshipID = "A", .name = "Bob", .secretKey = "k1"},
        {.contactRelationshipID = "B", .name = "Bea", .secretKey = "k2", .serverVaultID = "vault-b"},
    };
    EXPECT_EQ(cache, expected);
    ASSERT_EQ(failures.size(), 2u);
    // Failures come in event order, each text naming the kind of event that was skipped.
    EXPECT_NE(failures[0].find("contactDataBackup"), std::string::npos);
    EXPECT_NE(failures[1].find("editTrustedContactName"), std::string::npos);
    // Contact A's secret key must not appear in a failure text.
    for (const auto& failure : failures)
        EXPECT_EQ(failure.find("k1"), std::string::npos);
}

} // namespace lockwren::contact_message_test
