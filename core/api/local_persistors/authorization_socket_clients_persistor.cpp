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
    for (const auto& entry : *value) clients.push_back(AuthorizedSocketClient::fromMap(entry));
    return clients;
}

}  // namespace

AuthorizationSocketClientsPersistor::AuthorizationSocketClientsPersistor(std::shared_ptr<SimpleStorage> storage,
                                                                         std::shared_ptr<SecretProtector> protector)
    : storage_(std::move(storage)), protector_(std::move(protector))
{
}

QCoro::Task<std::vector<AuthorizedSocketClient>> AuthorizationSocketClientsPersistor::getClients()
{
    auto clients = storedClients(co_await storage_->get(std::string(kKey)));
    for (auto& client : clients) client.secretKeyBase64 = co_await protector_->restore(client.secretKeyBase64);
    co_return clients;
}

QCoro::Task<void> AuthorizationSocketClientsPersistor::updateClients(
    std::function<bool(std::vector<AuthorizedSocketClient>&)> edit)
{
    auto protector = protector_;
    co_await storage_->update(
        std::string(kKey),
        [protector, edit = std::move(edit)](std::optional<Json> current) -> QCoro::Task<std::optional<Json>> {
            auto clients = storedClients(current);
            if (!edit(clients)) co_return std::nullopt;
            Json list = Json::array();
            for (auto& client : clients) {
                // A plain key written by an earlier build is protected now that the list is rewritten.
                if (!SecretProtector::isProtectedForm(client.secretKeyBase64))
                    client.secretKeyBase64 = co_await protector->protect(client.secretKeyBase64);
                list.push_back(client.toMap());
            }
            co_return list;
        });
}

QCoro::Task<void> AuthorizationSocketClientsPersistor::addClient(AuthorizedSocketClient client)
{
    // The new key is protected before the store is locked; a failure leaves the list as it was.
    client.secretKeyBase64 = co_await protector_->protect(std::move(client.secretKeyBase64));
    co_await updateClients([client = std::move(client)](std::vector<AuthorizedSocketClient>& clients) {
        clients.push_back(client);
        return true;
    });
}

QCoro::Task<void> AuthorizationSocketClientsPersistor::removeClient(std::string authorizationId)
{
    co_await updateClients([authorizationId = std::move(authorizationId)](std::vector<AuthorizedSocketClient>& clients) {
        std::erase_if(clients, [&](const auto& client) { return client.authorizationId == authorizationId; });
        return true;
    });
}

QCoro::Task<void> AuthorizationSocketClientsPersistor::removeForVaultIndex(std::int64_t vaultIndex)
{
    co_await updateClients([vaultIndex](std::vector<AuthorizedSocketClient>& clients) {
        return std::erase_if(clients, [&](const auto& client) { return client.authorizerVaultIndex == vaultIndex; })
               > 0;
    });
}

}  // namespace lockwren
