/*
 * Stores the filter and the search text, and emits changed() only when the new value differs from
 * the one held.
 */
#include "app/features/credentials/credential_filter_state.h"

namespace lockwren::app {

void CredentialFilterState::setFilter(const CredentialFilter::Changes& changes)
{
    set(value_.copyWith(changes));
}

CredentialFilter CredentialFilterState::resetFilter()
{
    set(CredentialFilter::none());
    return value_;
}

void CredentialFilterState::set(CredentialFilter next)
{
    if (next == value_) return;
    // Stored before the signal goes out, so a slot that reads value() already sees the new filter.
    value_ = std::move(next);
    Q_EMIT changed();
}

void CredentialSearchQuery::setValue(const QString& text)
{
    if (text == value_) return;
    value_ = text;
    Q_EMIT changed();
}

const state::StateProvider<std::optional<QString>> nextCredentialSearchProvider{
    "nextCredentialSearchProvider", [](state::Ref&) { return std::optional<QString>(); },
    state::Lifetime::keepAlive};

} // namespace lockwren::app
