#pragma once

#include <QString>

#include <optional>
#include <vector>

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
// last running one has ended; the message shown is that of the most recent run still going.
class LoadingNotifier : public state::Notifier<LoadingState> {
public:
    using RunId = quint64;

    LoadingState build(state::Ref&) override { return LoadingState::notLoading(); }

    // Starts one run; its id ends it with hide(id).
    RunId show(std::optional<QString> message = std::nullopt)
    {
        const RunId id = nextId_++;
        runs_.push_back({id, std::move(message)});
        publish();
        return id;
    }

    // Ends the run `id`; nothing when it has already ended.
    void hide(RunId id)
    {
        std::erase_if(runs_, [id](const Run& run) { return run.id == id; });
        publish();
    }

    // Ends the most recent run, whoever started it: a caller whose run may overlap others (a browser's
    // request, a link) keeps its id and ends it with hide(id), or it would end the other's run and
    // leave its own up, with input blocked, for good.
    void hide()
    {
        if (runs_.empty()) return;
        runs_.pop_back();
        publish();
    }

    int depth() const { return static_cast<int>(runs_.size()); }

private:
    struct Run {
        RunId id;
        std::optional<QString> message;
    };
    void publish()
    {
        setState(runs_.empty() ? LoadingState::notLoading()
                               : LoadingState::loadingWith(runs_.back().message));
    }

    std::vector<Run> runs_;
    RunId nextId_ = 1;
};

// Lives as long as the container.
inline const state::NotifierProvider<LoadingNotifier> loadingNotifierProvider{
    "loadingNotifierProvider", [] { return std::make_unique<LoadingNotifier>(); },
    state::Lifetime::keepAlive};

} // namespace lockwren::app
