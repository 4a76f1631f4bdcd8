/*
 * Carries out the steps of a browser request in the real window, through the router, notifications
 * and provider container of one ScreenContext. Vault operations go to the LockWrenCore read from
 * the container, while the unlock methods delegate to the free functions that the vault screens
 * use. The router's lifetime decides whether the interactions still count as mounted. Callers get
 * the class only through the factory at the end, as a shared BrowserEventInteractions.
 */
#include "app/features/browser-extension/browser_event_screens.h"

#include "app/features/vault/current_vault.h"
#include "app/features/vault/password_dialog.h"
#include "app/features/vault/unlock_flows.h"
#include "app/features/vault_list/vault_list_providers.h"
#include "app/l10n/exception_messages.h"
#include "app/utils/outcome.h"
#include "core/features/vault_list/lockwren_core.h"
#include "core/features/vault_list/pro_vault_list_operations.h"

#include <QCoro/QCoroTimer>
#include <QPointer>

#include <chrono>

namespace lockwren::app {
namespace {

class ScreenBrowserEvents : public BrowserEventInteractions {
public:
    // The router is taken from the member context_, because the parameter has already been moved
    // from. This needs context_ to stay declared before router_.
    ScreenBrowserEvents(ScreenContext context, std::function<void()> bringForward)
        : context_(std::move(context)), router_(context_.router), bringForward_(std::move(bringForward))
    {}

    // QPointer turns null when the router is destroyed, so this stays answerable after the
    // window's shell has gone, which the plain pointer in context_ could not tell.
    bool isMounted() const override { return !router_.isNull(); }

    std::optional<VaultPublicDescription> vaultWithIndex(std::int64_t index) const override
    {
        return vaultDescriptionOf(context_.container->read(vaultListProvider), static_cast<int>(index));
    }

    QCoro::Task<void> lockVault(const VaultPublicDescription& vault) override
    {
        LockWrenCore& core = facade();
        // The index is read from the description before the first suspension, so the vault
        // reference is not used after the await.
        if (const auto* pro = std::get_if<ProVaultPublicDescription>(&vault)) {
            auto lock = core.proVault(static_cast<int>(pro->index())).lock();
            co_await std::move(lock);
        } else {
            auto lock =
                core.personalVault(static_cast<int>(std::get<PersoVaultPublicDescription>(vault).index()))
                    .lock();
            co_await std::move(lock);
        }
    }

    QCoro::Task<void> lockAllVaults() override
    {
        auto lock = facade().vaultListOrchestrator().lockAll();
        co_await std::move(lock);
    }

    void go(const QString& location) override
    {
        if (router_) router_->go(location);
    }

    QCoro::Task<void> showWindow() override
    {
        if (bringForward_) bringForward_();
        co_return;
    }

    QCoro::Task<void> nextFrame() override
    {
        // A zero timer fires on the next pass of the event loop, so events already waiting can be
        // handled before the caller resumes. The timer lives in the coroutine's frame until then.
        QTimer frame;
        frame.setSingleShot(true);
        frame.start(std::chrono::milliseconds(0));
        co_await frame;
    }

    QCoro::Task<bool> unlockPersoVault(std::int64_t index) override
    {
        auto unlock = app::unlockPersoVault(context_, static_cast<int>(index));
        const bool unlocked = co_await std::move(unlock);
        co_return unlocked;
    }

    QCoro::Task<std::optional<AuthenticationChallenges>> fetchProChallenges(std::int64_t index) override
    {
        // A copy in the coroutine's frame: the code after the await uses this copy and no member
        // of the object.
        const ScreenContext context = context_;
        auto asking =
            runWithLoading(context.loading(), getProVaultChallenges(facade().vaultListOrchestrator(), index));
        const auto challenges = co_await std::move(asking);
        if (challenges.isFailure()) {
            context.notifications->error(
                exceptionMessage(challenges.exception(), *context.l10n).value_or(QString()));
            co_return std::nullopt;
        }
        std::optional<AuthenticationChallenges> value = challenges.value();
        co_return value;
    }

    QCoro::Task<bool> unlockProVault(std::int64_t index, AuthenticationChallenges challenges) override
    {
        // std::get throws std::bad_variant_access for another kind of challenge, so the caller
        // must sort those out first, as unlockFor does.
        auto unlock = app::unlockProVault(context_, static_cast<int>(index),
                                          std::get<DeviceAndPasswordChallenge>(challenges),
                                          {.preventForgottenPassword = true});
        const bool unlocked = co_await std::move(unlock);
        co_return unlocked;
    }

    void notify(BrowserEventNotice notice) override
    {
        context_.notifications->error(notice == BrowserEventNotice::proVaultNotReady
                                          ? context_.l10n->app_link_error_pro_vault_not_ready()
                                          : context_.l10n->migration_needed_but_bad_context_error());
    }

    void setCurrentVault(bool isPro, std::int64_t index) override
    {
        context_.container->read(currentVaultProvider); // made before it is written
        currentVaultProvider.set(*context_.container, CurrentVault{isPro, static_cast<int>(index)});
    }

    // The app:: prefix matters: without it the name would find this method, which would call
    // itself without end.
    void closePasswordDialogIfShown() override { app::closePasswordDialogIfShown(); }

private:
    // Read from the container at each call, so no reference to the core is kept between requests.
    LockWrenCore& facade() const { return context_.container->read(vaultServicesProvider).facade(); }

    ScreenContext context_;
    QPointer<routing::Router> router_;
    std::function<void()> bringForward_;
};

} // namespace

std::shared_ptr<BrowserEventInteractions> makeBrowserEventInteractions(ScreenContext context,
                                                                       std::function<void()> bringForward)
{
    return std::make_shared<ScreenBrowserEvents>(std::move(context), std::move(bringForward));
}

} // namespace lockwren::app
