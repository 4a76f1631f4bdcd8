#include "core/api/partner_connector/partner_connector_api.h"

#include "core/cryptography/secret_bytes.h"
#include "core/utils/http/proxied_request.h"
#include "core/utils/json_parse.h"
#include "core/utils/unsafe_uri.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace lockwren {

DeletionStatus deletionStatusFromString(std::string_view text)
{
    for (const auto status :
         {DeletionStatus::pending, DeletionStatus::denied, DeletionStatus::canceled, DeletionStatus::done}) {
        std::string upper(deletionStatusName(status));
        for (auto& c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (upper == text) return status;
    }
    throw std::invalid_argument("Value " + std::string(text) + " not managed");
}

QCoro::Task<DeletionStatus> PartnerConnectorApi::deleteAccountAndData(std::string baseUrl, std::string userId,
                                                                      std::string password)
{
    WipedAtScopeEnd wipedPassword(password);
    const QUrl url = parseUnsafeUri(urlWithCleanEnd(QString::fromStdString(baseUrl)) +
                                    QStringLiteral("/delete-account-and-data"));
    if (!url.isValid() || url.host().isEmpty() ||
        url.scheme().compare(QStringLiteral("https"), Qt::CaseInsensitive) != 0)
        throw std::invalid_argument("the partner address must start with https://");
    nlohmann::ordered_json body{{"userId", userId}, {"password", password}};
    auto sending = ProxiedRequest::postForJSON(url, std::move(body));
    const auto response = co_await std::move(sending);
    const auto json = parseJson(response.body, kMaxReceivedJsonDepth);
    if (!json.is_object() || !json.contains("deletionStatus") || !json["deletionStatus"].is_string())
        throw std::invalid_argument("the partner's answer holds no deletion status");
    co_return deletionStatusFromString(json["deletionStatus"].get<std::string>());
}

} // namespace lockwren
