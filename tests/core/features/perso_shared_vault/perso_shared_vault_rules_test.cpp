/*
 * Checks the functions that derive a shared vault's state from its events: who its recipients and
 * owners are, which element counter was reached, and which queued events survive a fetch. The last
 * test covers the stored JSON text of that state. Events are written as JSON arrays and parsed by
 * eventsOf, so the order in the text is the log order the functions see. No server, file or key
 * takes part, and each expected value follows from the events in its own test.
 */
#include "core/features/perso_shared_vault/perso_shared_vault_orchestrator.h"
#include "core/features/perso_shared_vault/perso_shared_vault_rules.h"
#include "core/features/perso_vault/perso_sync_rules.h"
#include "core/utils/json_parse.h"

#include <gtest/gtest.h>

namespace lockwren::testing::shared_rules {
namespace {

std::vector<LockWrenEvent> eventsOf(std::string_view json)
{
    std::vector<LockWrenEvent> events;
    for (const auto& item : parseJson(json))
        events.push_back(LockWrenEvent::fromJson(item));
    return events;
}

// Keeps the order of the recipients, so a comparison with a vector checks their order as well as
// their presence.
std::vector<std::int64_t> indexesOf(const SharedVaultMembership& membership)
{
    std::vector<std::int64_t> indexes;
    for (const auto& recipient : membership.recipients)
        indexes.push_back(recipient.index());
    return indexes;
}

TEST(SharedVaultMembership, FollowsAdditionsRemovalsAndOwnershipInLogOrder)
{
    const auto events = eventsOf(R"([
        {"T":"sharedVaultAddRecipient","idx":1,"serverId":"vaultA","name":"Ann"},
        {"T":"sharedVaultAddRecipient","idx":2,"serverId":"vaultB","name":"Bob"},
        {"T":"sharedVaultAddRecipient","idx":3,"serverId":"vaultC","name":"Cy"},
        {"T":"giveSharedVaultOwnership","idx":3},
        {"T":"sharedVaultRemoveRecipient","idx":1}])");
    const auto membership = readSharedVaultMembership(events, "vaultB");
    EXPECT_EQ(indexesOf(membership), (std::vector<std::int64_t>{2, 3}));
    // Index 1 counts as an owner although no event gave it ownership, and removing recipient 1
    // leaves it in the set. An owner index therefore does not prove that the recipient is still
    // there.
    EXPECT_EQ(membership.ownerIndexes, (std::set<std::int64_t>{1, 3}));
    EXPECT_EQ(membership.myRecipientIndex, 2);
    // The own index is found by matching the given server id with the one in the recipient events,
    // so an id that was never added gives an empty optional.
    EXPECT_FALSE(readSharedVaultMembership(events, "vaultZ").myRecipientIndex);

    // Ownership is given to index 2, which has no recipient, and then taken back. Only the initial
    // owner 1 is left.
    const auto taken = eventsOf(R"([
        {"T":"sharedVaultAddRecipient","idx":1,"serverId":"vaultA","name":"Ann"},
        {"T":"giveSharedVaultOwnership","idx":2},
        {"T":"removeSharedVaultOwnership","idx":2}])");
    EXPECT_EQ(readSharedVaultMembership(taken, "vaultA").ownerIndexes, (std::set<std::int64_t>{1}));
}

TEST(SharedVaultMembership, AnInviteeNeverTakesAnIndexGivenBefore)
{
    struct Case {
        const char* name;
        const char* events;
        std::int64_t next;
    };
    // The next index is one more than the largest ever added, so a gap is not filled: 1, 2 and 4
    // give 5, not 3. Counting 9223372036854775807 would leave no room for adding one, so that case
    // falls back to recipient 1 and gives 2.
    const Case cases[] = {
        {"recipients 1, 2 and 4", R"([
            {"T":"sharedVaultAddRecipient","idx":1,"serverId":"a","name":"A"},
            {"T":"sharedVaultAddRecipient","idx":2,"serverId":"b","name":"B"},
            {"T":"sharedVaultAddRecipient","idx":4,"serverId":"d","name":"D"}])",
         5},
        // Recipient 3 was an owner: a new recipient 3 would inherit its ownership and element ids.
        {"the largest removed", R"([
            {"T":"sharedVaultAddRecipient","idx":1,"serverId":"a","name":"A"},
            {"T":"sharedVaultAddRecipient","idx":2,"serverId":"b","name":"B"},
            {"T":"sharedVaultAddRecipient","idx":3,"serverId":"c","name":"C"},
            {"T":"giveSharedVaultOwnership","idx":3},
            {"T":"sharedVaultRemoveRecipient","idx":3}])",
         4},
        {"none yet", "[]", 1},
        {"an index beyond the counters is not counted", R"([
            {"T":"sharedVaultAddRecipient","idx":1,"serverId":"a","name":"A"},
            {"T":"sharedVaultAddRecipient","idx":9223372036854775807,"serverId":"e","name":"E"}])",
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readSharedVaultMembership(eventsOf(c.events), "a").nextRecipientIndex(), c.next);
    }
}

TEST(SharedVaultElementCounter, IsTheLargestCounterOfThisRecipientAndDevice)
{
    // An element id reads recipient_device_counter. For recipient 2 on device 1 only 5 and 12
    // count. "12_1_99" contains the text "2_1_99", so the recipient must be compared as a whole
    // and not searched for as a substring.
    const auto events = eventsOf(R"([
        {"T":"createFolder","elId":"2_1_5","name":"F","parentID":"0_0"},
        {"T":"createSecureCode","elId":"2_1_12","name":"C","code":"1","parentID":"0_0","note":null},
        {"T":"createFolder","elId":"2_0_40","name":"Other device","parentID":"0_0"},
        {"T":"createFolder","elId":"12_1_99","name":"Other recipient","parentID":"0_0"},
        {"T":"createFolder","elId":"2_1_x","name":"Not a counter","parentID":"0_0"},
        {"T":"createFolder","elId":"2_1_9223372036854775807","name":"Past the bound","parentID":"0_0"},
        {"T":"editFolder","elId":"2_1_70","name":"An edit creates nothing","date":"2024-01-01T10:00:00.000"}])");
    EXPECT_EQ(highestElementCounter(events, 2, 1), 12);
    // With no matching creation the result is -1, so that adding one gives 0 as the first counter.
    EXPECT_EQ(highestElementCounter(events, 3, 1), -1);
    EXPECT_EQ(sharedElementID(2, 1, 13), "2_1_13");
}

TEST(SharedVaultQueueTrimming, DropsDuplicatesAndOlderEditsOfTheResolvedKinds)
{
    // The cases name these events by position, 0 to 6. Positions 0 to 2 surround 10:00, the date
    // of the received name edit, and 5 and 6 are identical.
    const auto queue = eventsOf(R"([
        {"T":"editInternetAccountName","elId":"1_0_3","name":"early","date":"2024-05-01T09:59:00.000"},
        {"T":"editInternetAccountName","elId":"1_0_3","name":"same","date":"2024-05-01T10:00:00.000"},
        {"T":"editInternetAccountName","elId":"1_0_3","name":"late","date":"2024-05-01T10:01:00.000"},
        {"T":"editInternetAccountLogin","elId":"1_0_3","login":"me","date":"2024-05-01T09:00:00.000"},
        {"T":"editInternetAccountPassword","elId":"1_0_3","pwd":"mine","date":"2024-05-01T09:00:00.000"},
        {"T":"createFolder","elId":"1_0_9","name":"F","parentID":"0_0"},
        {"T":"createFolder","elId":"1_0_9","name":"F","parentID":"0_0"}])");
    struct Case {
        const char* name;
        const char* remote;
        std::vector<std::size_t> kept;
    };
    // A received name edit of 10:00 drops only the 09:59 one: the edit with the same date stays,
    // as do edits of other fields. Password edits stay even when older than the received one, here
    // 09:00 against 11:00, so the user's own password is not lost.
    const Case cases[] = {
        {"older name edit",
         R"({"T":"editInternetAccountName","elId":"1_0_3","name":"r","date":"2024-05-01T10:00:00.000"})",
         {1, 2, 3, 4, 5, 6}},
        {"password edits all stay",
         R"({"T":"editInternetAccountPassword","elId":"1_0_3","pwd":"theirs","date":"2024-05-01T11:00:00.000"})",
         {0, 1, 2, 3, 4, 5, 6}},
        {"both equal events go",
         R"({"T":"createFolder","elId":"1_0_9","name":"F","parentID":"0_0"})",
         {0, 1, 2, 3, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Trimming changes the queue in place, so every case works on a fresh copy, and the
        // untouched queue supplies the expected events.
        auto trimmed = queue;
        const std::vector<EventsByIndex::value_type> received = {
            {0, LockWrenEvent::fromJson(parseJson(c.remote))}};
        trimQueueForReceivedEvents(trimmed, received, {.personalMergesAt = std::nullopt});
        std::vector<LockWrenEvent> expected;
        for (const auto i : c.kept)
            expected.push_back(queue[i]);
        EXPECT_EQ(trimmed, expected);
    }
}

TEST(RawPersoSharedVaultContent, ReadsWhatItWritesAndDefaultsWhatIsMissing)
{
    RawPersoSharedVaultContent content;
    // The log is keyed by index, so a lone event at 3 must come back at 3 and not be renumbered
    // from 0.
    content.eventList.events.emplace(3, eventsOf(R"([{"T":"sharedVaultEditName","name":"N"}])")[0]);
    content.eventQueue = eventsOf(R"([{"T":"sharedVaultSetUniqueElement"}])");
    // This kind is unknown to the program, hence fromJsonSafe here where the known events go
    // through fromJson.
    content.eventQueue.push_back(LockWrenEvent::fromJsonSafe(parseJson(R"({"T":"fromTheFuture","x":1})")));
    content.lastElementIndex = 8;
    const auto text = content.toJsonText();
    const auto read = RawPersoSharedVaultContent::fromJsonText(text);
    EXPECT_EQ(read.eventList, content.eventList);
    EXPECT_EQ(read.eventQueue, content.eventQueue);
    EXPECT_EQ(read.lastElementIndex, 8);
    EXPECT_EQ(read.toJsonText(), text); // the unknown kind is written back as read

    const auto empty = RawPersoSharedVaultContent::fromJsonText("{}");
    EXPECT_TRUE(empty.eventList.events.empty());
    EXPECT_TRUE(empty.eventQueue.empty());
    EXPECT_EQ(empty.lastElementIndex, -1);
    // A missing queue reads as empty, but one of the wrong type throws. Reading it as empty would
    // silently discard whatever had been queued.
    EXPECT_THROW(RawPersoSharedVaultContent::fromJsonText(R"({"eventQueue":{}})"), JsonReadError);
}

} // namespace
} // namespace lockwren::testing::shared_rules
