/*
 * Holds one shared credential selection and republishes its mode flag through a provider, so that
 * watchers follow the flag without connecting to the selection themselves.
 */
#include "app/features/credentials/selection_providers.h"

namespace lockwren::app {

const state::Provider<std::shared_ptr<SelectedCredentials>> selectedCredentialsProvider{
    "selectedCredentialsProvider", [](state::Ref&) { return std::make_shared<SelectedCredentials>(); }};

bool SelectionModeEnabled::build(state::Ref& ref)
{
    const std::shared_ptr<SelectedCredentials> selection = ref.watch(selectedCredentialsProvider);
    // The slot captures a raw pointer: an owning one, stored in a connection of the selection
    // itself, would keep that selection alive.
    const auto connection =
        QObject::connect(selection.get(), &SelectedCredentials::changed, [this, selection = selection.get()] {
            setState(selection->selectionModeEnabled());
        });
    ref.onDispose([connection] { QObject::disconnect(connection); });
    return selection->selectionModeEnabled();
}

const state::NotifierProvider<SelectionModeEnabled> selectionModeEnabledProvider{
    "selectionModeEnabledProvider", [] { return std::make_unique<SelectionModeEnabled>(); }};

} // namespace lockwren::app
