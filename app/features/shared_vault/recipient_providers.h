#pragma once

#include <QString>

#include <cstdint>
#include <string>
#include <vector>

#include "core/api/lockwren_pro_api/records/pro_sharing_records.h"
#include "platform/state/provider_container.h"

// Who has access to a shared vault of the open vault, and the search of the addresses a professional
// shared vault can be given to.
namespace lockwren::app {

// The recipients of the open professional vault's shared vault of this server id, in the server's
// order.
extern const state::ProviderFamily<state::FutureProvider<std::vector<ProSharedVaultRecipientWithEmail>>,
                                   std::int64_t>
    listProSharedVaultRecipientProvider;

// The server id of the professional shared vault that holds `elementId` ("sv<id>/..."); none for
// an id that names none.
std::optional<std::int64_t> proSharedVaultIdOf(const std::string& elementId);

// How many recipients the shared vault that holds an element has; 1 while that is not known (a
// personal shared vault not in the state, a professional list not loaded). A professional list read
// again, or whose reading again failed, still counts the list it had.
extern const state::ProviderFamily<state::Provider<int>, std::string> sharedVaultRecipientAmountProvider;

// The text searched among the organisation's addresses; empty at first.
class RecipientSearchQuery : public state::Notifier<QString> {
public:
    QString build(state::Ref&) override { return {}; }
    void set(QString text) { setState(std::move(text)); }
};
extern const state::NotifierProvider<RecipientSearchQuery> recipientSearchQueryProvider;

// A search shorter than this asks the server nothing.
constexpr int kMinimalRecipientSearch = 3;
// Whether `text` is long enough to be searched (counted in characters, not code units).
bool isSearchable(const QString& text);

// The addresses that match the search text, in the server's order; none at once for a short text.
extern const state::FutureProvider<std::vector<std::string>> listRecipientCandidatesProvider;

} // namespace lockwren::app
