/*
 * Exchanges account data with a partner's server. Each PartnerConnectorApi call builds a JSON body
 * or a query, sends it through partnerPost or partnerGet, which accept only https addresses, and
 * reads the answer into a result or an exception. LockWrenCoreConnector works one level above: it
 * generates the password for a new or exported account, passes it to the matching call and returns
 * it beside the answer. The token and address obtained from connecting are what
 * connectionRedirectUrl needs to build the page address to open.
 */
#include "core/api/partner_connector/partner_connector_api.h"

#include "core/cryptography/lockwren_password_generator.h"
#include "core/cryptography/secret_bytes.h"
#include "core/exceptions/core_exceptions.h"
#include "core/utils/http/proxied_request.h"
#include "core/utils/json_parse.h"
#include "core/utils/unsafe_uri.h"

#include <QUrlQuery>

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace lockwren {

namespace {

// The scheme is compared without regard to case, so "HTTPS" passes. The host is checked separately
// because an address can have the right scheme and still name no server.
bool isHttpsAddress(const QUrl& url)
{
    return url.isValid() && !url.host().isEmpty() &&
           url.scheme().compare(QStringLiteral("https"), Qt::CaseInsensitive) == 0;
}

Json sharedFieldList(const std::vector<SharedFieldStructure>& data)
{
    // Created as an array so that no fields are sent as [] and not as null.
    Json list = Json::array();
    for (const auto& field : data)
        list.push_back(field.toMap());
    return list;
}

Json partnerAnswerObject(const std::string& body)
{
    // A body that is not JSON leaves with the parser's own exception; only valid JSON of another
    // shape becomes std::invalid_argument.
    Json json = parseJson(body, kMaxReceivedJsonDepth);
    if (!json.is_object()) throw std::invalid_argument("the partner's answer is not a JSON object");
    return json;
}

std::string partnerAnswerText(const Json& json, const char* key)
{
    const auto found = json.find(key);
    if (found == json.end() || !found->is_string())
        throw std::invalid_argument(std::string("the partner's answer holds no text ") + key);
    return found->get<std::string>();
}

QCoro::Task<LockWrenApiResponse> partnerPost(std::string baseUrl, QString path, Json body)
{
    // A refused address throws here, before the body is handed to the request. As this is a
    // coroutine, the caller meets the exception when awaiting it.
    const QUrl url = partnerRequestUrl(baseUrl, path);
    auto sending = ProxiedRequest::postForJSON(url, std::move(body));
    co_return co_await std::move(sending);
}

QCoro::Task<LockWrenApiResponse> partnerGet(std::string baseUrl, QString pathAndQuery)
{
    const QUrl url = partnerRequestUrl(baseUrl, pathAndQuery);
    auto getting = ProxiedRequest::getForJSON(url);
    co_return co_await std::move(getting);
}

} // namespace

// The match is exact and in capitals: "PENDING" is accepted, "pending" is not. An unknown word
// throws instead of falling back to a status.
DeletionStatus deletionStatusFromString(std::string_view text)
{
    for (const auto status :
         {DeletionStatus::pending, DeletionStatus::denied, DeletionStatus::canceled, DeletionStatus::done}) {
        // The names upper-cased by hand: the C library's toupper follows the user's locale, under
        // which 'i' may have no ASCII upper case (a Turkish one), and "PENDING" would be refused.
        std::string upper(deletionStatusName(status));
        for (auto& c : upper)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (upper == text) return status;
    }
    throw std::invalid_argument("Value " + std::string(text) + " not managed");
}

QUrl partnerRequestUrl(const std::string& baseUrl, const QString& pathAndQuery)
{
    const QUrl url = parseUnsafeUri(urlWithCleanEnd(QString::fromStdString(baseUrl)) + u'/' + pathAndQuery);
    // The check is made on the joined address, the one that will really be requested, and not on
    // the base alone.
    if (!isHttpsAddress(url)) throw std::invalid_argument("the partner address must start with https://");
    return url;
}

// An address that is not https gives an empty result here, where partnerRequestUrl throws, so the
// caller must test it before opening anything.
std::optional<QUrl> connectionRedirectUrl(const std::string& redirectionUri, const std::string& userId,
                                          const std::string& connectionToken)
{
    QUrl url = parseUnsafeUri(QString::fromStdString(redirectionUri));
    if (!isHttpsAddress(url)) return std::nullopt;
    // Percent-encoding keeps separators inside a value from splitting the query: "a&b" becomes
    // "a%26b". Its output is pure ASCII, so reading it as Latin-1 loses nothing.
    const auto encoded = [](const std::string& text) {
        return QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(text)));
    };
    // This replaces a query already present in the redirection address; its parameters are not
    // merged. The values are encoded beforehand, and strict mode takes the text as given without
    // trying to repair it.
    url.setQuery(QStringLiteral("userId=") + encoded(userId) + QStringLiteral("&connectionToken=") +
                     encoded(connectionToken),
                 QUrl::StrictMode);
    return url;
}

QCoro::Task<ConnectorConnection> PartnerConnectorApi::connect(std::string baseUrl, std::string userId,
                                                              std::string password,
                                                              std::optional<std::string> buttonId)
{
    // Declared before anything that can throw, so the guard on this copy of the password also ends
    // its scope when sending or reading fails.
    WipedAtScopeEnd wipedPassword(password);
    Json body = Json::object();
    body["userId"] = userId;
    body["password"] = password;
    body["buttonId"] = buttonId ? Json(*buttonId) : Json(nullptr);
    auto sending = partnerPost(baseUrl, QStringLiteral("connect"), std::move(body));
    const auto response = co_await std::move(sending);
    // Raised before the body is parsed, so a refusal need not carry JSON; the exception takes the
    // status instead.
    if (response.statusCode > 400) throw ConnectorAccountConnectionRefusedException(response.statusCode);
    const Json json = partnerAnswerObject(response.body);
    co_return ConnectorConnection{partnerAnswerText(json, "connectionToken"),
                                  partnerAnswerText(json, "redirectionUri")};
}

QCoro::Task<std::string> PartnerConnectorApi::createAccount(std::string baseUrl, std::string password,
                                                            std::vector<SharedFieldStructure> data)
{
    WipedAtScopeEnd wipedPassword(password);
    Json body = Json::object();
    body["password"] = password;
    body["data"] = sharedFieldList(data);
    auto sending = partnerPost(baseUrl, QStringLiteral("create-account"), std::move(body));
    const auto response = co_await std::move(sending);
    // Parsed before the status is looked at, because the text of a 403 refusal comes from its
    // "message". A 403 without that text ends as std::invalid_argument instead of
    // ConnectorForbiddenException.
    const Json json = partnerAnswerObject(response.body);
    if (response.statusCode == 403)
        throw ConnectorForbiddenException(ExceptionError(partnerAnswerText(json, "message")));
    co_return partnerAnswerText(json, "userId");
}

// The new password is sent with the token and is no part of the returned data, so the caller must
// keep its own copy to be able to use it later.
QCoro::Task<ImportedAccountData> PartnerConnectorApi::exportAccountWithToken(std::string baseUrl,
                                                                             std::string connectionToken,
                                                                             std::string newPassword)
{
    WipedAtScopeEnd wipedPassword(newPassword);
    Json body = Json::object();
    body["connectionToken"] = connectionToken;
    body["newPassword"] = newPassword;
    auto sending = partnerPost(baseUrl, QStringLiteral("export-account"), std::move(body));
    const auto response = co_await std::move(sending);
    co_return ImportedAccountData::fromJson(response.body);
}

QCoro::Task<void> PartnerConnectorApi::updateData(std::string baseUrl, std::string userId,
                                                  std::string password,
                                                  std::vector<SharedFieldStructure> data)
{
    WipedAtScopeEnd wipedPassword(password);
    Json body = Json::object();
    body["userId"] = userId;
    body["password"] = password;
    body["data"] = sharedFieldList(data);
    auto sending = partnerPost(baseUrl, QStringLiteral("update-data"), std::move(body));
    const auto response = co_await std::move(sending);
    // An empty body means the update was accepted. When there is one, it is the "message" key that
    // marks a refusal, not the status.
    if (response.body.empty()) co_return;
    const Json json = partnerAnswerObject(response.body);
    if (json.contains("message"))
        throw ConnectorForbiddenException(ExceptionError(partnerAnswerText(json, "message")));
}

QCoro::Task<DeletionStatus> PartnerConnectorApi::deleteAccountAndData(std::string baseUrl, std::string userId,
                                                                      std::string password)
{
    WipedAtScopeEnd wipedPassword(password);
    Json body = Json::object();
    body["userId"] = userId;
    body["password"] = password;
    auto sending = partnerPost(baseUrl, QStringLiteral("delete-account-and-data"), std::move(body));
    const auto response = co_await std::move(sending);
    const Json json = partnerAnswerObject(response.body);
    // The key is tested first because reading a missing key with [] on a const Json is undefined
    // behaviour.
    if (!json.contains("deletionStatus") || !json["deletionStatus"].is_string())
        throw std::invalid_argument("the partner's answer holds no deletion status");
    co_return deletionStatusFromString(json["deletionStatus"].get<std::string>());
}

QCoro::Task<ButtonConfig> PartnerConnectorApi::getConnectorButtonConfig(std::string baseUrl,
                                                                        std::string buttonId)
{
    // The identifier is encoded before it joins the query: "a b" becomes "a%20b", and an '&' in it
    // cannot start another parameter.
    const QString query = QStringLiteral("button-config?buttonId=") +
                          QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(buttonId)));
    auto getting = partnerGet(baseUrl, query);
    const auto response = co_await std::move(getting);
    co_return ButtonConfig::fromJson(response.body);
}

QCoro::Task<ConnectorConnection> LockWrenCoreConnector::connect(std::string url, std::string userId,
                                                                std::string password,
                                                                std::optional<std::string> buttonId)
{
    WipedAtScopeEnd wipedPassword(password);
    // The password is passed as a copy. Each of the two coroutines guards its own, so neither
    // depends on when the other ends.
    auto connecting = PartnerConnectorApi::connect(url, userId, password, buttonId);
    co_return co_await std::move(connecting);
}

QCoro::Task<CreatedConnectorAccount>
LockWrenCoreConnector::createConnectorAccount(std::string url, std::vector<SharedFieldStructure> data)
{
    std::string password = LockWrenPasswordGenerator::generateRandomPassword(18);
    // The password is copied into the call, not moved, since it is still needed for the result;
    // the field list is not used again and can be moved.
    auto creating = PartnerConnectorApi::createAccount(url, password, std::move(data));
    std::string userId = co_await std::move(creating);
    // Built only after the partner has answered with a user id. If the creation throws, the caller
    // receives no password for an account that was not confirmed.
    CreatedConnectorAccount created{std::move(password), std::move(userId)};
    co_return created;
}

QCoro::Task<ImportedConnectorAccount>
LockWrenCoreConnector::exportAccountWithToken(std::string url, std::string connectionToken)
{
    // A fresh password is generated for each export. It goes to the partner with the token, and
    // the caller gets it back with the imported data once the answer has been read.
    std::string password = LockWrenPasswordGenerator::generateRandomPassword(18);
    auto exporting = PartnerConnectorApi::exportAccountWithToken(url, connectionToken, password);
    ImportedAccountData data = co_await std::move(exporting);
    ImportedConnectorAccount imported{std::move(data), std::move(password)};
    co_return imported;
}

} // namespace lockwren
