#pragma once

#include "tests/support/loopback_http_server.h"
#include "tests/support/test_https_certificate.h"

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace lockwren::testing {

// A partner connector service on 127.0.0.1 over https, trusted by the process while it lives. It
// keeps accounts (user id and password); a deletion of a known account with its password is done
// and removes it, any other is denied, unless the test sets the status to answer.
class FakePartnerServer {
public:
    FakePartnerServer();

    // "https://127.0.0.1:<port>".
    std::string baseUrl() const;
    LoopbackHttpServer& http() { return *http_; }

    void addAccount(std::string userId, std::string password) { accounts_[userId] = std::move(password); }
    bool hasAccount(const std::string& userId) const { return accounts_.contains(userId); }
    // Answered in place of the rule above ("PENDING", or any text).
    std::optional<std::string> forcedStatus;

private:
    TestTlsIdentity identity_;
    std::unique_ptr<ScopedTrustedCertificate> trust_;
    std::unique_ptr<LoopbackHttpServer> http_;
    std::map<std::string, std::string> accounts_;
};

} // namespace lockwren::testing
