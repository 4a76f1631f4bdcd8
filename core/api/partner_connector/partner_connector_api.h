#pragma once

// The client of the partner connector services: each partner answers the same API at its own base
// URL (a connector account's `url`, or the `url` of a partner's link). Every request carries a
// user id with a password or a token, so base addresses must be https (std::invalid_argument
// before anything is sent). No call retries and none keeps state.

#include "core/exceptions/deletion_status.h"
#include "core/features/connector/connector_models.h"

#include <QCoro/QCoroTask>
#include <QUrl>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lockwren {

// The partner's deletion status from its wire form (upper case: PENDING, DENIED, CANCELED,
// DONE); std::invalid_argument "Value <text> not managed" otherwise.
DeletionStatus deletionStatusFromString(std::string_view text);

// The address of a partner request: the base URL without surrounding blanks and one trailing
// "/", then "/" and the path (with its query). std::invalid_argument unless it is https with a
// host.
QUrl partnerRequestUrl(const std::string& baseUrl, const QString& pathAndQuery);

// The page a connection opens: the partner's redirection address with its query replaced by
// "userId" then "connectionToken" (each URI-component encoded); none when that address is not
// https (it is not opened).
std::optional<QUrl> connectionRedirectUrl(const std::string& redirectionUri, const std::string& userId,
                                          const std::string& connectionToken);

class PartnerConnectorApi {
public:
    // POST "connect" {"userId", "password", "buttonId" (null when absent)}. A status above 400
    // fails with ConnectorAccountConnectionRefusedException holding it.
    static QCoro::Task<ConnectorConnection> connect(std::string baseUrl, std::string userId,
                                                    std::string password,
                                                    std::optional<std::string> buttonId);
    // POST "create-account" {"password", "data"}: the partner's user id. 403 fails with
    // ConnectorForbiddenException holding the partner's "message".
    static QCoro::Task<std::string> createAccount(std::string baseUrl, std::string password,
                                                  std::vector<SharedFieldStructure> data);
    // POST "export-account" {"connectionToken", "newPassword"}.
    static QCoro::Task<ImportedAccountData>
    exportAccountWithToken(std::string baseUrl, std::string connectionToken, std::string newPassword);
    // POST "update-data" {"userId", "password", "data"}: an answer with a "message" fails with
    // ConnectorForbiddenException holding it.
    static QCoro::Task<void> updateData(std::string baseUrl, std::string userId, std::string password,
                                        std::vector<SharedFieldStructure> data);
    // POST "delete-account-and-data" {"userId", "password"}. An answer that is not a JSON object
    // with a known "deletionStatus" fails with a decoding error.
    static QCoro::Task<DeletionStatus> deleteAccountAndData(std::string baseUrl, std::string userId,
                                                            std::string password);
    // GET "button-config?buttonId=<id>", the id URI-component encoded.
    static QCoro::Task<ButtonConfig> getConnectorButtonConfig(std::string baseUrl, std::string buttonId);
};

// What the screens ask of the core for connector accounts: the password of every account created
// or imported is drawn here (18 characters of the core generator), never typed by the user.
class LockWrenCoreConnector {
public:
    static QCoro::Task<ConnectorConnection> connect(std::string url, std::string userId, std::string password,
                                                    std::optional<std::string> buttonId = std::nullopt);
    static QCoro::Task<CreatedConnectorAccount>
    createConnectorAccount(std::string url, std::vector<SharedFieldStructure> data);
    static QCoro::Task<ImportedConnectorAccount> exportAccountWithToken(std::string url,
                                                                        std::string connectionToken);
};

} // namespace lockwren
