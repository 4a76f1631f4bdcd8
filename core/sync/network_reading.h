#pragma once

#include "core/sync/connectivity_source.h"

#include <QNetworkInformation>

#include <optional>

namespace lockwren {

// What the platform's network information says at one moment.
struct NetworkReading {
    QNetworkInformation::Reachability reachability = QNetworkInformation::Reachability::Unknown;
    QNetworkInformation::TransportMedium medium = QNetworkInformation::TransportMedium::Unknown;
    // False where the back-end cannot tell.
    bool behindCaptivePortal = false;
};

// The report a reading makes, or none when it tells nothing. Only a reading that the internet is
// reachable counts as online: a site's network alone (a captive portal's) when the back-end does not
// say a portal stands in the way, a local network never. An unknown reachability (the back-end's
// "connecting" and "asleep" states) makes no report, so the last one stands and the reconnection is
// seen when the internet is reachable; as the first report it counts as online, so that a machine
// whose back-end never knows is not held offline. The first reading therefore always makes a report.
// Defined with the platform's source, its one user.
std::optional<ConnectivityKind> connectivityReportOf(const NetworkReading& reading, bool firstReport);

} // namespace lockwren
