/*
 * Lets the user pick a vault for an autofill request, unlocks it and shows its accounts in a
 * second page. A press runs the checks for its kind of vault, then writes the current vault and
 * navigates; the second page reads that provider while it is built, so the write must come first.
 * Unlocking is asynchronous and the widgets may vanish meanwhile, so the unlocking coroutines hold
 * a QPointer and their own copy of the context. The second page starts a synchronisation and keeps
 * its lock button disabled while one runs.
 */
#include "app/features/android_autofill/android_autofill_pages.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/components/page_frame.h"
#include "app/components/widgets/icon_view.h"
#include "app/components/widgets/plain_text.h"
#include "app/components/widgets/tiles.h"
#include "app/features/jailbreak/jailbreak_warning.h"
#include "app/features/vault/current_vault.h"
#include "app/features/vault/perso_vault_operations.h"
#include "app/features/vault/sync_button.h"
#include "app/features/vault/unlock_flows.h"
#include "app/features/vault/vault_screen_views.h"
#include "app/features/vault/vault_tabs.h"
#include "app/features/vault/vault_widgets.h"
#include "app/features/vault_list/vault_list_providers.h"
#include "app/features/vault_list/vault_list_screen.h"
#include "app/l10n/exception_messages.h"
#include "app/routing/app_router.h"
#include "app/startup/start_providers.h"
#include "app/theme/icons.h"
#include "app/theme/theme.h"
#include "app/utils/outcome.h"
#include "core/exceptions/core_exceptions.h"
#include "core/features/pro_vault/pro_vault_orchestrator.h"
#include "core/features/vault_list/lockwren_core.h"
#include "core/features/vault_list/pro_vault_list_operations.h"
#include "core/sync/sync_state.h"
#include "platform/runtime/fire_and_forget.h"

namespace lockwren::app {

// No native side answers on this platform; an Android build supplies the channel at start-up.
const state::Provider<std::shared_ptr<AndroidAutofillResponseChannel>> androidAutofillChannelProvider{
    "androidAutofillChannelProvider",
    [](state::Ref&) { return std::shared_ptr<AndroidAutofillResponseChannel>(); },
    state::Lifetime::keepAlive};

namespace {

// Both kinds of description offer index(), so one generic visitor serves them. The number alone
// does not tell the kind, which is why it travels with an isPro flag or through a method for one
// kind.
int autofillIndexOf(const VaultPublicDescription& description)
{
    return std::visit([](const auto& d) { return static_cast<int>(d.index()); }, description);
}

// A vault unlocked after the page that asked for it went away: nothing would show it.
void lockUnshownVault(LockWrenCore& core, bool isPro, int index)
{
    // Personal and PRO vaults are looked up separately, so the wrong flag would address another
    // vault under the same index. The lock is not awaited, which lets callers use this after their
    // widget has gone.
    if (isPro)
        fireAndForget(core.proVault(index).lock());
    else
        fireAndForget(core.personalVault(index).lock());
}

} // namespace

AndroidAutofillVaultListView::AndroidAutofillVaultListView(const ScreenContext& context, QWidget* parent)
    : QWidget(parent), context_(context), tiles_(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("AndroidAutofillVaultListView"));
    tiles_->setContentsMargins(0, 0, 0, 0);
    context_.container->watch(vaultListProvider, this,
                              [this](const VaultDescriptionList& vaults) { showList(vaults); });
    // Once, after the first frame.
    QPointer<AndroidAutofillVaultListView> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self) fireAndForget(self->firstChecks());
    });
}

// Rebuilds the whole column whenever the list of vaults changes, with either the welcome text or
// one tile for each vault.
void AndroidAutofillVaultListView::showList(const VaultDescriptionList& list)
{
    // takeAt() gives null once the layout is empty, which ends the loop. It hands over the layout
    // item but not the widget, so both are released; deleteLater() lets a tile whose click is
    // still being handled finish first.
    while (QLayoutItem* item = tiles_->takeAt(0)) {
        if (QWidget* widget = item->widget()) widget->deleteLater();
        delete item;
    }
    if (list.empty()) {
        auto* welcome = new QLabel(context_.l10n->vault_list_welcome(), this);
        welcome->setObjectName(QStringLiteral("welcomeText"));
        welcome->setWordWrap(true);
        welcome->setAlignment(Qt::AlignCenter);
        welcome->setStyleSheet(QStringLiteral("font-size: 22px; padding: 24px;"));
        tiles_->addWidget(welcome);
        return;
    }
    for (const VaultPublicDescription& description : list) {
        // Without a delete action: neither menu nor PRO badge.
        auto* tile = new VaultTile(
            description, *context_.l10n, [this, description] { fireAndForget(pressVault(description)); }, {},
            this);
        tiles_->addWidget(tile);
    }
}

// Runs once for the view. With the warning due it shows that and stops, so closing the warning
// does not press a single vault; the user then has to choose it.
QCoro::Task<void> AndroidAutofillVaultListView::firstChecks()
{
    QPointer<AndroidAutofillVaultListView> self(this);
    const ScreenContext context = context_;
    if (context.container->read(showJailbreakWarningProvider)) {
        auto warning = showJailbreakWarningModal(context);
        co_await std::move(warning);
        co_return;
    }
    const VaultDescriptionList vaults = context.container->read(vaultListProvider);
    // Zero vaults leave nothing to press and two or more need a choice; with exactly one, the
    // press starts without the user.
    if (vaults.size() != 1 || automaticPressDone_) co_return;
    auto pressing = pressVault(vaults.front());
    co_await std::move(pressing);
    // Set when the press has ended, whether or not the vault was unlocked. A successful press
    // navigates away and may destroy this view, hence the test.
    if (self) self->automaticPressDone_ = true;
}

// Takes the description by value because the coroutine may outlast the list or the tile it came
// from.
QCoro::Task<void> AndroidAutofillVaultListView::pressVault(VaultPublicDescription description)
{
    const int index = autofillIndexOf(description);
    if (std::holds_alternative<PersoVaultPublicDescription>(description)) {
        auto pressing = pressPersoVault(index);
        co_await std::move(pressing);
    } else {
        auto pressing = pressProVault(index);
        co_await std::move(pressing);
    }
}

QCoro::Task<void> AndroidAutofillVaultListView::pressPersoVault(int index)
{
    QPointer<AndroidAutofillVaultListView> self(this);
    // A local copy, as context_ goes away with the view while the unlocking may still be
    // suspended.
    const ScreenContext context = context_;
    LockWrenCore& core = context.container->read(vaultServicesProvider).facade();
    auto unlocking = unlockPersoVault(context, index, UnlockOptions{.preventForgottenPassword = true});
    const bool unlocked = co_await std::move(unlocking);
    // Nothing was unlocked, so there is nothing to lock again and the list simply stays.
    if (!unlocked) co_return;
    if (!self) {
        lockUnshownVault(core, false, index);
        co_return;
    }
    openAccounts(false, index);
}

// Adds to the personal path a device check and a request for the vault's challenges, whose kind
// decides whether unlocking can go on from here. Each refusal shows a notification and leaves the
// list in place.
QCoro::Task<void> AndroidAutofillVaultListView::pressProVault(int index)
{
    QPointer<AndroidAutofillVaultListView> self(this);
    const ScreenContext context = context_;
    const AppLocalizations& l10n = *context.l10n;
    // Tested before the challenges are requested, so a refused device causes no such request.
    if (context.container->read(isJailbrokenProvider)) {
        context.notifications->error(l10n.pro_unlock_forbidden_when_rooted());
        co_return;
    }
    LockWrenCore& core = context.container->read(vaultServicesProvider).facade();
    auto asking =
        runWithLoading(context.loading(), getProVaultChallenges(core.vaultListOrchestrator(), index));
    const auto challenges = co_await std::move(asking);
    // The page has gone but no vault is open yet, so unlike after the unlocking below no lock is
    // needed.
    if (!self) co_return;
    if (challenges.isFailure()) {
        context.notifications->error(exceptionMessage(challenges.exception(), l10n).value_or(QString()));
        co_return;
    }
    // Refers into `challenges`, which stays in the coroutine's frame across the later suspensions.
    const AuthenticationChallenges& challenge = challenges.value();
    if (std::holds_alternative<DeviceChallenge>(challenge)) {
        // The exception is built for its translated text and is not thrown. A missing translation
        // would give an empty notification.
        context.notifications->error(
            exceptionMessage(PendingAuthorizationException(), l10n).value_or(QString()));
        co_return;
    }
    if (std::holds_alternative<DeviceAndPasswordChallengeV5>(challenge)) {
        // The migration needs the full application; it is not started from here.
        context.notifications->error(l10n.migration_needed_but_bad_context_error());
        co_return;
    }
    // std::get throws if the variant holds another alternative, so the two kinds refused above
    // must be handled before this line.
    auto unlocking = unlockProVault(context, index, std::get<DeviceAndPasswordChallenge>(challenge),
                                    UnlockOptions{.preventForgottenPassword = true});
    const bool unlocked = co_await std::move(unlocking);
    if (!unlocked) co_return;
    if (!self) {
        lockUnshownVault(core, true, index);
        co_return;
    }
    openAccounts(true, index);
}

// The provider carries the choice to the next page, as the route itself holds no vault. Navigating
// before the write would let that page open on the previous value.
void AndroidAutofillVaultListView::openAccounts(bool isPro, int index)
{
    context_.container->read(currentVaultProvider); // made before it is written
    currentVaultProvider.set(*context_.container, CurrentVault{isPro, index});
    go(AndroidAutofillAccountListRoute{}, context_);
}

AndroidAutofillVaultListScreen::AndroidAutofillVaultListScreen(const ScreenContext& context)
    : PageFrame(QStringLiteral("AndroidAutofillVaultListScreen"), Look::vault), list_(nullptr)
{
    const AppLocalizations& l10n = *context.l10n;
    frameLayout()->setContentsMargins(0, 0, 0, 8);

    bar()->addStretch(1);
    auto* cancel =
        vaultHeaderButton(Icon::close, l10n.autofill_cancel(), QStringLiteral("cancelAutofillButton"), this);
    // Held weakly so that the button does not keep the channel alive. Where the provider gives a
    // null pointer, lock() gives null too and a click does nothing.
    std::weak_ptr<AndroidAutofillResponseChannel> channel =
        context.container->read(androidAutofillChannelProvider);
    connect(cancel, &QToolButton::clicked, this, [channel] {
        // The platform closes the autofill screen; its answer changes nothing here.
        if (const auto autofill = channel.lock()) fireAndForget(autofill->cancelAutofill());
    });
    addBarAction(cancel);

    QWidget* inner = content();
    QVBoxLayout* column = this->column();
    column->setSpacing(8);
    auto* logo = new IconView(Icon::logo, theme::primary, 96, inner);
    logo->setObjectName(QStringLiteral("logo"));
    column->addWidget(logo);
    auto* invitation = new QLabel(l10n.autofill_choose_vault(), inner);
    invitation->setObjectName(QStringLiteral("autofillInvitation"));
    invitation->setWordWrap(true);
    invitation->setAlignment(Qt::AlignCenter);
    invitation->setStyleSheet(QStringLiteral("font-size: 16px; padding: 8px 24px;"));
    column->addWidget(invitation);
    list_ = new AndroidAutofillVaultListView(context, inner);
    column->addWidget(list_);
    column->addStretch(1);

    auto* version = plainLabel(this);
    version->setObjectName(QStringLiteral("versionLine"));
    version->setAlignment(Qt::AlignCenter);
    version->setStyleSheet(QStringLiteral("font-size: 12px; color: #6B6B6B;"));
    frameLayout()->addWidget(version);
    context.container->watch(
        appVersionProvider, version, [version, &l10n](const state::AsyncValue<QString>& text) {
            // The line stays blank while the version is loading or if it could not be read.
            version->setText(text.hasData() ? l10n.app_version(text.value()) : QString());
        });
}

// Builds the page from the current vault, once: a later change of that provider does not move an
// existing page to another vault. An unknown vault still gets the bar, the tabs and the
// credentials view, but no synchronisation.
AndroidAutofillVaultScreen::AndroidAutofillVaultScreen(const ScreenContext& context)
    : context_(context), isPro_(false), vaultIndex_(-1)
{
    const AppLocalizations& l10n = *context_.l10n;
    state::ProviderContainer& container = *context_.container;
    const VaultServices& services = container.read(vaultServicesProvider);
    const CurrentVault current = container.read(currentVaultProvider);
    isPro_ = current.isPro;
    vaultIndex_ = current.vaultIndex;
    LockWrenCore& core = services.facade();
    // The lookups are made for their exceptions alone: one that throws means no such vault can be
    // reached, and known_ then turns off what depends on it.
    try {
        if (isPro_)
            core.proVault(vaultIndex_);
        else
            core.personalVault(vaultIndex_);
        known_ = true;
    } catch (const std::exception&) {
        known_ = false;
    }

    setObjectName(QStringLiteral("AndroidAutofillVaultScreen"));
    setPageLook(this, PageFrame::Look::vault);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The bar: no back arrow, the vault's title, synchronisation and lock.
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("autofillVaultHeader"));
    setAppBarLook(header, true);
    auto* bar = new QHBoxLayout(header);
    bar->setContentsMargins(16, 8, 8, 8);
    addVaultTitle(*bar, *header, container, isPro_, known_);
    bar->addStretch(1);
    if (known_) bar->addWidget(new SyncButton(context_, header));
    lock_ = vaultHeaderButton(Icon::lock, l10n.vault_lock(), QStringLiteral("lockButton"), header);
    connect(lock_, &QToolButton::clicked, this, &AndroidAutofillVaultScreen::lockFromButton);
    bar->addWidget(lock_);
    column->addWidget(header);

    auto* selectorRow = new QHBoxLayout();
    selectorRow->setContentsMargins(16, 12, 16, 12);
    selector_ = new VaultTabSelector(context_, isPro_, true, this);
    selectorRow->addStretch(1);
    // The stretches 1, 18 and 1 add up to 20, so the selector is given about 18/20, or 90 %, of
    // the row's free width.
    selectorRow->addWidget(selector_, 18);
    selectorRow->addStretch(1);
    column->addLayout(selectorRow);
    column->addWidget(container.read(vaultScreenViewsProvider).autofillCredentials(context_), 1);

    // All widgets exist by now, so leaving here gives a complete page. Everything below needs a
    // vault that was found.
    if (!known_) return;
    selector_->refreshContactsBadge();
    QPointer<AndroidAutofillVaultScreen> self(this);
    // The observer acts on the application's synchronisation state, which outlives this page; the
    // QPointer makes a late notice harmless to a destroyed page.
    syncObserver_ = synchronizationState().observe([self](const SyncState&) {
        if (self) self->refreshLockButton();
    });
    // Applies the state that already holds, before the synchronisation below can change it.
    refreshLockButton();
    // A full synchronisation, not awaited.
    if (isPro_) {
        // A PRO vault may have no orchestrator, in which case no synchronisation starts. The task
        // captures `vault` itself, not the page, and so does not depend on the page staying open.
        if (const auto vault = core.proVault(vaultIndex_).orchestrator())
            fireAndForget([vault]() -> QCoro::Task<void> { co_await vault->launchFullSynchro(); });
    } else {
        launchPersoFullSynchro(core, vaultIndex_);
    }
}

// Locking is held back during a synchronisation; the observer calls this again when the state
// changes, which enables the button once it ends.
void AndroidAutofillVaultScreen::refreshLockButton()
{
    lock_->setEnabled(!synchronizationState().value().isSyncing());
}

void AndroidAutofillVaultScreen::lockFromButton()
{
    // This method is public and can be called without a click, so the button's disabled state has
    // to be tested here as well.
    if (!known_ || !lock_->isEnabled()) return;
    LockWrenCore& core = context_.container->read(vaultServicesProvider).facade();
    // Copied before the pop, because the members may be gone once this page has left the router.
    const bool isPro = isPro_;
    const int index = vaultIndex_;
    // The vault list first (this page goes with it), then the lock.
    context_.router->pop();
    lockUnshownVault(core, isPro, index);
}

// The type of the route selects the overload. The page is created without a parent, so the caller
// has to take it over.
QWidget* buildPage(const AndroidAutofillVaultListRoute&, const ScreenContext& context)
{
    return new AndroidAutofillVaultListScreen(context);
}

QWidget* buildPage(const AndroidAutofillAccountListRoute&, const ScreenContext& context)
{
    return new AndroidAutofillVaultScreen(context);
}

} // namespace lockwren::app
