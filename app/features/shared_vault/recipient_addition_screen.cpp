/*
 * Lets a manager search addresses, pick several and invite them in one batch. Typed text passes
 * through a debounce timer into recipientSearchQueryProvider, which
 * listRecipientCandidatesProvider follows; a change of either leads to refresh(). That method
 * rebuilds the rows from selection_ and the candidates, so a change to selection_ has to be
 * followed by it. The prefix in a row's id tells onRowChosen() whether a click selects or
 * deselects. submit() works on a copy of the selection, asks for confirmation, and then either
 * closes the page or keeps the failed addresses selected.
 */
#include "app/features/shared_vault/recipient_addition_screen.h"

#include "app/components/dialogs.h"
#include "app/components/lists/detail_row_delegate.h"
#include "app/components/lists/keyed_list_model.h"
#include "app/components/widgets/buttons.h"
#include "app/features/shared_vault/recipient_providers.h"
#include "app/features/vault/current_vault.h"
#include "app/features/vault/vault_widgets.h"
#include "app/l10n/exception_messages.h"
#include "app/routing/page_scope.h"
#include "app/theme/icons.h"
#include "app/theme/theme.h"
#include "core/features/pro_vault/pro_shared_vault_methods.h"
#include "core/features/pro_vault/pro_vault_orchestrator.h"
#include "core/features/vault_list/lockwren_core.h"
#include "core/features/vault_list/pro_vault_handle.h"
#include "platform/runtime/fire_and_forget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QResizeEvent>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace lockwren::app {
namespace {

constexpr int kAdditionRowHeight = 48;
// The same address gets a different id as a selected row and as a candidate, and onRowChosen()
// reads the state of the row back from this prefix.
const QString kSelectedPrefix = QStringLiteral("selected:");
const QString kCandidatePrefix = QStringLiteral("candidate:");

// The whole address goes into the id after the prefix, so onRowChosen() can recover it by cutting
// the prefix off.
KeyedRow addressRow(const QString& prefix, const std::string& address, bool checked, bool greyed)
{
    KeyedRow row;
    row.id = prefix + QString::fromStdString(address);
    row.title = QString::fromStdString(address);
    DetailRow detail;
    detail.checked = checked;
    detail.greyed = greyed;
    row.extra = detailRowValue(detail);
    return row;
}

// A row that only tells something. Its callers give it ids starting with "state:", which match
// neither prefix, so a click on it changes nothing.
KeyedRow noteRow(const QString& id, const QString& text)
{
    KeyedRow row;
    row.id = id;
    row.title = text;
    row.extra = detailRowValue(DetailRow{});
    return row;
}

} // namespace

// An address without a matching entry in `succeeded` counts as not invited. With the selection {A,
// B, C} and the results {true, false}, A is dropped and {B, C} is returned.
std::vector<std::string> stillToInvite(const std::vector<std::string>& selection,
                                       const std::vector<bool>& succeeded)
{
    std::vector<std::string> left;
    for (std::size_t i = 0; i < selection.size(); ++i)
        if (i >= succeeded.size() || !succeeded[i]) left.push_back(selection[i]);
    return left;
}

RecipientAdditionScreen::RecipientAdditionScreen(const ScreenContext& context,
                                                 RecipientAdditionParameters parameters, QWidget* parent)
    : PageFrame(QStringLiteral("ProSharedVaultRecipientAdditionScreen"), Look::plain, parent),
      context_(context), parameters_(std::move(parameters))
{
    const AppLocalizations& l10n = *context.l10n;
    bar()->setContentsMargins(8, 8, 16, 0);
    setBackControl(l10n.back(), QStringLiteral("recipientAdditionBack"));
    routing::Router* router = context.router;
    connect(this, &PageFrame::backRequested, this, [router] { router->pop(); });
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("recipientSearchField"));
    search_->setPlaceholderText(l10n.type_email());
    search_->setAccessibleName(l10n.type_email());
    search_->setFrame(false);
    bar()->addWidget(search_, 1);
    clear_ = new QToolButton(this);
    clear_->setObjectName(QStringLiteral("clearSearchButton"));
    clear_->setIcon(makeIcon(Icon::close, theme::primary));
    clear_->setToolTip(l10n.clear_search());
    clear_->setAccessibleName(l10n.clear_search());
    clear_->setAutoRaise(true);
    clear_->setFocusPolicy(Qt::StrongFocus);
    clear_->hide();
    pressOnEnter(clear_);
    addBarAction(clear_);

    QWidget* page = content();
    column()->setContentsMargins(0, 0, 0, 0);
    rows_ = new KeyedListModel(this);
    list_ = new QListView(page);
    list_->setObjectName(QStringLiteral("recipientCandidateList"));
    list_->setAccessibleName(l10n.type_email());
    list_->setModel(rows_);
    prepareListView(*list_);
    // A view does not own its delegate; the parent given here is what deletes it.
    list_->setItemDelegate(new DetailRowDelegate(kAdditionRowHeight, l10n.list_row_menu(), list_));
    list_->setProperty("onPage", true);
    // The page scrolls, not the list.
    fitListViewToRows(*list_, kAdditionRowHeight);
    column()->addWidget(list_);
    retry_ = new QPushButton(l10n.retry(), page);
    retry_->setObjectName(QStringLiteral("retryButton"));
    retry_->setFocusPolicy(Qt::StrongFocus);
    pressOnEnter(retry_);
    retry_->hide();
    column()->addWidget(retry_, 0, Qt::AlignHCenter);
    column()->addStretch(1);
    // The invitation button stays put under the scrolling list.
    auto* footer = new QHBoxLayout();
    footer->setContentsMargins(16, 8, 24, 24);
    footer->addStretch();
    submit_ = new QPushButton(this);
    submit_->setObjectName(QStringLiteral("addUsersButton"));
    submit_->setFocusPolicy(Qt::StrongFocus);
    pressOnEnter(submit_);
    submit_->hide();
    footer->addWidget(submit_);
    frameLayout()->addLayout(footer);
    setFocusProxy(search_);

    state::ProviderContainer* container = context.container;
    debounce_ = new QTimer(this);
    debounce_->setObjectName(QStringLiteral("recipientSearchDebounce"));
    // Each start() while the timer runs begins the wait again. Keys typed at 0, 150 and 300 ms
    // give one search, at 500 ms.
    debounce_->setSingleShot(true);
    debounce_->setInterval(kDebounceMs);
    // The text at the time of the last change reaches the search once typing paused.
    connect(debounce_, &QTimer::timeout, this,
            [this, container] { recipientSearchQueryProvider.notifier(*container).set(typed_); });
    // textEdited reports typing and not setText(), so the clear button below does not start the
    // timer through this connection.
    connect(search_, &QLineEdit::textEdited, this, [this](const QString& text) {
        typed_ = text;
        debounce_->start();
    });
    // Clearing does not wait for the pause: the pending search is dropped and the empty query is
    // set at once. typed_ is cleared by hand because setText() does not reach the textEdited
    // handler.
    connect(clear_, &QToolButton::clicked, this, [this, container] {
        debounce_->stop();
        search_->setText(QString());
        typed_.clear();
        recipientSearchQueryProvider.notifier(*container).set(QString());
        search_->setFocus();
    });
    // The query stays as it is, so the same search runs again.
    connect(retry_, &QPushButton::clicked, this,
            [container] { container->invalidate(listRecipientCandidatesProvider); });
    connect(list_, &QListView::clicked, this,
            [this](const QModelIndex& index) { onRowChosen(index.data(KeyedListModel::IdRole).toString()); });
    connect(list_, &QListView::activated, this,
            [this](const QModelIndex& index) { onRowChosen(index.data(KeyedListModel::IdRole).toString()); });
    connect(submit_, &QPushButton::clicked, this, [this] { fireAndForget(submit()); });
    // The query is watched besides the candidates because the clear button and the text of the
    // empty state depend on it directly.
    container->watch(recipientSearchQueryProvider, this, [this](const QString&) { refresh(); });
    container->watch(listRecipientCandidatesProvider, this, [this](const auto&) { refresh(); });
    connect(&container->element(listRecipientCandidatesProvider), &state::ProviderElementBase::changed, this,
            &RecipientAdditionScreen::refresh);
    // The first fill comes last, since refresh() uses clear_, retry_, rows_ and submit_.
    refresh();
}

// Rebuilds the whole list: the selected addresses come first, whatever state the search is in, so
// a selection survives a new search, a wait or a failure. Below them stands either one note row or
// the candidates.
void RecipientAdditionScreen::refresh()
{
    const AppLocalizations& l10n = *context_.l10n;
    state::ProviderContainer& container = *context_.container;
    const QString query = container.read(recipientSearchQueryProvider);
    // This follows the query in the provider, not the text in the field, so the button appears
    // once the debounce has passed.
    clear_->setVisible(!query.isEmpty());
    const auto& candidates = container.read(listRecipientCandidatesProvider);
    std::vector<KeyedRow> rows;
    for (const std::string& address : selection_)
        rows.push_back(addressRow(kSelectedPrefix, address, true, false));
    retry_->setVisible(candidates.hasError());
    // The order of the tests matters: value() is read only after loading and failure are ruled
    // out.
    if (candidates.isLoading()) {
        rows.push_back(noteRow(QStringLiteral("state:loading"), QStringLiteral("\u2026")));
    } else if (candidates.hasError()) {
        rows.push_back(noteRow(QStringLiteral("state:error"), failureTextForm(candidates.failure(), l10n)));
    } else if (candidates.value().empty()) {
        // An empty list has two causes. For "ab" the provider answers without asking the server,
        // and the row asks for more characters; for "abc" the server found nothing.
        rows.push_back(noteRow(QStringLiteral("state:empty"),
                               isSearchable(query) ? l10n.no_result() : l10n.type_more_than_3_characters()));
    } else {
        for (const std::string& address : candidates.value()) {
            // A selected address already has its row at the top and would otherwise be listed
            // twice.
            if (std::find(selection_.begin(), selection_.end(), address) != selection_.end()) continue;
            const bool existing =
                std::find(parameters_.existingRecipients.begin(), parameters_.existingRecipients.end(),
                          address) != parameters_.existingRecipients.end();
            rows.push_back(addressRow(kCandidatePrefix, address, false, existing));
        }
    }
    rows_->setRows(std::move(rows));
    submit_->setVisible(!selection_.empty());
    if (!selection_.empty())
        submit_->setText(l10n.add_x_user(static_cast<int>(selection_.size())) + QStringLiteral("  \u203A"));
}

// Toggles an address: a selected row leaves the selection, a candidate joins its end, and
// refresh() then moves the row to the other group. Addresses are compared exactly, so upper and
// lower case count as different.
void RecipientAdditionScreen::onRowChosen(const QString& id)
{
    if (id.startsWith(kSelectedPrefix)) {
        const std::string address = id.mid(kSelectedPrefix.size()).toStdString();
        std::erase(selection_, address);
    } else if (id.startsWith(kCandidatePrefix)) {
        const std::string address = id.mid(kCandidatePrefix.size()).toStdString();
        const auto& existing = parameters_.existingRecipients;
        // An address that already has access does not react.
        if (std::find(existing.begin(), existing.end(), address) != existing.end()) return;
        // Keeps the selection free of duplicates; a repeated address would be invited twice.
        if (std::find(selection_.begin(), selection_.end(), address) == selection_.end())
            selection_.push_back(address);
    } else {
        return;
    }
    refresh();
}

// The page can disappear during each wait, so what is needed later is copied into locals, and
// members are touched again only after scope.alive() has been asked.
QCoro::Task<void> RecipientAdditionScreen::submit()
{
    const PageScope scope(this, context_);
    const ScreenContext context = context_;
    const AppLocalizations& l10n = *context.l10n;
    // The copy makes the confirmed addresses the invited ones, even if selection_ changes
    // meanwhile. It also fixes the order that addresses, invitations and results share by index.
    const std::vector<std::string> selection = selection_;
    if (selection.empty()) co_return;
    QStringList addresses;
    for (const std::string& address : selection)
        addresses << QString::fromStdString(address);
    // The block is put into the sentence of the message. For A and B it is a colon, an empty line,
    // A and B on a line each, and another empty line.
    const QString block =
        QStringLiteral(":\n\n") + addresses.join(QStringLiteral("\n")) + QStringLiteral("\n\n");
    const QString message =
        parameters_.sharedCredential
            ? l10n.give_access_to_one_element_shared_folder(block, parameters_.sharedVaultName)
            : l10n.give_access_to_shared_folder(block, parameters_.sharedVaultName);
    ConfirmationOptions options;
    options.title = l10n.warning();
    auto asking =
        showConfirmationDialog(context.dialogs(), DialogLabel{l10n.cancel().toUpper(), std::nullopt}, message,
                               DialogLabel{l10n.proceed().toUpper(), std::nullopt}, options);
    const bool confirmed = co_await std::move(asking);
    if (!confirmed || !scope.alive()) co_return;

    LockWrenCore& core = context.container->read(vaultServicesProvider).facade();
    const int vaultIndex = context.container->read(currentVaultProvider).vaultIndex;
    // The shared pointer keeps the orchestrator alive across the waits below. Without an open
    // vault it is null and the method ends before anything is sent.
    const std::shared_ptr<ProVaultOrchestrator> vault = core.proVault(vaultIndex).orchestrator();
    if (!vault) co_return;
    const std::int64_t sharedVaultId = parameters_.sharedVaultId;
    const QString vaultName = parameters_.sharedVaultName;
    // Every invitation starts before any is awaited.
    std::vector<OutcomeTask<Unit>> invitations;
    for (const std::string& address : selection)
        invitations.push_back(
            toOutcomeTask(vault->sharing().inviteRecipientToSharedVault(sharedVaultId, address)));
    LoadingNotifier& loading = context.loading();
    const LoadingNotifier::RunId run = loading.show();
    std::vector<bool> succeeded;
    std::vector<std::pair<QString, NotificationType>> toasts;
    for (std::size_t i = 0; i < invitations.size(); ++i) {
        // The results are collected in selection order, whichever invitation ends first, so the
        // toasts keep that order too. A failure arrives as an Outcome, and the loop goes on to the
        // next address.
        auto waiting = invitations[i]();
        const Outcome<Unit> outcome = co_await std::move(waiting);
        succeeded.push_back(outcome.isSuccess());
        const QString address = addresses[static_cast<int>(i)];
        if (outcome.isSuccess()) {
            toasts.emplace_back(l10n.access_granted_to_shared_folder(address), NotificationType::success);
        } else {
            // The reason follows the text: the translated message of the failure.
            const QString reason = exceptionMessage(outcome.exception(), l10n).value_or(QString());
            // The reason is optional: without a translated message the text ends after the address
            // and the vault name, with no empty parentheses.
            QString text = l10n.cannot_give_access_to_shared_folder(address, vaultName);
            if (!reason.isEmpty()) text += QStringLiteral(" (") + reason + QStringLiteral(")");
            toasts.emplace_back(text, NotificationType::error);
        }
    }
    loading.hide(run);
    context.notifications->notifyMultiple(toasts);
    // The list cannot be empty here, as an empty selection returned at the start; all_of would be
    // true for an empty one.
    const bool allSucceeded = std::all_of(succeeded.begin(), succeeded.end(), [](bool ok) { return ok; });
    if (allSucceeded) {
        // This runs even when the page is gone, since it concerns the recipient list shown
        // elsewhere. The pop depends on the page being shown, because pop() acts on the router and
        // not on this page in particular.
        context.container->invalidate(listProSharedVaultRecipientProvider(sharedVaultId));
        if (scope.shown()) context.router->pop();
        co_return;
    }
    if (!scope.alive()) co_return;
    // The invited addresses leave the selection: submitting again invites only the others.
    selection_ = stillToInvite(selection, succeeded);
    refresh();
}

// The builder holds copies of the context and the parameters, so it does not depend on the caller
// still being there when the router runs it.
void pushRecipientAdditionScreen(const ScreenContext& context, RecipientAdditionParameters parameters)
{
    fireAndForget(
        context.router->push(context.router->location(), [context, parameters](const routing::RouteMatch&) {
            return static_cast<QWidget*>(new RecipientAdditionScreen(context, parameters));
        }));
}

} // namespace lockwren::app
