/*
 * Checks that the secure clipboard choice answers true at once, then takes what is stored for the
 * open vault, and that a change is stored under the vault open at that moment. Each test reaches
 * the choice through a provider container and looks into the same store directly to compare. Reads
 * and writes of the store finish on the event loop, so a test waits before it checks them.
 */
#include "app/features/screen_capture/should_use_secure_clipboard.h"
#include "app/features/vault/current_vault.h"
#include "core/api/local_persistors/local_persistence.h"
#include "core/api/local_persistors/secret_protector.h"
#include "tests/support/event_loop.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lockwren::testing::secure_clipboard_test {
namespace {

class SecureClipboardChoice : public ::testing::Test {
protected:
    std::unique_ptr<state::ProviderContainer> containerAt(int vaultIndex)
    {
        auto container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            app::secureClipboardPersistorProvider.overrideWithValue(&persistence.secureClipboard)});
        app::currentVaultProvider.set(*container, app::CurrentVault{false, vaultIndex});
        return container;
    }
    std::optional<SimpleStorage::Json> stored(int vault)
    {
        return runTask([&] {
            return persistence.settings->get(
                SimpleStorage::buildKeyForVault(vault, "SHOULD_USE_SECURE_CLIPBOARD"));
        });
    }

    QTemporaryDir dir;
    // Takes its path from dir, so dir must be declared first; dir then also outlives the
    // persistence at destruction.
    LocalPersistence persistence{LockWrenFiles(LockWrenFiles::fixedDirectory(dir.path())),
                                 makeInMemorySecretProtector(), nullptr};
};

TEST_F(SecureClipboardChoice, ShowsTrueAtOnceThenTheStoredChoiceWrittenBack)
{
    // A new installation on the desktop: true, and true is now stored under the open vault's key.
    auto fresh = containerAt(0);
    QObject view;
    std::vector<bool> seen;
    fresh->watch(app::shouldUseSecureClipboardProvider, &view, [&](bool value) { seen.push_back(value); });
    EXPECT_EQ(seen, std::vector<bool>{true});
    ASSERT_TRUE(processEventsUntil([&] { return stored(0).has_value(); }));
    EXPECT_EQ(*stored(0), true);

    // A stored "no" replaces the first answer.
    runTask([&] { return persistence.secureClipboard.toggleSecureClipboard(3, false); });
    // A second container has read nothing yet, so its first answer can be told apart from the
    // stored one.
    auto vault3 = containerAt(3);
    vault3->watch(app::shouldUseSecureClipboardProvider, &view, [](bool) {});
    EXPECT_TRUE(vault3->read(app::shouldUseSecureClipboardProvider));
    ASSERT_TRUE(processEventsUntil([&] { return !vault3->read(app::shouldUseSecureClipboardProvider); }));
    EXPECT_EQ(*stored(3), false);

    app::shouldUseSecureClipboardProvider.notifier(*vault3).set(true);
    EXPECT_TRUE(vault3->read(app::shouldUseSecureClipboardProvider));
    // The key already holds false, so waiting for has_value() would end at once; the wait is for
    // the new value.
    ASSERT_TRUE(processEventsUntil([&] { return stored(3) == SimpleStorage::Json(true); }));
}

TEST_F(SecureClipboardChoice, TheSetterStoresUnderTheVaultOpenAtThatTime)
{
    auto container = containerAt(1);
    QObject view;
    container->watch(app::shouldUseSecureClipboardProvider, &view, [](bool) {});
    // Vault 1 needs its value before the switch to vault 4: the last check reads it to show that
    // the setter left it alone.
    ASSERT_TRUE(processEventsUntil([&] { return stored(1).has_value(); }));
    app::currentVaultProvider.set(*container, app::CurrentVault{true, 4});
    app::shouldUseSecureClipboardProvider.notifier(*container).set(false);
    ASSERT_TRUE(processEventsUntil([&] { return stored(4).has_value(); }));
    EXPECT_EQ(*stored(4), false);
    EXPECT_EQ(*stored(1), true);
}

TEST_F(SecureClipboardChoice, AOneOffReadWithoutAWatcherAnswersTrueBeforeTheStoredChoice)
{
    runTask([&] { return persistence.secureClipboard.toggleSecureClipboard(2, false); });
    auto container = containerAt(2);
    EXPECT_TRUE(container->read(app::shouldUseSecureClipboardProvider));
    // The condition never holds, so events run until the limit and the stored false has time to
    // arrive; the second read still gives true.
    processEventsUntil([] { return false; }, 50);
    EXPECT_TRUE(container->read(app::shouldUseSecureClipboardProvider));
}

} // namespace
} // namespace lockwren::testing::secure_clipboard_test
