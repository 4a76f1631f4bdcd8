/*
 * Checks the functions that keep a vault's queue of unsent events, its event log and its element
 * counter consistent during synchronisation. The trimming tests build a queue and a list of
 * received events, run trimQueueForReceivedEvents on the queue in place and look at what is left
 * and in what order. One larger test takes its expected queues from a reference that handles
 * received events one at a time, over written cases and seeded random mixes. The remaining tests
 * are tables for gaps in the log, removal of uploaded events and the limits of the counter.
 */
#include "core/features/perso_vault/perso_sync_rules.h"
#include "core/utils/json_parse.h"
#include "tests/core/features/perso_vault/queue_trim_reference.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <stdexcept>

namespace lockwren {
namespace {

// Dates count in whole minutes from one fixed instant, so at(2) is 120 seconds after at(0) on any
// machine. The LL suffixes keep the product in 64 bits, as the microseconds are far outside a
// 32-bit int.
DateTime at(int minute)
{
    return DateTime::fromMicrosecondsSinceEpoch((1700000000LL + minute * 60LL) * 1000000LL, true);
}

// Events received at indexes 0, 1, ... in the order given.
std::vector<EventsByIndex::value_type> receivedOf(const std::vector<LockWrenEvent>& events)
{
    std::vector<EventsByIndex::value_type> received;
    for (const auto& event : events)
        received.emplace_back(static_cast<std::int64_t>(received.size()), event);
    return received;
}

QueueTrimRules personalVaultAt(const DateTime& now)
{
    return {.personalMergesAt = now};
}

TEST(PersoSyncRulesTest, OlderEditKindsAreExactlyTheTwentyFive)
{
    int count = 0;
    // Walking the whole enumeration catches a kind added to the predicate or dropped from it,
    // since the total then moves away from 25. The named kinds below pin both sides, because one
    // kind swapped for another would keep the total.
    for (std::size_t k = 0; k < kEventKindCount; ++k)
        if (isOlderEditResolvedKind(static_cast<EventKind>(k))) ++count;
    EXPECT_EQ(count, 25);
    EXPECT_TRUE(isOlderEditResolvedKind(EventKind::editSecureCodeName));
    EXPECT_TRUE(isOlderEditResolvedKind(EventKind::moveFolder));
    EXPECT_FALSE(isOlderEditResolvedKind(EventKind::editInternetAccountPassword));
    EXPECT_FALSE(isOlderEditResolvedKind(EventKind::editConnectorAccountData));
    EXPECT_FALSE(isOlderEditResolvedKind(EventKind::createFolder));
}

TEST(PersoSyncRulesTest, OlderQueuedEditsOfTheSameKindAndElementGo)
{
    // The received edits are dated at(5). Titles "a" and "b" of 1_1 and the name "old" of 1_3 are
    // earlier and go; "c" at(9) is later and stays, and "other" stays because nothing was received
    // for 1_2. The password edit is also earlier, but its kind is outside the resolved ones, so it
    // stays too.
    std::vector<LockWrenEvent> queue = {
        IbanTitleEditionEvent({.elId = "1_1", .ibanTitle = "a", .date = at(1)}),
        IbanTitleEditionEvent({.elId = "1_1", .ibanTitle = "b", .date = at(2)}),
        IbanTitleEditionEvent({.elId = "1_1", .ibanTitle = "c", .date = at(9)}),
        IbanTitleEditionEvent({.elId = "1_2", .ibanTitle = "other", .date = at(1)}),
        SecureCodeNameEditionEvent({.elId = "1_3", .name = "old", .date = at(1)}),
        InternetAccountPasswordEditionEvent({.elId = "1_4", .pwd = "p", .date = at(1)}),
    };
    const std::vector<LockWrenEvent> remotes = {
        IbanTitleEditionEvent({.elId = "1_1", .ibanTitle = "r", .date = at(5)}),
        SecureCodeNameEditionEvent({.elId = "1_3", .name = "new", .date = at(5)}),
        InternetAccountPasswordEditionEvent({.elId = "1_4", .pwd = "q", .date = at(5)}),
    };
    trimQueueForReceivedEvents(queue, receivedOf(remotes), personalVaultAt(at(6)));
    ASSERT_EQ(queue.size(), 3u);
    EXPECT_EQ(queue[0].as<IbanTitleEditionEvent>()->ibanTitle(), "c");
    EXPECT_EQ(queue[1].as<IbanTitleEditionEvent>()->elId(), "1_2");
    EXPECT_TRUE(queue[2].is<InternetAccountPasswordEditionEvent>());
}

TEST(PersoSyncRulesTest, DuplicatesOfARemoteEventGo)
{
    const LockWrenEvent folder = FolderCreationEvent({.elId = "1_1", .name = "f", .parentID = "0_0"});
    const LockWrenEvent device =
        DeviceAdditionEvent({.deviceIndex = 2, .name = "A", .appVersion = "6.0.0", .date = at(1)});
    // Both copies of the folder creation equal the received one and go. A device addition is
    // matched on less than full equality: "B" with version 6.1.0 goes because its device index and
    // date agree with the received addition, while the last one has the received name and version
    // but another date, and stays.
    std::vector<LockWrenEvent> queue = {
        folder, folder,
        DeviceAdditionEvent({.deviceIndex = 2, .name = "B", .appVersion = "6.1.0", .date = at(1)}),
        DeviceAdditionEvent({.deviceIndex = 2, .name = "A", .appVersion = "6.0.0", .date = at(2)})};
    trimQueueForReceivedEvents(queue, receivedOf({folder, device}), personalVaultAt(at(3)));
    ASSERT_EQ(queue.size(), 1u);
    EXPECT_EQ(queue[0].as<DeviceAdditionEvent>()->date(), at(2));
}

TEST(PersoSyncRulesTest, DuplicateConnectorKeepsTheLocalNameAndNoteOnTheKeptElement)
{
    auto connector = [](std::string elId, std::string name,
                        std::optional<std::string> note) -> LockWrenEvent {
        return ConnectorAccountCreationEvent({.elId = std::move(elId),
                                              .name = std::move(name),
                                              .url = "https://partner.example",
                                              .login = "u1",
                                              .pwd = "secret",
                                              .note = std::move(note),
                                              .parentID = "0_0",
                                              .date = at(1),
                                              .accountData = {}});
    };
    // The local creation 2_5 and the received 1_7 describe the same account, so the local one goes
    // and 1_7 is kept. The local name and note would be lost with it, so two edits aimed at 1_7
    // take its place, the name first and the note second.
    std::vector<LockWrenEvent> queue = {connector("2_5", "Mine", "my note")};
    trimQueueForReceivedEvents(queue, receivedOf({connector("1_7", "Theirs", std::nullopt)}),
                               personalVaultAt(at(4)));
    ASSERT_EQ(queue.size(), 2u);
    const auto* name = queue[0].as<ConnectorAccountNameEditionEvent>();
    const auto* note = queue[1].as<ConnectorAccountNoteEditionEvent>();
    ASSERT_TRUE(name && note);
    EXPECT_EQ(name->elId(), "1_7");
    EXPECT_EQ(name->name(), "Mine");
    EXPECT_EQ(note->elId(), "1_7");
    EXPECT_EQ(note->note(), "my note");
}

// Local and UTC dates around the spring clock change (the tests run in Europe/Paris): 02:30 local
// does not exist that night, so a later local time can stand for an earlier instant.
DateTime nearTheChange(int which)
{
    // Entries 0 to 3 are local, 4 to 7 UTC. Paris goes from 02:00 to 03:00 at 01:00 UTC, so local
    // 01:50 is 00:50 UTC and local 03:10 is 01:10 UTC. The two groups interleave as instants:
    // entry 0, then 4 and 5 at 00:55 and 01:05 UTC, then 2, then 6 at 01:20. Comparing the written
    // hours alone would give another order.
    static const DateTime dates[] = {
        DateTime::fromCivil(2024, 3, 31, 1, 50),
        DateTime::fromCivil(2024, 3, 31, 2, 30),
        DateTime::fromCivil(2024, 3, 31, 3, 10),
        DateTime::fromCivil(2024, 3, 31, 3, 40),
        DateTime::fromCivil(2024, 3, 31, 0, 55, 0, 0, true),
        DateTime::fromCivil(2024, 3, 31, 1, 5, 0, 0, true),
        DateTime::fromCivil(2024, 3, 31, 1, 20, 0, 0, true),
        DateTime::fromCivil(2024, 3, 31, 1, 35, 0, 0, true),
    };
    return dates[which];
}

LockWrenEvent connectorCreation(std::string elId, std::string name, std::optional<std::string> note,
                                std::string pwd = "secret", const char* accountData = "[]")
{
    return ConnectorAccountCreationEvent({.elId = std::move(elId),
                                          .name = std::move(name),
                                          .url = "https://partner.example",
                                          .login = "u1",
                                          .pwd = std::move(pwd),
                                          .note = std::move(note),
                                          .parentID = "0_0",
                                          .date = at(1),
                                          .accountData = parseJson(accountData)});
}

// Seeded events from small pools, so that they meet: equal events, edits of the resolved kinds on
// three elements with local and UTC dates around the clock change, other edits, device additions,
// connector creations that differ by name, note, password or JSON data written another way, and
// edits of the connectors' names and notes that a repair may equal or predate.
class EventMix {
public:
    explicit EventMix(std::uint32_t seed) : random_(seed) {}

    // Draws from 0 to n - 1; the distribution includes both ends, and n must be at least 1.
    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

    LockWrenEvent event()
    {
        static const char* const ids[] = {"1_1", "1_2", "2_3"};
        // The last two texts hold the same object with its keys in another order and 1 written as
        // 1.0, so the trimming and its reference have to agree on whether such data is equal.
        static const char* const data[] = {"[]", R"([{"a":1,"b":"x"}])", R"([{"b":"x","a":1.0}])"};
        const std::string id = ids[below(3)];
        const DateTime date = nearTheChange(below(8));
        const std::optional<std::string> note =
            below(2) ? std::optional<std::string>("my note") : std::nullopt;
        switch (below(9)) {
        case 0:
            return IbanTitleEditionEvent({.elId = id, .ibanTitle = below(2) ? "a" : "b", .date = date});
        case 1:
            return FolderMoveEvent({.elId = id, .parentID = "0_0", .date = date});
        case 2:
            return ConnectorAccountNameEditionEvent(
                {.elId = id, .name = below(2) ? "Mine" : "Theirs", .date = date});
        case 3:
            return ConnectorAccountNoteEditionEvent({.elId = id, .note = note, .date = date});
        case 4:
            return InternetAccountPasswordEditionEvent({.elId = id, .pwd = "p", .date = date});
        case 5:
            return FolderCreationEvent({.elId = id, .name = "f", .parentID = "0_0"});
        case 6:
            return DeviceAdditionEvent({.deviceIndex = 1 + below(2),
                                        .name = below(2) ? "A" : "B",
                                        .appVersion = "6.0.0",
                                        .date = date});
        // Takes both 7 and 8, so connector creations come up twice as often as any other kind.
        // below(4) is zero once in four draws, so the password is "secret" three times in four and
        // two creations usually agree on it, which leaves them free to match.
        default:
            return connectorCreation(id, below(2) ? "Mine" : "Theirs", note, below(4) ? "secret" : "other",
                                     data[below(3)]);
        }
    }

private:
    std::mt19937 random_;
};

TEST(PersoSyncRulesTest, TrimmingForAllReceivedEventsAtOnceEqualsTrimmingForEachInTurn)
{
    const LockWrenEvent folder = FolderCreationEvent({.elId = "1_1", .name = "f", .parentID = "0_0"});
    const LockWrenEvent mine = connectorCreation("2_5", "Mine", "my note");
    const LockWrenEvent theirs = connectorCreation("1_7", "Theirs", std::nullopt);
    const DateTime now = at(4);
    const QueueTrimRules personal = personalVaultAt(now);
    const QueueTrimRules shared{.personalMergesAt = std::nullopt};
    // A case has no expected queue: the reference computes it from the same queue, events and
    // rules. The name serves only the failure trace.
    struct Case {
        const char* name;
        std::vector<LockWrenEvent> queue;
        std::vector<LockWrenEvent> received;
        QueueTrimRules rules;
    };
    std::vector<Case> cases = {
        {"older edits of the resolved kinds",
         {IbanTitleEditionEvent({.elId = "1_1", .ibanTitle = "a", .date = at(1)}),
          IbanTitleEditionEvent({.elId = "1_1", .ibanTitle = "c", .date = at(9)}),
          IbanTitleEditionEvent({.elId = "1_2", .ibanTitle = "other", .date = at(1)}),
          InternetAccountPasswordEditionEvent({.elId = "1_4", .pwd = "p", .date = at(1)})},
         {IbanTitleEditionEvent({.elId = "1_1", .ibanTitle = "r", .date = at(5)}),
          InternetAccountPasswordEditionEvent({.elId = "1_4", .pwd = "q", .date = at(5)})},
         shared},
        {"equal events and device additions",
         {folder, folder,
          DeviceAdditionEvent({.deviceIndex = 2, .name = "B", .appVersion = "6.1.0", .date = at(1)}),
          DeviceAdditionEvent({.deviceIndex = 2, .name = "A", .appVersion = "6.0.0", .date = at(2)})},
         {folder, DeviceAdditionEvent({.deviceIndex = 2, .name = "A", .appVersion = "6.0.0", .date = at(1)})},
         personal},
        {"a shared vault merges no device addition",
         {DeviceAdditionEvent({.deviceIndex = 2, .name = "B", .appVersion = "6.1.0", .date = at(1)}), mine},
         {DeviceAdditionEvent({.deviceIndex = 2, .name = "A", .appVersion = "6.0.0", .date = at(1)}), theirs},
         shared},
        {"a connector created on both sides", {mine, folder}, {theirs}, personal},
        {"its repair overtaken by a later received edit",
         {mine},
         {theirs, ConnectorAccountNameEditionEvent({.elId = "1_7", .name = "Later", .date = at(5)})},
         personal},
        {"its repair equal to a later received edit",
         {mine},
         {theirs, ConnectorAccountNoteEditionEvent({.elId = "1_7", .note = "my note", .date = now})},
         personal},
        {"the local creation received first makes no repair", {mine}, {mine, theirs}, personal},
        {"the local creation received after the other", {mine}, {theirs, mine}, personal},
        {"local and UTC dates across the clock change",
         {FolderMoveEvent({.elId = "1_1", .parentID = "0_0", .date = nearTheChange(6)}),
          FolderMoveEvent({.elId = "1_1", .parentID = "0_0", .date = nearTheChange(0)})},
         {FolderMoveEvent({.elId = "1_1", .parentID = "1_9", .date = nearTheChange(1)}),
          FolderMoveEvent({.elId = "1_1", .parentID = "1_9", .date = nearTheChange(2)})},
         personal},
        {"JSON data written another way",
         {connectorCreation("2_5", "Mine", std::nullopt, "secret", R"([{"a":1,"b":"x"}])")},
         {connectorCreation("2_5", "Mine", std::nullopt, "secret", R"([{"b":"x","a":1.0}])")},
         shared},
    };
    for (std::uint32_t seed = 1; seed <= 400; ++seed) {
        EventMix mix(seed);
        // Two in three mixes use personal rules, as below(3) is then 1 or 2. Their date comes from
        // the same eight as the events' dates, so it can fall before, on or after them.
        Case mixed{
            "seeded mix", {}, {}, mix.below(3) ? personalVaultAt(nearTheChange(mix.below(8))) : shared};
        for (int n = mix.below(30); n > 0; --n)
            mixed.queue.push_back(mix.event());
        // About one received event in three copies a queued one, as fully equal events would
        // otherwise be rarer. The emptiness test has to come first: below(0) would ask for a range
        // from 0 to -1.
        for (int n = mix.below(30); n > 0; --n)
            mixed.received.push_back(!mixed.queue.empty() && mix.below(3) == 0
                                         ? mixed.queue[mix.below(static_cast<int>(mixed.queue.size()))]
                                         : mix.event());
        cases.push_back(std::move(mixed));
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        // The seeded mixes share one name, so the index tells them apart: ten written cases take 0
        // to 9, seed 1 is case 10, and a seeded case i comes from seed i - 9. Adding a written
        // case shifts this.
        SCOPED_TRACE(::testing::Message() << c.name << " (case " << i << ")");
        const auto received = receivedOf(c.received);
        auto expected = c.queue;
        testing::trimQueueOneEventAtATime(expected, received, c.rules);
        auto trimmed = c.queue;
        trimQueueForReceivedEvents(trimmed, received, c.rules);
        EXPECT_EQ(trimmed, expected);
    }
}

TEST(PersoSyncRulesTest, MissingIndicesAndUploadRemoval)
{
    EventLog log;
    EXPECT_TRUE(missingEventIndices(log).empty());
    EXPECT_EQ(lastEventIndex(log), -1);
    const LockWrenEvent e = FolderDeletionEvent({.elId = "1_1"});
    for (const std::int64_t i : {0, 1, 3, 5})
        log.events.emplace(i, e);
    EXPECT_EQ(missingEventIndices(log), (std::vector<std::int64_t>{2, 4}));
    EXPECT_EQ(lastEventIndex(log), 5);
    // A gap wider than a report lists: its lowest indexes, without walking the rest of it.
    EventLog far = log;
    far.events.emplace(std::int64_t{4000000000000}, e);
    const auto reported = missingEventIndices(far);
    ASSERT_EQ(reported.size(), kMaxReportedMissingEvents);
    EXPECT_EQ(reported[0], 2);
    EXPECT_EQ(reported[1], 4);
    EXPECT_EQ(reported[2], 6);
    // After 2 and 4 the list runs on from 6 without a break, so from its third place on, position
    // p holds p + 4. The last position is the maximum minus 1, which gives the maximum plus 3.
    EXPECT_EQ(reported.back(), static_cast<std::int64_t>(kMaxReportedMissingEvents) + 3);
}

// An accepted upload takes out of the queue what it carried, each sent event at its first equal
// position: an event sent twice takes out two of its copies, and what was queued while the upload
// was under way stays, in its order.
TEST(PersoSyncRulesTest, AnAcceptedUploadTakesOutWhatItCarriedAndKeepsTheRestInOrder)
{
    const LockWrenEvent a = FolderDeletionEvent({.elId = "a"});
    const LockWrenEvent b = FolderDeletionEvent({.elId = "b"});
    const LockWrenEvent later = FolderDeletionEvent({.elId = "later"});
    const LockWrenEvent other = FolderDeletionEvent({.elId = "other"});
    struct Case {
        const char* name;
        std::vector<LockWrenEvent> queue;
        std::vector<LockWrenEvent> sent;
        std::vector<LockWrenEvent> expected;
    };
    // Where a stands on both sides of later, the expected {later, a} shows that the first copy
    // goes: taking the last would leave {a, later}. A sent event missing from the queue is passed
    // over and changes nothing.
    const Case cases[] = {
        {"the sent events, then one queued after", {a, b, later}, {a, b}, {later}},
        {"nothing sent", {a, later}, {}, {a, later}},
        {"an empty queue", {}, {a}, {}},
        {"sent once, queued twice: the first copy goes", {a, later, a}, {a}, {later, a}},
        {"sent twice: two copies go", {a, a, later, a}, {a, a}, {later, a}},
        {"sent in another order", {a, b, later}, {b, a}, {later}},
        {"a sent event no longer queued", {later}, {other}, {later}},
        {"kept events keep their order", {later, a, other, b}, {a, b}, {later, other}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<LockWrenEvent> queue = c.queue;
        removeUploadedEvents(queue, c.sent);
        EXPECT_EQ(queue, c.expected);
    }
}

// Device 3's counter, raised to the highest of its own ids that the log and the queue hand out.
TEST(PersoSyncRulesTest, TheElementCounterIsRaisedPastThisDevicesIdsOnly)
{
    const auto folder = [](const std::string& id) -> LockWrenEvent {
        return FolderCreationEvent({.elId = id, .name = "f", .parentID = "0_0"});
    };
    // The stored counter is a lower bound for the result. With 4 stored, 3_7 and 3_2 in the log
    // and 3_9 in the queue, the result is 9; with 40 stored, it stays 40. A stored -1 means that
    // no id was handed out yet.
    struct Case {
        const char* name;
        std::int64_t stored;
        std::vector<LockWrenEvent> log;
        std::vector<LockWrenEvent> queue;
        std::int64_t expected;
    };
    // Ids of devices 13 and 33 check that the whole device index is compared, not one digit of it.
    // In the malformed row the stored 2 is below what a loose reading would find, such as 7 in
    // 3_07 or 5 in 3_5x, so accepting one would raise the result. Of its long counters, the first
    // is one more than the value the last row accepts, and the third does not fit in 64 bits.
    const Case cases[] = {
        {"nothing used", -1, {}, {}, -1},
        {"log and queue above the stored counter", 4, {folder("3_7"), folder("3_2")}, {folder("3_9")}, 9},
        {"the log alone", 4, {folder("3_12")}, {folder("3_1")}, 12},
        {"the stored counter above every id", 40, {folder("3_7")}, {folder("3_9")}, 40},
        {"every kind that hands out an id",
         -1,
         {SecureCodeCreationEvent({.elId = "3_5", .name = "c", .code = "1", .parentID = "0_0", .note = {}}),
          SharedVaultCreationEvent({.elId = "3_21", .serverId = "s", .secretKey = "k"})},
         {IbanCreationEvent(
             {.elId = "3_8", .ibanTitle = "t", .ibanNumber = "n", .bic = "b", .holderName = "h"})},
         21},
        {"other devices' ids", 2, {folder("2_50"), folder("13_60"), folder("33_70")}, {folder("1_80")}, 2},
        {"edits and deletions name ids, they hand none out",
         2,
         {FolderDeletionEvent({.elId = "3_90"})},
         {FolderEditionEvent({.elId = "3_91", .name = "n", .date = DateTime::nowLocal()})},
         2},
        {"malformed ids",
         2,
         {folder("3_"), folder("3_x"), folder("3_07"), folder("3_-5"), folder("3_+5"), folder("3_5x"),
          folder("3_1_60"), folder("3 _70"), folder("_3_80")},
         {folder("3_9007199254740992"), folder("3_9223372036854775807"), folder("3_99999999999999999999")},
         2},
        {"the largest counter an id may carry", 2, {folder("3_9007199254740991")}, {}, 9007199254740991},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EventLog log;
        for (std::size_t i = 0; i < c.log.size(); ++i)
            log.events.emplace(static_cast<std::int64_t>(i), c.log[i]);
        // The queue counts as well as the log, since ids in unsent events are used up too: going
        // by the log alone, 3_9 could be handed out twice.
        EXPECT_EQ(repairedLastElementIndex(c.stored, 3, log, c.queue), c.expected);
    }
}

TEST(PersoSyncRulesTest, ACounterHasRoomForWhatFitsBelowTheLimit)
{
    constexpr std::int64_t kLast = kMaxElementCounter;
    // Counters start at 0, so there is one more id than the limit says. The cast comes first so
    // that the sum is made in size_t, the type of count.
    constexpr auto kAll = static_cast<std::size_t>(kLast) + 1; // 0 to the limit
    struct Case {
        const char* name;
        std::int64_t counter;
        std::size_t count;
        bool room;
    };
    // The counter is the last number handed out, so from kLast - 3 the next three are kLast - 2,
    // kLast - 1 and kLast, and a fourth is refused. The extreme rows guard the arithmetic: kLast
    // minus the smallest int64 overflows, and 5 plus the largest size_t wraps around to 4, which
    // would look like room.
    const Case cases[] = {
        {"nothing asked of a used-up counter", kLast, 0, true},
        {"one past a used-up counter", kLast, 1, false},
        {"exactly what is left", kLast - 3, 3, true},
        {"one more than is left", kLast - 3, 4, false},
        {"a new counter hands out 0 to the limit", -1, kAll, true},
        {"a new counter, one more", -1, kAll + 1, false},
        {"a counter below -1 counts as new", std::numeric_limits<std::int64_t>::min(), kAll, true},
        {"a counter past the limit has no room", std::numeric_limits<std::int64_t>::max(), 1, false},
        {"nor a larger count than any counter holds", 5, std::numeric_limits<std::size_t>::max(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(elementCounterHasRoom(c.counter, c.count), c.room);
        // The throwing form must agree with the yes-or-no form on every row. The branch follows
        // the table and not the first function's answer, so a mistake in one cannot hide a mistake
        // in the other.
        if (c.room)
            EXPECT_NO_THROW(requireElementCounterRoom(c.counter, c.count));
        else
            EXPECT_THROW(requireElementCounterRoom(c.counter, c.count), std::overflow_error);
    }
}

} // namespace
} // namespace lockwren
