#include "core/sync/connectivity_source.h"

#include <QNetworkInformation>
#include <QObject>
#include <QTimer>

namespace lockwren {

namespace {

ConnectivityKind kindOf(const QNetworkInformation& information)
{
    if (information.reachability() == QNetworkInformation::Reachability::Disconnected)
        return ConnectivityKind::none;
    switch (information.transportMedium()) {
    case QNetworkInformation::TransportMedium::WiFi:
        return ConnectivityKind::wifi;
    case QNetworkInformation::TransportMedium::Ethernet:
        return ConnectivityKind::ethernet;
    case QNetworkInformation::TransportMedium::Cellular:
        return ConnectivityKind::mobile;
    default:
        return ConnectivityKind::other; // unknown reachability included: counted as online
    }
}

class QtConnectivitySource final : public ConnectivitySource {
public:
    void listen(Listener listener) override
    {
        listener_ = std::move(listener);
        QNetworkInformation* information =
            QNetworkInformation::loadDefaultBackend() ? QNetworkInformation::instance() : nullptr;
        if (!information) {
            // No back-end: the platform reports nothing, so one report of "online", from the loop.
            QTimer::singleShot(0, &context_, [this] { listener_(ConnectivityKind::other); });
            return;
        }
        auto report = [this, information] { listener_(kindOf(*information)); };
        QObject::connect(information, &QNetworkInformation::reachabilityChanged, &context_, report);
        QObject::connect(information, &QNetworkInformation::transportMediumChanged, &context_, report);
        QTimer::singleShot(0, &context_, report);
    }

private:
    Listener listener_;
    QObject context_;
};

} // namespace

std::unique_ptr<ConnectivitySource> makePlatformConnectivitySource()
{
    return std::make_unique<QtConnectivitySource>();
}

} // namespace lockwren
