#include "core/features/pro_vault/pending_events.h"

#include "core/cryptography/lockwren_cryptography.h"
#include "tests/support/event_loop.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

namespace lockwren {
namespace {

const DateTime kPendingDate = DateTime::parse("2025-06-01T10:00:00.000");

RawProVaultContent serverDocument(std::int64_t lastElementIndex)
{
    testing::runTask(LockWrenCryptographyV2::init());
    auto document =
        RawProVaultContent::empty("device-1", "cHVi", LockWrenCryptographyV2::generateEncryptionKeyPair());
    document.applyEvent(SecureCodeCreationEvent({"40", "Server code", "1", "0_0", std::nullopt}));
    document.setLastElementIndex(lastElementIndex);
    return document;
}

std::vector<std::string> codeIds(const RawProVaultContent& document)
{
    std::vector<std::string> ids;
    for (const auto& code : document.secureCodeList())
        ids.push_back(code.id() + ":" + code.name());
    return ids;
}

TEST(RebaseEvents, LocalCreationsTakeTheNextFreeIdsInQueueOrder)
{
    auto server = serverDocument(40);
    // Made locally against a document whose counter was at 5.
    const std::vector<LockWrenEvent> pending{
        SecureCodeCreationEvent({"6", "First", "2", "0_0", std::nullopt}),
        SecureCodeCreationEvent({"7", "Second", "3", "0_0", std::nullopt}),
        SecureCodeNameEditionEvent({"6", "First renamed", kPendingDate}),
        SecureCodeNameEditionEvent({"40", "Server code renamed", kPendingDate}),
    };
    auto [table, last] = rebaseEvents(server, server.lastElementIndex(), pending, {});
    server.setLastElementIndex(last);
    EXPECT_EQ(codeIds(server),
              (std::vector<std::string>{"40:Server code renamed", "41:First renamed", "42:Second"}));
    EXPECT_EQ(table, (IdRemap{{"6", "41"}, {"7", "42"}}));
    EXPECT_EQ(server.nextElementID(), "43");
}

TEST(RebaseEvents, AFolderCreatedInTheQueueIsRemappedWhereASharedVaultIsPlaced)
{
    auto server = serverDocument(40);
    const std::vector<LockWrenEvent> pending{FolderCreationEvent({"6", "Team", "0_0"}),
                                             SharedVaultMoveToFolder({"12", "6"})};
    rebaseEvents(server, server.lastElementIndex(), pending, {});
    ASSERT_TRUE(server.sharedVaultParentMap());
    EXPECT_EQ(*server.sharedVaultParentMap(), (OrderedTextMap{{"12", "41"}}));
}

TEST(PendingEventQueue, RemovesOnlyWhatAnUploadCarried)
{
    PendingEventQueue queue;
    queue.append(SecureCodeDeletionEvent({"1"}));
    queue.append(SecureCodeDeletionEvent({"2"}));
    const auto carried = queue.lastSequence();
    queue.append(SecureCodeDeletionEvent({"3"}));
    queue.removeUpTo(carried);
    ASSERT_EQ(queue.size(), 1u);
    EXPECT_EQ(queue.events()[0], LockWrenEvent(SecureCodeDeletionEvent({"3"})));
    queue.removeUpTo(queue.lastSequence());
    EXPECT_TRUE(queue.empty());
}

// Ids of elements and folders are translated; a shared vault's server id is not an element id.
TEST(PendingEventQueue, TranslatesTheElementsAndFoldersThatItsEventsName)
{
    PendingEventQueue queue;
    queue.append(FolderCreationEvent({"6", "Team", "0_0"}));
    queue.append(SecureCodeCreationEvent({"7", "Door", "1", "6", std::nullopt}));
    queue.append(SecureCodeMoveEvent({"40", "6", kPendingDate}));
    queue.append(SharedVaultMoveToFolder({"6", "6"}));
    queue.translateIds(throughTable({{"6", "41"}, {"7", "42"}}));
    EXPECT_EQ(queue.events(), (std::vector<LockWrenEvent>{
                                  FolderCreationEvent({"41", "Team", "0_0"}),
                                  SecureCodeCreationEvent({"42", "Door", "1", "41", std::nullopt}),
                                  SecureCodeMoveEvent({"40", "41", kPendingDate}),
                                  SharedVaultMoveToFolder({"6", "41"}),
                              }));
}

TEST(RenumberCreations, GivesIdsAfterTheCounterAndKeepsTheTable)
{
    const std::vector<LockWrenEvent> events{SecureCodeNameEditionEvent({"6", "x", kPendingDate}),
                                            SecureCodeCreationEvent({"8", "New", "1", "0_0", std::nullopt})};
    auto [table, last] = renumberCreations(events, 42, {{"6", "41"}});
    EXPECT_EQ(table, (IdRemap{{"6", "41"}, {"8", "43"}}));
    EXPECT_EQ(last, 43);
}

// A rebase or a renumbering whose counter has reached the limit gives no id: one past it could be held
// already (reading does not count such ids) and the creation would be dropped as applied.
TEST(PendingRebase, CreationsTakeNoIdFromTheCounterLimitOn)
{
    const std::vector<LockWrenEvent> events{SecureCodeCreationEvent({"8", "New", "1", "0_0", std::nullopt})};
    for (const std::int64_t last : {(std::int64_t{1} << 53) - 1, std::numeric_limits<std::int64_t>::max()}) {
        SCOPED_TRACE(last);
        EXPECT_THROW(renumberCreations(events, last, {}), std::overflow_error);
        auto server = serverDocument(last);
        EXPECT_THROW(rebaseEvents(server, last, events, {}), std::overflow_error);
    }
}

} // namespace
} // namespace lockwren
