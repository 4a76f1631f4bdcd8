/*
 * Exercises an offline cache that keeps, per vault index, one JSON file with an encrypted vault,
 * its shared vaults and an export flag. The first tests take the pure parts alone: starring out
 * two fields of a dash-separated ciphertext, and the strict JSON form of the content. The
 * fixture's tests then send updates through a cache object and look at the outcome as raw file
 * text or as content read back. Each of them starts with a full update, because the partial
 * updates change an existing file and do not create one.
 */
#include "core/features/pro_vault_offline_cache/pro_vault_offline_cache.h"

#include "core/cryptography/lockwren_cryptography.h"
#include "core/utils/json_value.h"
#include "tests/core/api/local_persistors/persistence_fixture.h"
#include "tests/support/event_loop.h"

#include <gtest/gtest.h>

#include <functional>

#include <string>
#include <vector>

namespace lockwren {
namespace {

using testing::runTask;

// Fields are separated by dashes and counted from one. Stars replace characters one for one, so
// "chal" and "code" each become "****" while their neighbours stay as they are.
TEST(HideChallenges, StarsTheSixthAndSeventhFieldsOnly)
{
    struct Case {
        std::string_view name, input, expected;
    };
    // An empty sixth field still counts as a field: in "salt--code" the code is the seventh and
    // gets starred. With six fields just the last is hidden, and with five or none the text comes
    // back unchanged.
    constexpr Case kCases[] = {
        {"nine fields", "formatP003-a-2-3-salt-chal-code-nonce-box",
         "formatP003-a-2-3-salt-****-****-nonce-box"},
        {"empty challenge", "formatP003-a-2-3-salt--code-nonce-box", "formatP003-a-2-3-salt--****-nonce-box"},
        {"six fields", "f-a-2-3-s-chal", "f-a-2-3-s-****"},
        {"five fields", "f-a-2-3-s", "f-a-2-3-s"},
        {"empty", "", ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hideChallenges(c.input), c.expected);
    }
}

// Opening with the password does not depend on the two starred fields, which is why the cache can
// store the ciphertext without them and still serve it offline.
TEST(HideChallenges, HiddenCiphertextKeepsItsLengthAndStillOpens)
{
    runTask(LockWrenCryptographyV2::init());
    const std::string sealed = runTask(LockWrenCryptographyV2::encryptWithPassword("{}", "pw", true));
    const std::string hidden = hideChallenges(sealed);
    EXPECT_EQ(hidden.size(), sealed.size());
    // Without a visible change the successful opening below would prove nothing about hidden
    // fields.
    EXPECT_NE(hidden, sealed);
    const auto opened = runTask(LockWrenCryptographyV2::decryptWithPassword(hidden, "pw"));
    ASSERT_TRUE(opened.authenticationSuccess());
    EXPECT_EQ(opened.value(), "{}");
}

// The literal pins key names, key order and the absence of whitespace, so a renamed or reordered
// key fails here before it makes existing files unreadable or different.
TEST(RawProVaultOfflineCacheContent, RoundTripsAndRefusesOtherShapes)
{
    const RawProVaultOfflineCacheContent content{
        "cipher", {{7, "Team", true, "data", "key", "s1"}}, "v1", true};
    const std::string text = content.toJsonString();
    EXPECT_EQ(text, R"({"encryptedDataWithoutChallenge":"cipher","sharedVaults":[{"id":7,"name":"Team",)"
                    R"("isManager":true,"encryptedData":"data","encryptedKey":"key","lastUpdatedAt":"s1"}],)"
                    R"("lastUpdatedAt":"v1","allowedToExport":true})");
    EXPECT_EQ(RawProVaultOfflineCacheContent::fromJsonString(text), content);
    // In turn: a list at the root, missing keys, an object in place of the list, text in place of
    // a boolean, a record with a text id, and text that is no JSON at all. Syntax and shape errors
    // end in the same JsonReadError, so a caller has one type to catch.
    for (
        const char* bad :
        {"[]", "{}",
         R"({"encryptedDataWithoutChallenge":"c","sharedVaults":{},"lastUpdatedAt":"v","allowedToExport":true})",
         R"({"encryptedDataWithoutChallenge":"c","sharedVaults":[],"lastUpdatedAt":"v","allowedToExport":"yes"})",
         R"({"encryptedDataWithoutChallenge":"c","sharedVaults":[{"id":"7"}],"lastUpdatedAt":"v","allowedToExport":true})",
         "not json"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(RawProVaultOfflineCacheContent::fromJsonString(bad), JsonReadError);
    }
}

class ProVaultOfflineCacheTest : public testing::PersistenceTest {
protected:
    static constexpr int kIndex = 3;
    // The digit after "vault" is kIndex; change both together.
    const std::string kFile = "v6-vault3.OFFLINE_CACHE.json";
    // Records with the same id differ by their token alone, so a replaced record is recognised by
    // lastUpdatedAt.
    static ProSharedVaultRemoteData record(std::int64_t id, std::string token)
    {
        return {id, "Team " + std::to_string(id), false, "data", "key", std::move(token)};
    }
    // Returns the ids in stored order, which the position checks rely on. The optional is
    // dereferenced unchecked, so the cache must exist when this is called.
    std::vector<std::int64_t> idsInFile()
    {
        const auto content = runTask(cache_.readOfflineCache(kIndex));
        std::vector<std::int64_t> ids;
        for (const auto& r : content->sharedVaults)
            ids.push_back(r.id);
        return ids;
    }
    // Initialised after the base class is constructed but before SetUp runs, so files() has to be
    // usable by then.
    ProVaultOfflineCache cache_{std::make_shared<ProVaultOfflineCachePersistor>(files())};
};

TEST_F(ProVaultOfflineCacheTest, NotAllowedDeletesAndNothingCreatesTheFileThen)
{
    // The first flag says whether an offline cache may exist; the second is merely stored as
    // allowedToExport.
    runTask(cache_.updateFullOfflineCache(true, false, "v1", "a-b-c-d-e-f-g-h-i", {record(1, "s1")}, kIndex));
    ASSERT_TRUE(fileText(kFile));
    EXPECT_EQ(runTask(cache_.readOfflineCache(kIndex))->encryptedDataWithoutChallenge, "a-b-c-d-e-*-*-h-i");
    // A refusal on a single shared vault removes the whole file, main vault included.
    runTask(cache_.updateProSharedVaultOfflineCache(false, record(1, "s2"), kIndex));
    EXPECT_FALSE(fileText(kFile));
    // These three calls are allowed, yet with no file to change they leave it absent.
    runTask(cache_.updateProVaultOfflineCache(true, "v2", "x", kIndex));
    runTask(cache_.updateProSharedVaultOfflineCache(true, record(1, "s2"), kIndex));
    runTask(cache_.removeProSharedVaultOfflineCache(true, 1, kIndex));
    EXPECT_FALSE(fileText(kFile));
    EXPECT_FALSE(runTask(cache_.hasOfflineCache(kIndex)));
    EXPECT_FALSE(runTask(cache_.readOfflineCache(kIndex)));
    // A full update does create files, but not when its first flag is false, whatever the export
    // flag says.
    runTask(cache_.updateFullOfflineCache(false, true, "v1", "c", {}, kIndex));
    EXPECT_FALSE(fileText(kFile));
}

TEST_F(ProVaultOfflineCacheTest, PartialUpdatesKeepPositionsAndAppendNewRecords)
{
    runTask(cache_.updateFullOfflineCache(true, true, "v1", "c", {record(1, "s1"), record(2, "s1")}, kIndex));
    // Id 1 is known and is replaced at position 0; id 5 is new and goes to the end, giving 1, 2,
    // 5.
    runTask(cache_.updateProSharedVaultOfflineCache(true, record(1, "s9"), kIndex));
    runTask(cache_.updateProSharedVaultOfflineCache(true, record(5, "s1"), kIndex));
    EXPECT_EQ(idsInFile(), (std::vector<std::int64_t>{1, 2, 5}));
    EXPECT_EQ(runTask(cache_.readOfflineCache(kIndex))->sharedVaults[0].lastUpdatedAt, "s9");

    // Removing an unknown id must leave the text of the file as it was.
    const auto before = fileText(kFile);
    runTask(cache_.removeProSharedVaultOfflineCache(true, 42, kIndex));
    EXPECT_EQ(fileText(kFile), before);
    runTask(cache_.removeProSharedVaultOfflineCache(true, 2, kIndex));
    EXPECT_EQ(idsInFile(), (std::vector<std::int64_t>{1, 5}));

    // The main vault's update replaces its token and ciphertext; the export flag and both
    // remaining records survive. The fields "66" and "77" become two stars each.
    runTask(cache_.updateProVaultOfflineCache(true, "v2", "1-2-3-4-5-66-77-8-9", kIndex));
    const auto content = runTask(cache_.readOfflineCache(kIndex));
    EXPECT_EQ(content->lastUpdatedAt, "v2");
    EXPECT_EQ(content->encryptedDataWithoutChallenge, "1-2-3-4-5-**-**-8-9");
    EXPECT_TRUE(content->allowedToExport);
    EXPECT_EQ(content->sharedVaults.size(), 2u);
}

TEST_F(ProVaultOfflineCacheTest, ConcurrentSharedVaultUpdatesBothReachTheFile)
{
    runTask(cache_.updateFullOfflineCache(true, true, "v1", "c", {}, kIndex));
    // QCoro tasks start when called, so both updates are under way before the first is awaited. If
    // each read the content before the other wrote, one record would be lost.
    auto both = [this]() -> QCoro::Task<void> {
        auto first = cache_.updateProSharedVaultOfflineCache(true, record(1, "s1"), kIndex);
        auto second = cache_.updateProSharedVaultOfflineCache(true, record(2, "s1"), kIndex);
        co_await std::move(first);
        co_await std::move(second);
    };
    runTask(both);
    EXPECT_EQ(idsInFile(), (std::vector<std::int64_t>{1, 2}));
}

TEST_F(ProVaultOfflineCacheTest, UpdatesFromTheKeptContentWriteWhatUpdatesReadFromTheFileWrite)
{
    // The same updates through the cache, which keeps what it wrote, and through a new cache for
    // each update, which reads the file first: the files are the same, step by step.
    using Step = std::function<QCoro::Task<void>(ProVaultOfflineCache&, int)>;
    // Steps take cache and index as arguments so that the same one can run against either file;
    // record is static, so nothing needs capturing.
    const std::vector<Step> steps{
        [](ProVaultOfflineCache& cache, int index) {
            return cache.updateFullOfflineCache(true, true, "v1", "a-b-c-d-e-f-g-h-i", {record(1, "s1")},
                                                index);
        },
        [](ProVaultOfflineCache& cache, int index) {
            return cache.updateProVaultOfflineCache(true, "v2", "1-2-3-4-5-66-77-8-9", index);
        },
        [](ProVaultOfflineCache& cache, int index) {
            return cache.updateProSharedVaultOfflineCache(true, record(2, "s1"), index);
        },
        [](ProVaultOfflineCache& cache, int index) {
            return cache.updateProSharedVaultOfflineCache(true, record(1, "s2"), index);
        },
        [](ProVaultOfflineCache& cache, int index) {
            return cache.removeProSharedVaultOfflineCache(true, 2, index);
        },
        [](ProVaultOfflineCache& cache, int index) {
            return cache.updateProVaultOfflineCache(true, "v3", "q-r-s-t-u-vv-ww-x-y", index);
        },
    };
    constexpr int kFromFileIndex = 4;
    const auto persistor = std::make_shared<ProVaultOfflineCachePersistor>(files());
    // Steps build on each other: both files carry the result of the earlier ones when step i runs.
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        runTask(steps[i](cache_, kIndex));
        ProVaultOfflineCache fresh(persistor);
        runTask(steps[i](fresh, kFromFileIndex));
        // Two missing files would compare equal, so existence is asserted first.
        ASSERT_TRUE(fileText(kFile));
        EXPECT_EQ(fileText(kFile), fileText("v6-vault4.OFFLINE_CACHE.json"));
    }
}

TEST_F(ProVaultOfflineCacheTest, AFileGoneOrReplacedBehindTheCacheIsNotOverwrittenFromMemory)
{
    // A separate persistor on the same files deletes without cache_ being told.
    ProVaultOfflineCachePersistor persistor(files());
    runTask(cache_.updateFullOfflineCache(true, true, "v1", "c", {record(1, "s1")}, kIndex));
    // Deleted with the vault's files: a late update does not bring it back.
    runTask(persistor.remove(kIndex));
    runTask(cache_.updateProVaultOfflineCache(true, "v2", "d", kIndex));
    EXPECT_FALSE(fileText(kFile));

    // Rewritten by another writer: the update starts from what the file holds.
    runTask(cache_.updateFullOfflineCache(true, true, "v1", "c", {record(1, "s1")}, kIndex));
    ProVaultOfflineCache other(std::make_shared<ProVaultOfflineCachePersistor>(files()));
    runTask(other.updateFullOfflineCache(true, false, "v7", "other-cipher", {record(9, "s-other")}, kIndex));
    runTask(cache_.updateProSharedVaultOfflineCache(true, record(2, "s1"), kIndex));
    // Starting from memory would have given 1, 2; starting from the file gives the other writer's
    // 9, then 2.
    EXPECT_EQ(idsInFile(), (std::vector<std::int64_t>{9, 2}));
    const auto content = runTask(cache_.readOfflineCache(kIndex));
    EXPECT_EQ(content->encryptedDataWithoutChallenge, "other-cipher");
    EXPECT_FALSE(content->allowedToExport);
}

} // namespace
} // namespace lockwren
