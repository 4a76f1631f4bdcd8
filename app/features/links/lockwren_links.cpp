/*
 * Sorts incoming links by kind and carries them out, in two stages where a vault is needed.
 * handleLink checks the link, and for contact, connector and browser set-up links it locks the
 * vaults and goes to the chooser; onVaultUnlocked then finishes the work with the chosen vault.
 * Pro set-up and device links go straight to their page. The set-up key and the contact invitation
 * travel between pages in two holders, each with room for one entry that is handed out once, to a
 * caller naming the matching id.
 */
#include "app/features/links/lockwren_links.h"

#include "app/routing/app_routes.h"
#include "app/routing/route_values.h"

#include <sodium.h>

namespace lockwren::links {

namespace routes = app::routes;
using app::BrowserSetupRoute;
using app::ChooseVaultForDeepLinkRoute;
using app::CreateProVaultRoute;
using app::NewContactSetNameRoute;
using app::VaultPairingRoute;

void AppLinksListener::receive(const QUrl& link)
{
    // A newer link replaces one not yet handled; there is no queue.
    pending_ = link;
    Q_EMIT pendingLinkChanged();
}

void AppLinksListener::clear()
{
    // Without a pending link nothing is emitted, so a slot that calls clear() in answer to the
    // signal does not set it off again.
    if (!pending_) return;
    pending_.reset();
    Q_EMIT pendingLinkChanged();
}

void PendingBrowserSetup::keep(BrowserSetupLink link)
{
    // Clearing first wipes the key of an earlier link; plain assignment would replace it without
    // zeroing its bytes.
    clear();
    link_ = std::move(link);
}

std::optional<BrowserSetupLink> PendingBrowserSetup::take(const QString& authorizationId)
{
    // An id that does not match leaves the kept link in place for the page it belongs to.
    if (!link_ || link_->authorizationId != authorizationId) return std::nullopt;
    auto taken = std::move(link_);
    // Moving out of an optional leaves it engaged, so this reset is what makes a second take()
    // answer nullopt.
    link_.reset();
    return taken;
}

void PendingBrowserSetup::clear()
{
    // The wipe comes before the reset, while the bytes still belong to the link. Unlike memset,
    // sodium_memzero is not optimised away when the memory is about to be freed.
    if (link_) sodium_memzero(link_->secretKey.data(), link_->secretKey.size());
    link_.reset();
}

void wipeContactData(TrustedContactData& data)
{
    // Zeroed before clear(), which sets the size to 0 and would leave nothing to wipe.
    sodium_memzero(data.secretKey.data(), data.secretKey.size());
    data.secretKey.clear();
}

void PendingContactInvitation::keep(TrustedContactData data)
{
    clear();
    data_ = std::move(data);
}

std::optional<TrustedContactData> PendingContactInvitation::take(const QString& relationshipID)
{
    // The same rule as for the set-up link: only the matching relationship takes the invitation,
    // and only once.
    if (!data_ || QString::fromStdString(data_->contactRelationshipID) != relationshipID) return std::nullopt;
    auto taken = std::move(data_);
    data_.reset();
    return taken;
}

void PendingContactInvitation::clear()
{
    if (data_) wipeContactData(*data_);
    data_.reset();
}

QCoro::Task<void> LockWrenLinks::handleLink(QUrl link)
{
    // `link` is this coroutine's own copy, so emptying the listener does not affect it.
    listener_.clear();
    if (isContactProtocol(link)) {
        // A link without a code is checked as an empty string, so it needs no branch of its own.
        if (isValidContactCode(queryValue(link, QStringLiteral("code")).value_or(QString()))) {
            auto show = showChooseVaultToUnlockPage(link, true);
            co_await std::move(show);
        } else {
            interactions_.notify(LinkNotice::invalidFormat);
        }
    } else if (isConnectorProtocol(link)) {
        // Tested before the chooser is shown, so a paused partner's link does not lock the vaults.
        if (queryValue(link, QStringLiteral("url")) == QLatin1String(kPausedPartnerHost)) {
            interactions_.notify(LinkNotice::connectorPaused);
        } else {
            auto show = showChooseVaultToUnlockPage(link, false);
            co_await std::move(show);
        }
    } else if (isBrowserSetup(link)) {
        // The key stays in memory; the chooser's location carries the link without it. A link that
        // fails the checks is dropped like one that misses a key.
        auto setup = readBrowserSetupLink(link);
        if (!setup) co_return;
        // Kept before the chooser opens, because the link passed on no longer has the key. The
        // final `true` below asks that the vault not be kept unlocked.
        pending_.keep(std::move(*setup));
        auto show = showChooseVaultToUnlockPage(withoutSecretKey(link), false, true);
        co_await std::move(show);
    } else if (isProSetup(link)) {
        if (interactions_.isJailbroken()) {
            interactions_.notify(LinkNotice::proSetupForbidden);
        } else if (interactions_.isMounted()) {
            interactions_.go(
                routes::location(CreateProVaultRoute{.url = queryValue(link, QStringLiteral("url"))}));
        }
    } else if (isDeviceProtocol(link)) {
        if (interactions_.isMounted())
            interactions_.go(
                routes::location(VaultPairingRoute{.code = queryValue(link, QStringLiteral("code"))}));
    }
}

QCoro::Task<void> LockWrenLinks::showChooseVaultToUnlockPage(QUrl link, bool showOnlyPersonalVaults,
                                                             bool doNotKeepVaultUnlocked)
{
    auto lock = interactions_.lockAllVaults();
    co_await std::move(lock);
    // The screen may have gone during the lock; the vaults then stay locked and no page is opened.
    if (!interactions_.isMounted()) co_return;
    interactions_.go(
        routes::location(ChooseVaultForDeepLinkRoute{.link = link,
                                                     .doNotKeepVaultUnlocked = doNotKeepVaultUnlocked,
                                                     .showOnlyPersonalVaults = showOnlyPersonalVaults}));
}

QCoro::Task<void> LockWrenLinks::onVaultUnlocked(QUrl link, std::int64_t vaultIndex, bool isPro)
{
    // The chooser holds the set-up link without its key (kept in memory), so only its host tells it.
    if (link.host() == QLatin1String("browser-setup")) {
        onChooseVaultForBrowserSetupLink(link, vaultIndex);
    } else if (isConnectorProtocol(link)) {
        // Without a hook a connector link ends here, with no notice.
        if (connectorHook_) {
            auto hook = connectorHook_(link, vaultIndex, isPro);
            co_await std::move(hook);
        }
    } else if (isContactProtocol(link)) {
        auto read = onChooseVaultForContactProtocolLink(link, vaultIndex);
        co_await std::move(read);
    }
}

void LockWrenLinks::onChooseVaultForBrowserSetupLink(const QUrl& link, std::int64_t vaultIndex)
{
    interactions_.closeChooser();
    // The set-up screen takes the key from memory; its location holds no key.
    const QString id = queryValue(link, QStringLiteral("authorizationId")).value_or(QString());
    // The dash only fills the route's field; the id is what finds the kept key.
    interactions_.go(routes::location(
        BrowserSetupRoute{.name = queryValue(link, QStringLiteral("name")).value_or(QString()),
                          .authorizationId = id,
                          .secretKey = QStringLiteral("-"),
                          .authorizerVaultId = static_cast<int>(vaultIndex)}));
}

QCoro::Task<void> LockWrenLinks::onChooseVaultForContactProtocolLink(QUrl link, std::int64_t vaultIndex)
{
    const QString code = queryValue(link, QStringLiteral("code")).value_or(QString());
    std::optional<TrustedContactData> data;
    std::exception_ptr failure;
    try {
        auto read = interactions_.readContactInvitation(vaultIndex, code);
        data = co_await std::move(read);
    } catch (...) {
        // Holding the exception lets the failure be handled after the catch block with its type
        // intact, which contactFailureMessage depends on.
        failure = std::current_exception();
    }
    // A failed read leaves the current vault as it was and returns to the home location.
    if (failure) {
        interactions_.notifyError(interactions_.contactFailureMessage(failure));
        interactions_.go(QStringLiteral("/"));
        co_return;
    }
    // The vault is personal, hence `false`: handleLink offers only personal vaults for contact
    // links.
    interactions_.setCurrentVault(false, vaultIndex);
    // The naming page takes the invitation from memory; its location names the relationship only.
    const QString relationship = QString::fromStdString(data->contactRelationshipID);
    // Moved only once the relationship id has been copied out, and stored before the navigation so
    // that the naming page finds it.
    interactions_.keepContactInvitation(std::move(*data));
    wipeContactData(*data);
    interactions_.go(routes::location(NewContactSetNameRoute{.contactData = relationship}));
}

} // namespace lockwren::links
