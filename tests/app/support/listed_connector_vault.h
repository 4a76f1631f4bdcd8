#pragma once

// A connector vault over lists a test or the gallery gives: it hands out those lists and answers
// every write at once, writing nothing.

#include "app/features/connector/connector_vault.h"
#include "tests/support/credential_fixture.h"

#include <memory>
#include <optional>
#include <string>

namespace lockwren::testing {

class ListedConnectorVault final : public app::ConnectorVault {
public:
    explicit ListedConnectorVault(app::CredentialListsPtr lists) : lists_(std::move(lists)) {}
    QCoro::Task<void> create(JsonObjectList, std::string, std::string, std::string, std::string) override
    {
        co_return;
    }
    QCoro::Task<void> synchronise() override { co_return; }
    QCoro::Task<void> editName(std::string, std::string) override { co_return; }
    QCoro::Task<void> editData(std::string, JsonObjectList) override { co_return; }
    QCoro::Task<void> editNote(std::string, std::optional<std::string>) override { co_return; }
    void launchFullSynchro() override {}
    std::unique_ptr<app::VaultContentSource> contentSource() const override
    {
        return std::make_unique<FixtureVaultContent>(lists_);
    }

private:
    app::CredentialListsPtr lists_;
};

} // namespace lockwren::testing
