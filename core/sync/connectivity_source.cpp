/*
 * Turns Qt's network information into connectivity reports. A signal or the start-up timer
 * triggers a fresh reading, connectivityReportOf decides what it means, and the listener hears
 * only the readings that produce a report. The source remembers whether it has reported, because
 * an unknown reachability counts only the first time. The start-up report waits for the event
 * loop, so listen returns before it is made.
 */
#include "core/sync/connectivity_source.h"

#include "core/sync/network_reading.h"

#include <QNetworkInformation>
#include <QObject>
#include <QTimer>

namespace lockwren {

namespace {

// A medium without a kind of its own, such as Bluetooth or Unknown, becomes other, which still
// counts as online.
ConnectivityKind linkKindOf(QNetworkInformation::TransportMedium medium)
{
    switch (medium) {
    case QNetworkInformation::TransportMedium::WiFi:
        return ConnectivityKind::wifi;
    case QNetworkInformation::TransportMedium::Ethernet:
        return ConnectivityKind::ethernet;
    case QNetworkInformation::TransportMedium::Cellular:
        return ConnectivityKind::mobile;
    default:
        return ConnectivityKind::other;
    }
}

NetworkReading readingOf(const QNetworkInformation& information)
{
    return {.reachability = information.reachability(),
            .medium = information.transportMedium(),
            .behindCaptivePortal = information.supports(QNetworkInformation::Feature::CaptivePortal) &&
                                   information.isBehindCaptivePortal()};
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
        auto report = [this, information] {
            const std::optional<ConnectivityKind> kind =
                connectivityReportOf(readingOf(*information), !reported_);
            if (!kind) return;
            // Set before the listener runs, so a reading triggered from inside it is no longer
            // treated as the first.
            reported_ = true;
            listener_(*kind);
        };
        QObject::connect(information, &QNetworkInformation::reachabilityChanged, &context_, report);
        QObject::connect(information, &QNetworkInformation::transportMediumChanged, &context_, report);
        QObject::connect(information, &QNetworkInformation::isBehindCaptivePortalChanged, &context_, report);
        // A signal may arrive before this timer; it then supplies the first reading and the
        // timer's reading follows as a later one.
        QTimer::singleShot(0, &context_, report);
    }

private:
    Listener listener_;
    bool reported_ = false;
    // Declared last and so destroyed first, which cuts the connections before the listener they
    // call is gone.
    QObject context_;
};

} // namespace

// WiFi at a site gives wifi, or none behind a portal. From the start, two unknown readings in a
// row over Ethernet give ethernet, then nothing.
std::optional<ConnectivityKind> connectivityReportOf(const NetworkReading& reading, bool firstReport)
{
    using Reachability = QNetworkInformation::Reachability;
    switch (reading.reachability) {
    case Reachability::Online:
        return linkKindOf(reading.medium);
    case Reachability::Site:
        return reading.behindCaptivePortal ? ConnectivityKind::none : linkKindOf(reading.medium);
    case Reachability::Local:
    case Reachability::Disconnected:
        return ConnectivityKind::none;
    case Reachability::Unknown:
        break;
    }
    if (firstReport) return linkKindOf(reading.medium);
    return std::nullopt;
}

std::unique_ptr<ConnectivitySource> makePlatformConnectivitySource()
{
    return std::make_unique<QtConnectivitySource>();
}

} // namespace lockwren
