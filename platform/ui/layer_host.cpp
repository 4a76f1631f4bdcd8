#include "platform/ui/layer_host.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcut>

#include <algorithm>

#include "platform/ui/accessible_look.h"
#include "platform/ui/keyboard_focus.h"

namespace lockwren::ui {
namespace {

// The dimming barrier under a dialog; the host decides what a click on it does.
class DialogBarrier : public QWidget {
public:
    explicit DialogBarrier(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("dialogBarrier"));
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0, 0, 0, 138));
    }
    void resizeEvent(QResizeEvent*) override { centreCard(); }

public:
    void centreCard()
    {
        for (QObject* child : children()) {
            auto* card = qobject_cast<QWidget*>(child);
            if (!card) continue;
            const int margin = 24;
            card->ensurePolished(); // style sheets set the fonts the texts are measured with
            if (QLayout* layout = card->layout()) layout->activate();
            const int cardWidth = std::min(card->sizeHint().width(), this->width() - 2 * margin);
            const int wanted =
                card->hasHeightForWidth() ? card->heightForWidth(cardWidth) : card->sizeHint().height();
            const QSize size(cardWidth, std::min(wanted, height() - 2 * margin));
            card->resize(size);
            card->move((width() - size.width()) / 2, (height() - size.height()) / 2);
        }
    }
};

// What a screen reader calls the dialog: the card's own name, else its title, else its first text (a
// field's label, a confirmation's message), as the screen reader reads that text.
QString dialogName(const QWidget& card)
{
    if (!card.accessibleName().isEmpty()) return card.accessibleName();
    if (const auto* title = card.findChild<QLabel*>(QStringLiteral("dialogTitle"))) return title->text();
    for (QLabel* text : card.findChildren<QLabel*>()) {
        if (text->text().isEmpty() || !text->isVisibleTo(&card)) continue;
        const QAccessibleInterface* read = QAccessible::queryAccessibleInterface(text);
        return read ? read->text(QAccessible::Name) : text->text();
    }
    return {};
}

// Gives the focus to the first control of `card` that takes it from the keyboard.
void focusFirst(QWidget* card)
{
    for (QWidget* at = card->nextInFocusChain(); at && at != card; at = at->nextInFocusChain()) {
        if (card->isAncestorOf(at) && (at->focusPolicy() & Qt::TabFocus) && at->isEnabled() &&
            at->isVisibleTo(card)) {
            at->setFocus(Qt::TabFocusReason);
            return;
        }
    }
    card->setFocus(Qt::OtherFocusReason);
}

bool isInputEvent(QEvent::Type type)
{
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
        return true;
    default:
        return false;
    }
}

} // namespace

LayerHost::LayerHost(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("layerHost"));
    qApp->installEventFilter(this);
    for (const QKeySequence& keys : systemBackKeys()) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, &LayerHost::back);
    }
}

LayerHost::~LayerHost()
{
    qApp->removeEventFilter(this);
    for (auto& dialog : dialogs_)
        dialog.completion->complete(std::nullopt);
}

void LayerHost::setPages(QWidget* pages)
{
    pages_ = pages;
    pages->setParent(this);
    // While a dialog is open the pages behind it and the dialogs below the top one leave the
    // accessibility tree, as they leave the input; under a modal layer the pages and the dialogs
    // leave it. Set here, once the window's own class is built: Qt keeps an object's interface for
    // the class it had when the interface was made.
    AccessibleLook look;
    look.showsChild = [this](const QWidget* child) {
        if (!modalLayer_ && dialogs_.empty()) return true;
        if (child == overlay_ || child == toasts_) return true;
        return child == (modalLayer_ ? modalLayer_.data() : dialogs_.back().barrier.data());
    };
    setAccessibleLook(this, std::move(look));
    placeLayers();
    restack();
}

void LayerHost::setOverlay(QWidget* overlay)
{
    overlay_ = overlay;
    overlay->setParent(this);
    placeLayers();
    restack();
}

void LayerHost::setToasts(QWidget* toasts)
{
    toasts_ = toasts;
    toasts->setParent(this);
    toasts->setAttribute(Qt::WA_TransparentForMouseEvents);
    toasts->show();
    placeLayers();
    restack();
}

void LayerHost::setInputBlocked(bool blocked)
{
    if (inputBlocked_ == blocked) return;
    inputBlocked_ = blocked;
    if (blocked) {
        // The keyboard comes back where it was once the overlay goes.
        focusBeforeBlock_ = QApplication::focusWidget();
        if (overlay_) overlay_->setFocus(Qt::OtherFocusReason);
    }
    if (!blocked) {
        QWidget* dialog = topDialog();
        const bool stillThere = focusBeforeBlock_ && focusBeforeBlock_->isVisible() &&
                                (!dialog || dialog->isAncestorOf(focusBeforeBlock_));
        if (stillThere)
            focusBeforeBlock_->setFocus(Qt::OtherFocusReason);
        else if (dialog)
            focusOnArrival(dialog);
        else
            focusPage();
    }
}

QCoro::Task<std::optional<QVariant>> LayerHost::openDialog(QWidget* card, bool dismissibleOutside,
                                                           bool dismissibleByBack)
{
    auto completion = Completion<QVariant>::make();
    auto* barrier = new DialogBarrier(this);
    card->setParent(barrier);
    // A dialog, named by its title or, without one, by its first text.
    AccessibleLook look;
    look.role = QAccessible::Dialog;
    look.name = [card = QPointer<QWidget>(card)] { return card ? dialogName(*card) : QString(); };
    setAccessibleLook(card, std::move(look));
    barrier->setGeometry(rect());
    QPointer<QWidget> focusBefore = inputBlocked_ ? focusBeforeBlock_.data() : QApplication::focusWidget();
    dialogs_.push_back({barrier, card, completion, dismissibleOutside, dismissibleByBack, focusBefore});
    restack();
    barrier->show();
    card->show();
    barrier->centreCard();
    if (!inputBlocked_) focusOnArrival(card);
    // Only the completion is touched after this point: the host may be gone when it resumes.
    co_return co_await completion->wait();
}

void LayerHost::closeDialog(QWidget* card, std::optional<QVariant> result)
{
    for (auto it = dialogs_.begin(); it != dialogs_.end(); ++it) {
        if (it->card != card) continue;
        Dialog dialog = std::move(*it);
        dialogs_.erase(it);
        if (dialog.barrier) {
            dialog.barrier->hide();
            dialog.barrier->deleteLater();
        }
        dialog.completion->complete(std::move(result));
        // The keyboard goes back where it was before the dialog, when that control is still shown.
        QWidget* before = dialog.focusBefore;
        const bool beforeShown = before && before->isVisible() && before->isEnabled() &&
                                 (!topDialog() || topDialog()->isAncestorOf(before));
        if (inputBlocked_) {
            if (beforeShown) focusBeforeBlock_ = before;
        } else if (beforeShown) {
            before->setFocus(Qt::OtherFocusReason);
        } else if (QWidget* below = topDialog()) {
            focusOnArrival(below);
        } else {
            focusPage();
        }
        return;
    }
}

void LayerHost::dismissDialogs()
{
    // Looked for again after each close: a closed dialog's caller may open or close others.
    while (true) {
        const auto top = std::find_if(dialogs_.rbegin(), dialogs_.rend(),
                                      [](const Dialog& dialog) { return dialog.dismissibleByBack; });
        if (top == dialogs_.rend()) return;
        const std::size_t before = dialogs_.size();
        closeDialog(top->card, std::nullopt);
        if (dialogs_.size() >= before) return;
    }
}

void LayerHost::refitDialog(QWidget* card)
{
    for (auto& dialog : dialogs_)
        if (dialog.card == card && dialog.barrier) {
            if (QLayout* layout = card->layout()) layout->activate();
            static_cast<DialogBarrier*>(dialog.barrier.data())->centreCard();
        }
}

QWidget* LayerHost::topDialog() const
{
    return dialogs_.empty() ? nullptr : dialogs_.back().card.data();
}

void LayerHost::openModalLayer(QWidget* layer)
{
    modalLayer_ = layer;
}

void LayerHost::closeModalLayer(QWidget* layer)
{
    if (modalLayer_ == layer) modalLayer_ = nullptr;
}

void LayerHost::back()
{
    if (inputBlocked_) return;
    if (!dialogs_.empty()) {
        // A dialog that must be answered stays; the pages beneath do not go back either.
        if (dialogs_.back().dismissibleByBack) closeDialog(dialogs_.back().card, std::nullopt);
        return;
    }
    if (backHandler_) backHandler_();
}

int LayerHost::layerOf(const QObject* object) const
{
    for (const QObject* at = object; at; at = at->parent()) {
        if (at == toasts_) return 3;
        if (at == overlay_) return 2;
        if (at == pages_) return 0;
        for (const auto& dialog : dialogs_)
            if (at == dialog.barrier) return 1;
        if (at == this) return -1;
    }
    return -1;
}

void LayerHost::resizeEvent(QResizeEvent*)
{
    placeLayers();
}

void LayerHost::placeLayers()
{
    for (QWidget* layer : {pages_.data(), overlay_.data(), toasts_.data()})
        if (layer) layer->setGeometry(rect());
    for (auto& dialog : dialogs_)
        if (dialog.barrier) dialog.barrier->setGeometry(rect());
}

void LayerHost::restack()
{
    if (pages_) pages_->lower();
    for (auto& dialog : dialogs_)
        if (dialog.barrier) dialog.barrier->raise();
    if (overlay_) overlay_->raise();
    if (toasts_) toasts_->raise();
}

void LayerHost::focusPage()
{
    QWidget* page = currentPage_ ? currentPage_() : nullptr;
    if (page)
        focusOnArrival(page);
    else if (pages_)
        pages_->setFocus(Qt::OtherFocusReason);
}

bool LayerHost::wrapTab(QObject* watched, QEvent* event)
{
    // Tab past the last control of the top dialog comes back to its first one, and Backtab the other
    // way, at once: the keyboard never leaves the dialog, even between two keys typed together.
    if (event->type() != QEvent::KeyPress || watched != QApplication::focusWidget() || dialogs_.empty())
        return false;
    const auto& key = *static_cast<QKeyEvent*>(event);
    const bool backward =
        key.key() == Qt::Key_Backtab || (key.key() == Qt::Key_Tab && (key.modifiers() & Qt::ShiftModifier));
    if (key.key() != Qt::Key_Tab && key.key() != Qt::Key_Backtab) return false;
    if (key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    QWidget* card = dialogs_.back().card;
    if (!card) return false;
    const std::vector<QWidget*> controls = tabControls(card);
    if (controls.empty()) return false;
    if (!backward && watched == controls.back()) {
        controls.front()->setFocus(Qt::TabFocusReason);
        return true;
    }
    if (backward && watched == controls.front()) {
        controls.back()->setFocus(Qt::BacktabFocusReason);
        return true;
    }
    return false;
}

bool LayerHost::pressOnEnter(QObject* watched, QEvent* event, int layer)
{
    if (event->type() != QEvent::KeyPress || watched != QApplication::focusWidget()) return false;
    const auto& key = *static_cast<QKeyEvent*>(event);
    auto* focused = static_cast<QWidget*>(watched);
    if (pressesOnEnter(focused, key)) {
        static_cast<QAbstractButton*>(focused)->animateClick();
        return true;
    }
    if (layer != 1 || dialogs_.empty() || takesEnterItself(focused)) return false;
    if (key.key() != Qt::Key_Return && key.key() != Qt::Key_Enter) return false;
    if ((key.modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
    QWidget* card = dialogs_.back().card;
    auto* button = card ? qobject_cast<QAbstractButton*>(defaultButtonOf(card)) : nullptr;
    if (!button) return false;
    button->animateClick();
    return true;
}

void LayerHost::dismissAt(const QPoint& globalPosition)
{
    const Dialog& top = dialogs_.back();
    if (!top.dismissibleOutside || !top.card) return;
    if (top.card->rect().contains(top.card->mapFromGlobal(globalPosition))) return;
    closeDialog(top.card, std::nullopt);
}

bool LayerHost::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn) {
        // Tab and Backtab go round the top dialog (or stay on the overlay): focus that lands in a
        // layer beneath is taken back.
        const int layer = layerOf(watched);
        if (layer == 0 || layer == 1) {
            if (inputBlocked_ && overlay_) {
                QMetaObject::invokeMethod(
                    overlay_,
                    [overlay = overlay_] {
                        if (overlay) overlay->setFocus();
                    },
                    Qt::QueuedConnection);
            } else if (!dialogs_.empty() &&
                       !dialogs_.back().barrier->isAncestorOf(static_cast<QWidget*>(watched))) {
                QPointer<QWidget> card = dialogs_.back().card;
                QMetaObject::invokeMethod(
                    this,
                    [card] {
                        if (card) focusFirst(card);
                    },
                    Qt::QueuedConnection);
            }
        }
        return QWidget::eventFilter(watched, event);
    }
    if (!isInputEvent(event->type())) return QWidget::eventFilter(watched, event);
    // A shortcut belongs to the widget it was made for.
    const QObject* target = watched;
    if (auto* shortcut = qobject_cast<QShortcut*>(watched)) target = shortcut->parent();
    if (target == this) return false; // the host's own back shortcuts decide for themselves
    const int layer = layerOf(target);
    if (layer < 0) return QWidget::eventFilter(watched, event);
    if (inputBlocked_ && layer < 2) return true;
    if (!inputBlocked_ && !dialogs_.empty()) {
        if (layer == 0) return true;
        if (layer == 1) {
            // Only the top dialog gets input; a press on its barrier outside the card may dismiss it.
            const Dialog& top = dialogs_.back();
            bool inTop = false;
            for (const QObject* at = target; at; at = at->parent())
                if (at == top.barrier) inTop = true;
            if (!inTop) return true;
            if (target == top.barrier && event->type() == QEvent::MouseButtonPress) {
                dismissAt(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
                return true;
            }
        }
    }
    if (!inputBlocked_ && layer == 1 && wrapTab(watched, event)) return true;
    if (!inputBlocked_ && layer < 2 && pressOnEnter(watched, event, layer)) return true;
    return QWidget::eventFilter(watched, event);
}

LayerHost* layerHostOf(QWidget* widget)
{
    for (QWidget* at = widget; at; at = at->parentWidget())
        if (auto* host = qobject_cast<LayerHost*>(at)) return host;
    return nullptr;
}

} // namespace lockwren::ui
