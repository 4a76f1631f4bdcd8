/*
 * Runs the creation and edition pages of an internet account and the vault writes behind their
 * Save. The screen opens a content source and an owner check on the current vault, follows the
 * edited account through a holder, and builds the form from these. A submission reaches save(),
 * which starts a detached coroutine: createAccount for a new account, editAccount with the changed
 * fields otherwise. Both choose between the personal and the professional vault when they start.
 * busy_ admits one Save at a time, and the coroutine touches the page again only after checking
 * that it is still alive.
 */
#include "app/features/internet_account/internet_account_screens.h"

#include "app/features/credentials/credential_lists_state.h"
#include "app/features/credentials/folder_picker.h"
#include "app/features/internet_account/internet_account_form.h"
#include "app/features/internet_account/password_generator_sheet.h"
#include "app/features/suggestions/website_list_state.h"
#include "app/features/vault/current_vault.h"
#include "app/features/vault/perso_vault_operations.h"
#include "app/l10n/app_localizations.h"
#include "app/routing/app_router.h"
#include "app/routing/page_scope.h"
#include "app/routing/route_pages.h"
#include "app/utils/connector_emails.h"
#include "core/cryptography/secret_bytes.h"
#include "core/features/perso_shared_vault/perso_shared_vault_list.h"
#include "core/features/pro_vault/pro_vault_events_methods.h"
#include "core/features/pro_vault/pro_vault_orchestrator.h"
#include "core/features/vault_list/lockwren_core.h"
#include "core/features/vault_list/perso_vault_collaborators.h"
#include "core/features/vault_list/pro_vault_handle.h"
#include "platform/runtime/fire_and_forget.h"

#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <exception>
#include <stdexcept>

namespace lockwren::app {
namespace {

LockWrenCore& screenCore(const ScreenContext& context)
{
    return context.container->read(vaultServicesProvider).facade();
}

// Raises instead of returning null, so callers use the result without a test. The shared pointer
// they hold keeps the orchestrator alive across their awaits.
std::shared_ptr<ProVaultOrchestrator> openAccountProVault(const ScreenContext& context, int index)
{
    auto pro = screenCore(context).proVault(index).orchestrator();
    if (!pro) throw std::runtime_error("The professional vault is not open");
    return pro;
}

// The creation on the open vault: the engine queues it, synchronises and rebuilds. A refused write
// reaches the screen, which then stays with what was typed.
QCoro::Task<void> createAccount(ScreenContext context, KeptCreation kept, AccountSubmission s)
{
    // Read once at the start and held by value: changing the current vault during the write does
    // not redirect it.
    const CurrentVault vault = context.container->read(currentVaultProvider);
    // Holds the failure back so that the password is wiped on both paths before the caller sees
    // it.
    std::exception_ptr failure;
    try {
        if (vault.isPro) {
            // `s` is copied into the call, which wipes its own copy; the one held here is wiped
            // below.
            auto saving =
                saveProAccountCreation(openAccountProVault(context, vault.vaultIndex), std::move(kept), s);
            co_await std::move(saving);
        } else {
            const auto operations = persoVaultOperations(screenCore(context), vault.vaultIndex);
            auto creating = operations->elements.createInternetAccount(
                s.name, s.urls, s.login, s.password, s.note, s.totp, s.parentID, GuardedFailure::alsoRaised);
            co_await std::move(creating);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    wipe(s.password.data(), s.password.size());
    if (failure) std::rethrow_exception(failure);
}

// Takes the operations by value because nobody awaits the task: its frame must keep them alive
// until the synchronisation ends.
QCoro::Task<void> fullSynchronisation(std::shared_ptr<PersoVaultOperations> operations)
{
    auto syncing = operations->sync.launchFullSynchro();
    co_await std::move(syncing);
}

// One edit of a field: a personal vault's call (started at once, a task) or a professional vault's
// (queued, nothing to await).
template <typename Events>
auto editField(Events& events, const std::string& id, AccountField field, const AccountSubmission& s)
{
    // The return type is deduced, so for one kind of vault all five edit calls must return the
    // same type.
    switch (field) {
    case AccountField::name:
        return events.editInternetAccountName(id, s.name);
    case AccountField::login:
        return events.editInternetAccountLogin(id, s.login);
    case AccountField::password:
        return events.editInternetAccountPassword(id, s.password);
    case AccountField::urls:
        return events.editInternetAccountUrls(id, s.urls);
    // Left to the return after the switch, which gives the function a result on every path.
    case AccountField::note:
        break;
    }
    return events.editInternetAccountNote(id, s.note);
}

} // namespace

// Saves a creation that an earlier attempt may already have queued. The element recorded in `kept`
// is looked up in the vault's present list, and saveCreation receives it, or none when it is no
// longer listed, with the calls to create, update or remove it.
QCoro::Task<void> saveProAccountCreation(std::shared_ptr<ProVaultOrchestrator> pro, KeptCreation kept,
                                         AccountSubmission s)
{
    // Declared first so that it is destroyed last: the task and the calls that refer to `s` are
    // gone before its password is wiped.
    const WipedAtScopeEnd wiped(s.password);
    std::optional<InternetAccountState> queued;
    std::optional<KeptElement> listed;
    if (const std::optional<KeptElement>& element = kept.element()) {
        queued = findInternetAccount(credentialListsOf(pro->value())->internetAccounts, element->id).account;
        // Built from the listed account rather than from the record, so it carries the name and
        // folder as they are now.
        if (queued) listed = KeptElement{queued->id(), queued->name(), queued->parentID()};
    }
    // The calls read the submission here, where its password is wiped once the Save ends.
    CreationSaveCalls calls;
    calls.create = [pro, &s](KeptCreation::Recorder recorder) {
        return pro->events().createInternetAccount(s.name, s.urls, s.login, s.password, s.note, s.totp,
                                                   s.parentID, GuardedFailure::alsoRaised,
                                                   std::move(recorder));
    };
    // Dereferences `queued`, so it may run only when `listed` was handed over. If the queued name
    // is "Mail" and the submission differs from it by the name "Post" alone, one name edit is
    // queued before the element is synchronised. The captured references point into this
    // coroutine's frame, which lasts until the await below is over.
    calls.update = [pro, &s, &queued](std::string id) {
        for (const AccountField field : changedAccountFields(*queued, s))
            editField(pro->events(), id, field, s);
        return pro->events().synchroniseElementStore(std::move(id), GuardedFailure::alsoRaised);
    };
    calls.remove = [pro](std::string id) {
        return pro->events().deleteInternetAccount(std::move(id), true, true, GuardedFailure::alsoRaised);
    };
    auto saving = saveCreation(kept, std::move(listed), s.name, s.parentID, std::move(calls));
    co_await std::move(saving);
}

namespace {

// Every changed field, each call run to its end; the first failure is raised once all have ended.
// After success a full synchronisation starts, not awaited: it outlives the screen and reports
// through the synchronisation state.
QCoro::Task<void> editAccount(ScreenContext context, std::string id, std::vector<AccountField> fields,
                              AccountSubmission s)
{
    const CurrentVault vault = context.container->read(currentVaultProvider);
    std::exception_ptr first;
    if (vault.isPro) {
        const auto pro = openAccountProVault(context, vault.vaultIndex);
        // A refused edit does not stop the later ones. With name, password and urls to send and
        // the password refused, name and urls are still queued; the password's failure is then
        // raised and no full synchronisation starts.
        for (const AccountField field : fields) {
            try {
                editField(pro->events(), id, field, s);
            } catch (...) {
                if (!first) first = std::current_exception();
            }
        }
        wipe(s.password.data(), s.password.size());
        if (first) std::rethrow_exception(first);
        fireAndForget(pro->launchFullSynchro());
        co_return;
    }
    const auto operations = persoVaultOperations(screenCore(context), vault.vaultIndex);
    std::vector<QCoro::Task<void>> calls;
    // Starts all the edits before awaiting the first. A call that raises while being started is
    // caught here and leaves no task; one that fails later is caught at its await.
    for (const AccountField field : fields) {
        try {
            calls.push_back(editField(operations->elements, id, field, s));
        } catch (...) {
            if (!first) first = std::current_exception();
        }
    }
    // Goes on after a failure so that no started call is abandoned. The failure kept is one from
    // starting a call if there was any, otherwise the first in field order, whichever happened
    // first in time.
    for (auto& call : calls) {
        try {
            co_await std::move(call);
        } catch (...) {
            if (!first) first = std::current_exception();
        }
    }
    // Waits until the calls have ended, since they were given the fields of `s` and may read them
    // while running.
    wipe(s.password.data(), s.password.size());
    if (first) std::rethrow_exception(first);
    fireAndForget(fullSynchronisation(operations));
}

// The organisation's list of a professional vault.
QCoro::Task<std::vector<WebsiteConfig>> proWebsites(std::shared_ptr<ProVaultOrchestrator> pro)
{
    // `pro` is a by-value parameter, so the orchestrator outlives the fetch even if the page
    // closes meanwhile.
    auto fetching = pro->getUrlList();
    std::vector<WebsiteConfig> list = co_await std::move(fetching);
    co_return list;
}

} // namespace

InternetAccountHolder::InternetAccountHolder(VaultContentSource& source, std::string id, Report report,
                                             QObject* parent)
    : QObject(parent), source_(&source), id_(std::move(id)), report_(std::move(report))
{
    // Set before the first read(), which may already have duplicates to report.
    if (!report_) report_ = [](std::exception_ptr failure) { reportUnhandledFailure(failure); };
    // The value is renewed before the signal goes out, so listeners find the new account. The
    // first read below emits nothing; the creator takes value() directly.
    connect(&source, &VaultContentSource::changed, this, [this] {
        read();
        Q_EMIT changed();
    });
    read();
}

void InternetAccountHolder::read()
{
    // Once the source is gone, the last value read stays.
    if (!source_) return;
    const CredentialListsPtr lists = source_->lists();
    AccountLookup lookup = findInternetAccount(lists->internetAccounts, id_);
    // Duplicates are reported at each read, yet the first account is still used.
    if (lookup.matches > 1)
        report_(std::make_exception_ptr(std::runtime_error("Several accounts with same ID " + id_)));
    // No match empties the value, so an account that leaves the vault is seen as missing by the
    // next Save.
    value_ = std::move(lookup.account);
}

// Gives null when no vault is current (a negative index) and raises when a professional vault is
// current but not open. Callers have to handle both.
std::shared_ptr<VaultContentSource> openVaultContent(const ScreenContext& context)
{
    const CurrentVault vault = context.container->read(currentVaultProvider);
    if (vault.vaultIndex < 0) return nullptr;
    if (vault.isPro) {
        const auto pro = openAccountProVault(context, vault.vaultIndex);
        auto* source = new ProVaultContentSource(*pro);
        // The source is built on a reference to the orchestrator. The deleter holds `pro`, so the
        // orchestrator lives at least until the source is deleted.
        return std::shared_ptr<VaultContentSource>(source, [pro](VaultContentSource* s) { delete s; });
    }
    return std::make_shared<PersoVaultContentSource>(screenCore(context).personalVault(vault.vaultIndex));
}

OwnerCheck openVaultOwnerCheck(const ScreenContext& context)
{
    const CurrentVault vault = context.container->read(currentVaultProvider);
    // An empty function: whoever calls the check must first test that there is one.
    if (vault.vaultIndex < 0) return {};
    if (vault.isPro) {
        const auto pro = openAccountProVault(context, vault.vaultIndex);
        return [pro](const std::string& id) { return pro->amIOwner(id); };
    }
    LockWrenCore* core = &screenCore(context);
    // Looks the personal vault up by its index at each call. The core is held as a plain pointer
    // and must outlive the check.
    return [core, index = vault.vaultIndex](const std::string& id) {
        return lockwren::amIOwner(core->personalVault(index), id);
    };
}

namespace {

// Declared ahead because the two collectors call each other.
void collectTabStops(QLayout* layout, std::vector<QWidget*>& stops);

void collectWidgetTabStops(QWidget* widget, std::vector<QWidget*>& stops)
{
    if (widget->isWindow()) return;
    // Tests the Tab bit: StrongFocus contains it, ClickFocus does not. Hidden widgets are
    // collected too, so one shown later already has its place.
    if (widget->focusPolicy() & Qt::TabFocus) stops.push_back(widget);
    // The content of a scroll area is not in a layout of the area, so it is reached through
    // widget().
    if (auto* area = qobject_cast<QScrollArea*>(widget)) {
        if (area->widget()) collectWidgetTabStops(area->widget(), stops);
        return;
    }
    if (qobject_cast<QAbstractScrollArea*>(widget)) return; // a text editor or a list: one stop
    if (widget->layout()) collectTabStops(widget->layout(), stops);
}

void collectTabStops(QLayout* layout, std::vector<QWidget*>& stops)
{
    // Spacers are neither widget nor layout and fall through both branches.
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (QWidget* widget = item->widget())
            collectWidgetTabStops(widget, stops);
        else if (QLayout* inner = item->layout())
            collectTabStops(inner, stops);
    }
}

// Tab goes through the page as it is laid out: suggestion buttons and address fields made after the
// page would otherwise come after its Save button.
void orderTabsAsLaidOut(QWidget* page)
{
    std::vector<QWidget*> stops;
    if (page->layout()) collectTabStops(page->layout(), stops);
    // Links neighbours: stops A, B, C give A to B, then B to C. Going forward matters, as each
    // call places its second widget after one already placed. With fewer than two stops nothing is
    // linked.
    for (std::size_t i = 1; i < stops.size(); ++i)
        QWidget::setTabOrder(stops[i - 1], stops[i]);
}

} // namespace

// The base class reads `editedId` to choose the screen name before the member initialiser moves it
// away; bases are initialised first.
InternetAccountScreen::InternetAccountScreen(const ScreenContext& context,
                                             std::optional<std::string> editedId, QWidget* parent)
    : PageFrame(editedId ? QString::fromLatin1(InternetAccountEditionRoute::kScreen)
                         : QString::fromLatin1(InternetAccountCreationRoute::kScreen),
                Look::vault, parent),
      context_(context), editedId_(std::move(editedId))
{
    const AppLocalizations& l10n = *context.l10n;
    // The back control and title come before the early returns below, so a page without a form can
    // still be left.
    setBackControl(l10n.back(), QStringLiteral("accountBackButton"));
    connect(this, &PageFrame::backRequested, this, [router = context.router] { router->pop(); });
    setTitle(editedId_ ? l10n.account_edition() : l10n.account_new(), QStringLiteral("accountTitle"));
    // If opening the vault raises, source_ stays null and the page ends at the test below instead
    // of failing to build.
    try {
        source_ = openVaultContent(context);
        ownerCheck_ = openVaultOwnerCheck(context);
    } catch (...) {
        reportUnhandledFailure(std::current_exception());
    }
    if (!source_) {
        // No open vault to write in: nothing to show but the bar.
        column()->addStretch(1);
        return;
    }
    if (editedId_) {
        holder_ = new InternetAccountHolder(*source_, *editedId_, {}, this);
        // form_ stays null on this path, as on the one above, which is why setBusy tests it.
        if (!holder_->value()) {
            auto* missing = new QLabel(l10n.unknown_error(), content());
            missing->setObjectName(QStringLiteral("accountMissing"));
            column()->addWidget(missing);
            column()->addStretch(1);
            return;
        }
        // Remembers how the account was listed when the form was filled; save() passes it to
        // stillAsShown before it edits anything.
        if (awaitsItsCreation(context_, *editedId_)) shown_ = listedAs(*holder_->value());
    }
    buildForm(holder_ ? holder_->value() : std::nullopt);
}

InternetAccountScreen::~InternetAccountScreen() = default;

void InternetAccountScreen::buildForm(const std::optional<InternetAccountState>& account)
{
    const AppLocalizations& l10n = *context_.l10n;
    const CredentialListsPtr lists = source_->lists();
    InternetAccountFormInputs inputs;
    inputs.account = account;
    inputs.websiteSuggestions = !account;
    inputs.loginCandidates =
        loginCandidates(lists->internetAccounts, extractEmails(lists->connectorAccounts));
    inputs.rootFolderName = l10n.rootFolderName();
    // The callbacks below capture this copy rather than the page.
    const ScreenContext context = context_;
    inputs.generatePassword = [context] {
        return showPasswordGeneratorSheet(context, generatedPasswordCopy(context));
    };
    CredentialTreeState* tree = nullptr;
    if (!account) {
        // The folder rows of the picker, over the same lists.
        auto* listsState = new CredentialListsState(*source_, defaultStrengthRating(), this);
        auto* filter = new CredentialFilterState(this);
        auto* search = new CredentialSearchQuery(this);
        tree = new CredentialTreeState(*listsState, *filter, *search, l10n.rootFolderName(), {}, this);
        const auto folders = tree->flatFolderList();
        // With a single row there is no choice of folder, so the field is left out.
        inputs.folderField = folders && folders->size() > 1;
        // Copies ownerCheck_, which the constructor must therefore have set already. `tree` is a
        // plain pointer to a child of this page.
        const FolderPickerSource picker{tree, ownerCheck_};
        inputs.pickFolder = [context, picker] { return showFolderPicker(context.dialogs(), picker); };
    }
    inputs.onSubmit = [this](AccountSubmission submission) { save(std::move(submission)); };
    form_ = new InternetAccountForm(l10n, std::move(inputs), content());
    column()->addWidget(form_);
    auto* saveRow = new QWidget(this);
    auto* saveLayout = new QVBoxLayout(saveRow);
    saveLayout->setContentsMargins(16, 8, 16, 16);
    // The form creates the button and keeps using it, but the row below the fields becomes its
    // parent.
    form_->saveButton()->setParent(saveRow);
    saveLayout->addWidget(form_->saveButton());
    frameLayout()->addWidget(saveRow);
    // No focus proxy: a widget with one is a Tab stop of its own that leads to the proxy, so Tab
    // from Save would skip the back control and the suggestions. The name is the first field.
    connect(form_, &InternetAccountForm::controlsChanged, this, [this] { orderTabsAsLaidOut(this); });

    if (!account) {
        const CurrentVault vault = context_.container->read(currentVaultProvider);
        auto* websites = new WebsiteListState(
            [context](int index) { return proWebsites(openAccountProVault(context, index)); }, this);
        // Connected before the vault is set, so no change is missed; the direct setWebsites call
        // after it delivers whatever value is there by then. With the form as context object, the
        // connection ends with the form.
        connect(websites, &WebsiteListState::changed, form_,
                [form = form_, websites] { form->setWebsites(websites->value()); });
        websites->setCurrentVault(vault.isPro, vault.vaultIndex);
        form_->setWebsites(websites->value());
    }
    orderTabsAsLaidOut(this);
}

void InternetAccountScreen::setBusy(bool busy)
{
    busy_ = busy;
    if (form_) form_->setSubmitEnabled(!busy);
}

void InternetAccountScreen::save(AccountSubmission submission)
{
    // Drops a second submission while one is running.
    if (busy_) return;
    const PageScope scope(this, context_);
    const AppLocalizations& l10n = *context_.l10n;
    if (!editedId_) {
        setBusy(true);
        CallToasts toasts(ToastPolicy::always);
        toasts.success = l10n.connector_account_create_success();
        // Captures the scope instead of `this`, because the page may close during the await. A
        // coroutine lambda reads its captures from the closure, so the closure itself is moved
        // into fireAndForget rather than called here.
        auto flow = [scope, toasts, kept = kept_,
                     submission = std::move(submission)]() mutable -> QCoro::Task<void> {
            auto creating = createAccount(scope.context(), kept, std::move(submission));
            auto awaiting = awaitCall(scope, std::move(creating), toasts);
            const auto outcome = co_await std::move(awaiting);
            if (!scope.alive()) co_return;
            // Comes before the return to the vault, which may close the page. After a failure the
            // form is thus enabled again with the typed values still in it.
            static_cast<InternetAccountScreen*>(scope.page())->setBusy(false);
            if (outcome.isSuccess()) returnToVaultScreen(scope.context());
        };
        fireAndForget(std::move(flow));
        return;
    }
    // Compared with the account as it stands now (it may have changed since the form was shown).
    const std::optional<InternetAccountState>& current = holder_->value();
    // This return and the next one come before setBusy(true), so the form stays usable and nothing
    // is written.
    if (!current) return;
    if (!stillAsShown(context_, shown_, listedAs(*current))) return;
    std::vector<AccountField> fields = changedAccountFields(*current, submission);
    // Nothing differs: the page closes as after a success, without a write or a toast.
    if (fields.empty()) {
        returnToVaultScreen(context_);
        return;
    }
    setBusy(true);
    CallToasts toasts(ToastPolicy::always);
    toasts.success = l10n.account_edit_success();
    auto flow = [scope, toasts, id = *editedId_, fields = std::move(fields),
                 submission = std::move(submission)]() mutable -> QCoro::Task<void> {
        auto editing = editAccount(scope.context(), id, std::move(fields), std::move(submission));
        auto awaiting = awaitCall(scope, std::move(editing), toasts);
        const auto outcome = co_await std::move(awaiting);
        if (!scope.alive()) co_return;
        auto* screen = static_cast<InternetAccountScreen*>(scope.page());
        screen->setBusy(false);
        if (outcome.isSuccess()) {
            returnToVaultScreen(scope.context());
            co_return;
        }
        // Some of its own edits may have landed: the next Save compares with the account as now.
        const auto& now = screen->holder_->value();
        // `now` is none when the account vanished during the Save; shown_ then keeps its earlier
        // content.
        if (screen->shown_ && now) screen->shown_ = listedAs(*now);
    };
    fireAndForget(std::move(flow));
}

// The route's type selects the overload, and a missing id makes the screen a creation page. It has
// no parent yet, so the caller must take ownership.
QWidget* buildPage(const InternetAccountCreationRoute&, const ScreenContext& context)
{
    return new InternetAccountScreen(context, std::nullopt);
}

QWidget* buildPage(const InternetAccountEditionRoute& route, const ScreenContext& context)
{
    return new InternetAccountScreen(context, route.id.toStdString());
}

} // namespace lockwren::app
