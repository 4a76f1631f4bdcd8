/*
 * Builds the credentials tab and keeps it in step with its state. The tree state is given the
 * lists, filter and search text, and its changed signal runs refresh(), which picks the page to
 * show and rebuilds rows_, the list and the open tile. Taps and selection changes alter folded_,
 * open_ or selection_ and lead to the same refresh(). Taps, selection toggles and password copies
 * turn a row id back into an element through rows_, so they act on what the last refresh showed.
 * Rows stay empty until folded_ reports ready, and the folded set is offered for writing when the
 * tab is hidden or destroyed.
 */
#include "app/features/credentials/credentials_view.h"

#include "app/components/widgets/footer.h"
#include "app/features/credentials/selection_providers.h"
#include "app/features/credentials/tile_contents.h"
#include "app/features/screen_capture/should_use_secure_clipboard.h"
#include "app/features/vault/vault_widgets.h"
#include "app/routing/app_router.h"
#include "app/theme/theme.h"
#include "platform/runtime/fire_and_forget.h"

#include <QHideEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QShowEvent>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <set>

namespace lockwren::app {

namespace {

// fromRgba reads 0xAARRGGBB, so this is fully opaque with red 0, green 171 and blue 169.
const QColor kFilterDot = QColor::fromRgba(0xFF00ABA9);

// The filter button of the bottom bar: a funnel, with a teal dot while a filter is active.
class FilterButton : public QToolButton {
public:
    explicit FilterButton(QWidget* parent) : QToolButton(parent) { setFixedSize(48, 48); }
    // update() queues a paint event instead of painting at once, so several calls in a row cost
    // one repaint.
    void setActive(bool active)
    {
        active_ = active;
        update();
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        // The base class paints first, so the button's own background lies under the funnel.
        QToolButton::paintEvent(event);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Centred in the fixed 48 by 48 button: (48 - 24) / 2 = 12 and (48 - 20) / 2 = 14. A new
        // button size needs new numbers here.
        const QRectF r(12, 14, 24, 20);
        QPainterPath funnel;
        funnel.moveTo(r.topLeft());
        funnel.lineTo(r.topRight());
        // The cone narrows to a stem at half height: its right side is at x = 12 + 24 * 0.6 = 26.4
        // from y = 24 down to 34, its left side at x = 21.6. The left side ends 3 higher, at y =
        // 31, which gives the stem a slanted foot.
        funnel.lineTo(r.left() + r.width() * 0.6, r.top() + r.height() * 0.5);
        funnel.lineTo(r.left() + r.width() * 0.6, r.bottom());
        funnel.lineTo(r.left() + r.width() * 0.4, r.bottom() - r.height() * 0.15);
        funnel.lineTo(r.left() + r.width() * 0.4, r.top() + r.height() * 0.5);
        funnel.closeSubpath();
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme::primary);
        painter.drawPath(funnel);
        if (active_) {
            painter.setBrush(kFilterDot);
            // Drawn after the funnel so that it covers the top right corner: centre (36, 15) and
            // radius 5, hence x 31 to 41 and y 10 to 20, still inside the button.
            painter.drawEllipse(QPointF(r.right(), r.top() + 1), 5, 5);
        }
    }

private:
    bool active_ = false;
};

// The outcome of one read. A null `failure` means success, even with no ids; after a failure `ids`
// stays empty.
struct FoldedRead {
    std::vector<std::string> ids;
    std::exception_ptr failure;
};

// Turns a thrown error into a value, so the caller has one path for both outcomes. `read` is taken
// by value: the coroutine frame then keeps the callable and its captures alive until the awaited
// read ends.
QCoro::Task<FoldedRead> readFoldedSafely(std::function<QCoro::Task<std::vector<std::string>>()> read)
{
    FoldedRead result;
    try {
        // Called inside the try as well, so an error thrown by the call itself, before there is a
        // task to await, is also kept in the result.
        auto reading = read();
        result.ids = co_await std::move(reading);
    } catch (...) {
        result.failure = std::current_exception();
    }
    co_return result;
}

} // namespace

// Reads the stored folded set and hands it to the tab, if the tab is still there.
QCoro::Task<void> loadFoldedSet(QPointer<CredentialsView> view,
                                std::function<QCoro::Task<std::vector<std::string>>()> read,
                                std::function<void(CredentialsView&, FoldedRead)> apply)
{
    auto reading = readFoldedSafely(std::move(read));
    FoldedRead result = co_await std::move(reading);
    // The QPointer turns null when the view is destroyed while the read is suspended. The result
    // is then dropped, a failure included, and `apply` never gets a dead view.
    if (view) apply(*view, std::move(result));
}

// The order matters: the state holders come first, then the widgets, then the connections whose
// handlers use both, and last the folded-set read and a first refresh().
CredentialsView::CredentialsView(ScreenContext context, CredentialsTabSetup setup, QWidget* parent)
    : QWidget(parent), context_(std::move(context)), setup_(std::move(setup))
{
    setObjectName(QStringLiteral("credentialsView"));
    const AppLocalizations& l10n = *context_.l10n;
    // An owned source wins over a plain `source`. The next statement dereferences the pointer, so
    // the setup must provide one of the two.
    if (setup_.ownedSource) setup_.source = setup_.ownedSource.get();
    lists_ = new CredentialListsState(*setup_.source, setup_.rating ? setup_.rating : defaultStrengthRating(),
                                      this);
    filter_ = new CredentialFilterState(this);
    search_ = new CredentialSearchQuery(this);
    // Needs the lists, filter and search holders, so it is created after them.
    tree_ = new CredentialTreeState(*lists_, *filter_, *search_, l10n.rootFolderName(), {}, this);
    menuUi_ = std::make_shared<ScreenMenuUi>(this, context_, setup_.isPro,
                                             FolderPickerSource{tree_, setup_.amIOwner});

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    barRow_ = new QWidget(this);
    auto* barLayout = new QVBoxLayout(barRow_);
    barLayout->setContentsMargins(64, 8, 64, 12);
    strengthBar_ = new ShieldStatistics(*lists_, l10n, barRow_);
    barLayout->addWidget(strengthBar_);
    column->addWidget(barRow_);

    // The stretch factor of 1 below gives the body the height that the strength bar and the footer
    // leave over.
    body_ = new QStackedWidget(this);
    column->addWidget(body_, 1);

    emptyState_ = new QWidget(body_);
    emptyState_->setObjectName(QStringLiteral("CredentialListEmpty"));
    auto* emptyColumn = new QVBoxLayout(emptyState_);
    emptyColumn->setContentsMargins(32, 24, 32, 24);
    // With this stretch of 1 above and the 2 at the end, a third of the spare height lies over the
    // content: of 90 spare pixels, 30 go above and 60 below.
    emptyColumn->addStretch(1);
    auto* emptyText = new QLabel(l10n.credentials_empty_text(), emptyState_);
    emptyText->setObjectName(QStringLiteral("emptyStateText"));
    emptyText->setWordWrap(true);
    emptyText->setAlignment(Qt::AlignCenter);
    emptyText->setStyleSheet(QStringLiteral("font-size: 15px;"));
    emptyColumn->addWidget(emptyText);
    if (!setup_.readOnly) {
        const auto addButton = [&](const QString& text, Icon icon, const QString& name) {
            auto* button = new QPushButton(makeIcon(icon, Qt::white), text, emptyState_);
            button->setObjectName(name);
            button->setStyleSheet(
                QStringLiteral("QPushButton { background: %1; color: white; font-weight: 600;"
                               " padding: 10px 18px; border-radius: 4px; }")
                    .arg(theme::primary.name()));
            pressOnEnter(button);
            emptyColumn->addWidget(button, 0, Qt::AlignHCenter);
            return button;
        };
        auto* first =
            addButton(l10n.credentials_add_first_element(), Icon::add, QStringLiteral("addFirstElement"));
        auto* import =
            addButton(l10n.vault_content_import(), Icon::arrowBack, QStringLiteral("importCredentials"));
        connect(first, &QPushButton::clicked, this, [this] {
            // The flag is created later, in buildFooter(), so the pointer is read at click time.
            // Setting it opens the same add menu as the footer's.
            if (addMenuOpen_) addMenuOpen_->set(true);
        });
        connect(import, &QPushButton::clicked, this,
                [this] { fireAndForget(push(ImportCredentialsRoute{}, context_)); });
    }
    emptyColumn->addStretch(2);
    body_->addWidget(emptyState_);

    // Picking an account for autofill offers none of the list's actions, as its rows offer no menu.
    std::vector<ListActions::Offered> offered;
    if (!setup_.forAutofill)
        offered = {
            {ListAction::copy, l10n.credentials_copy_password()},
            {ListAction::edit, l10n.edit()},
            {ListAction::move, l10n.move_to_folder()},
            {ListAction::remove, l10n.delete_()},
            {ListAction::selectAll, l10n.vault_content_select_all()},
        };
    // The list, with the open tile's content below it.
    listArea_ = new QWidget(body_);
    auto* listColumn = new QVBoxLayout(listArea_);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(0);
    list_ = new CredentialListView(
        l10n, offered, [this](ListAction action, const QStringList& ids) { handleAction(action, ids); },
        listArea_);
    listColumn->addWidget(list_, 1);
    tileArea_ = new QWidget(listArea_);
    tileArea_->setObjectName(QStringLiteral("openTileArea"));
    auto* tileColumn = new QVBoxLayout(tileArea_);
    tileColumn->setContentsMargins(8, 4, 8, 4);
    // Stays hidden until showOpenTile() has content to put in it, so an empty area takes no space
    // under the list.
    tileArea_->hide();
    listColumn->addWidget(tileArea_);
    body_->addWidget(listArea_);
    connect(list_, &CredentialListView::rowTapped, this, &CredentialsView::tap);
    connect(list_, &CredentialListView::selectionToggled, this, &CredentialsView::toggleSelection);
    connect(list_, &CredentialListView::actionMenuRequested, this, &CredentialsView::openActionMenu);
    connect(list_, &CredentialListView::folderMenuRequested, this, &CredentialsView::openFolderMenu);
    connect(list_, &CredentialListView::accessesRequested, this,
            [this](const QString& id, const QPoint&) { openAccesses(id); });

    noResult_ = new QLabel(l10n.vault_content_no_search_result(), body_);
    noResult_->setObjectName(QStringLiteral("noSearchResult"));
    noResult_->setAlignment(Qt::AlignCenter);
    noResult_->setWordWrap(true);
    body_->addWidget(noResult_);

    // Must run before the connections below, whose handlers use footer_ without a null check.
    buildFooter();
    column->addWidget(footer_);

    connect(tree_, &CredentialTreeState::changed, this, &CredentialsView::refresh);
    // The footer counts the search text as a filter, the button's dot does not: with "bank" typed
    // and no filter set, the footer is marked active and the dot stays off. Neither handler
    // rebuilds the rows; that comes through the tree's changed signal.
    connect(filter_, &CredentialFilterState::changed, this, [this] {
        footer_->setFiltersActive(!search_->value().isEmpty() || filter_->value().hasFilters());
        // The cast holds because buildFooter() stores a FilterButton here. The member has the base
        // type since the class is local to this source file.
        if (filterButton_)
            static_cast<FilterButton*>(filterButton_)->setActive(filter_->value().hasFilters());
    });
    connect(search_, &CredentialSearchQuery::changed, this, [this] {
        footer_->setFiltersActive(!search_->value().isEmpty() || filter_->value().hasFilters());
    });
    context_.container->watch(
        selectedCredentialsProvider, this,
        [this](const std::shared_ptr<SelectedCredentials>& selection) { followSelection(selection); });

    if (setup_.readFolded) {
        // The callback takes the view as a parameter instead of capturing `this`, so it touches
        // the tab only after loadFoldedSet() has checked that it still exists. It refreshes after
        // a failure too.
        fireAndForget(loadFoldedSet(this, setup_.readFolded, [](CredentialsView& view, FoldedRead read) {
            if (read.failure) {
                view.folded_.readFailed();
                if (view.setup_.readFailure)
                    view.setup_.readFailure(read.failure);
                else
                    reportUnhandledFailure(read.failure);
            } else {
                view.folded_.readSucceeded(read.ids);
            }
            view.refresh();
        }));
    } else {
        // With nothing to read, an empty set counts as a finished read; otherwise the rows would
        // wait for a result that does not come.
        folded_.readSucceeded({});
    }
    // Picks the page and the strength bar at once, even while the folded set is still being read.
    refresh();
}

CredentialsView::~CredentialsView()
{
    *alive_ = false;
    // The selection is shared and may outlive the tab. Cutting the link first keeps a late change
    // from calling refresh() on a half-destroyed view.
    QObject::disconnect(selectionConnection_);
    // Called here as well as in hideEvent(), because a hide event sent from the base destructor no
    // longer reaches this class's override. It must run while folded_ and setup_ still exist.
    leaveScreen();
}

void CredentialsView::buildFooter()
{
    const AppLocalizations& l10n = *context_.l10n;
    addMenuOpen_ = new ObservableFlag(false, this);
    FooterOptions options;
    options.readOnly = setup_.readOnly;
    options.onSearch = [this](const QString& text) { search_->setValue(text); };
    options.onClearFilters = [this] {
        search_->setValue(QString());
        filter_->resetFilter();
    };
    // The flag is shared with the empty state's first button, so both ways of opening the menu
    // work on one state.
    options.addMenuOpen = addMenuOpen_;
    options.hideAddMenu = setup_.forAutofill;
    options.addEntries.push_back({l10n.vault_content_add_account(), Icon::website,
                                  [this] { go(InternetAccountCreationRoute{}, context_); }});
    options.addEntries.push_back({l10n.vault_content_add_secure_code(), Icon::digicode,
                                  [this] { go(SecureCodeCreationRoute{}, context_); }});
    if (setup_.createFolder)
        options.addEntries.push_back(
            {l10n.folder_add(), Icon::folder, [this] { fireAndForget(createFolder()); }});
    if (setup_.createSharedFolder)
        options.addEntries.push_back(
            {l10n.add_shared_folder(), Icon::folderShared, [this] { fireAndForget(createSharedFolder()); }});
    options.addEntries.push_back({l10n.vault_content_import(), Icon::arrowBack,
                                  [this] { fireAndForget(push(ImportCredentialsRoute{}, context_)); }});
    auto* filterButton = new FilterButton(this);
    filterButton->setObjectName(QStringLiteral("filterCredentialsButton"));
    filterButton->setAutoRaise(true);
    filterButton->setToolTip(l10n.filter_credentials());
    filterButton->setAccessibleName(l10n.filter_credentials());
    filterButton->setFocusPolicy(Qt::StrongFocus);
    pressOnEnter(filterButton);
    connect(filterButton, &QToolButton::clicked, this, [this] { fireAndForget(openFilterSheet()); });
    filterButton_ = filterButton;
    options.extraActions = {filterButton};
    footer_ = new Footer(l10n, std::move(options), this);
    if (setup_.readOnly) filterButton->hide();
    // The field is found by its object name, here and in the show and hide handlers, so that name
    // must match the footer's. The filter feeds eventFilter(), which moves from the field to the
    // list.
    if (auto* field = footer_->findChild<QLineEdit*>(QStringLiteral("footerSearch")))
        field->installEventFilter(this);
}

QCoro::Task<void> CredentialsView::openFilterSheet()
{
    auto showing = showCredentialFilterSheet(context_, filter_, lists_);
    co_await std::move(showing);
}

// Scans rows_ in order, so an element that the current filter or a folded folder leaves out is not
// found, and nothing is found while rows_ is empty.
ElementRef CredentialsView::shownElement(const QString& id) const
{
    const std::string wanted = id.toStdString();
    for (const auto& row : rows_)
        if (row.element->id() == wanted) return row.element;
    return nullptr;
}

// Rebuilds the whole display from the current state, so it can be called after any change. rows_
// must be replaced before showOpenTile(), which looks the open element up there.
void CredentialsView::refresh()
{
    shownTree_ = tree_->filteredTree();
    const QString& text = search_->value();
    content_ =
        tabContentFor(shownTree_->listItemCount(), text, filter_->value().hasFilters(), setup_.forAutofill);
    barRow_->setVisible(shownTree_->hasAtLeastOnePassword());
    switch (content_) {
    case TabContent::emptyState:
        body_->setCurrentWidget(emptyState_);
        break;
    case TabContent::list:
        body_->setCurrentWidget(listArea_);
        break;
    case TabContent::noResult:
        body_->setCurrentWidget(noResult_);
        break;
    }
    // Drawing rows before the folded set is known would show folders in the wrong state. The
    // search text also has a say in the folding used for these rows.
    if (folded_.ready())
        rows_ = shownTree_->getFlatListOfFoldersAndItems(foldedSetForRows(folded_.set(), text));
    else
        rows_.clear();
    CredentialRowContext rowContext;
    rowContext.open = open_;
    rowContext.forAutofill = setup_.forAutofill;
    rowContext.readOnly = setup_.readOnly;
    rowContext.selectionMode = selection_ && selection_->selectionModeEnabled();
    rowContext.amIOwner = setup_.amIOwner;
    rowContext.recipientAmount = setup_.seams.sharedVaultRecipientAmount;
    // The captured pointer does not own the selection; selection_ keeps it alive while this local
    // row context is in use. Without a selection the function stays empty.
    if (selection_)
        rowContext.isSelected = [selection = selection_.get()](const CredentialElementState& element) {
            return selection->isSelected(element);
        };
    std::vector<KeyedRow> rows = credentialListRows(rows_, rowContext);
    // Must come before the next line, which moves `rows` away.
    followRecipients(rows);
    list_->rows().setRows(std::move(rows));
    showOpenTile();
}

// Brings the listeners in line with the rows by comparing two sets of ids. With listeners for a
// and b and rows that now count b and c, a is dropped, b is kept as it is and c is added.
void CredentialsView::followRecipients(const std::vector<KeyedRow>& rows)
{
    if (!setup_.seams.watchSharedVaultRecipientAmount) return;
    std::set<std::string> counted;
    for (const auto& row : rows) {
        const auto look = row.extra.value<CredentialRowLook>();
        if (look.accesses && look.accessesOwner) counted.insert(row.id.toStdString());
    }
    for (auto watch = recipientWatches_.begin(); watch != recipientWatches_.end();) {
        if (counted.contains(watch->first)) {
            ++watch;
            continue;
        }
        // Later: this may run inside that listener's own call.
        if (watch->second) watch->second->deleteLater();
        // erase() returns the next entry, so the loop header has no increment and the kept case
        // advances by itself.
        watch = recipientWatches_.erase(watch);
    }
    // Ids that already have a listener are skipped; otherwise each refresh would add another one
    // for the same row.
    for (const auto& id : counted)
        if (!recipientWatches_.contains(id))
            recipientWatches_[id] =
                setup_.seams.watchSharedVaultRecipientAmount(id, this, [this, id] { recipientsChanged(id); });
}

void CredentialsView::recipientsChanged(const std::string& id)
{
    const auto look = list_->lookOf(QString::fromStdString(id));
    if (!look || !setup_.seams.sharedVaultRecipientAmount) return;
    // If the row shows 3 and the count is now 4, the rows are rebuilt; if it is still 3, nothing
    // happens. The test also stops a notification sent during a refresh from starting refreshes
    // without end.
    if (look->recipients != setup_.seams.sharedVaultRecipientAmount(id)) refresh();
}

void CredentialsView::showOpenTile()
{
    // The open credential, else one the list keeps unfolded by itself.
    ElementRef element = open_ ? shownElement(QString::fromStdString(*open_)) : nullptr;
    // Used when no credential is open or the open one is not among the rows; the first forced,
    // non-folder row then wins. open_ is left alone, so its tile comes back when its row does.
    for (const auto& row : rows_)
        if (!element && row.element && row.isForcedUnfolded &&
            !dynamic_cast<const FolderForDisplay*>(row.element.get()))
            element = row.element;
    // The same state of the same element: the content stays (and the keyboard and what the user
    // unmasked in it). Every publication of the vault brings new lists, so the element is compared
    // by value and the tile follows the new one.
    const bool same =
        element == tileElement_ || (element && tileElement_ && sameTileState(*tileElement_, *element));
    tileElement_ = element;
    // Two null elements count as the same, so with nothing open before or now the method ends
    // here.
    if (same) return;
    // Later: the refresh may run inside one of the content's own handlers.
    if (tileContent_) {
        // deleteLater() leaves the widget in place until control returns to the event loop. Hiding
        // it first keeps the old and new contents from showing together.
        tileContent_->hide();
        tileContent_->deleteLater();
        tileContent_ = nullptr;
    }
    if (element) {
        // The tab's own content for the kinds it builds with the vault (internet accounts), else the
        // content every tab shows.
        tileContent_ = setup_.tileContent ? setup_.tileContent(*element, tileArea_) : nullptr;
        if (!tileContent_) {
            CopyAction copy = [this](const QString& value, const QString& label, bool sensitive) {
                copyValue(value, label, sensitive);
            };
            tileContent_ = makeTileContent(*element, context_.dialogs(), std::move(copy), tileArea_);
        }
    }
    if (tileContent_) tileArea_->layout()->addWidget(tileContent_);
    tileArea_->setVisible(tileContent_ != nullptr);
}

void CredentialsView::tap(const QString& id)
{
    const ElementRef element = shownElement(id);
    if (!element) return;
    const auto look = list_->lookOf(id);
    // A forced row has its fold state set by the list, so a tap must not change folded_ or open_
    // for it.
    if (!look || look->forced) return;
    if (look->kind == CredentialRowKind::folder) {
        folded_.toggle(element->id());
    } else {
        open_ = openAfterHeaderTap(open_, element->id());
        // Sent when a credential is open after the tap, not when the tap closed it. The refresh
        // comes later, so a receiver already sees the new open_ but still the previous tile
        // content.
        if (open_) Q_EMIT tileOpened(id);
    }
    refresh();
}

// Needs no refresh() of its own: the selection's changed signal, connected in followSelection(),
// brings it.
void CredentialsView::toggleSelection(const QString& id)
{
    const ElementRef element = shownElement(id);
    if (!element || !selection_) return;
    if (selection_->isSelected(*element))
        selection_->unselect(*element);
    else
        selection_->select(element);
}

void CredentialsView::followSelection(const std::shared_ptr<SelectedCredentials>& selection)
{
    // Without this the previous selection object would go on refreshing the tab. On the first call
    // the connection is empty and disconnecting it does nothing.
    QObject::disconnect(selectionConnection_);
    selection_ = selection;
    if (selection_)
        selectionConnection_ =
            connect(selection_.get(), &SelectedCredentials::changed, this, &CredentialsView::refresh);
    if (tree_) refresh();
}

void CredentialsView::handleAction(ListAction action, const QStringList& ids)
{
    // Single-row actions use the first id; value(0) gives an empty string for an empty list
    // instead of reading out of range.
    const QString id = ids.value(0);
    const bool folder = list_->lookOf(id) && list_->lookOf(id)->kind == CredentialRowKind::folder;
    switch (action) {
    case ListAction::copy:
        copyPassword(id);
        break;
    case ListAction::edit:
        // Edit does nothing on a folder, while move and remove below have a folder form.
        if (!folder) runOffered(CredentialMenuEntry::edit, id);
        break;
    // While credentials are selected, move and delete act on the selection, as the bar's do, and
    // only when the bar offers them (no deletion of a credential shared alone, for instance).
    case ListAction::move:
    case ListAction::remove: {
        const bool moving = action == ListAction::move;
        if (selecting()) {
            const SelectionBarState bar = selectionBarState(selection_->value());
            if (moving && bar.moveEnabled())
                moveSelection(selectionBarParts());
            else if (!moving && bar.deleteEnabled())
                deleteSelection(selectionBarParts());
        } else if (folder)
            runOffered(moving ? FolderMenuEntry::move : FolderMenuEntry::remove, id);
        else
            runOffered(moving ? CredentialMenuEntry::move : CredentialMenuEntry::remove, id);
        break;
    }
    case ListAction::selectAll:
        if (selection_) selectAllShown(selectionBarParts());
        break;
    }
}

void CredentialsView::copyPassword(const QString& id)
{
    const ElementRef element = shownElement(id);
    const auto* account = dynamic_cast<const InternetAccountState*>(element.get());
    // The cast gives null both for an id that is not shown and for another kind of element. An
    // empty password is not copied, so the clipboard keeps what it held.
    if (!account || account->password().empty()) return;
    copyValue(QString::fromStdString(account->password()), context_.l10n->account_password(), true);
}

void CredentialsView::copyValue(const QString& value, const QString& label, bool sensitive)
{
    if (!setup_.clipboard) return;
    // The copy can finish after this method has returned, so its messages go through a guarded
    // pointer and are dropped once the notifications object is gone.
    QPointer<LockWrenNotifications> notifications(context_.notifications);
    ClipboardFeedback feedback{[notifications](const QString& text) {
                                   if (notifications) notifications->error(text);
                               },
                               [notifications](const QString& text) {
                                   if (notifications) notifications->info(text);
                               }};
    fireAndForget(copyWithVaultClipboardChoice(*context_.container, value, context_.l10n->language(), label,
                                               sensitive, setup_.clipboard, std::move(feedback)));
}

void CredentialsView::leaveScreen()
{
    if (!setup_.writeFolded) return;
    // An empty optional means there is nothing to write. Hiding and then destroying the tab calls
    // this twice.
    if (auto ids = folded_.toWrite()) setup_.writeFolded(std::move(*ids));
}

void CredentialsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, such as restoring a minimised window, and do
    // not mean that the tab was opened. The autofill tab leaves the waiting text untouched.
    if (event->spontaneous() || setup_.forAutofill) return;
    // A flow that opened the vault screen on one element left its search text for the tab shown.
    if (const std::optional<QString> next = context_.container->read(nextCredentialSearchProvider)) {
        // Cleared before use so that the text is applied once; `next` is a local value and keeps
        // it.
        nextCredentialSearchProvider.set(*context_.container, std::nullopt);
        if (auto* field = footer_->findChild<QLineEdit*>(QStringLiteral("footerSearch")))
            field->setText(*next);
        // Set directly too, so the search applies even when no field was found.
        search_->setValue(*next);
    }
}

void CredentialsView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (event->spontaneous()) return;
    // The folded set is offered for writing in both cases below, whether or not the tab is reset.
    leaveScreen();
    // Another tab took the place: the tab starts again with no search, no filter and no open tile.
    // Covered by another page, it keeps them.
    if (parentWidget() && parentWidget()->isVisible()) {
        open_.reset();
        if (auto* field = footer_->findChild<QLineEdit*>(QStringLiteral("footerSearch"))) field->clear();
        search_->setValue(QString());
        filter_->resetFilter();
        // open_ is a plain field that signals nothing, and the search and filter may already have
        // been empty, so the rows need an explicit rebuild.
        refresh();
    }
}

bool CredentialsView::eventFilter(QObject* watched, QEvent* event)
{
    // The type test comes first, since the cast to QKeyEvent is valid only for key events. With
    // the list hidden or empty, Down goes on to the field as usual.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Down &&
        list_->isVisible() && list_->model()->rowCount() > 0) {
        list_->setFocus(Qt::TabFocusReason);
        // A current row from an earlier visit is kept; otherwise the first row becomes current.
        // Returning true below consumes the key, so the field does not handle it as well.
        if (!list_->currentIndex().isValid()) list_->setCurrentIndex(list_->model()->index(0, 0));
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace lockwren::app
