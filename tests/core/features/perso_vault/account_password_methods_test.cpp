/*
 * Checks the password history and reuse counts of a personal vault, then the counting table on its
 * own. The fixture fills raw events into the vault and one shared vault, split between saved lists
 * and queues, and publishes a state by a rebuild. History is read from the events themselves,
 * while reuse counts come from the published state, so a queued edit changes a count only after
 * another rebuild. Locking empties the counts.
 */
#include "core/features/perso_vault/account_password_methods.h"
#include "core/features/perso_vault/perso_vault_orchestrator.h"
#include "tests/core/features/perso_vault/replay_support.h"
#include "tests/support/event_loop.h"
#include "tests/support/test_device.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace lockwren::testing {
namespace {

// Flattens a history into one string so a single comparison checks ids, passwords, dates and order
// together. Each entry ends with a space, so expected strings do too, and the first 10 characters
// of the ISO date drop the time of day.
std::string historyText(const std::vector<PasswordHistoryEntry>& history)
{
    std::string out;
    for (const auto& entry : history)
        out +=
            entry.elementID() + ":" + entry.password() + "@" + entry.date().toIsoString().substr(0, 10) + " ";
    return out;
}

// A personal vault whose account 1_1 and shared account 1_5/2_1_7 hold the same password "a".
class AccountPasswordMethodsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RawPersoVaultContent content;
        content.eventList.events.emplace(0,
                                         eventsFrom(R"([{"T":"createInternetAccount","elId":"1_1","name":"A",
            "urls":[],"login":"","pwd":"a","parentID":"0_0","date":"2024-01-01T10:00:00.000"}])")[0]);
        // Replaced later by the queued edits, so "b" belongs to the history of 1_1 but is not its
        // current password.
        content.eventList.events.emplace(1, eventsFrom(R"([{"T":"editInternetAccountPassword","elId":"1_1",
            "pwd":"b","date":"2024-02-01T10:00:00.000"}])")[0]);
        content.eventList.events.emplace(2,
                                         eventsFrom(R"([{"T":"createSharedVault","elId":"1_5","serverId":"s",
            "secretKey":"k"}])")[0]);
        // The queue continues the saved list: 1_1 goes from "b" to empty and back to "a". The
        // personal 2_1_7 shares its id with an account in the shared vault but holds "z", so a
        // lookup in the wrong log would show.
        content.eventQueue = eventsFrom(R"([
            {"T":"editInternetAccountPassword","elId":"1_1","pwd":"","date":"2024-03-01T10:00:00.000"},
            {"T":"editInternetAccountPassword","elId":"1_1","pwd":"a","date":"2024-04-01T10:00:00.000"},
            {"T":"createInternetAccount","elId":"1_2","name":"B","urls":[],"login":"","pwd":"c","parentID":"0_0"},
            {"T":"createInternetAccount","elId":"1_3","name":"Empty","urls":[],"login":"","pwd":"","parentID":"0_0"},
            {"T":"createInternetAccount","elId":"2_1_7","name":"Personal twin","urls":[],"login":"","pwd":"z",
             "parentID":"0_0"}])");
        vault.setRawContent(std::move(content));

        // The id must match the 1_5 of the creation event above, as it is the prefix in 1_5/2_1_7.
        auto shared = std::make_shared<PersoSharedVaultOrchestrator>("1_5");
        shared->eventList.events.emplace(
            4, eventsFrom(R"([{"T":"createInternetAccount","elId":"2_1_7","name":"S",
            "urls":[],"login":"","pwd":"x","parentID":"0_0","date":"2024-01-05T10:00:00.000"}])")[0]);
        shared->eventQueue = eventsFrom(R"([{"T":"editInternetAccountPassword","elId":"2_1_7","pwd":"a",
            "date":"2024-01-06T10:00:00.000"}])");
        vault.sharedVaultOrchestrators().push_back(shared);
        // Comes last, once the events and the shared vault are in place, so the published state
        // includes both.
        vault.rebuildFullState();
    }

    TestDevice device;
    // Refers into the device, so it must stay declared after it.
    PersoVaultOrchestrator& vault = device.persoVault(1);
};

TEST_F(AccountPasswordMethodsTest, HistoryReadsTheRightLogOldestFirstWithoutEmptyPasswords)
{
    EXPECT_EQ(historyText(vault.getPasswordEditionHistory("1_1")),
              "1_1:a@2024-01-01 1_1:b@2024-02-01 1_1:a@2024-04-01 ");
    // A shared account reads only its shared vault's log, under its id there.
    EXPECT_EQ(historyText(vault.getPasswordEditionHistory("1_5/2_1_7")),
              "2_1_7:x@2024-01-05 2_1_7:a@2024-01-06 ");
    // Without a prefix the id means the personal account, whose event gives no date in its JSON.
    EXPECT_EQ(historyText(vault.getPasswordEditionHistory("2_1_7")), "2_1_7:z@2024-01-02 ");
    EXPECT_TRUE(vault.getPasswordEditionHistory("9_9").empty());
    // An unknown account gives an empty history, but an unknown shared vault prefix throws.
    EXPECT_THROW(vault.getPasswordEditionHistory("1_6/2_1_7"), std::invalid_argument);
}

TEST_F(AccountPasswordMethodsTest, ReuseCountsFollowEveryPublicationAndEmptyAtLock)
{
    EXPECT_EQ(vault.getPasswordOccurencesCount("a"), 2); // 1_1 and the shared copy
    EXPECT_EQ(vault.getPasswordOccurencesCount("c"), 1);
    EXPECT_EQ(vault.getPasswordOccurencesCount("z"), 1);
    // Only current passwords count, not past ones, and the empty password of 1_3 is not counted as
    // reuse.
    EXPECT_EQ(vault.getPasswordOccurencesCount("b"), 0);
    EXPECT_EQ(vault.getPasswordOccurencesCount(""), 0);

    vault.addEvent(eventsFrom(R"([{"T":"editInternetAccountPassword","elId":"1_2","pwd":"a"}])")[0]);
    EXPECT_EQ(vault.getPasswordOccurencesCount("a"), 2); // queued, not published yet
    vault.rebuildFullState();
    EXPECT_EQ(vault.getPasswordOccurencesCount("a"), 3);

    runTask(vault.lock());
    EXPECT_EQ(vault.getPasswordOccurencesCount("a"), 0);
    EXPECT_TRUE(vault.passwordOccurrences().empty());
}

// The table against a plain count, past several growths and with passwords whose hashes collide in
// a small table.
TEST(PasswordCounts, CountsEachPasswordAsAddedPastItsRoom)
{
    std::vector<std::string> passwords;
    // 7919 and 1000 have no common factor, so the 3000 steps give each of p0 to p999 exactly three
    // times, in scattered order: p0, p919, p838. p1000 never occurs.
    for (int i = 0; i < 3000; ++i)
        passwords.push_back("p" + std::to_string(i * 7919 % 1000));
    // With 1000 distinct passwords, rooms of 0 and 10 are too small and 3000 is ample.
    for (const std::size_t room : {std::size_t{0}, std::size_t{10}, std::size_t{3000}}) {
        SCOPED_TRACE(room);
        PasswordCounts counts(room);
        std::map<std::string, int> expected;
        EXPECT_TRUE(counts.empty());
        for (const auto& password : passwords) {
            counts.add(password);
            ++expected[password];
        }
        EXPECT_FALSE(counts.empty());
        for (const auto& [password, n] : expected)
            ASSERT_EQ(counts.count(password), n) << password;
        EXPECT_EQ(counts.count("p1000"), 0);
        EXPECT_EQ(counts.count(""), 0);
        counts.clear();
        EXPECT_TRUE(counts.empty());
        // p1 had a count of 3 before the clear.
        EXPECT_EQ(counts.count("p1"), 0);
    }
    EXPECT_EQ(PasswordCounts().count("x"), 0);
}

} // namespace
} // namespace lockwren::testing
