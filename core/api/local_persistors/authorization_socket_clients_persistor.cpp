#include "core/api/local_persistors/authorization_socket_clients_persistor.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace lockwren {

namespace {

// The stored records, secrets in their stored form.
std::vector<AuthorizedSocketClient> storedClients(const std::optional<Json>& value)
{
    if (!value) return {};
    if (!value->is_array()) throw SettingTypeException("Setting AUTHORIZED_SOCKET_CLIENTS is not a list");
    std::vector<AuthorizedSocketClient> clients;
    clients.reserve(value->size());
    for (const auto& entry : *value)
        clients.push_back(AuthorizedSocketClient::fromMap(entry));
    return clients;
}

// The stored records that can be read, secrets in their stored form; the entries that cannot are
// kept apart as they stand, with their positions.
struct SplitClients {
    std::vector<AuthorizedSocketClient> readable;
    std::vector<std::size_t> readablePositions;
    std::vector<Json> unreadable;
    std::vector<std::size_t> unreadablePositions;
};

SplitClients splitStoredClients(const std::optional<Json>& value)
{
    SplitClients split;
    if (!value) return split;
    if (!value->is_array()) throw SettingTypeException("Setting AUTHORIZED_SOCKET_CLIENTS is not a list");
    for (std::size_t position = 0; position < value->size(); ++position) {
        const auto& entry = (*value)[position];
        try {
            split.readable.push_back(AuthorizedSocketClient::fromMap(entry));
            split.readablePositions.push_back(position);
        } catch (const std::exception&) {
            split.unreadable.push_back(entry);
            split.unreadablePositions.push_back(position);
        }
    }
    return split;
}

using Edit = std::function<bool(std::vector<AuthorizedSocketClient>&)>;

// The closures below are made by plain functions, not inside the coroutines: g++ 12 mishandles
// lambdas that capture a coroutine's parameters.
SimpleStorage::Change editAndProtect(std::shared_ptr<SecretProtector> protector, Edit edit)
{
    return [protector = std::move(protector),
            edit = std::move(edit)](std::optional<Json> current) -> QCoro::Task<std::optional<Json>> {
        // An entry that cannot be read is kept as it stands, after the readable ones: one bad entry
        // never blocks the authorisation or revocation of another browser.
        auto split = splitStoredClients(current);
        auto& clients = split.readable;
        if (!edit(clients)) co_return std::nullopt;
        Json list = Json::array();
        for (auto& client : clients) {
            // A plain key written by an earlier build is protected now that the list is rewritten.
            if (!SecretProtector::isProtectedForm(client.secretKeyBase64)) {
                std::string plain = client.secretKeyBase64;
                client.secretKeyBase64 = co_await protector->protect(std::move(plain));
            }
            list.push_back(client.toMap());
        }
        for (auto& entry : split.unreadable)
            list.push_back(std::move(entry));
        co_return list;
    };
}

Edit appending(AuthorizedSocketClient client)
{
    return [client = std::move(client)](std::vector<AuthorizedSocketClient>& clients) {
        clients.push_back(client);
        return true;
    };
}

Edit removingId(std::string authorizationId)
{
    return [authorizationId = std::move(authorizationId)](std::vector<AuthorizedSocketClient>& clients) {
        std::erase_if(clients, [&](const auto& client) { return client.authorizationId == authorizationId; });
        return true;
    };
}

Edit removingVault(std::int64_t vaultIndex)
{
    return [vaultIndex](std::vector<AuthorizedSocketClient>& clients) {
        return std::erase_if(clients, [&](const auto& client) {
                   return client.authorizerVaultIndex == vaultIndex;
               }) > 0;
    };
}

} // namespace

AuthorizationSocketClientsPersistor::AuthorizationSocketClientsPersistor(
    std::shared_ptr<SimpleStorage> storage, std::shared_ptr<SecretProtector> protector)
    : storage_(std::move(storage)), protector_(std::move(protector))
{}

QCoro::Task<std::vector<AuthorizedSocketClient>> AuthorizationSocketClientsPersistor::getClients()
{
    std::string key(kKey);
    auto clients = storedClients(co_await storage_->get(std::move(key)));
    for (auto& client : clients) {
        std::string stored = client.secretKeyBase64;
        client.secretKeyBase64 = co_await protector_->restore(std::move(stored));
    }
    co_return clients;
}

QCoro::Task<std::vector<AuthorizedSocketClient>>
AuthorizationSocketClientsPersistor::getReadableClients(std::function<void(std::size_t)> onUnreadable)
{
    std::string key(kKey);
    auto split = splitStoredClients(co_await storage_->get(std::move(key)));
    for (const auto position : split.unreadablePositions)
        if (onUnreadable) onUnreadable(position);
    std::vector<AuthorizedSocketClient> clients;
    for (std::size_t i = 0; i < split.readable.size(); ++i) {
        auto client = split.readable[i];
        std::string stored = client.secretKeyBase64;
        try {
            client.secretKeyBase64 = co_await protector_->restore(std::move(stored));
        } catch (const std::exception&) {
            if (onUnreadable) onUnreadable(split.readablePositions[i]);
            continue;
        }
        clients.push_back(std::move(client));
    }
    co_return clients;
}

QCoro::Task<void> AuthorizationSocketClientsPersistor::updateClients(
    std::function<bool(std::vector<AuthorizedSocketClient>&)> edit)
{
    std::string key(kKey);
    auto change = editAndProtect(protector_, std::move(edit));
    co_await storage_->update(std::move(key), std::move(change));
}

QCoro::Task<void> AuthorizationSocketClientsPersistor::addClient(AuthorizedSocketClient client)
{
    // The new key is protected before the store is locked; a failure leaves the list as it was.
    std::string plain = client.secretKeyBase64;
    client.secretKeyBase64 = co_await protector_->protect(std::move(plain));
    auto edit = appending(std::move(client));
    co_await updateClients(std::move(edit));
}

QCoro::Task<void> AuthorizationSocketClientsPersistor::removeClient(std::string authorizationId)
{
    auto edit = removingId(std::move(authorizationId));
    co_await updateClients(std::move(edit));
}

QCoro::Task<void> AuthorizationSocketClientsPersistor::removeForVaultIndex(std::int64_t vaultIndex)
{
    auto edit = removingVault(vaultIndex);
    co_await updateClients(std::move(edit));
}

} // namespace lockwren
