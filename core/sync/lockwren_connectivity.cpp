/*
 * Turns link reports into an online flag and calls back when an offline report is followed by an
 * online one.
 */
#include "core/sync/lockwren_connectivity.h"

namespace lockwren {

LockWrenConnectivity::LockWrenConnectivity(std::function<void()> onReconnect,
                                           std::unique_ptr<ConnectivitySource> source)
    : Observable<bool>(false), onReconnect_(std::move(onReconnect)), source_(std::move(source))
{
    if (source_) source_->listen([this](ConnectivityKind kind) { onConnectivityReport(kind); });
}

void LockWrenConnectivity::onConnectivityReport(ConnectivityKind kind)
{
    const bool online = kind != ConnectivityKind::none;
    setValue(online);
    // The reports none, none, wifi, ethernet call back once, at wifi.
    const bool reconnected = previousReport_.has_value() && !*previousReport_ && online;
    // Stored before the callback runs, so a report made from inside it is compared with this one.
    previousReport_ = online;
    if (reconnected && onReconnect_) onReconnect_();
}

} // namespace lockwren
