#pragma once

#include "core/api/local_persistors/authorized_socket_client.h"
#include "core/api/local_persistors/secret_protector.h"
#include "core/api/local_persistors/simple_storage.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lockwren {

// The browser extensions allowed on the local channel, kept under the setting
// "AUTHORIZED_SOCKET_CLIENTS" as a list of objects. Their secret keys are protected at rest; the
// records handed out carry the plain key. Each update reads, changes and writes the list as one
// step, so concurrent updates never lose each other's change.
class AuthorizationSocketClientsPersistor {
public:
    static constexpr std::string_view kKey = "AUTHORIZED_SOCKET_CLIENTS";

    AuthorizationSocketClientsPersistor(std::shared_ptr<SimpleStorage> storage,
                                        std::shared_ptr<SecretProtector> protector);

    // Empty when the setting is absent; an entry that cannot be read fails the whole call.
    QCoro::Task<std::vector<AuthorizedSocketClient>> getClients();
    // The entries that can be read; each one that cannot (its record, or its key at rest) is
    // skipped and handed to `onUnreadable` by position. Fails only when the setting is not a list.
    QCoro::Task<std::vector<AuthorizedSocketClient>>
    getReadableClients(std::function<void(std::size_t position)> onUnreadable);
    QCoro::Task<void> addClient(AuthorizedSocketClient client);
    // Removes every client with that id.
    QCoro::Task<void> removeClient(std::string authorizationId);
    // Removes the clients that vault authorised; writes nothing when it authorised none.
    QCoro::Task<void> removeForVaultIndex(std::int64_t vaultIndex);

private:
    // Applies `edit` to the stored records (secrets as stored) and writes the result with every
    // secret protected; `edit` answers false to leave the setting untouched.
    QCoro::Task<void> updateClients(std::function<bool(std::vector<AuthorizedSocketClient>&)> edit);

    std::shared_ptr<SimpleStorage> storage_;
    std::shared_ptr<SecretProtector> protector_;
};

} // namespace lockwren
