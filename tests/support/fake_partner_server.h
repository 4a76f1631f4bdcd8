#pragma once

#include "tests/support/loopback_http_server.h"
#include "tests/support/test_https_certificate.h"

#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace lockwren::testing {

// A partner connector service on 127.0.0.1 over https, trusted by the process while it lives. It
// keeps accounts (user id, password and the data sent), connection tokens and button
// configurations:
// - "create-account" makes an account ("user-<n>") with the password and data sent;
// - "connect" with an account's user id and password gives a new token ("token-<n>") and the
//   partner's welcome page, 401 otherwise;
// - "export-account" with a token sets the account's password to the new one and gives its data;
// - "update-data" with an account's user id and password replaces its data, and answers an
//   empty body; otherwise {"message"};
// - "delete-account-and-data" of a known account with its password is done and removes it, any
//   other is denied, unless the test sets the status to answer;
// - GET "button-config?buttonId=" gives the configuration stored under that id.
// A test scripts other answers by replacing a route through http().
class FakePartnerServer {
public:
    FakePartnerServer();
    // Speaking with this identity instead of one of its own.
    explicit FakePartnerServer(TestTlsIdentity identity);

    // "https://127.0.0.1:<port>".
    std::string baseUrl() const;
    LoopbackHttpServer& http() { return *http_; }

    struct Account {
        std::string password;
        nlohmann::json data = nlohmann::json::array();
    };
    void addAccount(std::string userId, std::string password) { accounts_[userId] = {std::move(password)}; }
    bool hasAccount(const std::string& userId) const { return accounts_.contains(userId); }
    const Account& account(const std::string& userId) const { return accounts_.at(userId); }
    void setButtonConfig(std::string buttonId, nlohmann::json config)
    {
        buttons_[buttonId] = std::move(config);
    }
    // Answered in place of the deletion rule above ("PENDING", or any text).
    std::optional<std::string> forcedStatus;
    // When set, account creations are refused with 403 and this message.
    std::optional<std::string> refuseCreations;

private:
    TestTlsIdentity identity_;
    std::unique_ptr<ScopedTrustedCertificate> trust_;
    std::unique_ptr<LoopbackHttpServer> http_;
    std::map<std::string, Account> accounts_;
    std::map<std::string, std::string> tokens_;
    std::map<std::string, nlohmann::json> buttons_;
    int created_ = 0;
};

} // namespace lockwren::testing
