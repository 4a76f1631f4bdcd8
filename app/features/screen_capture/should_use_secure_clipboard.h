#pragma once

#include <cstdint>
#include <memory>

#include "app/utils/clipboard.h"
#include "core/api/local_persistors/settings_persistors.h"
#include "platform/state/provider_container.h"

namespace lockwren::app {

// Where the secure-clipboard choices are stored: the core's settings store (tests give their own).
extern const state::Provider<SecureClipboardPrefPersistor*> secureClipboardPersistorProvider;

// The open vault's secure-clipboard choice: true at once, then the stored choice when it arrives
// (written back, so that after the first read the setting exists in the store). Setting it stores
// the value for the open vault without waiting and shows it at once.
class ShouldUseSecureClipboard : public state::Notifier<bool> {
public:
    bool build(state::Ref& ref) override;
    void set(bool activated);

private:
    state::ProviderContainer* container_ = nullptr;
    std::uint64_t generation_ = 0;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

// Dropped when no view watches it: a one-off read builds it afresh and answers true.
extern const state::NotifierProvider<ShouldUseSecureClipboard> shouldUseSecureClipboardProvider;

// `copyToClipboard` with the open vault's secure-clipboard choice: what every copy button of a vault
// screen calls.
QCoro::Task<void> copyWithVaultClipboardChoice(state::ProviderContainer& container,
                                               std::optional<QString> value, Language language, QString label,
                                               bool sensitive, LockWrenCoreSecureClipboard* clipboard,
                                               ClipboardFeedback feedback);

} // namespace lockwren::app
