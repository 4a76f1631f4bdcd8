#pragma once

#include "core/sync/connectivity_source.h"
#include "platform/runtime/observable.h"

#include <functional>
#include <memory>
#include <optional>

namespace lockwren {

// Whether the device is online (false until the first report), and a catch-up when it comes back:
// each change from offline to online calls the reconnection callback. The first report after
// start never counts as such a change, whatever it says.
class LockWrenConnectivity : public Observable<bool> {
public:
    // `onReconnect` must not wait for what it starts. The source is listened to at once and never
    // left; it lives as long as this object.
    LockWrenConnectivity(std::function<void()> onReconnect, std::unique_ptr<ConnectivitySource> source);

    // One report of the connectivity source.
    void onConnectivityReport(ConnectivityKind kind);

    const std::optional<bool>& previousReport() const { return previousReport_; }

private:
    std::function<void()> onReconnect_;
    std::unique_ptr<ConnectivitySource> source_;
    std::optional<bool> previousReport_;
};

} // namespace lockwren
