#pragma once

// The calls the connector account screens and a partner's link make on the open vault, personal or
// professional, and the vault's connector accounts.

#include "app/features/credentials/vault_content_source.h"
#include "core/cryptography/secret_bytes.h"
#include "core/model/credential_element_state.h"
#include "core/utils/json_shared.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lockwren {
class LockWrenCore;
} // namespace lockwren

namespace lockwren::app {

struct CurrentVault;

class ConnectorVault {
public:
    virtual ~ConnectorVault() = default;
    // Creates the element in the root folder of the own vault. Raises when the vault does not hold
    // it (locked, refused, or its file could not be written); a synchronisation that fails after
    // the element was written is only published.
    virtual QCoro::Task<void> create(JsonObjectList accountData, std::string login, std::string name,
                                     std::string password, std::string url) = 0;
    // A full synchronisation, awaited; its failure is published, not raised.
    virtual QCoro::Task<void> synchronise() = 0;
    // Each queues one edit event.
    virtual QCoro::Task<void> editName(std::string id, std::string name) = 0;
    virtual QCoro::Task<void> editData(std::string id, JsonObjectList data) = 0;
    virtual QCoro::Task<void> editNote(std::string id, std::optional<std::string> note) = 0;
    // A full synchronisation, which the caller does not wait for.
    virtual void launchFullSynchro() = 0;
    // The vault's lists, following it (the vault outlives the source while this object lives).
    virtual std::unique_ptr<VaultContentSource> contentSource() const = 0;
    // The vault's connector accounts now.
    std::vector<ConnectorAccountState> connectorAccounts() const;
};

// The password this system chose for an account at a partner: the partner holds the account
// under it from then on, so it stays in guarded memory until the vault took it.
struct PartnerAccount {
    std::string userId;
    std::shared_ptr<const SecretBytes> password;
};
// The password's text, for a call that sends or stores it (the caller wipes it after).
std::string passwordText(const SecretBytes& password);
// `text` moved into guarded memory; the text is wiped.
std::shared_ptr<const SecretBytes> guardPassword(std::string& text);

// Stores the partner's account in `vault` as a connector account named `name` with `data`. A
// failure that leaves the element in the vault (a synchronisation that failed after it was
// queued) counts as stored; any other is raised.
QCoro::Task<void> storePartnerAccount(std::shared_ptr<ConnectorVault> vault, JsonObjectList data,
                                      PartnerAccount account, std::string name, std::string url);

// The calls of `vault`, or null when it has no engine here.
std::shared_ptr<ConnectorVault> connectorVaultFor(LockWrenCore& core, const CurrentVault& vault);

} // namespace lockwren::app
