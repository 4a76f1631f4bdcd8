/*
 * Keeps the open vault's secure-clipboard choice and gives it to the copy routine. Building the
 * notifier answers true at once and starts a read of the stored choice. When that value arrives it
 * goes through the same setter as a user's change, so it is written and published alike. A
 * generation counter, raised by both paths, decides whether a late stored value may still be
 * applied.
 */
#include "app/features/screen_capture/should_use_secure_clipboard.h"

#include "app/features/vault/current_vault.h"
#include "core/features/vault_list/lockwren_core.h"
#include "platform/runtime/fire_and_forget.h"

#include <QTimer>

namespace lockwren::app {

const state::Provider<SecureClipboardPrefPersistor*> secureClipboardPersistorProvider{
    "secureClipboardPersistorProvider",
    [](state::Ref& ref) { return &ref.read(vaultServicesProvider).facade().persistence().secureClipboard; }};

bool ShouldUseSecureClipboard::build(state::Ref& ref)
{
    container_ = &ref.container();
    const int index = ref.read(currentVaultProvider).vaultIndex;
    SecureClipboardPrefPersistor* persistor = ref.read(secureClipboardPersistorProvider);
    // Marks this read. If build makes it 1 and the user then sets a value, the counter is 2 and
    // the stored value, still carrying 1, is dropped.
    const std::uint64_t generation = ++generation_;
    std::weak_ptr<int> alive = alive_;
    auto read = [this, alive, persistor, index, generation]() -> QCoro::Task<void> {
        auto reading = persistor->isSecureClipboardActivated(index);
        const bool stored = co_await std::move(reading);
        // A value the user set while the stored one was on its way wins; a value read at once (the
        // settings are cached) is published on the next turn, after this build has returned.
        QTimer::singleShot(0, [this, alive, generation, stored] {
            // The expiry test must come first: once the notifier is gone, `generation_` can't be
            // read.
            if (!alive.expired() && generation == generation_) set(stored);
        });
    };
    // Handed over uncalled, because the captures live in the closure and not in the coroutine
    // frame.
    fireAndForget(std::move(read));
    return true;
}

void ShouldUseSecureClipboard::set(bool activated)
{
    ++generation_;
    const int index = container_->read(currentVaultProvider).vaultIndex;
    SecureClipboardPrefPersistor* persistor = container_->read(secureClipboardPersistorProvider);
    fireAndForget(persistor->toggleSecureClipboard(index, activated));
    setState(activated);
}

const state::NotifierProvider<ShouldUseSecureClipboard> shouldUseSecureClipboardProvider{
    "shouldUseSecureClipboardProvider", [] { return std::make_unique<ShouldUseSecureClipboard>(); }};

QCoro::Task<void> copyWithVaultClipboardChoice(state::ProviderContainer& container,
                                               std::optional<QString> value, Language language, QString label,
                                               bool sensitive, LockWrenCoreSecureClipboard* clipboard,
                                               ClipboardFeedback feedback)
{
    // Read once, before copying starts; a later change doesn't affect this copy.
    const bool useSecure = container.read(shouldUseSecureClipboardProvider);
    auto copying = copyToClipboard(std::move(value), language, std::move(label), sensitive, useSecure,
                                   clipboard, std::move(feedback));
    co_await std::move(copying);
}

} // namespace lockwren::app
