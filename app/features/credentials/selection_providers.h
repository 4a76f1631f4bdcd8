#pragma once

#include <memory>

#include "app/features/credentials/selected_credentials.h"
#include "platform/state/provider_container.h"

// The credential selection shared by the credentials tab, its selection header and the vault screen.
// It lives while something follows it (the vault screen does while it is shown) and starts again
// with the mode off.
namespace lockwren::app {

extern const state::Provider<std::shared_ptr<SelectedCredentials>> selectedCredentialsProvider;

// True while a credential selection is active (a list, even an empty one).
class SelectionModeEnabled : public state::Notifier<bool> {
public:
    bool build(state::Ref& ref) override;
};
extern const state::NotifierProvider<SelectionModeEnabled> selectionModeEnabledProvider;

} // namespace lockwren::app
