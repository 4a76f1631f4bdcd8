/*
 * Plays the partner's service with route handlers that read and change in-memory maps of accounts,
 * tokens and button configurations. The constructor registers the handlers, which capture this
 * object. In a usual run an account is created or added, a connection gives a token for it, and an
 * export uses up that token while setting a new password. Later updates and deletions must then
 * send the new password.
 */
#include "tests/support/fake_partner_server.h"

#include <QString>
#include <QUrlQuery>

namespace lockwren::testing {

namespace {

// With exceptions turned off, malformed JSON parses to a discarded value, which is not an object.
// It becomes {} like any other non-object, so the handlers' lookups fall back to their defaults.
nlohmann::json bodyOf(const RecordedRequest& request)
{
    auto body = nlohmann::json::parse(request.body, nullptr, false);
    return body.is_object() ? body : nlohmann::json::object();
}

ScriptedResponse message(std::string text, int status, std::string reason)
{
    return ScriptedResponse::json(nlohmann::json{{"message", std::move(text)}}.dump(), status,
                                  std::move(reason));
}

} // namespace

FakePartnerServer::FakePartnerServer() : FakePartnerServer(makeSelfSignedIdentity()) {}

// The identity is declared first, so it is in place before the trust and the server are built from
// it. On destruction the server goes before the trust.
FakePartnerServer::FakePartnerServer(TestTlsIdentity identity)
    : identity_(std::move(identity)),
      trust_(std::make_unique<ScopedTrustedCertificate>(identity_.certificate)),
      http_(std::make_unique<LoopbackHttpServer>(identity_))
{
    // Handlers capture a copy, because this local lambda ends with the constructor.
    const auto knows = [this](const nlohmann::json& body) {
        const auto userId = body.value("userId", "");
        const auto found = accounts_.find(userId);
        return found != accounts_.end() && found->second.password == body.value("password", "");
    };
    http_->route("POST", "/create-account", [this](const RecordedRequest& request) {
        if (refuseCreations) return message(*refuseCreations, 403, "Forbidden");
        const auto body = bodyOf(request);
        // The counter only grows, so after "user-1" is deleted the next account is "user-2". A
        // refused creation does not advance it.
        const std::string userId = "user-" + std::to_string(++created_);
        accounts_[userId] = {body.value("password", ""), body.value("data", nlohmann::json::array())};
        return ScriptedResponse::json(nlohmann::json{{"userId", userId}}.dump());
    });
    http_->route("POST", "/connect", [this, knows](const RecordedRequest& request) {
        const auto body = bodyOf(request);
        if (!knows(body)) return message("Unknown account", 401, "Unauthorized");
        const std::string token = "token-" + std::to_string(tokens_.size() + 1);
        tokens_[token] = body.value("userId", "");
        return ScriptedResponse::json(nlohmann::json{{"connectionToken", token},
                                                     {"redirectionUri", baseUrl() + "/welcome?from=partner"}}
                                          .dump());
    });
    http_->route("POST", "/export-account", [this](const RecordedRequest& request) {
        const auto body = bodyOf(request);
        const auto token = tokens_.find(body.value("connectionToken", ""));
        if (token == tokens_.end()) return message("Unknown token", 401, "Unauthorized");
        auto& account = accounts_[token->second];
        account.password = body.value("newPassword", "");
        // Built before the erase below, which would invalidate the iterator that the user id is
        // read through.
        const nlohmann::json answer{{"userId", token->second}, {"userData", account.data}};
        tokens_.erase(token);
        return ScriptedResponse::json(answer.dump());
    });
    http_->route("POST", "/update-data", [this, knows](const RecordedRequest& request) {
        const auto body = bodyOf(request);
        if (!knows(body)) return message("Wrong credentials", 403, "Forbidden");
        accounts_[body.value("userId", "")].data = body.value("data", nlohmann::json::array());
        return ScriptedResponse::json("");
    });
    http_->route("POST", "/delete-account-and-data", [this, knows](const RecordedRequest& request) {
        const auto body = bodyOf(request);
        std::string status = "DENIED";
        if (knows(body)) {
            status = "DONE";
            // A forced status keeps the account even when the password is right: with "PENDING"
            // set, hasAccount stays true after the request.
            if (!forcedStatus) accounts_.erase(body.value("userId", ""));
        }
        if (forcedStatus) status = *forcedStatus;
        return ScriptedResponse::json(nlohmann::json{{"deletionStatus", status}}.dump());
    });
    http_->route("GET", "/button-config", [this](const RecordedRequest& request) {
        const QUrlQuery query(QString::fromStdString(request.query));
        // Full decoding lets an id with escapes match its stored form: "my%20button" finds "my
        // button".
        const auto id = query.queryItemValue(QStringLiteral("buttonId"), QUrl::FullyDecoded).toStdString();
        const auto found = buttons_.find(id);
        if (found == buttons_.end()) return message("Unknown button", 404, "Not Found");
        return ScriptedResponse::json(found->second.dump());
    });
}

std::string FakePartnerServer::baseUrl() const
{
    return "https://127.0.0.1:" + std::to_string(http_->port());
}

} // namespace lockwren::testing
