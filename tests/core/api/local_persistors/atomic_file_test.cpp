#include "core/api/local_persistors/atomic_file.h"
#include "tests/core/api/local_persistors/persistence_fixture.h"
#include "tests/support/file_modes.h"

namespace lockwren::testing {
namespace {

class AtomicFileTest : public PersistenceTest {
protected:
    ScopedUmask usualUmask_{022};
};

TEST_F(AtomicFileTest, SavedFilesAreReadableByTheirOwnerOnly)
{
    saveFileAtomically(path("v6-vaults.json"), QByteArray("{}"));
    EXPECT_EQ(modeOf(path("v6-vaults.json")), 0600);

    // A file left readable by an earlier build does not pass its mode on to the new content.
    writeFile("v6-settings.json", "{}");
    setMode(path("v6-settings.json"), 0644);
    saveFileAtomically(path("v6-settings.json"), QByteArray(R"({"A":true})"));
    EXPECT_EQ(modeOf(path("v6-settings.json")), 0600);
    EXPECT_EQ(fileText("v6-settings.json"), R"({"A":true})");
}

TEST_F(AtomicFileTest, PrivateDirectoryIsMadeForItsOwner)
{
    const QString nested = path("data/files");
    ensurePrivateDirectory(nested);
    EXPECT_EQ(modeOf(nested), 0700);
    EXPECT_EQ(modeOf(path("data")), 0755); // the parents are ordinary folders
    ensurePrivateDirectory(nested);        // already there: nothing to do
    EXPECT_EQ(modeOf(nested), 0700);

    writeFile("plain", "x");
    EXPECT_THROW(ensurePrivateDirectory(path("plain/below")), LocalFileException);
}

} // namespace
} // namespace lockwren::testing
