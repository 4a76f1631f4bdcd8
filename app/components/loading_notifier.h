#pragma once

#include <QString>

#include <optional>

#include "platform/state/provider_container.h"

namespace lockwren::app {

// The busy overlay's state: loading with an optional message, or not loading.
struct LoadingState {
    bool loading = false;
    std::optional<QString> message;

    static LoadingState notLoading() { return {}; }
    static LoadingState loadingWith(std::optional<QString> text) { return {true, std::move(text)}; }
    friend bool operator==(const LoadingState&, const LoadingState&) = default;
};

// The overlay's state holder. Guarded runs nest: the overlay stays up, and input blocked, until the
// last running one has ended; the message is that of the latest show() still running.
class LoadingNotifier : public state::Notifier<LoadingState> {
public:
    LoadingState build(state::Ref&) override { return LoadingState::notLoading(); }

    void show(std::optional<QString> message = std::nullopt)
    {
        ++depth_;
        setState(LoadingState::loadingWith(std::move(message)));
    }

    // Ends one show(); the overlay goes when every show() has been ended. An extra hide() does nothing.
    void hide()
    {
        if (depth_ == 0) return;
        if (--depth_ == 0) setState(LoadingState::notLoading());
    }

    int depth() const { return depth_; }

private:
    int depth_ = 0;
};

// Lives as long as the container.
inline const state::NotifierProvider<LoadingNotifier> loadingNotifierProvider{
    "loadingNotifierProvider", [] { return std::make_unique<LoadingNotifier>(); },
    state::Lifetime::keepAlive};

} // namespace lockwren::app
