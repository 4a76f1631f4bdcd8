/*
 * Builds the rows an opened card or IBAN tile shows, and the safety hint that unfolds its answer.
 * The content widgets make their rows at construction and copy the texts into the rows' handlers,
 * so a changed payment needs a new widget. A masked row has a flag of its own that starts hidden:
 * its eye button is given that flag, and the flag's change signal rewrites the label. Copying
 * takes the real value whatever the label shows, through the action handed in; paymentCopyAction
 * makes one that ends in a clipboard shared by the whole program.
 */
#include "app/features/payments/payment_tiles.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QVBoxLayout>

#include "app/components/lockwren_notifications.h"
#include "app/components/widgets/plain_text.h"
#include "app/components/widgets/tiles.h"
#include "app/features/credentials/strength_statistics.h"
#include "app/features/screen_capture/should_use_secure_clipboard.h"
#include "app/theme/theme.h"
#include "platform/runtime/fire_and_forget.h"
#include "plugin/adapters/qt_system_clipboard.h"
#include "plugin/core_platform_interface/lockwren_core_secure_clipboard.h"

namespace lockwren::app {

namespace {

// One row: the title over the value, then the eye button (for a masked value) and the copy button.
// `shown` gives the value for the hidden flag (no flag: the value never changes).
TileCard* addTileRow(QVBoxLayout* column, const QString& name, const QString& title,
                     std::function<QString(bool hidden)> shown, ObservableFlag* hidden, const QString& copied,
                     const AppLocalizations& l10n, const CopyAction& copy)
{
    // The column must already be installed on a widget, as tileContentColumn does: that widget
    // becomes the parent of the row and its parts.
    QWidget* parent = column->parentWidget();
    auto* titleLabel = plainLabel(title, parent);
    titleLabel->setStyleSheet(QStringLiteral("font-weight: 600;"));
    // Without a flag the value is asked for as not hidden, so a row that passes no flag shows its
    // text in full and gets no eye button.
    auto* value = plainLabel(shown(hidden && hidden->value()), parent);
    value->setObjectName(name + QStringLiteral("Value"));
    QList<QWidget*> trailing;
    if (hidden) {
        auto* eye = new ObscureTextButton(hidden, l10n, title.toLower(), 24, parent);
        eye->setObjectName(name + QStringLiteral("Obscure"));
        eye->setFocusPolicy(Qt::StrongFocus);
        // The label is the connection's context object, so a flag that outlives it no longer calls
        // into it.
        QObject::connect(hidden, &ObservableFlag::changed, value,
                         [value, shown](bool nowHidden) { value->setText(shown(nowHidden)); });
        trailing.push_back(eye);
    }
    QAbstractButton* copyButton = makeClipboardButton(copied, title, true, l10n, copy, {}, parent);
    copyButton->setObjectName(name + QStringLiteral("Copy"));
    copyButton->setFocusPolicy(Qt::StrongFocus);
    trailing.push_back(copyButton);
    auto* row = new TileCard(titleLabel, value, trailing, parent);
    row->setObjectName(name + QStringLiteral("Row"));
    // Tapping the row does what its copy button does. The last argument marks the value as
    // sensitive, and that holds for the unmasked rows too, such as the BIC and the holder's name.
    QObject::connect(row, &TileCard::tapped, row, [copied, title, copy] { copy(copied, title, true); });
    column->addWidget(row);
    return row;
}

QVBoxLayout* tileContentColumn(QWidget* content)
{
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(8);
    return column;
}

QString tileText(const std::string& text)
{
    return QString::fromStdString(text);
}

} // namespace

CopyAction paymentCopyAction(const ScreenContext& context)
{
    return [context](const QString& value, const QString& label, bool sensitive) {
        // Static because the copy below is not awaited and keeps a pointer to the clipboard: both
        // objects must outlive the tile and the action. They are made at the first copy, and
        // system comes first because clipboard is built on it.
        static adapters::QtSystemClipboard system;
        static LockWrenCoreSecureClipboard clipboard(system);
        // The feedback can come after the notifications have been destroyed; the guarded pointer
        // is then null and the message is dropped.
        QPointer<LockWrenNotifications> notifications(context.notifications);
        ClipboardFeedback feedback{[notifications](const QString& text) {
                                       if (notifications) notifications->error(text);
                                   },
                                   [notifications](const QString& text) {
                                       if (notifications) notifications->info(text);
                                   }};
        fireAndForget(copyWithVaultClipboardChoice(*context.container, value, context.l10n->language(), label,
                                                   sensitive, &clipboard, std::move(feedback)));
    };
}

CreditCardTileContent::CreditCardTileContent(const CreditCard& card, const AppLocalizations& l10n,
                                             CopyAction copy, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("CreditCardTileContent"));
    QVBoxLayout* column = tileContentColumn(this);
    const QString hiddenNumber = card.formattedHiddenCardNumber();
    const QString number = card.formattedCardNumber();
    // The label shows the formatted number, but the copy takes it as stored. The new flag belongs
    // to this row alone, so revealing the number leaves the expiry date and the CVV masked.
    addTileRow(
        column, QStringLiteral("cardNumber"), l10n.credit_card_number(),
        [hiddenNumber, number](bool hidden) { return hidden ? hiddenNumber : number; },
        new ObservableFlag(true, this), tileText(card.cardNumber), l10n, copy);
    const QString expiry = card.formattedExpiryDate();
    addTileRow(
        column, QStringLiteral("expiryDate"), l10n.credit_card_expiry_date(),
        [expiry](bool hidden) { return hidden ? QStringLiteral("**/**") : expiry; },
        new ObservableFlag(true, this), expiry, l10n, copy);
    // A missing CVV and an empty one are treated alike: no row.
    if (card.cvv && !card.cvv->empty()) {
        const QString cvv = tileText(*card.cvv);
        const QString hiddenCvv = card.hiddenCVV().value_or(QString());
        addTileRow(
            column, QStringLiteral("cvv"), l10n.credit_card_cvv(),
            [cvv, hiddenCvv](bool hidden) { return hidden ? hiddenCvv : cvv; },
            new ObservableFlag(true, this), cvv, l10n, copy);
    }
}

IbanTileContent::IbanTileContent(const Iban& iban, const AppLocalizations& l10n, CopyAction copy,
                                 QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("IbanTileContent"));
    QVBoxLayout* column = tileContentColumn(this);
    const QString hiddenNumber = iban.hiddenIbanNumber();
    const QString number = iban.prettyIbanNumber();
    addTileRow(
        column, QStringLiteral("ibanNumber"), l10n.iban(),
        [hiddenNumber, number](bool hidden) { return hidden ? hiddenNumber : number; },
        new ObservableFlag(true, this), tileText(iban.ibanNumber), l10n, copy);
    // Makes a constant fit the function addTileRow expects, ignoring the hidden flag. The rows
    // that use it pass no flag, so their text never changes.
    const auto fixed = [](const QString& value) { return [value](bool) { return value; }; };
    if (!iban.bic.empty())
        addTileRow(column, QStringLiteral("bic"), l10n.iban_bic(), fixed(tileText(iban.bic)), nullptr,
                   tileText(iban.bic), l10n, copy);
    if (!iban.holderName.empty())
        addTileRow(column, QStringLiteral("holderName"), l10n.iban_holder_name(),
                   fixed(tileText(iban.holderName)), nullptr, tileText(iban.holderName), l10n, copy);
}

QWidget* makePaymentTileContent(const PaymentElement& element, const AppLocalizations& l10n, CopyAction copy,
                                QWidget* parent)
{
    if (const auto* card = std::get_if<CreditCard>(&element))
        return new CreditCardTileContent(*card, l10n, std::move(copy), parent);
    // std::get throws if the element holds another type, so a third kind of payment needs its own
    // branch before this line.
    return new IbanTileContent(std::get<Iban>(element), l10n, std::move(copy), parent);
}

SafetyHintTile::SafetyHintTile(const AppLocalizations& l10n, QWidget* parent)
    : QFrame(parent), hint_(new SafetyHint(this)), answer_(new QLabel(SafetyHint::answer(l10n), this))
{
    setObjectName(QStringLiteral("SafetyHintTile"));
    setFocusPolicy(Qt::StrongFocus);
    setProperty("focusRing", true); // a tile, not a button: the theme's ring shows its focus on request
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(SafetyHint::question(l10n));
    // The rule names this object, because a plain QFrame rule would also give the background to
    // the labels inside: QLabel is a QFrame.
    setStyleSheet(QStringLiteral("QFrame#SafetyHintTile { background: %1; border-radius: 8px; }")
                      .arg(theme::surface.name()));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 8, 12, 8);
    auto* row = new QHBoxLayout();
    auto* lock = new QLabel(this);
    lock->setPixmap(makeIcon(Icon::lock, theme::primary).pixmap(20, 20));
    row->addWidget(lock);
    auto* question = new ShrinkToFitLabel(SafetyHint::question(l10n), 12, this);
    question->setObjectName(QStringLiteral("safetyQuestion"));
    row->addWidget(question, 1);
    column->addLayout(row);
    answer_->setObjectName(QStringLiteral("safetyAnswer"));
    answer_->setWordWrap(true);
    answer_->hide();
    column->addWidget(answer_);
    // The label follows the hint's state and not the input itself, so a tap and a key both only
    // toggle the hint. The answer starts hidden above because this signal comes only with a
    // change.
    connect(hint_, &SafetyHint::changed, answer_, [this] { answer_->setVisible(hint_->answerShown()); });
}

bool SafetyHintTile::answerShown() const
{
    return hint_->answerShown();
}

void SafetyHintTile::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) hint_->toggle();
    QFrame::mouseReleaseEvent(event);
}

void SafetyHintTile::keyPressEvent(QKeyEvent* event)
{
    // Returning without the base handler leaves the event accepted, so a parent does not act on
    // the same key. Other keys go to the base, which lets them travel on.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        hint_->toggle();
        return;
    }
    QFrame::keyPressEvent(event);
}

} // namespace lockwren::app
