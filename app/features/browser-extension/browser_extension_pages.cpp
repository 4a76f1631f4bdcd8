/*
 * Connects the two browser authorisation screens to the channel, the router and the dialogs. Each
 * page creates its state object as a child, gives it the channel functions to call, and places a
 * screen on top that reports the user's wishes by signals. The set-up page leaves after a
 * confirmed cancel, after a verification, or at once when its state is not valid. The list page
 * turns a revoke wish into a confirmation followed by a call on its state. Coroutines that wait
 * for the user check a PageScope before they touch the page again.
 */
#include "app/features/browser-extension/browser_extension_pages.h"

#include "app/components/dialogs.h"
#include "app/features/links/external_links.h"
#include "app/features/links/link_pages.h"
#include "app/features/vault_list/vault_list_providers.h"
#include "app/routing/app_router.h"
#include "app/routing/page_scope.h"
#include "core/features/browser_extension_channel/lockwren_core_browser_extension.h"
#include "platform/runtime/fire_and_forget.h"

#include <QTimer>
#include <QVBoxLayout>

namespace lockwren::app {
namespace {

// The set-up code from the channel; no code (the page then leaves) when no channel runs.
std::pair<std::string, std::shared_ptr<CompletionSignal>> generateCode(std::string name, std::string id,
                                                                       std::string key, std::int64_t vault)
{
    // Only std::logic_error and its subclasses are taken to mean that no channel runs; other
    // exceptions pass on to the caller. The pair returned then carries a new signal of its own,
    // which no channel holds.
    try {
        return LockWrenCoreBrowserExtension::generateBrowserSetupCode(std::move(name), std::move(id),
                                                                      std::move(key), vault);
    } catch (const std::logic_error&) {
        return {std::string(), CompletionSignal::make()};
    }
}

// Stands in for the channel where none runs: the list is then empty and shows no port.
Observable<LockWrenSocketServerState>& noChannel()
{
    // Static, because the list state is handed a reference to it: a local object would be gone by
    // the time the state reads it.
    static Observable<LockWrenSocketServerState> none;
    return none;
}

void closePage(routing::Router& router)
{
    // pop reports false when it could not go back; the vault list at "/" is then the way out, so
    // the page does not stay up.
    if (!router.pop()) router.go(QStringLiteral("/"));
}

QWidget* framed(QWidget* page, QWidget* screen)
{
    // The screen brings its own margins, so the page adds none. Adding the screen to the layout
    // also makes it a child of the page.
    app::setPageLook(page, app::PageFrame::Look::plain);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(screen);
    return page;
}

// No browser takes the address: the user reads it, to open it some other way.
QCoro::Task<void> openDownloadPage(QString url, ScreenContext context)
{
    // The address and the context are parameters by value and live in the coroutine's frame, since
    // the click handler that started it returns at the first suspension.
    auto opening = openUrl(url);
    const bool opened = co_await std::move(opening);
    if (!opened) context.notifications->error(context.l10n->browsers_extension_download_cannot_open(url));
}

} // namespace

BrowserSetupPage::BrowserSetupPage(const BrowserSetupRoute& route, const ScreenContext& context)
    : context_(context), state_(nullptr)
{
    setObjectName(QString::fromLatin1(BrowserSetupRoute::kScreen));
    const auto pending = context.container->read(pendingBrowserSetupProvider);
    // The state must exist before the screen, whose constructor takes the code from it. As a child
    // of the page it is deleted with the page.
    state_ = new BrowserSetupState(
        route.name, route.authorizationId, route.authorizerVaultId, *pending, &generateCode,
        [] { LockWrenCoreBrowserExtension::cancelBrowserSetup(); }, this);
    auto* screen = new BrowserSetupScreen(*state_, *context.l10n, this);
    framed(this, screen);
    connect(screen, &BrowserSetupScreen::leaveRequested, this, &BrowserSetupPage::onBackRequested);
    connect(state_, &BrowserSetupState::verified, this, &BrowserSetupPage::onVerified);
    if (!state_->isValid()) {
        // No key kept for this browser (the page was reached without its link): nothing to show.
        routing::Router* router = context.router;
        // Put off to the event loop because the page is still being constructed and the router
        // does not have it yet. With the page as context object, the call is dropped if the page
        // is deleted first.
        QTimer::singleShot(0, this, [router] { closePage(*router); });
    }
}

void BrowserSetupPage::onBackRequested()
{
    // One dialog at a time: the system back and the back button both arrive here, and a second
    // press while the question is open is ignored.
    if (asking_) return;
    fireAndForget(askToLeave());
}

QCoro::Task<void> BrowserSetupPage::askToLeave()
{
    const PageScope scope(this, context_);
    const ScreenContext context = context_;
    const AppLocalizations& l10n = *context.l10n;
    // Set before the first suspension, so a further back request already finds it true.
    asking_ = true;
    // Arguments built before the await.
    DialogLabel stay{l10n.browser_setup_cancel_stay(), std::nullopt};
    DialogLabel leaveLabel{l10n.browser_setup_cancel_leave(), std::nullopt};
    auto asking = showConfirmationDialog(context.dialogs(), std::move(stay),
                                         l10n.browser_setup_cancel_prompt(), std::move(leaveLabel));
    const bool leave = co_await std::move(asking);
    if (!scope.alive()) co_return;
    // Reset before the answer is looked at, so a user who chose to stay can ask to leave again
    // later. The scope check above comes first because this writes to a member of the page.
    asking_ = false;
    if (!leave) co_return;
    // The set-up is cancelled while the page and its state still exist; closing may delete both,
    // so nothing of the page is used afterwards.
    state_->cancel();
    closePage(*context.router);
}

void BrowserSetupPage::onVerified()
{
    const ScreenContext context = context_;
    // After the current frame, and only while this page is still shown.
    QTimer::singleShot(0, this, [this, context] {
        // If another page has come on top or this one has been left, neither the navigation nor
        // the success message happens.
        if (context.router->topPage() != this) return;
        go(BrowserExtensionListRoute{}, context);
        context.notifications->success(context.l10n->browser_setup_success());
    });
}

BrowserExtensionListPage::BrowserExtensionListPage(const ScreenContext& context)
    : context_(context), state_(nullptr)
{
    setObjectName(QString::fromLatin1(BrowserExtensionListRoute::kScreen));
    Observable<LockWrenSocketServerState>* server = LockWrenCoreBrowserExtension::socketServer();
    if (!server) server = &noChannel();
    state_ = new BrowserExtensionListState(
        *server, [](std::string id) { return LockWrenCoreBrowserExtension::revokeBrowser(std::move(id)); },
        this);
    state::ProviderContainer* container = context.container;
    auto* screen = new BrowserExtensionListScreen(
        *state_, *context.l10n, context.l10n->language(), [container](std::int64_t index) {
            try {
                return vaultDisplayName(
                    vaultDescriptionOf(container->read(vaultListProvider), static_cast<int>(index)));
            } catch (const std::exception&) {
                return QString(); // as for a vault that no longer exists
            }
        });
    framed(this, screen);
    routing::Router* router = context.router;
    // Captures the router alone; passing the page as receiver ends the connection when the page is
    // deleted.
    connect(screen, &BrowserExtensionListScreen::backRequested, this, [router] { closePage(*router); });
    connect(screen, &BrowserExtensionListScreen::downloadRequested, this,
            [context](const QString& url) { fireAndForget(openDownloadPage(url, context)); });
    connect(screen, &BrowserExtensionListScreen::revokeRequested, this,
            [this](const QString& id) { fireAndForget(revoke(id)); });
}

QCoro::Task<void> BrowserExtensionListPage::revoke(QString authorizationId)
{
    const PageScope scope(this, context_);
    const ScreenContext context = context_;
    const AppLocalizations& l10n = *context.l10n;
    QString message = l10n.browser_revoke_prompt_detail();
    std::optional<QString> title = l10n.browser_revoke_prompt();
    auto asking = showDeletionConfirmationDialog(context.dialogs(), std::move(message), std::move(title));
    const bool confirmed = co_await std::move(asking);
    // A page closed during the question counts as a refusal, since state_ is deleted along with
    // it. No await stands between this check and the use of state_ below.
    if (!confirmed || !scope.alive()) co_return;
    // The toast belongs to the window, shown whether or not the page is still there.
    CallToasts toasts(ToastPolicy::always);
    toasts.success = l10n.browser_revoke_success();
    // The capture refers to the localisations behind context.l10n, which are not part of this
    // coroutine's frame.
    toasts.failure = [&l10n](const LockWrenCoreException&, const QString& reason) {
        return std::optional<QString>(l10n.browser_revoke_error(reason));
    };
    auto revoking = awaitCall(scope, state_->revoke(authorizationId), std::move(toasts));
    co_await std::move(revoking);
}

// The route's type selects the overload. The page is returned without a parent, so the caller
// takes ownership.
QWidget* buildPage(const BrowserSetupRoute& route, const ScreenContext& context)
{
    return new BrowserSetupPage(route, context);
}

QWidget* buildPage(const BrowserExtensionListRoute&, const ScreenContext& context)
{
    return new BrowserExtensionListPage(context);
}

} // namespace lockwren::app
