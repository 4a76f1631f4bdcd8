/*
 * Carries a partner's link from the chosen vault to its end: a log-in, an import or the creation
 * form. The vault is searched for an account at the link's address, then once more after a
 * synchronisation, and the partner is asked to confirm itself if there is still none. The button's
 * configuration is read next, and connectorLinkAction picks the branch. Failures end the flow with
 * a notification, and after the waits the chooser is tested for being mounted before it is closed
 * or left.
 */
#include "app/features/connector/connector_link_flow.h"

#include "app/components/lockwren_notifications.h"
#include "app/features/connector/connector_rules.h"
#include "app/features/connector/connector_vault.h"
#include "app/features/credentials/credential_filter_state.h"
#include "app/features/links/external_links.h"
#include "app/features/links/link_pages.h"
#include "app/features/links/lockwren_uri.h"
#include "app/features/vault/current_vault.h"
#include "app/l10n/exception_messages.h"
#include "app/routing/app_router.h"
#include "app/utils/outcome.h"
#include "core/api/partner_connector/partner_connector_api.h"
#include "core/errors/error_reporter.h"
#include "core/features/vault_list/lockwren_core.h"
#include "platform/runtime/fire_and_forget.h"

namespace lockwren::app {

namespace {

// What a partner exports of an account with a token, its password already in guarded memory.
struct ExportedPartnerAccount {
    std::vector<SharedFieldStructure> data;
    PartnerAccount account;
};

// Separates the two halves of the imported answer: the field data is moved out as it is, while the
// password goes through guardPassword, so that callers carry it in its guarded form.
QCoro::Task<ExportedPartnerAccount> exportFromPartner(std::string url, std::string token)
{
    auto exporting = LockWrenCoreConnector::exportAccountWithToken(std::move(url), std::move(token));
    ImportedConnectorAccount imported = co_await std::move(exporting);
    ExportedPartnerAccount exported{
        std::move(imported.accountData.userData),
        {std::move(imported.accountData.userId), guardPassword(imported.password)}};
    co_return exported;
}

std::optional<ConnectorAccountState> heldAccountFor(const ConnectorVault& vault, const std::string& url)
{
    const std::vector<ConnectorAccountState> accounts = vault.connectorAccounts();
    // The pointer found refers into the local list, which ends with this function, so the account
    // is returned as a copy.
    if (const ConnectorAccountState* found = connectorAccountFor(accounts, url)) return *found;
    return std::nullopt;
}

// The partner's account imported into the vault with the link's token. The partner has changed the
// account's password to the one drawn here: a vault that refuses the element is asked once more
// before the user is told that the account needs a new password.
QCoro::Task<void> importWithToken(ScreenContext context, ScreenLinkInteractions interactions,
                                  std::shared_ptr<ConnectorVault> vault, QString url, std::string token)
{
    const AppLocalizations& l10n = *context.l10n;
    // The link's text is kept unchanged as the account's address in the vault, because
    // heldAccountFor later finds an account by exact comparison with it.
    const std::string address = url.toStdString();
    auto exporting = runWithLoading(context.loading(), exportFromPartner(address, std::move(token)));
    const auto exported = co_await std::move(exporting);
    if (exported.isFailure()) {
        context.notifications->error(
            l10n.cannot_import_data_error(connectorFailureReason(exported.exception(), l10n)));
        co_return;
    }
    const QString name = connectorAccountName(url);
    const JsonObjectList data = connectorAccountData(exported.value().data);
    const PartnerAccount account = exported.value().account;
    std::optional<Outcome<Unit>> stored;
    // The first pass runs because `stored` is still empty. A success at attempt 0 ends the loop; a
    // failure lets attempt 1 run, and a second failure stops there. At least one pass has run, so
    // `stored` holds a value when it is dereferenced below.
    for (int attempt = 0; attempt < 2 && (!stored || stored->isFailure()); ++attempt) {
        auto storing = runWithLoading(context.loading(),
                                      storePartnerAccount(vault, data, account, name.toStdString(), address));
        stored = co_await std::move(storing);
    }
    if (stored->isFailure()) {
        context.notifications->error(
            l10n.connector_account_needs_new_password(connectorFailureReason(stored->exception(), l10n)));
        co_return;
    }
    context.notifications->info(l10n.account_imported(name));
    // The import is finished and announced by now, whether or not the chooser still exists. What
    // follows concerns pages, so it is skipped once the chooser is gone.
    if (!interactions.isMounted()) co_return;
    interactions.closeChooser();
    // Set before the navigation, so that the name is already in the container when the vault page
    // opens.
    nextCredentialSearchProvider.set(*context.container, name);
    go(VaultRoute{}, context);
}

} // namespace

QString connectorFailureReason(const LockWrenCoreException& failure, const AppLocalizations& l10n)
{
    // A failure without a translated message gives an empty reason, and the surrounding sentence
    // is then shown without one.
    return exceptionMessage(failure, l10n).value_or(QString());
}

QCoro::Task<bool> connectAtPartner(ScreenContext context, std::string url, std::string userId,
                                   std::shared_ptr<const SecretBytes> password,
                                   std::optional<std::string> buttonId)
{
    // The call needs the password as plain text. The guard is declared directly after the copy and
    // lives in the coroutine's frame, so it acts after the awaited call, on the failure return as
    // well as on success.
    std::string clear = passwordText(*password);
    const WipedAtScopeEnd wiped(clear);
    auto connecting = LockWrenCoreConnector::connect(std::move(url), userId, clear, std::move(buttonId));
    auto running = runWithLoading(context.loading(), std::move(connecting));
    const auto outcome = co_await std::move(running);
    const AppLocalizations& l10n = *context.l10n;
    if (outcome.isFailure()) {
        context.notifications->error(
            l10n.connector_account_connect_error(connectorFailureReason(outcome.exception(), l10n)));
        co_return false;
    }
    // The partner's page is opened with the session, not awaited; openUrl refuses any address
    // that is not https and never prints one.
    QueryParameters query{
        {QStringLiteral("userId"), QString::fromStdString(userId)},
        {QStringLiteral("connectionToken"), QString::fromStdString(outcome.value().connectionToken)}};
    fireAndForget(openUrl(QString::fromStdString(outcome.value().redirectionUri), std::move(query)));
    co_return true;
}

QCoro::Task<void> onChooseVaultForConnectorLink(ScreenContext context, QPointer<QObject> chooser, QUrl link,
                                                std::int64_t vaultIndex, bool isPro)
{
    ScreenLinkInteractions interactions(context, chooser);
    const AppLocalizations& l10n = *context.l10n;
    const std::optional<QString> url = links::queryValue(link, QStringLiteral("url"));
    const std::optional<QString> buttonId = links::queryValue(link, QStringLiteral("buttonId"));
    const std::optional<QString> token = links::queryValue(link, QStringLiteral("connectionToken"));
    // The chosen vault becomes the current one before the link is checked, so this choice is made
    // even when the flow then stops on an error.
    interactions.setCurrentVault(isPro, vaultIndex);
    std::shared_ptr<ConnectorVault> vault;
    try {
        // Opening the vault's services can throw. The failure is reported and `vault` stays null,
        // which the test below treats like a link without its address or button: one general error
        // message.
        LockWrenCore& core = context.container->read(vaultServicesProvider).facade();
        vault = connectorVaultFor(core, CurrentVault{isPro, static_cast<int>(vaultIndex)});
    } catch (...) {
        reportUnhandledFailure(std::current_exception());
    }
    if (!url || !buttonId || !vault) {
        context.notifications->error(l10n.unknown_error());
        co_return;
    }
    const std::string address = url->toStdString();

    std::optional<ConnectorAccountState> account = heldAccountFor(*vault, address);
    if (!account) {
        // Another device may have made it: once more after a synchronisation, whatever its outcome.
        auto syncing = runWithLoading(context.loading(), vault->synchronise());
        // The outcome is dropped on purpose: a failed synchronisation leaves the vault as it was,
        // and the second search then simply finds nothing new.
        co_await std::move(syncing);
        account = heldAccountFor(*vault, address);
    }
    // An account already held makes this question to the partner unnecessary. A failed check
    // leaves the chooser open, while a clear "not a partner" closes it.
    if (!account) {
        LockWrenCore& core = context.container->read(vaultServicesProvider).facade();
        auto checking = runWithLoading(context.loading(), core.checkIsPartner(address));
        const auto partner = co_await std::move(checking);
        if (partner.isFailure()) {
            context.notifications->error(connectorFailureReason(partner.exception(), l10n));
            co_return;
        }
        if (!partner.value()) {
            context.notifications->info(l10n.url_not_partner());
            if (interactions.isMounted()) interactions.closeChooser();
            co_return;
        }
    }

    // Read for all three branches although the creation form alone uses the fields, so a failure
    // here also ends the flow before a log-in or an import.
    auto reading = runWithLoading(
        context.loading(), PartnerConnectorApi::getConnectorButtonConfig(address, buttonId->toStdString()));
    const auto config = co_await std::move(reading);
    if (config.isFailure()) {
        context.notifications->error(connectorFailureReason(config.exception(), l10n));
        co_return;
    }
    switch (connectorLinkAction(account.has_value(), token)) {
    case ConnectorLinkAction::logIn: {
        if (!interactions.isMounted()) co_return;
        std::string password = account->password();
        auto connecting = connectAtPartner(context, address, account->login(), guardPassword(password),
                                           buttonId->toStdString());
        // The result is not needed: connectAtPartner has already shown its own error, and the
        // vault page opens after a refused log-in too.
        co_await std::move(connecting);
        if (!interactions.isMounted()) co_return;
        interactions.closeChooser();
        go(VaultRoute{}, context);
        co_return;
    }
    case ConnectorLinkAction::import: {
        // `token` can be dereferenced because connectorLinkAction answers `import` for a present,
        // non-empty token and in no other case.
        auto importing = importWithToken(context, interactions, vault, *url, token->toStdString());
        co_await std::move(importing);
        co_return;
    }
    case ConnectorLinkAction::createForm:
        if (!interactions.isMounted()) co_return;
        go(NewConnectorAccountRoute{.url = *url,
                                    .buttonId = *buttonId,
                                    .fields = connectorFieldsParameter(config.value().fields)},
           context);
        co_return;
    }
}

} // namespace lockwren::app
