#include "tests/support/fake_partner_server.h"

#include <nlohmann/json.hpp>

namespace lockwren::testing {

FakePartnerServer::FakePartnerServer()
    : identity_(makeSelfSignedIdentity()),
      trust_(std::make_unique<ScopedTrustedCertificate>(identity_.certificate)),
      http_(std::make_unique<LoopbackHttpServer>(identity_))
{
    http_->route("POST", "/delete-account-and-data", [this](const RecordedRequest& request) {
        const auto body = nlohmann::json::parse(request.body, nullptr, false);
        std::string status = "DENIED";
        if (body.is_object() && body.value("userId", "") != "" &&
            accounts_.contains(body.value("userId", "")) &&
            accounts_[body.value("userId", "")] == body.value("password", "")) {
            status = "DONE";
            if (!forcedStatus) accounts_.erase(body.value("userId", ""));
        }
        if (forcedStatus) status = *forcedStatus;
        return ScriptedResponse::json(nlohmann::json{{"deletionStatus", status}}.dump());
    });
}

std::string FakePartnerServer::baseUrl() const
{
    return "https://127.0.0.1:" + std::to_string(http_->port());
}

} // namespace lockwren::testing
