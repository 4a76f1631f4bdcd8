/*
 * Draws the payments tab of an open vault and runs its row actions. PaymentsView watches the
 * search and the filtered elements; a new set of elements goes through showElements to refresh,
 * which picks the visible page, builds the open tile and turns each element into a keyed row.
 * PaymentListView then places that tile over the space PaymentRowDelegate left under the open
 * row's header, so the painting, the hit tests and the placement share the same geometry helpers.
 * Taps come back as headerTapped with an id, and menu choices reach edit or remove through the
 * ListActions handler. Rows are found by id throughout, since a refresh replaces the whole row
 * list.
 */
#include "app/features/payments/payments_view.h"

#include <QAction>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "app/components/dialogs.h"
#include "app/components/lists/list_row_delegate.h"
#include "app/components/widgets/footer.h"
#include "app/features/payments/payment_tiles.h"
#include "app/features/payments/payment_vault.h"
#include "app/features/vault/current_vault.h"
#include "app/features/vault/vault_widgets.h"
#include "app/routing/app_router.h"
#include "app/routing/page_scope.h"
#include "app/theme/theme.h"
#include "core/features/pro_vault/pro_vault_orchestrator.h"
#include "core/features/vault_list/lockwren_core.h"
#include "platform/runtime/fire_and_forget.h"

namespace lockwren::app {

namespace {

constexpr int kPaymentRowMargin = 4;   // above and below each tile
constexpr int kPaymentSideMargin = 12; // left and right of each tile
constexpr int kEndSpace = 128;         // free space after the last row

// What a row's delegate reads: whether it is a card, and the height of its open content (0 closed).
QVariant paymentRowLook(bool card, int contentHeight)
{
    // The positions are the contract with the two readers below: the kind at 0, the height at 1. A
    // new value belongs at the end, or both readers must change with it.
    return QVariantList{card, contentHeight};
}
bool paymentRowIsCard(const QModelIndex& index)
{
    // value(0) on a missing or short list gives an invalid variant, which reads as false, so a row
    // without extra data is taken for an IBAN.
    return index.data(KeyedListModel::ExtraRole).toList().value(0).toBool();
}
int paymentContentHeight(const QModelIndex& index)
{
    // Falls back to 0, a closed row, when the list has no second entry.
    return index.data(KeyedListModel::ExtraRole).toList().value(1).toInt();
}

QRect paymentTileRect(const QRect& rowRect)
{
    // Sizing, painting, hit testing and content placement all depend on these margins. A closed
    // row at (0, 0) of 300 by 56 gives a tile at (12, 4) of 276 by 48, exactly the header's
    // height.
    return rowRect.adjusted(kPaymentSideMargin, kPaymentRowMargin, -kPaymentSideMargin, -kPaymentRowMargin);
}

Icon paymentIcon(bool card)
{
    return card ? Icon::creditCard : Icon::digicode;
}

// Paints the frame, header, icon, title and menu dots of a row. The open content is a real widget
// laid over the list by PaymentListView::placeContent, so the delegate just reserves its height
// and draws the frame around it.
class PaymentRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        // A closed row is 48 + 8 = 56 high. Content of 100 makes it 158: the 2 added pixels are
        // the frame's bottom edge, which placeContent takes off again, so the widget gets its 100
        // back. The two sums must change together.
        const int content = paymentContentHeight(index);
        return {0, PaymentListView::kHeaderHeight + 2 * kPaymentRowMargin + (content > 0 ? content + 2 : 0)};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRect tile = paymentTileRect(option.rect);
        // The frame, 2 wide with rounded corners, around the header and the open content.
        painter->setPen(QPen(theme::primary, 2));
        painter->setBrush(Qt::white);
        // The pen is centred on its path, so insetting by 1 keeps the 2 wide line inside the tile.
        painter->drawRoundedRect(QRectF(tile).adjusted(1, 1, -1, -1), 4, 4);
        QPainterPath header;
        header.addRoundedRect(QRectF(tile.left(), tile.top(), tile.width(), PaymentListView::kHeaderHeight),
                              4, 4);
        // Filled after the frame, so that the header covers the white background at the top of the
        // tile.
        painter->fillPath(header, theme::primary);
        const QRect iconRect(tile.left() + 12, tile.top() + 12, 24, 24);
        makeIcon(paymentIcon(paymentRowIsCard(index)), Qt::white).paint(painter, iconRect);
        // The same function decides where a click opens the menu, so the dots and their active
        // area cannot drift apart. Taking 8 off each side of the 40 by 40 area leaves a 24 by 24
        // icon.
        const QRect menu = PaymentListView::menuButtonRect(option.rect);
        makeIcon(Icon::moreVert, Qt::white).paint(painter, menu.adjusted(8, 8, -8, -8));
        QFont font = option.font;
        font.setBold(true);
        painter->setFont(font);
        painter->setPen(Qt::white);
        // The text starts 12 after the icon's right edge and ends 4 before the menu area: 12 of
        // the 16 subtracted make up for the shifted start. Longer titles are cut with an ellipsis.
        const QRect textRect(iconRect.right() + 12, tile.top(), menu.left() - iconRect.right() - 16,
                             PaymentListView::kHeaderHeight);
        const QString title = QFontMetrics(font).elidedText(index.data(Qt::DisplayRole).toString(),
                                                            Qt::ElideRight, textRect.width());
        painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, title);
        // The keyboard's ring around the current row, and a tint under the mouse.
        if (option.state & QStyle::State_HasFocus) {
            // The ring lies 2 outside the tile and its pen reaches 1.5 further, so it takes 3.5 of
            // the 4 pixel margin above and below. A wider ring would run out of the row. Focus
            // wins over the mouse tint when both apply.
            painter->setPen(QPen(theme::secondary, 3));
            painter->setBrush(Qt::NoBrush);
            painter->drawRoundedRect(QRectF(tile).adjusted(-2, -2, 2, 2), 6, 6);
        } else if (option.state & QStyle::State_MouseOver) {
            painter->fillRect(QRect(tile.left(), tile.top(), tile.width(), PaymentListView::kHeaderHeight),
                              QColor(255, 255, 255, 24));
        }
        painter->restore();
    }
};

} // namespace

std::optional<std::string> expandedAfterTap(const std::optional<std::string>& expanded,
                                            const std::string& tapped)
{
    // An empty optional equals no id, so with nothing open the tapped row opens. With "a" open, a
    // tap on "a" gives none and a tap on "b" gives "b", which replaces "a" and so keeps a single
    // row open.
    if (expanded == tapped) return std::nullopt;
    return tapped;
}

PaymentsContent paymentsContentFor(std::size_t shown, const QString& search)
{
    // Elements win over the search text. With none shown, a search of "visa" gives noResult, while
    // no search gives the empty state with its add button.
    if (shown > 0) return PaymentsContent::list;
    return search.isEmpty() ? PaymentsContent::empty : PaymentsContent::noResult;
}

// --- List -----------------------------------------------------------------------------------------

PaymentListView::PaymentListView(const AppLocalizations& l10n, ListActions::Handler handler, QWidget* parent)
    : KeyedListView(parent), model_(new KeyedListModel(this))
{
    setObjectName(QStringLiteral("PaymentsList"));
    setAccessibleName(l10n.vault_tab_payment());
    setModel(model_);
    setItemDelegate(new PaymentRowDelegate(this));
    prepareListView(*this);
    // The open row is taller than the others.
    setUniformItemSizes(false);
    // The gaps between tiles are part of each row, through paymentTileRect; list spacing would
    // come on top of them.
    setSpacing(0);
    actions_ = new ListActions(*this, {{ListAction::edit, l10n.edit()}, {ListAction::remove, l10n.delete_()}},
                               std::move(handler));
    actions_->action(ListAction::edit)->setIcon(makeIcon(Icon::edit, theme::primary));
    actions_->action(ListAction::remove)->setIcon(makeIcon(Icon::deleteForever, theme::error));
    // The content's geometry comes from visualRect, which shifts with the scroll offset, so each
    // scroll step places it again.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { placeContent(); });
    // Enter on a row opens or closes it, as a tap on its header does.
    connect(this, &QListView::activated, this, [this](const QModelIndex& index) {
        Q_EMIT headerTapped(index.data(KeyedListModel::IdRole).toString());
    });
}

QRect PaymentListView::menuButtonRect(const QRect& rowRect)
{
    // Works from the row alone, so painting, clicks and the keyboard menu agree. For a row at (0,
    // 0) that is 300 wide, the tile's right edge is 287 and the button is 40 by 40 at (243, 8),
    // centred in the height of the header.
    const QRect tile = paymentTileRect(rowRect);
    return {tile.right() - 44, tile.top() + 4, 40, 40};
}

void PaymentListView::setOpenContent(const QString& id, QWidget* content)
{
    // Deletion waits for the event loop, so the old content survives when this call comes from one
    // of its own event handlers.
    if (content_) content_->deleteLater();
    openId_ = id;
    content_ = content;
    if (content_) {
        // Parenting to the viewport hands over ownership and makes the geometry use the same
        // coordinates as visualRect. Changing the parent hides a widget, hence the show() that
        // follows.
        content_->setParent(viewport());
        content_->show();
    }
    placeContent();
}

void PaymentListView::openMenu(const QString& id)
{
    // An id that has left the model gives a negative row and opens nothing.
    const int row = model_->rowOf(id);
    if (row < 0) return;
    const QModelIndex index = model_->index(row, 0);
    setCurrentIndex(index);
    // visualRect is in viewport coordinates, so the viewport does the mapping to the screen. The
    // menu drops from the lower left corner of the dots, also when it was asked for by key.
    const QRect menu = menuButtonRect(visualRect(index));
    actions_->contextMenu()->popup(viewport()->mapToGlobal(menu.bottomLeft()));
}

void PaymentListView::mouseReleaseEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->pos());
    if (event->button() != Qt::LeftButton || !index.isValid()) {
        KeyedListView::mouseReleaseEvent(event);
        return;
    }
    // The rectangle and the id are taken before the base class handles the release: that can run
    // selection and click handlers, after which the index may no longer be valid.
    const QRect row = visualRect(index);
    const QString id = index.data(KeyedListModel::IdRole).toString();
    KeyedListView::mouseReleaseEvent(event);
    // The button lies inside the header, so it is tested first; otherwise a click on the dots
    // would toggle the row. For a row starting at 0 the header zone ends at 4 + 48 = 52, and a
    // click lower down on an open row toggles nothing.
    if (menuButtonRect(row).contains(event->pos()))
        openMenu(id);
    else if (event->pos().y() < paymentTileRect(row).top() + kHeaderHeight)
        Q_EMIT headerTapped(id);
}

void PaymentListView::keyPressEvent(QKeyEvent* event)
{
    // Enter on a row opens or closes it, as a tap on its header does.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentIndex().isValid()) {
        Q_EMIT headerTapped(currentIndex().data(KeyedListModel::IdRole).toString());
        // The key stops here. The base class can answer it with activated, which is connected to
        // the same signal, and a second toggle would undo the first.
        return;
    }
    // The row menu from the keyboard.
    if (event->key() == Qt::Key_Menu ||
        (event->key() == Qt::Key_F10 && event->modifiers() & Qt::ShiftModifier)) {
        if (currentIndex().isValid()) openMenu(currentIndex().data(KeyedListModel::IdRole).toString());
        // The menu keys are consumed even with no current row, where they do nothing.
        return;
    }
    KeyedListView::keyPressEvent(event);
}

void PaymentListView::updateGeometries()
{
    // The base class goes first, so that placeContent measures with updated scroll bars and
    // ranges.
    KeyedListView::updateGeometries();
    placeContent();
}

void PaymentListView::resizeEvent(QResizeEvent* event)
{
    KeyedListView::resizeEvent(event);
    placeContent();
}

void PaymentListView::placeContent()
{
    // Brings the open content in line with its row. It is called after every event that can move
    // or resize that row, so it must stay cheap and repeatable. content_ is a QPointer and reads
    // as null once the widget is deleted.
    if (!content_) return;
    const int row = model_->rowOf(openId_);
    // Without its row the content is hidden but kept; it is shown again if a later call finds the
    // id.
    if (row < 0) {
        content_->hide();
        return;
    }
    const QRect tile = paymentTileRect(visualRect(model_->index(row, 0)));
    // Stays inside the 2 wide frame at the sides and bottom. For content of 100 the tile is 150
    // high, and 150 - 48 - 2 gives the 100 that sizeHint reserved.
    content_->setGeometry(tile.left() + 2, tile.top() + kHeaderHeight, tile.width() - 4,
                          tile.height() - kHeaderHeight - 2);
    content_->show();
}

// --- Tab ------------------------------------------------------------------------------------------

PaymentsView::PaymentsView(ScreenContext context, bool readOnly, bool withSafetyHint, QWidget* parent)
    : QWidget(parent), context_(std::move(context))
{
    setObjectName(QStringLiteral("PaymentsView"));
    const AppLocalizations& l10n = *context_.l10n;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (withSafetyHint) {
        auto* hintRow = new QWidget(this);
        auto* hintLayout = new QVBoxLayout(hintRow);
        hintLayout->setContentsMargins(kPaymentSideMargin, 8, kPaymentSideMargin, 4);
        hintLayout->addWidget(new SafetyHintTile(l10n, hintRow));
        column->addWidget(hintRow);
    }

    body_ = new QStackedWidget(this);
    column->addWidget(body_, 1);
    // One flag shared by the empty state's button and the footer's add menu, so it must exist
    // before either is built. The button opens the footer's menu by setting it.
    addMenuOpen_ = new ObservableFlag(false, this);

    emptyState_ = new QWidget(body_);
    emptyState_->setObjectName(QStringLiteral("PaymentListEmpty"));
    auto* emptyColumn = new QVBoxLayout(emptyState_);
    // Stretches of 1 above and 2 below put the button a third of the way down the free space.
    emptyColumn->addStretch(1);
    if (!readOnly) {
        auto* first =
            makeButton(l10n.credentials_add_first_element(), QStringLiteral("addFirstElement"), emptyState_);
        first->setIcon(makeIcon(Icon::add, Qt::white));
        connect(first, &QPushButton::clicked, this, [this] { addMenuOpen_->set(true); });
        emptyColumn->addWidget(first, 0, Qt::AlignHCenter);
    }
    emptyColumn->addStretch(2);
    body_->addWidget(emptyState_);

    list_ = new PaymentListView(
        l10n,
        [this](ListAction action, const QStringList& ids) {
            // Both actions work on one element, the first id. The removal is a coroutine and this
            // handler cannot wait for it, so it is started and left to run.
            if (ids.isEmpty()) return;
            if (action == ListAction::edit) edit(ids.front());
            if (action == ListAction::remove) fireAndForget(remove(ids.front()));
        },
        body_);
    body_->addWidget(list_);
    connect(list_, &PaymentListView::headerTapped, this, &PaymentsView::tap);

    noResult_ = new QLabel(l10n.vault_content_no_search_result(), body_);
    noResult_->setObjectName(QStringLiteral("noSearchResult"));
    noResult_->setAlignment(Qt::AlignCenter);
    noResult_->setWordWrap(true);
    body_->addWidget(noResult_);

    FooterOptions options;
    options.readOnly = readOnly;
    // Starts the field with the search already in force, so that its text matches the filtered
    // rows.
    options.initialSearch = context_.container->read(paymentSearchQueryProvider);
    // Typing just writes the provider; the rows change when the watch on filteredPaymentsProvider
    // reports the new elements. Clearing takes the same path with an empty text.
    options.onSearch = [container = context_.container](const QString& text) {
        paymentSearchQueryProvider.set(*container, text);
    };
    options.onClearFilters = [container = context_.container] {
        paymentSearchQueryProvider.set(*container, QString());
    };
    options.addMenuOpen = addMenuOpen_;
    options.addEntries.push_back({l10n.payments_add_credit_card(), Icon::creditCard,
                                  [this] { go(CreditCardCreationRoute{}, context_); }});
    options.addEntries.push_back(
        {l10n.payments_add_iban(), Icon::digicode, [this] { go(IbanCreationRoute{}, context_); }});
    footer_ = new Footer(l10n, std::move(options), this);
    column->addSpacing(8);
    column->addWidget(footer_);

    // Both watches are set up last because their callbacks use footer_, body_ and list_, which
    // must exist by the first call.
    context_.container->watch(paymentSearchQueryProvider, this, [this](const QString& search) {
        footer_->setFiltersActive(!search.isEmpty());
    });
    context_.container->watch(
        filteredPaymentsProvider, this,
        [this](const std::vector<PaymentElement>& elements) { showElements(elements); });
}

void PaymentsView::showElements(std::vector<PaymentElement> elements)
{
    // A new list (a change of the vault or of the search) closes the open row.
    elements_ = std::move(elements);
    // Must come before refresh, which would otherwise build a tile for the row that was open in
    // the old list.
    expanded_.reset();
    refresh();
}

// The result points into elements_ and dies when showElements replaces the vector. Callers may use
// it at once but must not hold it across a wait; remove copies what it needs first.
const PaymentElement* PaymentsView::shownElement(const QString& id) const
{
    const std::string wanted = id.toStdString();
    for (const PaymentElement& element : elements_)
        if (paymentId(element) == wanted) return &element;
    return nullptr;
}

// Rebuilds the whole tab from elements_ and expanded_. The order matters: the tile is built and
// measured first, its height goes into the row data, the rows are set, and the tile is then
// attached to its row.
void PaymentsView::refresh()
{
    content_ = paymentsContentFor(elements_.size(), context_.container->read(paymentSearchQueryProvider));
    body_->setCurrentWidget(content_ == PaymentsContent::list    ? static_cast<QWidget*>(list_)
                            : content_ == PaymentsContent::empty ? emptyState_
                                                                 : noResult_);
    QWidget* content = nullptr;
    int contentHeight = 0;
    if (expanded_) {
        if (const PaymentElement* open = shownElement(QString::fromStdString(*expanded_))) {
            content = makePaymentTileContent(*open, *context_.l10n, paymentCopyAction(context_));
            // Applies the style and its fonts now. A widget that was not shown yet could otherwise
            // give a size hint for the wrong font, and the row would be too short or too tall.
            content->ensurePolished();
            contentHeight = content->sizeHint().height();
        }
    }
    std::vector<KeyedRow> rows;
    rows.reserve(elements_.size());
    for (const PaymentElement& element : elements_) {
        const bool open = expanded_ && *expanded_ == paymentId(element);
        const QString title = QString::fromStdString(paymentTitle(element));
        // The height goes to the open row alone; the others get 0 and keep the closed size. The
        // delegate reads it back from the extra field.
        rows.push_back(KeyedRow{.id = QString::fromStdString(paymentId(element)),
                                .title = title,
                                .subtitle = {},
                                .accessibleText = title,
                                .extra = paymentRowLook(isCreditCard(element), open ? contentHeight : 0)});
    }
    list_->rows().setRows(std::move(rows));
    // Needs the new rows in place, since placeContent looks the id up in the model. Until this
    // call the tile has no parent; from here on the list owns it.
    list_->setOpenContent(expanded_ ? QString::fromStdString(*expanded_) : QString(), content);
    // The rows' heights may have changed, so the layout is redone at once. It ends in
    // updateGeometries, which places the tile by the final row rectangle.
    list_->doItemsLayout();
}

void PaymentsView::tap(const QString& id)
{
    // Ignores an id that is no longer listed, so expanded_ is not set to an element without a row.
    if (!shownElement(id)) return;
    expanded_ = expandedAfterTap(expanded_, id.toStdString());
    refresh();
}

void PaymentsView::edit(const QString& id)
{
    const PaymentElement* element = shownElement(id);
    if (!element) return;
    if (isCreditCard(*element))
        go(CreditCardEditionRoute{id}, context_);
    else
        go(IbanEditionRoute{id}, context_);
}

// Asks, then deletes through the open vault and shows a toast. The id is taken by value because
// the coroutine outlives the call that started it.
QCoro::Task<void> PaymentsView::remove(QString id)
{
    const PaymentElement* element = shownElement(id);
    if (!element) co_return;
    // The kind, the id and the context are copied before the question is asked: while the dialog
    // is open the list may be replaced, or this view destroyed.
    const bool card = isCreditCard(*element);
    const std::string elementId = paymentId(*element);
    const ScreenContext context = context_;
    const QPointer<PaymentsView> self(this);
    auto asking =
        showDeletionConfirmationDialog(context.dialogs(), context.l10n->vault_content_delete_item_prompt());
    const bool confirmed = co_await std::move(asking);
    // If the view went away during the question, even a confirmed deletion is dropped. From here
    // on just the local copies are used, so the view may close while the deletion runs.
    if (!confirmed || !self) co_return;
    // Looked up after the answer, not before, since the vault may have been closed while the
    // dialog was open. In that case there is no vault and the flow ends.
    const std::shared_ptr<PaymentVault> vault = openPaymentVault(context);
    if (!vault) co_return;
    const PageScope scope(context.router->topPage(), context);
    CallToasts toasts(ToastPolicy::whilePageShown);
    toasts.success = card ? context.l10n->credit_card_delete_success() : context.l10n->iban_delete_success();
    // Captures by value, so the call depends on neither the view nor its element list.
    auto call = [card, elementId](PaymentVault& open) {
        return card ? open.deleteCreditCard(elementId) : open.deleteIban(elementId);
    };
    // QCoro tasks start at once, so the deletion begins here. onPaymentVault holds the shared
    // pointer until it ends, which keeps the vault object alive throughout.
    auto running = onPaymentVault(vault, call);
    auto deleting = awaitCall(scope, std::move(running), std::move(toasts));
    co_await std::move(deleting);
}

QWidget* makePaymentsTab(const ScreenContext& context)
{
    const CurrentVault current = context.container->read(currentVaultProvider);
    bool readOnly = false;
    // A personal vault, or a negative index, skips the lookup and stays editable.
    if (current.isPro && current.vaultIndex >= 0) {
        try {
            LockWrenCore& core = context.container->read(vaultServicesProvider).facade();
            if (const auto vault = core.proVault(current.vaultIndex).orchestrator())
                readOnly = vault->v5CompatMode();
        } catch (...) {
            // The failure is reported and readOnly keeps its false, so the tab is still built. A
            // missing orchestrator has the same result without a report.
            reportUnhandledFailure(std::current_exception());
        }
    }
    // The widget has no parent yet; the caller must give it one or delete it.
    return new PaymentsView(context, readOnly, !current.isPro);
}

} // namespace lockwren::app
