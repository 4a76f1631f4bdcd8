/*
 * Joins the link dispatch to the window by turning its requests into router moves, notifications,
 * provider reads and vault operations. handleAppLink runs a dispatcher for an incoming link, which
 * may lead to the vault chooser. The chooser page has a dispatcher of its own, called with the
 * same link once a vault is unlocked. Both dispatchers are given the same pending set-up object
 * from its provider, so what the first one keeps outlives it. A QPointer to the page they run for
 * tells them whether it still exists.
 */
#include "app/features/links/link_pages.h"

#include "app/features/connector/connector_link_flow.h"
#include "app/features/contacts/contact_operations.h"
#include "app/features/links/choose_vault_view.h"
#include "app/features/vault/current_vault.h"
#include "app/features/vault/perso_vault_operations.h"
#include "app/features/vault/unlock_flows.h"
#include "app/features/vault_list/vault_list_providers.h"
#include "app/l10n/exception_messages.h"
#include "app/routing/route_pages.h"
#include "app/startup/start_providers.h"
#include "app/utils/outcome.h"
#include "core/api/lockwren_api/lockwren_api.h"
#include "core/exceptions/core_exceptions.h"
#include "core/exceptions/handle_exception.h"
#include "core/features/vault_list/lockwren_core.h"
#include "core/features/vault_list/perso_vault_collaborators.h"
#include "core/features/vault_list/pro_vault_list_operations.h"
#include "platform/runtime/fire_and_forget.h"
#include "platform/runtime/service_locator.h"

#include <QVBoxLayout>

namespace lockwren::app {

// The key is put in by one dispatcher and taken later by another page, so both reads must yield
// the same object. keepAlive holds it in between, when nobody else may refer to it.
const state::Provider<std::shared_ptr<links::PendingBrowserSetup>> pendingBrowserSetupProvider{
    "pendingBrowserSetupProvider", [](state::Ref&) { return std::make_shared<links::PendingBrowserSetup>(); },
    state::Lifetime::keepAlive};

// Kept alive for the same reason: the invitation is stored before the router moves to the page
// that takes it.
const state::Provider<std::shared_ptr<links::PendingContactInvitation>> pendingContactInvitationProvider{
    "pendingContactInvitationProvider",
    [](state::Ref&) { return std::make_shared<links::PendingContactInvitation>(); },
    state::Lifetime::keepAlive};

namespace {

LockWrenCore& coreOf(const ScreenContext& context)
{
    return context.container->read(vaultServicesProvider).facade();
}

// Turns an exception into text for the user; one that has no message gives an empty string.
QString translated(const ScreenContext& context, std::exception_ptr failure)
{
    return exceptionMessage(*handleException(std::move(failure)), *context.l10n).value_or(QString());
}

// Reads a trusted-contact invitation with the operations of personal vault `index`, kept for the
// read only.
QCoro::Task<TrustedContactData> readInvitation(ScreenContext context, int index, std::string code)
{
    // The code is moved into the callback, which then owns it for as long as the reading lasts,
    // whatever becomes of the caller's string.
    auto reading = withOperations<TrustedContactData>(
        persoVaultOperations(context, index), [code = std::move(code)](PersoVaultOperations& operations) {
            return operations.contacts.retrieveContactDataFromPairingCode(code);
        });
    TrustedContactData data = co_await std::move(reading);
    co_return data;
}

// What the chooser does in the window: `page` is the chooser itself.
class ScreenVaultChooser : public links::VaultChooserInteractions {
public:
    ScreenVaultChooser(ScreenContext context, QPointer<QObject> page)
        : context_(std::move(context)), page_(std::move(page))
    {}

    bool isMounted() const override { return !page_.isNull(); }
    std::vector<VaultPublicDescription> vaults() const override
    {
        // A vault list that could not be read (its failure went to the error observer) has no rows.
        try {
            // Reading the provider can throw, and the chooser asks for its rows outside any
            // coroutine that could report it, so a failed read counts as an empty list.
            return context_.container->read(vaultListProvider);
        } catch (const std::exception&) {
            return {};
        }
    }
    QCoro::Task<void> lockAllVaults() override
    {
        auto lock = coreOf(context_).vaultListOrchestrator().lockAll();
        co_await std::move(lock);
    }
    bool isJailbroken() const override { return context_.container->read(isJailbrokenProvider); }
    void notifyProUnlockForbidden() override
    {
        context_.notifications->error(context_.l10n->pro_unlock_forbidden_when_rooted());
    }
    void notify(BrowserEventNotice notice) override
    {
        // The choice has two outcomes: a notice other than proVaultNotReady gets the migration
        // message.
        context_.notifications->error(notice == BrowserEventNotice::proVaultNotReady
                                          ? context_.l10n->app_link_error_pro_vault_not_ready()
                                          : context_.l10n->migration_needed_but_bad_context_error());
    }
    QCoro::Task<bool> unlockPersoVault(std::int64_t index, bool doNotKeepVaultUnlocked) override
    {
        // The app:: qualifier matters: inside this class the bare name would find this very method
        // instead of the free function.
        auto unlock = app::unlockPersoVault(context_, static_cast<int>(index),
                                            {.doNotKeepVaultUnlocked = doNotKeepVaultUnlocked});
        const bool unlocked = co_await std::move(unlock);
        co_return unlocked;
    }
    QCoro::Task<std::optional<AuthenticationChallenges>> fetchProChallenges(std::int64_t index) override
    {
        // A copy in the coroutine's own frame: nothing after the co_await goes through `this`, so
        // the rest can run even if the chooser has been destroyed meanwhile.
        const ScreenContext context = context_;
        auto asking = runWithLoading(context.loading(),
                                     getProVaultChallenges(coreOf(context).vaultListOrchestrator(), index));
        const auto challenges = co_await std::move(asking);
        // A failure is shown here and becomes nullopt, so the caller only has to stop and has no
        // message to show.
        if (challenges.isFailure()) {
            context.notifications->error(
                exceptionMessage(challenges.exception(), *context.l10n).value_or(QString()));
            co_return std::nullopt;
        }
        std::optional<AuthenticationChallenges> value = challenges.value();
        co_return value;
    }
    QCoro::Task<bool> unlockProVault(std::int64_t index, AuthenticationChallenges challenges,
                                     bool doNotKeepVaultUnlocked) override
    {
        // The challenges must hold the DeviceAndPasswordChallenge alternative; with another one
        // std::get throws and the unlock does not start.
        auto unlock = app::unlockProVault(
            context_, static_cast<int>(index), std::get<DeviceAndPasswordChallenge>(challenges),
            {.doNotKeepVaultUnlocked = doNotKeepVaultUnlocked, .preventForgottenPassword = true});
        const bool unlocked = co_await std::move(unlock);
        co_return unlocked;
    }

private:
    ScreenContext context_;
    QPointer<QObject> page_;
};

// The chooser's dispatch once a vault is unlocked: the links' decisions with the window's
// interactions, kept alive by whatever still runs it.
struct ChooserDispatch {
    ChooserDispatch(const ScreenContext& context, QPointer<QObject> page)
        : interactions(context, page), links(listener, interactions, *pendingOf(context))
    {
        // The hook captures copies of the context and the page pointer, not `this`, so it does not
        // depend on the address of this object. It is called for connector links only; the other
        // kinds are finished inside the dispatcher.
        links.setConnectorLinkHook([context, page](QUrl link, std::int64_t vaultIndex, bool isPro) {
            return onChooseVaultForConnectorLink(context, page, std::move(link), vaultIndex, isPro);
        });
    }
    static std::shared_ptr<links::PendingBrowserSetup> pendingOf(const ScreenContext& context)
    {
        // The shared pointer returned here is a temporary in the constructor; the object behind it
        // lives on in its keepAlive provider.
        return context.container->read(pendingBrowserSetupProvider);
    }

    // Declaration order matters: members are built from top to bottom, and `links` is handed the
    // other two, so it has to stay last.
    ScreenLinkInteractions interactions;
    // The chooser never reads a pending link: this listener only completes the dispatcher.
    links::AppLinksListener listener;
    links::LockWrenLinks links;
};

} // namespace

ScreenLinkInteractions::ScreenLinkInteractions(ScreenContext context, QPointer<QObject> screen)
    : context_(std::move(context)), screen_(std::move(screen))
{}

void ScreenLinkInteractions::notify(links::LinkNotice notice)
{
    const AppLocalizations& l10n = *context_.l10n;
    // The paused connector is shown as information and the other notices as errors. There is no
    // default case, so a compiler can warn when a notice is added without a message.
    switch (notice) {
    case links::LinkNotice::invalidFormat:
        context_.notifications->error(l10n.invalid_format());
        return;
    case links::LinkNotice::connectorPaused:
        context_.notifications->info(l10n.feature_unavailable_redesign());
        return;
    case links::LinkNotice::proSetupForbidden:
        context_.notifications->error(l10n.pro_setup_forbidden_when_rooted());
        return;
    case links::LinkNotice::invalidCode:
        context_.notifications->error(l10n.physical_data_transfer_bad_code());
        return;
    }
}

void ScreenLinkInteractions::notifyError(const QString& message)
{
    context_.notifications->error(message);
}

void ScreenLinkInteractions::go(const QString& location)
{
    context_.router->go(location);
}

void ScreenLinkInteractions::closeChooser()
{
    routing::Router& router = *context_.router;
    // The name is checked because the chooser may already have been left, and a blind pop would
    // then remove some other page. It must match the object name set in the ChooseVaultPage
    // constructor. When the chooser is the only page it stays, and the dispatcher's next go moves
    // on from it.
    if (router.topPage() && router.topPage()->objectName() == QLatin1String("ChooseVaultToUnlock") &&
        router.canPop())
        router.pop();
}

QCoro::Task<void> ScreenLinkInteractions::lockAllVaults()
{
    auto lock = coreOf(context_).vaultListOrchestrator().lockAll();
    co_await std::move(lock);
}

bool ScreenLinkInteractions::isJailbroken() const
{
    return context_.container->read(isJailbrokenProvider);
}

QCoro::Task<TrustedContactData> ScreenLinkInteractions::readContactInvitation(std::int64_t index,
                                                                              QString code)
{
    // Copied into the frame so that the steps after the wait do not need this object.
    const ScreenContext context = context_;
    auto reading = runWithLoading(context.loading(),
                                  readInvitation(context, static_cast<int>(index), code.toStdString()));
    const auto outcome = co_await std::move(reading);
    // runWithLoading delivers a failure as a value. Raising it again lets the dispatcher catch it
    // and ask contactFailureMessage for the text.
    if (outcome.isFailure()) outcome.exception().raise();
    TrustedContactData data = outcome.value();
    co_return data;
}

void ScreenLinkInteractions::keepContactInvitation(TrustedContactData data)
{
    context_.container->read(pendingContactInvitationProvider)->keep(std::move(data));
}

QString ScreenLinkInteractions::contactFailureMessage(std::exception_ptr failure)
{
    // Rethrowing is the way to tell the type behind an exception_ptr. A self-invitation keeps its
    // own message; any other failure, whatever its cause, is reported as a bad code.
    try {
        std::rethrow_exception(failure);
    } catch (const SelfInvitationException&) {
        return translated(context_, std::current_exception());
    } catch (...) {
        return context_.l10n->physical_data_transfer_bad_code();
    }
}

void ScreenLinkInteractions::setCurrentVault(bool isPro, std::int64_t index)
{
    context_.container->read(currentVaultProvider); // made before it is written
    currentVaultProvider.set(*context_.container, CurrentVault{isPro, static_cast<int>(index)});
}

QCoro::Task<void> handleAppLink(ScreenContext context, links::AppLinksListener& listener, QUrl link,
                                QPointer<QObject> screen)
{
    auto interactions = std::make_shared<ScreenLinkInteractions>(context, screen);
    const auto pending = context.container->read(pendingBrowserSetupProvider);
    links::LockWrenLinks links(listener, *interactions, *pending);
    // The dispatcher and its interactions live in this coroutine's frame, so the handling has to
    // be awaited here; returning earlier would destroy them while it still runs.
    auto handle = links.handleLink(std::move(link));
    co_await std::move(handle);
}

// Builds the dispatch first, then the state that calls it, then the view that shows the state.
// state_ starts as null because its object needs this page as parent and is made in the body.
ChooseVaultPage::ChooseVaultPage(const ChooseVaultForDeepLinkRoute& route, const ScreenContext& context)
    : context_(context), state_(nullptr)
{
    // The name serves twice: the style sheet selects the page by it, and closeChooser recognises
    // the chooser by it.
    setObjectName(QStringLiteral("ChooseVaultToUnlock"));
    // Without this attribute a QWidget subclass does not paint the background its style sheet
    // sets.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("QWidget#ChooseVaultToUnlock { background: white; }"));
    const auto dispatch = std::make_shared<ChooserDispatch>(context, QPointer<QObject>(this));
    // Copied because `route` is only a reference, while the callback runs after the constructor
    // has returned.
    const QUrl link = route.link;
    // The state is a child of the page and is deleted with it. Its callback shares ownership of
    // the dispatch, which therefore lasts at least as long as the callback.
    state_ = new links::ChooseVaultState(
        std::make_shared<ScreenVaultChooser>(context, QPointer<QObject>(this)), route.showOnlyPersonalVaults,
        route.doNotKeepVaultUnlocked,
        [dispatch, link](std::int64_t vaultIndex, bool isPro) {
            return dispatch->links.onVaultUnlocked(link, vaultIndex, isPro);
        },
        this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* view = new links::ChooseVaultToUnlockView(*state_, *context.l10n, this);
    column->addWidget(view);
    const ScreenContext copy = context;
    connect(view, &links::ChooseVaultToUnlockView::closeRequested, this, [copy] {
        // With no page to go back to, pop answers false and the close button leads to the home
        // location instead.
        if (!copy.router->pop()) copy.router->go(QStringLiteral("/"));
    });
    // A guarded pointer, so that a choice arriving after the state's destruction does nothing.
    const QPointer<links::ChooseVaultState> state(state_);
    connect(view, &links::ChooseVaultToUnlockView::vaultChosen, this, [state](qint64 index) {
        // A slot cannot await, so the task is started here and left to finish by itself.
        if (state) fireAndForget(state->choose(index));
    });
    // The callback serves as a signal only: the new list it receives is not passed on to rebuild.
    context.container->listen(vaultListProvider, view,
                              [view](const VaultDescriptionList&) { view->rebuild(); });
}

QWidget* buildPage(const ChooseVaultForDeepLinkRoute& route, const ScreenContext& context)
{
    // The page is created without a parent, so whoever receives it has to take ownership.
    return new ChooseVaultPage(route, context);
}

} // namespace lockwren::app
