/*
 * Runs the pages that create and edit a secure code, both built on a common page that holds the
 * form, the vault's calls and a source of its lists. A submitted form starts a coroutine that
 * marks the page busy, makes the vault calls with toasts, then frees the page and returns to the
 * vault screen on success. Creation remembers what an earlier save queued, so the next save can
 * work on that code. Edition compares the form with the code as listed now and sends just the
 * differences. Either coroutine can outlast its page, so after waiting it asks the page scope
 * before touching members.
 */
#include "app/features/secure_code/secure_code_screens.h"

#include "app/components/lockwren_notifications.h"
#include "app/components/page_frame.h"
#include "app/components/widgets/misc_views.h"
#include "app/features/credentials/credential_kind_calls.h"
#include "app/features/credentials/credential_lists_state.h"
#include "app/features/credentials/folder_picker.h"
#include "app/features/vault/current_vault.h"
#include "app/routing/app_router.h"
#include "core/errors/error_reporter.h"
#include "core/features/vault_list/lockwren_core.h"
#include "platform/runtime/fire_and_forget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace lockwren::app {

SecureCodeHolder::SecureCodeHolder(VaultContentSource& source, std::string id, QObject* parent)
    : QObject(parent), source_(&source), id_(std::move(id))
{
    // Passes on each change of the source, including those that don't concern this code.
    connect(&source, &VaultContentSource::changed, this, &SecureCodeHolder::changed);
}

SecureCodeState SecureCodeHolder::value() const
{
    // A source already destroyed counts as empty lists, so the caller gets the same error as for
    // an unknown identifier. A page's `source_` member goes before its child objects, this holder
    // among them. The local pointer keeps the lists alive while the result is copied out.
    const CredentialListsPtr lists = source_ ? source_->lists() : std::make_shared<const CredentialLists>();
    return secureCodeWithId(lists->secureCodes, id_, [](std::exception_ptr duplicate) {
        reportWithoutWaiting(duplicate, StackTrace::capture());
    });
}

QCoro::Task<void> applySecureCodeEdits(std::shared_ptr<SecureCodeVault> vault, std::string id,
                                       SecureCodeEdits edits)
{
    // One call per field that is set: a changed name and note make two calls, and the code isn't
    // sent. The shared `vault` is a parameter by value, so the coroutine keeps it alive until the
    // calls end.
    std::vector<QCoro::Task<void>> calls;
    if (edits.name) calls.push_back(vault->editName(id, *edits.name));
    if (edits.code) calls.push_back(vault->editCode(id, *edits.code));
    if (edits.note) calls.push_back(vault->editNote(id, *edits.note));
    auto all = awaitEachRaisingFirst(std::move(calls));
    co_await std::move(all);
}

namespace {

// The edits of a code whose creation a Save queued, then their upload, as its creation's.
QCoro::Task<void> sendQueuedCodeEdits(std::shared_ptr<SecureCodeVault> vault, std::string id,
                                      SecureCodeEdits edits)
{
    auto editing = applySecureCodeEdits(vault, id, std::move(edits));
    co_await std::move(editing);
    // Comes after the edits have finished, so the creation is sent with them applied. If an edit
    // fails, the wait above throws and nothing is sent from here.
    auto sending = vault->sendQueuedCreation(id);
    co_await std::move(sending);
}

} // namespace

// Gathers what a save might need and leaves the choice between creating, updating and removing to
// `saveCreation`.
QCoro::Task<void> saveSecureCodeCreation(std::shared_ptr<SecureCodeVault> vault, KeptCreation kept,
                                         SecureCodeFormValues values)
{
    std::optional<SecureCodeState> queued;
    std::optional<KeptElement> listed;
    // On a first save nothing is recorded and both optionals stay empty; the same holds when the
    // recorded code is no longer listed.
    if (const std::optional<KeptElement>& element = kept.element()) {
        const CredentialListsPtr lists = vault->contentSource()->lists();
        const auto& codes = lists->secureCodes;
        const auto found = std::find_if(codes.begin(), codes.end(), [&](const SecureCodeState& code) {
            return code.id() == element->id;
        });
        if (found != codes.end()) {
            // Copied, because the lists may be released at the end of this block.
            queued = *found;
            listed = KeptElement{found->id(), found->name(), found->parentID()};
        }
    }
    CreationSaveCalls calls;
    calls.create = [vault, values](KeptCreation::Recorder recorder) {
        return vault->create(values.name, values.code, values.note, values.parentId, std::move(recorder));
    };
    // Dereferences `queued`, so it may be called only when `listed` was given; the two are set
    // together.
    calls.update = [vault, queued, values](std::string id) {
        return sendQueuedCodeEdits(vault, std::move(id), secureCodeEdits(*queued, values));
    };
    calls.remove = [vault](std::string id) { return vault->remove(std::move(id)); };
    auto saving = saveCreation(kept, std::move(listed), values.name, values.parentId, std::move(calls));
    co_await std::move(saving);
}

// Gives null both when no vault is open (a negative index) and when opening its calls fails, which
// is reported first. The pages accept null and then can't save.
std::shared_ptr<SecureCodeVault> openSecureCodeVault(const ScreenContext& context)
{
    const CurrentVault open = context.container->read(currentVaultProvider);
    if (open.vaultIndex < 0) return nullptr;
    try {
        return secureCodeVaultFor(context.container->read(vaultServicesProvider).facade(), open);
    } catch (...) {
        reportUnhandledFailure(std::current_exception());
        return nullptr;
    }
}

SecureCodeScreen::SecureCodeScreen(const ScreenContext& context, const QString& objectName,
                                   const QString& title, std::shared_ptr<SecureCodeVault> vault)
    : PageFrame(objectName, Look::vault), context_(context), vault_(std::move(vault))
{
    setBackControl(context.l10n->back(), QStringLiteral("backButton"));
    setTitle(title, QStringLiteral("pageTitle"));
    column()->setContentsMargins(32, 16, 32, 16);
    // The handler holds its own copy of the context rather than a reference to the constructor's
    // argument.
    const ScreenContext copy = context;
    connect(this, &PageFrame::backRequested, this, [copy] { returnToVaultScreen(copy); });
    // Stays null without a vault; the derived constructors test it before building anything on the
    // lists.
    if (vault_) source_ = vault_->contentSource();
}

void SecureCodeScreen::setForm(SecureCodeForm* form)
{
    form_ = form;
    column()->addWidget(form);
    auto* bottom = new QHBoxLayout();
    bottom->setContentsMargins(32, 8, 32, 16);
    bottom->addWidget(form->saveButton());
    keepClearOfToasts(form->saveButton());
    // In this layout the button is no longer a child of the form, although the form still uses it.
    frameLayout()->addLayout(bottom);
    // Save comes right after the form's last control, though it lies outside the scrolling column.
    setTabOrder(form->addFieldButton(), form->saveButton());
    form->setFormEnabled(vault_ != nullptr);
    setFocusProxy(form);
}

void SecureCodeScreen::setBusy(bool busy)
{
    busy_ = busy;
    // There is no form when the edited code was not found. Without a vault, the end of a busy
    // spell must not enable saving.
    if (form_) form_->setFormEnabled(!busy && vault_);
}

// --- Creation ----------------------------------------------------------------------------------------

SecureCodeCreationScreen::SecureCodeCreationScreen(const ScreenContext& context,
                                                   std::shared_ptr<SecureCodeVault> vault)
    : SecureCodeScreen(context, QStringLiteral("SecureCodeCreationScreen"), context.l10n->secure_code_new(),
                       std::move(vault))
{
    SecureCodeForm::FolderField folderField;
    if (source_) {
        lists_ = new CredentialListsState(*source_, defaultStrengthRating(), this);
        filter_ = new CredentialFilterState(this);
        search_ = new CredentialSearchQuery(this);
        tree_ =
            new CredentialTreeState(*lists_, *filter_, *search_, context.l10n->rootFolderName(), {}, this);
        // A single entry leaves nothing to choose, so the field is left out and the form submits
        // its default parent, the root.
        if (tree_->flatFolderList()->size() > 1) {
            const DialogContext dialogs = context.dialogs();
            // The ownership check holds the vault itself, not the page.
            std::shared_ptr<SecureCodeVault> calls = vault_;
            const FolderPickerSource picker{tree_,
                                            [calls](const std::string& id) { return calls->amIOwner(id); }};
            folderField = [dialogs, picker](std::function<void(std::string)> onChanged) -> QWidget* {
                return makeFolderPickerFormField(dialogs, picker, std::move(onChanged));
            };
        }
    }
    setForm(new SecureCodeForm(
        *context.l10n, std::nullopt,
        [this](SecureCodeFormValues values) { fireAndForget(create(std::move(values))); },
        std::move(folderField)));
}

QCoro::Task<void> SecureCodeCreationScreen::create(SecureCodeFormValues values)
{
    if (busy() || !vault_) co_return;
    // Set before the first wait, so a second save returns at the check above instead of starting
    // another creation.
    setBusy(true);
    // Local copies live in the coroutine frame and stay usable after the wait, even if the page
    // has been destroyed.
    const ScreenContext context = context_;
    const PageScope pageScope = scope();
    auto call = saveSecureCodeCreation(vault_, kept_, std::move(values));
    CallToasts toasts(ToastPolicy::whilePageShown);
    toasts.success = context.l10n->secure_code_create_success();
    auto waiting = awaitCall(pageScope, std::move(call), std::move(toasts));
    const auto outcome = co_await std::move(waiting);
    // No member may be touched after the wait until this has passed.
    if (!pageScope.alive()) co_return;
    setBusy(false);
    // A page the user has already left must not navigate. After a failure the page stays, with the
    // typed values ready for another try.
    if (!outcome.isFailure() && pageScope.shown()) returnToVaultScreen(context);
}

// --- Edition -----------------------------------------------------------------------------------------

SecureCodeEditionScreen::SecureCodeEditionScreen(const ScreenContext& context,
                                                 std::shared_ptr<SecureCodeVault> vault, std::string id)
    : SecureCodeScreen(context, QStringLiteral("SecureCodeEditionScreen"),
                       context.l10n->secure_code_edition(), std::move(vault)),
      id_(std::move(id))
{
    // Stays empty without a vault or when the code isn't listed; the page then shows a message and
    // has no form.
    std::optional<SecureCodeState> code;
    if (source_) {
        holder_ = new SecureCodeHolder(*source_, id_, this);
        try {
            code = holder_->value();
        } catch (const std::exception&) {
            // Gone meanwhile (deleted elsewhere, or the vault locked): nothing to edit.
        }
    }
    if (!code) {
        auto* missing = new QLabel(context.l10n->unknown_error(), content());
        missing->setObjectName(QStringLiteral("secureCodeMissing"));
        column()->addWidget(missing);
        column()->addStretch(1);
        return;
    }
    // Set only while the code's creation is still waiting; for other codes it stays empty.
    if (awaitsItsCreation(context, id_)) shown_ = listedAs(*code);
    setForm(new SecureCodeForm(*context.l10n, code, [this](SecureCodeFormValues values) {
        fireAndForget(edit(std::move(values)));
    }));
}

QCoro::Task<void> SecureCodeEditionScreen::edit(SecureCodeFormValues values)
{
    if (busy() || !vault_ || !holder_) co_return;
    const ScreenContext context = context_;
    SecureCodeEdits edits;
    try {
        // Takes the code as the vault lists it now, not as it was when the page opened.
        const SecureCodeState current = holder_->value();
        // This and the other returns before `setBusy(true)` leave the form enabled.
        if (!stillAsShown(context, shown_, listedAs(current))) co_return;
        // Stored name "a" and code "1" against submitted "a" and "2" give one edit, of the code,
        // provided the note is unchanged.
        edits = secureCodeEdits(current, values);
    } catch (const std::exception&) {
        context.notifications->error(context.l10n->unknown_error());
        co_return;
    }
    // Nothing changed, so the page closes without a call, a toast or a synchronisation.
    if (edits.none()) {
        returnToVaultScreen(context);
        co_return;
    }
    setBusy(true);
    const PageScope pageScope = scope();
    // The synchronisation below starts before the page is known to be alive, so it needs this copy
    // and not the member.
    std::shared_ptr<SecureCodeVault> vault = vault_;
    auto call = applySecureCodeEdits(vault, id_, std::move(edits));
    CallToasts toasts(ToastPolicy::whilePageShown);
    toasts.success = context.l10n->secure_code_edit_success();
    auto waiting = awaitCall(pageScope, std::move(call), std::move(toasts));
    const auto outcome = co_await std::move(waiting);
    // The edits are queued: their synchronisation outlives the screen.
    if (!outcome.isFailure()) vault->launchFullSynchro();
    if (!pageScope.alive()) co_return;
    setBusy(false);
    if (!outcome.isFailure()) {
        if (pageScope.shown()) returnToVaultScreen(context);
        co_return;
    }
    // Some of its own edits may have landed: the next Save compares with the code as now.
    if (!shown_) co_return;
    try {
        shown_ = listedAs(holder_->value());
    } catch (const std::exception&) {
        // Gone meanwhile: the next Save says so.
    }
}

QWidget* buildPage(const SecureCodeCreationRoute&, const ScreenContext& context)
{
    // Built even without a vault: the form then appears with saving disabled.
    return new SecureCodeCreationScreen(context, openSecureCodeVault(context));
}

QWidget* buildPage(const SecureCodeEditionRoute& route, const ScreenContext& context)
{
    // An identifier the vault doesn't list still gives a page, the one with the message.
    return new SecureCodeEditionScreen(context, openSecureCodeVault(context), route.id.toStdString());
}

} // namespace lockwren::app
