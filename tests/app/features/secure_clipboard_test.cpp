#include "app/features/screen_capture/should_use_secure_clipboard.h"
#include "core/api/local_persistors/local_persistence.h"
#include "core/api/local_persistors/secret_protector.h"
#include "tests/support/event_loop.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lockwren::testing::secure_clipboard_test {
namespace {

TEST(ShouldUseSecureClipboardTest, ShowsTrueAtOnceThenTheStoredChoiceWrittenBack)
{
    QTemporaryDir dir;
    LocalPersistence persistence(LockWrenFiles(LockWrenFiles::fixedDirectory(dir.path())),
                                 makeInMemorySecretProtector(), nullptr);
    auto stored = [&](int vault) {
        return runTask([&] {
            return persistence.settings->get(
                SimpleStorage::buildKeyForVault(vault, "SHOULD_USE_SECURE_CLIPBOARD"));
        });
    };

    // A new installation on the desktop: true, and true is now stored.
    app::ShouldUseSecureClipboard fresh(persistence.secureClipboard, 0);
    EXPECT_TRUE(fresh.value());
    ASSERT_TRUE(processEventsUntil([&] { return stored(0).has_value(); }));
    EXPECT_EQ(*stored(0), true);

    // A stored "no" replaces the first answer (at once here: the store is already read).
    runTask([&] { return persistence.secureClipboard.toggleSecureClipboard(3, false); });
    app::ShouldUseSecureClipboard vault3(persistence.secureClipboard, 3);
    ASSERT_TRUE(processEventsUntil([&] { return !vault3.value(); }));
    EXPECT_EQ(*stored(3), false);

    QSignalSpy changes(&vault3, &app::ShouldUseSecureClipboard::changed);
    vault3.set(true);
    EXPECT_TRUE(vault3.value());
    EXPECT_EQ(changes.count(), 1);
    ASSERT_TRUE(processEventsUntil([&] { return stored(3) == SimpleStorage::Json(true); }));
}

} // namespace
} // namespace lockwren::testing::secure_clipboard_test
