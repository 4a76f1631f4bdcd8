/*
 * Builds the home page around a list view, feeds it from providers, and runs the flows that its
 * signals start: opening, creating and deleting vaults. The constructor connects the view, watches
 * the providers, and queues the first display and the initial professional vault on the event
 * loop. The flows are coroutines that can outlive the page, so they take a PageScope and a copy of
 * what they need before their first wait, and afterwards go on only through that scope. A
 * successful unlock ends in openOrLockAgain, which either shows the vault or locks it again.
 */
#include "app/features/vault_list/vault_list_screen.h"

#include <QTimer>
#include <QVBoxLayout>

#include "app/components/dialogs.h"
#include "app/components/page_frame.h"
#include "app/components/secret_field.h"
#include "app/features/jailbreak/jailbreak_warning.h"
#include "app/features/v5-migration/v5_vault_list_providers.h"
#include "app/features/vault/create_password_screen.h"
#include "app/features/vault/current_vault.h"
#include "app/features/vault/unlock_flows.h"
#include "app/features/vault/vault_widgets.h"
#include "app/features/vault_list/vault_list_listeners.h"
#include "app/features/vault_list/vault_list_providers.h"
#include "app/routing/app_router.h"
#include "app/startup/start_providers.h"
#include "core/features/vault_list/lockwren_core.h"
#include "core/features/vault_list/pro_vault_list_operations.h"
#include "platform/runtime/fire_and_forget.h"

namespace lockwren::app {
namespace {

// Whether the list's first display has run in this shell.
const state::StateProvider<bool> firstDisplayDoneProvider{
    "vaultListFirstDisplayDoneProvider", [](state::Ref&) { return false; }, state::Lifetime::keepAlive};

// The value of a provider, or none when it failed (its failure went to the error observer).
template <typename T>
const T* valueOf(state::ProviderContainer& container, const state::TypedProvider<T>& provider)
{
    // The result points at the container's value instead of copying it, so callers test it for
    // null and use it at once without keeping it.
    return container.element(provider).valueOrNull();
}

} // namespace

VaultListScreen::VaultListScreen(const ScreenContext& context, std::optional<int> initialProVaultIndex)
    : context_(context), initialProVaultIndex_(initialProVaultIndex),
      view_(new VaultListView(*context.l10n, this))
{
    setObjectName(QStringLiteral("VaultListScreen"));
    setPageLook(this, PageFrame::Look::vault);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(view_);
    connect(view_, &VaultListView::settingsRequested, this, [this] { go(SettingsRoute{}, context_); });
    connect(view_, &VaultListView::migrationRequested, this, [this] { go(MigrateFromV5Route{}, context_); });
    connect(view_, &VaultListView::addVaultRequested, this,
            [this] { fireAndForget(push(CreateVaultRoute{}, context_)); });
    connect(view_, &VaultListView::versionTapped, this, [this] { onVersionTapped(); });
    // Opening and deleting run detached: nobody waits for the task, so each flow has to notice by
    // itself that the page has gone.
    connect(view_, &VaultListView::vaultChosen, this,
            [this](bool isPro, int index) { fireAndForget(openVault(isPro, index)); });
    connect(view_, &VaultListView::deletionRequested, this,
            [this](bool isPro, int index) { fireAndForget(deleteVault(isPro, index)); });
    // The view asks the core each time it needs to know whether a vault is open, so no second copy
    // of the lock state is kept here that could fall out of step.
    view_->setOpenQuery([this](bool isPro, int index) {
        LockWrenCore& core = context_.container->read(vaultServicesProvider).facade();
        return isPro ? core.proVault(index).isUnlocked() : !core.personalVault(index).value().isLocked();
    });
    // The first tile takes the keyboard as the page appears.
    setFocusProxy(view_);

    state::ProviderContainer& container = *context_.container;
    container.watch(vaultListProvider, this, [this](const VaultDescriptionList& vaults) {
        view_->showList(vaults);
        refreshVersionLine();
    });
    container.watch(v5VaultListProvider, this, [this](const std::vector<VaultDescriptionV5>&) {
        refreshMigrationEntry();
        refreshVersionLine();
    });
    container.watch(appVersionProvider, this, [this](const state::AsyncValue<QString>& version) {
        // Loading and failure both leave this empty, which blanks the version line and also holds
        // back the duplicated-vaults message.
        appVersion_ = version.hasData() ? std::optional<QString>(version.value()) : std::nullopt;
        refreshVersionLine();
    });
    container.watch(hiddenSettingsUnlockedProvider, this, [this](bool unlocked) {
        refreshMigrationEntry();
        view_->setVersionTappable(!unlocked);
    });
    // Counter side effects, once per change of the count rather than on every rebuild.
    container.listen(hiddenSettingsCountProvider, this, [this](int count) {
        if (count >= 1 && count <= 3) {
            context_.notifications->info(context_.l10n->vault_hidden_settings_tap_more(count));
        } else if (count == 0) {
            // The unlocked flag is set before the counter goes back to 7, so taps made in between
            // are ignored by onVersionTapped. The reset itself comes back through this listener,
            // where 7 matches neither branch. The callback can run after the page is destroyed,
            // hence the QPointer.
            hiddenSettingsUnlockedProvider.set(*context_.container, true);
            QPointer<VaultListScreen> self(this);
            context_.notifications->info(context_.l10n->vault_hidden_settings_unlocked(), [self] {
                if (self) hiddenSettingsCountProvider.notifier(*self->context_.container).reset();
            });
        }
    });

    // The first display: the device-integrity warning, or else the migration offer. Once per run of
    // the shell: the list page is built anew when its own location changes (an initial professional
    // vault to open), and neither is to come back over that vault's unlock.
    if (!container.read(firstDisplayDoneProvider)) {
        // Set before anything is shown, so a page built while the warning or the offer is still
        // waiting doesn't queue it a second time.
        firstDisplayDoneProvider.set(container, true);
        const bool* warn = valueOf(container, showJailbreakWarningProvider);
        const auto* previous = valueOf(container, v5VaultListProvider);
        const bool offer =
            previous && shouldOfferMigration(*previous, container.read(runningPlatformProvider));
        if (const FirstDisplay action = firstDisplay(warn && *warn, offer); action != FirstDisplay::nothing)
            QTimer::singleShot(0, this, [this, action] { fireAndForget(showFirstDisplay(action)); });
    }

    // The links that reach the application, and the browser extensions' requests.
    container.watch(appLinksListenerProvider, this,
                    [this](links::AppLinksListener* const& listener) { followLinks(listener); });
    // Two levels can be null: the outer pointer when the provider failed, the inner one when there
    // is no stream to listen to. The stream is remembered for the destructor, which has to release
    // the same holder.
    if (BrowserExtensionEventStream* const* stream = valueOf(container, extensionEventStreamProvider);
        stream && *stream) {
        extensionRequests_ = *stream;
        extensionRequestsHolderOf(*extensionRequests_).attach(this, context_);
    }

    // The unlock waits for the event loop, so the constructor has finished before the flow starts,
    // and a page destroyed before then cancels the timer. The list is read when the timer fires;
    // if it holds no professional vault with that index, nothing opens.
    if (initialProVaultIndex_) {
        const int index = *initialProVaultIndex_;
        QTimer::singleShot(0, this, [this, index] {
            const auto description =
                vaultDescriptionOf(context_.container->read(vaultListProvider), true, index);
            if (description) fireAndForget(openVault(true, indexOfDescription(*description)));
        });
    }
}

VaultListScreen::~VaultListScreen()
{
    // The pointer is the raw one saved by the constructor, so the stream must outlive the page. It
    // stays null when no stream was attached.
    if (extensionRequests_) extensionRequestsHolderOf(*extensionRequests_).release(this);
}

// Run when either the previous vault list or the hidden-settings flag changes. A list that has no
// value counts as empty and a flag that has none counts as locked, so the decision can be made
// before everything has loaded.
void VaultListScreen::refreshMigrationEntry()
{
    state::ProviderContainer& container = *context_.container;
    const auto* previous = valueOf(container, v5VaultListProvider);
    const bool* unlocked = valueOf(container, hiddenSettingsUnlockedProvider);
    view_->showMigrationEntry(showsMigrationEntry(previous ? *previous : std::vector<VaultDescriptionV5>{},
                                                  container.read(runningPlatformProvider),
                                                  unlocked && *unlocked));
}

// The version, the current list and the previous list can arrive in any order, so each of their
// watchers calls this. If the version comes last, the first calls show an empty line and the final
// one shows the version together with the duplicate check.
void VaultListScreen::refreshVersionLine()
{
    state::ProviderContainer& container = *context_.container;
    const auto* vaults = valueOf(container, vaultListProvider);
    const auto* previous = valueOf(container, v5VaultListProvider);
    const bool duplicated =
        appVersion_ && vaults && previous && showsDuplicatedVaultsMessage(*vaults, *previous);
    // Nothing while the version is loading or failed.
    view_->showVersion(appVersion_ ? context_.l10n->app_version(*appVersion_) : QString(),
                       duplicated ? std::optional<QString>(context_.l10n->from_v5_duplicated_vaults_message())
                                  : std::nullopt);
}

QCoro::Task<void> VaultListScreen::showFirstDisplay(FirstDisplay action)
{
    const PageScope scope(this, context_);
    const ScreenContext context = context_;
    const AppLocalizations& l10n = *context.l10n;
    if (action == FirstDisplay::jailbreakWarning) {
        LockWrenCore* core = &context.container->read(vaultServicesProvider).facade();
        // The callback captures the core rather than the page, because the sheet may call it when
        // this page no longer exists. Nothing after the wait touches the page either, so this
        // branch needs no check of the scope.
        StopShowingJailbreakWarning stopShowing = [core] {
            return core->persistence().jailbreakWarning.stopShowingJailbreakWarning();
        };
        auto sheet = showJailbreakWarningModal(context, std::move(stopShowing));
        co_await std::move(sheet);
        co_return;
    }
    DialogLabel cancel{l10n.cancel(), std::nullopt};
    DialogLabel migrate{l10n.migrate_now(), std::nullopt};
    ConfirmationOptions options;
    options.title = l10n.migration_dialog_title();
    auto asking =
        showConfirmationDialog(context.dialogs(), std::move(cancel), l10n.migration_dialog_message(),
                               std::move(migrate), std::move(options));
    const bool accepted = co_await std::move(asking);
    // The page may have been replaced while the question was open; its answer must not move the
    // user away from wherever they are now.
    if (!accepted || !scope.alive()) co_return;
    go(MigrateFromV5Route{}, context);
}

void VaultListScreen::followLinks(links::AppLinksListener* listener)
{
    if (links_ == listener) return;
    // The old connection is cut before the new listener is stored, otherwise a replaced listener
    // would go on scheduling links here. The call at the end picks up a link that was already
    // waiting before the connection existed, for which no signal would come.
    disconnect(linksConnection_);
    links_ = listener;
    if (!listener) return;
    linksConnection_ = connect(listener, &links::AppLinksListener::pendingLinkChanged, this,
                               [this] { schedulePendingLink(); });
    schedulePendingLink();
}

void VaultListScreen::schedulePendingLink()
{
    if (!links_ || !links_->pendingLink()) return;
    // The link is copied and compared again when the timer fires. If link A is followed by link B
    // before the event loop runs, the timer for A finds B pending and stops, and the timer for B
    // handles it.
    const QUrl link = *links_->pendingLink();
    QTimer::singleShot(0, this, [this, link] {
        // Another list page may have taken it meanwhile: each link is handled once.
        if (!links_ || links_->pendingLink() != link) return;
        fireAndForget(handleAppLink(context_, *links_, link, QPointer<QObject>(this)));
    });
}

void VaultListScreen::onVersionTapped()
{
    if (context_.container->read(hiddenSettingsUnlockedProvider)) return;
    auto& counter = hiddenSettingsCountProvider.notifier(*context_.container);
    // The count goes 7, 6, 5, 4 without a message; the fourth tap makes it 3 and brings the first
    // hint, and the seventh makes it 0 and unlocks. The guard keeps it from going below 0. The
    // messages come from the listener set up in the constructor, not from here.
    if (counter.state() > 0) counter.decrement();
}

QCoro::Task<void> VaultListScreen::openVault(bool isPro, int index)
{
    if (isPro) {
        co_await openProVault(index);
    } else {
        co_await openPersoVault(index);
    }
}

void VaultListScreen::openVaultScreen(bool isPro, int index, bool isPairing)
{
    context_.container->read(currentVaultProvider); // made before it is written
    // The current vault is recorded before navigating, so whatever the vault route builds already
    // finds the new one.
    currentVaultProvider.set(*context_.container, CurrentVault{isPro, index});
    go(VaultRoute{false, isPairing}, context_);
}

// Static because it runs after a wait, when the page that began the flow may be destroyed; the
// page is reached only through the scope. A null page makes the cast give null, which leads to the
// locking branch.
void VaultListScreen::openOrLockAgain(const PageScope& scope, bool isPro, int index, bool isPairing)
{
    if (auto* page = qobject_cast<VaultListScreen*>(scope.page())) {
        page->openVaultScreen(isPro, index, isPairing);
        return;
    }
    // Unlocked after the page that asked for it went away.
    lockVaultNoOneShows(scope.context(), isPro, index);
}

QCoro::Task<void> VaultListScreen::openPersoVault(int index)
{
    const PageScope scope(this, context_);
    // The scope is taken before the wait, and after it only the scope and the index are used,
    // never a member of the page.
    auto unlocking = unlockPersoVault(context_, index, UnlockOptions{.caller = scope});
    const bool unlocked = co_await std::move(unlocking);
    if (unlocked) openOrLockAgain(scope, false, index, false);
}

// Asks the server side for the vault's challenges first, then lets the answer choose the path: a
// failure stops, asks for e-mail confirmation or tries an offline unlock, while a success leads to
// choosing a password, migrating or a normal unlock. The pairing flag is copied before the first
// wait because it comes from a member.
QCoro::Task<void> VaultListScreen::openProVault(int index)
{
    const PageScope scope(this, context_);
    const ScreenContext context = context_;
    const AppLocalizations& l10n = *context.l10n;
    const bool isPairing = initialProVaultIndex_.has_value();
    LockWrenCore& core = context.container->read(vaultServicesProvider).facade();
    // Checked before any challenge is requested, so on a jailbroken device the flow ends with the
    // error message alone. Personal vaults don't pass through this check.
    if (context.container->read(isJailbrokenProvider)) {
        context.notifications->error(l10n.pro_unlock_forbidden_when_rooted());
        co_return;
    }
    CallToasts toasts(ToastPolicy::whilePageShown);
    toasts.failure = [](const LockWrenCoreException& failure, const QString& reason) {
        // An unconfirmed e-mail gives no failure text, because the code below answers it by
        // opening the confirmation page; other failures show their reason.
        if (afterChallengeFailure(failure) == ChallengeFailureStep::confirmEmail)
            return std::optional<QString>();
        return std::optional<QString>(reason);
    };
    auto asking =
        awaitCall(scope, getProVaultChallenges(core.vaultListOrchestrator(), index), std::move(toasts));
    const auto challenges = co_await std::move(asking);
    if (!scope.alive()) co_return;
    if (challenges.isFailure()) {
        const ChallengeFailureStep step = afterChallengeFailure(challenges.exception());
        if (step == ChallengeFailureStep::stop) co_return;
        if (step == ChallengeFailureStep::confirmEmail) {
            go(EmailConfirmationRoute{index}, context);
            co_return;
        }
        // Reached for failures that neither stop the flow nor need an e-mail confirmation. The
        // vault is then unlocked without the challenges, and the result is handled like an online
        // unlock.
        auto offline = unlockProVaultOffline(context, index, false, UnlockOptions{.caller = scope});
        const bool unlocked = co_await std::move(offline);
        if (unlocked) openOrLockAgain(scope, true, index, isPairing);
        co_return;
    }
    const AuthenticationChallenges& challenge = challenges.value();
    bool unlocked = false;
    // This challenge comes without a password part, so a master password is chosen first. That
    // flow opens the vault itself, which is why this one returns without reaching the common
    // ending.
    if (const auto* device = std::get_if<DeviceChallenge>(&challenge)) {
        co_await setPasswordAndCreateProVault(index, *device);
        co_return;
    }
    if (const auto* v5 = std::get_if<DeviceAndPasswordChallengeV5>(&challenge)) {
        auto warning = migrationWarning(context.dialogs());
        const bool accepted = co_await std::move(warning);
        if (!scope.alive()) co_return;
        if (!accepted) {
            context.notifications->error(l10n.migration_cancelled());
            co_return;
        }
        // A migration function set in the vault services takes precedence; when it is empty, the
        // built-in flow runs. Both give back whether the vault ended up unlocked.
        const auto& migrate = context.container->read(vaultServicesProvider).migrateProVaultThenUnlock;
        if (migrate) {
            auto migrating = migrate(index, *v5);
            unlocked = co_await std::move(migrating);
        } else {
            auto migrating = migrateProVaultThenUnlock(context, index, *v5);
            unlocked = co_await std::move(migrating);
        }
    } else {
        auto unlocking = unlockProVault(context, index, std::get<DeviceAndPasswordChallenge>(challenge),
                                        UnlockOptions{.caller = scope});
        unlocked = co_await std::move(unlocking);
    }
    // There is deliberately no return for a page that has gone: the vault is already unlocked by
    // then, and openOrLockAgain has to run to lock it.
    if (unlocked) openOrLockAgain(scope, true, index, isPairing);
}

QCoro::Task<void> VaultListScreen::setPasswordAndCreateProVault(int index, DeviceChallenge challenge)
{
    const PageScope scope(this, context_);
    const ScreenContext context = context_;
    auto asking =
        push(CreatePasswordRoute{.title = context.l10n->master_password_choose(), .strict = true}, context);
    const std::optional<SecretBytes> password = co_await std::move(asking);
    // No password means the creation page was left without choosing one, and nothing has been
    // created yet, so stopping here needs no cleanup.
    if (!password || !scope.alive()) co_return;
    LockWrenCore& core = context.container->read(vaultServicesProvider).facade();
    // The engine takes the password as text: this copy is wiped once the call has its own.
    std::string text = secretText(*password);
    // The guard is a local of the coroutine, so it lives across the wait below and wipes the text
    // on each way out, including an exception.
    const WipedAtScopeEnd wipeText(text);
    auto creating = awaitCall(scope, createProVaultData(core.vaultListOrchestrator(), index, text, challenge),
                              CallToasts(ToastPolicy::whilePageShown));
    const auto outcome = co_await std::move(creating);
    // On failure nothing opens and the toasts of the call report it. The vault opens with pairing
    // off, whatever the page was built for.
    if (outcome.isSuccess()) openOrLockAgain(scope, true, index, false);
}

QCoro::Task<void> VaultListScreen::deleteVault(bool isPro, int index)
{
    const PageScope scope(this, context_);
    const ScreenContext context = context_;
    const AppLocalizations& l10n = *context.l10n;
    auto asking = showDeletionConfirmationDialog(
        context.dialogs(), isPro ? l10n.vault_delete_pro_warning() : l10n.vault_deletion_warning_perso(),
        isPro ? l10n.vault_delete() : l10n.vault_delete_prompt());
    const bool confirmed = co_await std::move(asking);
    // Last point at which the deletion can be dropped: a refusal or a page that has gone ends the
    // flow before the core is asked for anything.
    if (!confirmed || !scope.alive()) co_return;
    VaultListOrchestrator& list =
        context.container->read(vaultServicesProvider).facade().vaultListOrchestrator();
    CallToasts toasts(ToastPolicy::whilePageShown);
    toasts.success = l10n.vault_delete_success();
    const QString error = l10n.vault_delete_error();
    // Whatever the failure, the user sees one fixed text. It is captured by value so that the
    // callback doesn't depend on this coroutine's locals.
    toasts.failure = [error](const LockWrenCoreException&, const QString&) {
        return std::optional<QString>(error);
    };
    // Professional vaults go through revocation as well as deletion, personal ones are only
    // deleted. Neither branch updates the view: the page redraws when vaultListProvider delivers a
    // new list.
    if (isPro) {
        auto deleting = awaitCall(scope, revokeAndDeleteProVault(list, index, true), std::move(toasts));
        co_await std::move(deleting);
    } else {
        auto deleting = awaitCall(scope, list.deletePersoVault(index), std::move(toasts));
        co_await std::move(deleting);
    }
}

} // namespace lockwren::app
