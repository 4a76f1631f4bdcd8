/*
 * Keeps the website suggestions in step with the open vault: the built-in list is set at once, the
 * organisation's list arrives later from a coroutine. A generation counter, raised at each change
 * of vault, ties a fetch to the vault it was started for.
 */
#include "app/features/suggestions/website_list_state.h"

#include "platform/runtime/fire_and_forget.h"

#include <QPointer>

namespace lockwren::app {

WebsiteListState::WebsiteListState(ProListFetch fetch, QObject* parent)
    : QObject(parent), fetch_(std::move(fetch))
{}

void WebsiteListState::setCurrentVault(bool isPro, int vaultIndex)
{
    const std::pair<bool, int> vault{isPro, vaultIndex};
    if (vault_ == vault) return;
    vault_ = vault;
    ++generation_;
    if (!isPro) {
        value_ = persoWebsites();
    } else {
        value_.reset();
        fetch(vaultIndex);
    }
    Q_EMIT changed();
}

void WebsiteListState::fetch(int vaultIndex)
{
    if (!fetch_) return;
    QPointer<WebsiteListState> self(this);
    const std::uint64_t generation = generation_;
    auto start = [self, generation, vaultIndex, fetch = fetch_]() -> QCoro::Task<void> {
        std::optional<std::vector<WebsiteConfig>> list;
        try {
            auto fetching = fetch(vaultIndex);
            list = co_await std::move(fetching);
        } catch (...) {
            // Stays without a list until another vault is opened; nothing is shown to the user.
        }
        // If one vault raises the generation to 1 and the next to 2, a late answer holding 1 is
        // dropped here.
        if (!self || self->generation_ != generation || !list) co_return;
        self->value_ = std::move(list);
        Q_EMIT self->changed();
    };
    fireAndForget(std::move(start));
}

} // namespace lockwren::app
