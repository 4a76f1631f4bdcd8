// Members of professional shared vaults, their rights, and the search of colleagues to invite.

#include "core/api/lockwren_pro_api/lockwren_pro_api.h"
#include "core/api/lockwren_pro_api/pro_api_reply.h"
#include "core/exceptions/core_exceptions.h"

#include <nlohmann/json.hpp>

namespace lockwren {

namespace {

// Manages who belongs to a shared vault and with what rights, and searches for colleagues to
// invite. The requests start from authenticatedBody and go through postWithReauth; this helper
// adds the vault and recipient ids for the three calls that change a membership. Adding a member
// takes the vault key already encrypted, and getRecipientPublicKey looks up a colleague's public
// key by email address. The search also keeps state between calls in searchSession_, which
// disconnect clears.
Json withMember(Json body, std::int64_t sharedVaultId, std::int64_t recipientId)
{
    body["sharedVaultId"] = sharedVaultId;
    body["recipientId"] = recipientId;
    return body;
}

} // namespace

QCoro::Task<std::vector<ProSharedVaultRecipientWithEmail>>
LockWrenProApi::getRecipientsForSharedVaults(std::int64_t sharedVaultId)
{
    Json body = authenticatedBody();
    body["sharedVaultId"] = sharedVaultId;
    const auto response = co_await postWithReauth("get-recipients-for-shared-vault", std::move(body));
    if (response.statusCode >= 400) proreply::failWithReasonPhrase(response);
    const Json reply = proreply::object(response, "get-recipients-for-shared-vault");
    const Json* recipients = jsonFind(reply, "recipients");
    // An empty array yields an empty list; only a missing or non-array value is an error.
    if (!recipients || !recipients->is_array())
        throw ProApiReplyError("get-recipients-for-shared-vault: reply has no recipient list");
    std::vector<ProSharedVaultRecipientWithEmail> list;
    for (const auto& recipient : *recipients)
        list.push_back(ProSharedVaultRecipientWithEmail::fromMap(recipient));
    co_return list;
}

QCoro::Task<ProSharedVaultRecipientWithPublicKey>
LockWrenProApi::getRecipientPublicKey(std::string emailAddress)
{
    Json body = authenticatedBody();
    body["emailAddress"] = std::move(emailAddress);
    const auto response = co_await postWithReauth("get-recipient-public-key", std::move(body));
    // Checked before parsing, so that an empty reply fails with the server's reason phrase.
    if (response.body.empty()) proreply::failWithReasonPhrase(response);
    const Json reply = proreply::object(response, "get-recipient-public-key");
    proreply::failOnRefusalStatus(response);
    co_return ProSharedVaultRecipientWithPublicKey::fromMap(reply);
}

QCoro::Task<void> LockWrenProApi::addRecipientToSharedVault(std::string encryptedSharedVaultKey,
                                                            std::int64_t recipientId,
                                                            std::int64_t sharedVaultId)
{
    // The ids change places here: the method takes recipientId before sharedVaultId, while
    // withMember expects the vault first. Both are std::int64_t, so a swapped pair would compile
    // and address the wrong vault and member.
    Json body = withMember(authenticatedBody(), sharedVaultId, recipientId);
    body["encryptedSharedVaultKey"] = std::move(encryptedSharedVaultKey);
    // Members join without rights; a manager promotes them afterwards.
    body["isManager"] = false;
    const auto response = co_await postWithReauth("add-recipient-to-shared-vault", std::move(body));
    if (response.statusCode >= 400) proreply::failWithReasonPhrase(response);
}

QCoro::Task<void> LockWrenProApi::removeRecipientFromSharedVault(std::int64_t recipientId,
                                                                 std::int64_t sharedVaultId)
{
    const auto response = co_await postWithReauth(
        "remove-recipient-from-shared-vault", withMember(authenticatedBody(), sharedVaultId, recipientId));
    if (response.statusCode >= 400) proreply::failWithReasonPhrase(response);
}

QCoro::Task<void> LockWrenProApi::updateRecipientRightsOnSharedVault(std::int64_t recipientId,
                                                                     std::int64_t sharedVaultId,
                                                                     bool willBeManager)
{
    Json body = withMember(authenticatedBody(), sharedVaultId, recipientId);
    body["willBeManager"] = willBeManager;
    const auto response = co_await postWithReauth("update-recipient-rights-on-shared-vault", std::move(body));
    // Any 2xx is success and its body is not read.
    if (response.statusCode >= 200 && response.statusCode <= 299) co_return;
    // An empty body skips the parsing, so a bare 500 still reaches the reason-phrase failure
    // below.
    if (!response.body.empty()) {
        const Json reply = proreply::object(response, "update-recipient-rights-on-shared-vault");
        const Json* word = jsonFind(reply, "error");
        // The refusal to leave a vault without a manager is recognised by its error word and not
        // by its status, and gets its own exception so that the caller can tell it from other
        // failures.
        if (word && word->is_string() && word->get<std::string>() == "last_manager_error")
            throw LastManagerException();
    }
    if (response.statusCode >= 400) proreply::failWithReasonPhrase(response);
}

// Successive searches are linked by a token: the first sends null, the reply may bring a
// "searchSession", and the next search sends that back. A reply without one leaves the stored
// token as it was.
QCoro::Task<std::vector<std::string>>
LockWrenProApi::getMatchingEmailAddressesForSharing(std::string emailAddressSearch)
{
    Json body = authenticatedBody();
    body["emailAddressSearch"] = std::move(emailAddressSearch);
    body["searchSession"] = searchSession_ ? Json(*searchSession_) : Json(nullptr);
    // Taken before the request is sent, because disconnect raises this counter and clears
    // searchSession_. If it is 3 here and a disconnect makes it 4 during the wait, the difference
    // shows that the reply belongs to an ended session. Reading it after the wait would hide that.
    const auto disconnectsWhenSent = lifetime_->disconnects;
    const auto response =
        co_await postWithReauth("get-matching-email-addresses-for-sharing", std::move(body));
    if (response.body.empty()) proreply::failWithReasonPhrase(response);
    const Json reply = proreply::object(response, "get-matching-email-addresses-for-sharing");
    proreply::failOnRefusalStatus(response);
    // Read before the session is stored, so a throw here leaves searchSession_ unchanged. A late
    // reply loses only its token; the addresses are still returned.
    auto emails = readJsonTextList(reply, "emails");
    // A search session that comes back after a disconnect is not kept.
    if (const Json* session = jsonFind(reply, "searchSession");
        session && session->is_string() && !isLate(*lifetime_, disconnectsWhenSent))
        searchSession_ = session->get<std::string>();
    co_return emails;
}

} // namespace lockwren
