/*
 * Carries out in the app what the browser extension's events ask for: finding, locking and
 * unlocking vaults, navigating and showing notices. A holder keeps one PageBrowserEvents with its
 * subscription to the stream; attaching a page points them at it, and releasing that page ends
 * them. The page is held weakly. Once it is gone, unlocking answers no and navigation does
 * nothing, while lookups and locks still work through the core.
 */
#include "app/features/vault_list/vault_list_listeners.h"

#include <QCoro/QCoroTimer>

#include <map>

#include "app/components/bring_forward.h"
#include "app/features/vault/current_vault.h"
#include "app/features/vault/password_dialog.h"
#include "app/features/vault/unlock_flows.h"
#include "app/features/vault_list/vault_list_providers.h"
#include "app/l10n/exception_messages.h"
#include "app/startup/start_providers.h"
#include "app/utils/outcome.h"
#include "core/api/lockwren_api/lockwren_api.h"
#include "core/exceptions/core_exceptions.h"
#include "core/features/browser_extension_channel/lockwren_core_browser_extension.h"
#include "core/features/vault_list/lockwren_core.h"
#include "core/features/vault_list/perso_vault_collaborators.h"
#include "core/features/vault_list/pro_vault_list_operations.h"
#include "platform/runtime/service_locator.h"

namespace lockwren::app {

// Starts as null, so readers must allow for having no listener.
const state::StateProvider<links::AppLinksListener*> appLinksListenerProvider{
    "appLinksListenerProvider", [](state::Ref&) -> links::AppLinksListener* { return nullptr; },
    state::Lifetime::keepAlive};

const state::Provider<BrowserExtensionEventStream*> extensionEventStreamProvider{
    "extensionEventStreamProvider",
    [](state::Ref&) { return &LockWrenCoreBrowserExtension::browserExtensionEventStreamCtrl(); },
    state::Lifetime::keepAlive};

namespace {

void recordCurrentVault(state::ProviderContainer& container, bool isPro, std::int64_t index)
{
    container.read(currentVaultProvider); // made before it is written
    currentVaultProvider.set(container, CurrentVault{isPro, static_cast<int>(index)});
}

} // namespace

// The core is looked up once and kept, so that lookups and locks still reach it when there is no
// page.
PageBrowserEvents::PageBrowserEvents(ScreenContext context, QPointer<QWidget> page)
    : context_(context), page_(std::move(page)),
      core_(&context.container->read(vaultServicesProvider).facade())
{}

std::optional<VaultPublicDescription> PageBrowserEvents::vaultWithIndex(std::int64_t index) const
{
    // Without a page the list comes straight from the core; with one, from the provider the pages
    // watch.
    if (!page_) return vaultDescriptionOf(core_->vaultListOrchestrator().value(), static_cast<int>(index));
    return vaultDescriptionOf(context_.container->read(vaultListProvider), static_cast<int>(index));
}

QCoro::Task<void> PageBrowserEvents::lockVault(const VaultPublicDescription& vault)
{
    // An index is used only together with its kind: proVault(2) and personalVault(2) are separate
    // accessors, and the variant decides which one applies.
    if (const auto* pro = std::get_if<ProVaultPublicDescription>(&vault)) {
        auto locking = core_->proVault(static_cast<int>(pro->index())).lock();
        co_await std::move(locking);
    } else {
        const auto& perso = std::get<PersoVaultPublicDescription>(vault);
        auto locking = core_->personalVault(static_cast<int>(perso.index())).lock();
        co_await std::move(locking);
    }
}

QCoro::Task<void> PageBrowserEvents::lockAllVaults()
{
    auto locking = core_->vaultListOrchestrator().lockAll();
    co_await std::move(locking);
}

void PageBrowserEvents::go(const QString& location)
{
    if (page_) context_.router->go(location);
}

QCoro::Task<void> PageBrowserEvents::showWindow()
{
    if (page_) bringForward(*page_->window());
    co_return;
}

QCoro::Task<void> PageBrowserEvents::nextFrame()
{
    // A sleep of zero still hands control to the event loop once, so pending events are processed
    // before the caller goes on.
    auto frame = QCoro::sleepFor(std::chrono::milliseconds(0));
    co_await std::move(frame);
}

QCoro::Task<bool> PageBrowserEvents::unlockPersoVault(std::int64_t index)
{
    if (!page_) co_return false;
    // The app:: prefix is needed: inside the class the bare name finds this member, which takes
    // only an index, and hides the free function.
    auto unlocking = app::unlockPersoVault(context_, static_cast<int>(index));
    const bool unlocked = co_await std::move(unlocking);
    co_return unlocked;
}

QCoro::Task<std::optional<AuthenticationChallenges>> PageBrowserEvents::fetchProChallenges(std::int64_t index)
{
    if (!page_) co_return std::nullopt;
    // Context and page are copied because this object may be released during the await. After it
    // only these locals are used, and `page` tells whether there is still a page to show the error
    // for.
    const ScreenContext context = context_;
    QPointer<QWidget> page = page_;
    auto asking =
        runWithLoading(context.loading(), getProVaultChallenges(core_->vaultListOrchestrator(), index));
    const auto challenges = co_await std::move(asking);
    if (challenges.isSuccess()) co_return challenges.value();
    if (page)
        context.notifications->error(
            exceptionMessage(challenges.exception(), *context.l10n).value_or(QString()));
    co_return std::nullopt;
}

QCoro::Task<bool> PageBrowserEvents::unlockProVault(std::int64_t index, AuthenticationChallenges challenges)
{
    // Only a device-and-password challenge can be answered here; any other kind gives false. The
    // pointer stays valid across the await because `challenges` is a by-value parameter, kept in
    // the coroutine's frame.
    const auto* challenge = std::get_if<DeviceAndPasswordChallenge>(&challenges);
    if (!challenge || !page_) co_return false;
    auto unlocking = app::unlockProVault(context_, static_cast<int>(index), *challenge,
                                         {.preventForgottenPassword = true});
    const bool unlocked = co_await std::move(unlocking);
    co_return unlocked;
}

void PageBrowserEvents::notify(BrowserEventNotice notice)
{
    if (!page_) return;
    const AppLocalizations& l10n = *context_.l10n;
    switch (notice) {
    case BrowserEventNotice::proVaultNotReady:
        context_.notifications->error(l10n.app_link_error_pro_vault_not_ready());
        break;
    case BrowserEventNotice::migrationNeeded:
        context_.notifications->error(l10n.migration_needed_but_bad_context_error());
        break;
    }
}

void PageBrowserEvents::setCurrentVault(bool isPro, std::int64_t index)
{
    // Without a page the current vault is left as it was.
    if (page_) recordCurrentVault(*context_.container, isPro, index);
}

void PageBrowserEvents::closePasswordDialogIfShown()
{
    app::closePasswordDialogIfShown();
}

void ExtensionRequestsHolder::attach(QWidget* page, const ScreenContext& context)
{
    owner_ = page;
    // When the existing interactions already serve this context, only their page changes and the
    // running subscription is kept.
    if (interactions_ && interactions_->serves(context)) {
        interactions_->setPage(page);
        return;
    }
    // Another shell's list: its subscription ends before the new one starts (the stream takes one).
    subscription_.reset();
    interactions_ = std::make_shared<PageBrowserEvents>(context, QPointer<QWidget>(page));
    subscription_ = std::make_unique<BrowserEventSubscription>(stream_, interactions_);
}

void ExtensionRequestsHolder::release(const QWidget* page)
{
    // A new page may attach before the old one releases. If A attached and then B, owner_ is B and
    // A's late release is ignored, so B keeps its subscription.
    if (page != owner_) return;
    // The subscription was built on the interactions, so it ends before they are let go.
    subscription_.reset();
    interactions_.reset();
    owner_ = nullptr;
}

ExtensionRequestsHolder& extensionRequestsHolderOf(BrowserExtensionEventStream& stream)
{
    // One holder per stream, keyed by its address, made on first use and kept until the program
    // ends. The returned reference stays valid when other streams are added, since the map stores
    // pointers.
    static std::map<const BrowserExtensionEventStream*, std::unique_ptr<ExtensionRequestsHolder>> holders;
    auto& holder = holders[&stream];
    if (!holder) holder = std::make_unique<ExtensionRequestsHolder>(stream);
    return *holder;
}

} // namespace lockwren::app
