#pragma once

#include <functional>
#include <memory>

namespace lockwren {

// The kinds of link the platform's connectivity source reports; `none` means offline.
enum class ConnectivityKind { none, wifi, ethernet, mobile, other };

// The platform's network-change notifications.
class ConnectivitySource {
public:
    using Listener = std::function<void(ConnectivityKind)>;
    virtual ~ConnectivitySource() = default;
    // Starts reporting to `listener` (for as long as the source lives); a source may report the
    // current state at once.
    virtual void listen(Listener listener) = 0;
};

// The source of this machine: Qt's network information when one of its back-ends answers; when
// the platform reports nothing, one report of `other` (the application counts as online).
std::unique_ptr<ConnectivitySource> makePlatformConnectivitySource();

} // namespace lockwren
