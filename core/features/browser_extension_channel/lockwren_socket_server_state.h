#pragma once

#include "core/api/local_persistors/authorized_socket_client.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace lockwren {

// What the browser-extension channel publishes: the authorised browsers in the order they were
// authorised, and the port it listens on (none until it listens, or when no port was free).
struct LockWrenSocketServerState {
    std::vector<AuthorizedSocketClient> authorizedSocketClients;
    std::optional<std::uint16_t> usedPort;

    static LockWrenSocketServerState none() { return {}; }
    LockWrenSocketServerState copyWith(std::optional<std::vector<AuthorizedSocketClient>> clients,
                                       std::optional<std::uint16_t> port = std::nullopt) const
    {
        return {clients ? std::move(*clients) : authorizedSocketClients, port ? port : usedPort};
    }
    bool operator==(const LockWrenSocketServerState&) const = default;
};

} // namespace lockwren
