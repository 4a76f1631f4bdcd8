/*
 * Builds the modal dialogs that screens await. Every dialog follows one path: fill a DialogCard,
 * connect its buttons to closeDialog with an answer, then suspend on openDialog until the host
 * hands that answer back. The buttons only report a choice; turning it into a bool or a text
 * happens after the await. An absent answer means the user gave none, and the dialogs that return
 * a value read it as a refusal or as no text. The deletion dialog has no card of its own and goes
 * through the general confirmation.
 */
#include "app/components/dialogs.h"
#include "app/components/dialog_card.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/components/widgets/buttons.h"
#include "app/components/widgets/qr_code_view.h"
#include "app/components/widgets/tiles.h"
#include "app/theme/icons.h"
#include "app/theme/theme.h"

namespace lockwren::app {

QCoro::Task<bool> showConfirmationDialog(DialogContext context, DialogLabel cancel, QString message,
                                         DialogLabel confirm, ConfirmationOptions options)
{
    // The optional title goes straight to the card, which adds a heading only when there is one;
    // without it the message is the first thing in the column.
    auto* card = new DialogCard(QStringLiteral("confirmationDialog"), options.title);
    card->addText(message, QStringLiteral("dialogMessage"));
    if (options.warningMessage) {
        card->column()->addWidget(
            new AdviceTile(theme::orange, Icon::warning, Qt::white, *options.warningMessage, Qt::white, 8));
    }
    // The click handlers capture the host itself through this reference, and the card by pointer,
    // so they do not depend on the coroutine's own copy of the context.
    ui::LayerHost& host = context.host;
    QObject::connect(card->addAction(cancel, QStringLiteral("cancelButton")), &QPushButton::clicked, card,
                     [&host, card] { host.closeDialog(card, QVariant(false)); });
    // Enter confirms, unless confirming destroys something: then only a press on the button does.
    const bool confirmByEnter = confirm.colour != std::optional<QColor>(theme::error);
    // The colour alone decides: a label without a colour, or with another one, becomes the default
    // button, while exactly theme::error passes false to addAction. A caller with a destructive
    // action must therefore use that colour to keep Enter from confirming.
    QObject::connect(card->addAction(confirm, QStringLiteral("confirmButton"), confirmByEnter),
                     &QPushButton::clicked, card, [&host, card] { host.closeDialog(card, QVariant(true)); });
    // The true lets a click outside dismiss the dialog; the two dialogs that pass false ignore
    // such a click.
    const auto answer = co_await host.openDialog(card, true);
    // A dismissal carries no value, so has_value is tested before toBool. Only the confirm button
    // yields true.
    co_return answer.has_value() && answer->toBool();
}

QCoro::Task<bool> showDeletionConfirmationDialog(DialogContext context, QString message,
                                                 std::optional<QString> title)
{
    // Arguments built before the await: g++ 12 destroys temporaries of an awaited call twice.
    DialogLabel cancel{context.l10n.cancel(), std::nullopt};
    // This colour does more than paint the label: showConfirmationDialog compares against it, so
    // here Enter does not delete.
    DialogLabel confirm{context.l10n.delete_(), theme::error};
    ConfirmationOptions options{std::move(title), std::nullopt};
    auto dialog = showConfirmationDialog(context, std::move(cancel), std::move(message), std::move(confirm),
                                         std::move(options));
    const bool confirmed = co_await std::move(dialog);
    co_return confirmed;
}

QCoro::Task<std::optional<QString>> showTextEditionDialog(DialogContext context, QString label,
                                                          std::optional<QString> initialValue)
{
    const AppLocalizations& l10n = context.l10n;
    auto* card = new DialogCard(QStringLiteral("textEditionDialog"), std::nullopt);
    auto* fieldLabel = card->addText(label, QStringLiteral("fieldLabel"));
    auto* field = new QLineEdit(initialValue.value_or(QString()));
    field->setObjectName(QStringLiteral("textField"));
    field->setInputMethodHints(Qt::ImhNoPredictiveText);
    field->setMinimumWidth(280);
    field->setStyleSheet(QStringLiteral("QLineEdit { font-size: 15px; padding: 6px; border: none;"
                                        " border-bottom: 2px solid %1; background: #F5F5F5; }")
                             .arg(theme::primary.name()));
    // Ties the label to the field, so that accessibility tools can announce the field by the
    // label's text.
    fieldLabel->setBuddy(field);
    card->column()->addWidget(field);
    auto* error = new QLabel();
    error->setObjectName(QStringLiteral("fieldError"));
    error->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(theme::error.name()));
    // Hidden, the line takes no room in the column until a save is refused.
    error->hide();
    card->column()->addWidget(error);

    ui::LayerHost& host = context.host;
    // Both the save button and Enter in the field run this one handler, so neither can get round
    // the check for an empty text. The test is on the raw text: a single space passes and is
    // returned as typed.
    auto save = [&host, &l10n, card, field, error] {
        if (field->text().isEmpty()) {
            error->setText(l10n.required_field());
            error->show();
            // The error line makes the card's content taller, so the host has to fit the card
            // again. The dialog stays open and the coroutine stays suspended until a later save or
            // cancel.
            host.refitDialog(card);
            return;
        }
        host.closeDialog(card, QVariant(field->text()));
    };
    // Cancel closes with no value rather than an empty string, which lets the code after the await
    // tell it from a text.
    QObject::connect(card->addAction({l10n.cancel(), std::nullopt}, QStringLiteral("cancelButton")),
                     &QPushButton::clicked, card, [&host, card] { host.closeDialog(card, std::nullopt); });
    QObject::connect(card->addAction({l10n.save(), std::nullopt}, QStringLiteral("saveButton"), true),
                     &QPushButton::clicked, card, save);
    QObject::connect(field, &QLineEdit::returnPressed, card, save);
    // With false a click outside does not close the dialog, so a stray click cannot discard what
    // was typed.
    const auto answer = co_await host.openDialog(card, false);
    if (!answer) co_return std::nullopt;
    co_return answer->toString();
}

QCoro::Task<void> showUrlDialog(DialogContext context, QString url)
{
    const AppLocalizations& l10n = context.l10n;
    LockWrenNotifications* notifications = &context.notifications;
    auto* card = new DialogCard(QStringLiteral("urlDialog"), l10n.vault_devices_new_device());
    auto* qr = new QrCodeView(url, 200);
    qr->setObjectName(QStringLiteral("urlQrCode"));
    card->column()->addWidget(qr, 0, Qt::AlignHCenter);
    card->addText(l10n.url_dialog_scan_or_copy(), QStringLiteral("dialogMessage"));
    // Tops the gap up to 12 pixels. DialogCard already sets a column spacing of 12, so 12 - 12
    // adds nothing; with a spacing of 8 this would add 4.
    card->column()->addSpacing(12 - card->column()->spacing());
    auto* shown = card->addText(url, QStringLiteral("urlText"));
    shown->setAlignment(Qt::AlignCenter);
    // Lets the user select the address, or a part of it, by hand as well as through the copy
    // button.
    shown->setTextInteractionFlags(Qt::TextSelectableByMouse);

    ui::LayerHost& host = context.host;
    QObject::connect(card->addAction({l10n.cancel(), std::nullopt}, QStringLiteral("cancelButton")),
                     &QPushButton::clicked, card, [&host, card] { host.closeDialog(card, std::nullopt); });
    // The same label in both languages.
    const QString urlLabel = QStringLiteral("Url");
    // Not a secret: a plain copy, confirmed by a toast.
    auto copyUrl = [&l10n, notifications](const QString& value, const QString& label, bool) {
        QGuiApplication::clipboard()->setText(value);
        notifications->info(l10n.copiedToClipBoard(label));
    };
    auto* copy = makeClipboardButton(url, urlLabel, false, l10n, copyUrl, {}, card);
    copy->setObjectName(QStringLiteral("copyUrlButton"));
    // Makes the button reachable with Tab as well as with a click.
    copy->setFocusPolicy(Qt::StrongFocus);
    copy->setAccessibleName(l10n.copy(urlLabel));
    // Item 1 of the card's outer layout is the actions row, because DialogCard adds the scroll
    // area first and the row second. Changing that order there breaks this line. The button lands
    // after Cancel, at the end of the row.
    card->layout()->itemAt(1)->layout()->addWidget(copy);
    // The answer is dropped, since closing has a single meaning here. Copying leaves the dialog
    // open, so the user can still scan the code.
    co_await host.openDialog(card, false);
}

QCoro::Task<bool> migrationWarning(DialogContext context)
{
    const AppLocalizations& l10n = context.l10n;
    auto* card = new DialogCard(QStringLiteral("migrationWarningDialog"), l10n.data_migration_title());
    card->addText(l10n.data_migration_needed(), QStringLiteral("dialogMessage"));
    card->addText(l10n.data_migration_do_not_quit(), QStringLiteral("dialogMessage2"));
    ui::LayerHost& host = context.host;
    QObject::connect(card->addAction({l10n.cancel(), theme::error}, QStringLiteral("cancelButton")),
                     &QPushButton::clicked, card, [&host, card] { host.closeDialog(card, QVariant(false)); });
    // Continue is made the default explicitly, so Enter accepts. The red on Cancel is only a
    // colour here: the rule that ties theme::error to Enter lives in showConfirmationDialog, which
    // this dialog does not use.
    QObject::connect(
        card->addAction({l10n.continue_(), std::nullopt}, QStringLiteral("continueButton"), true),
        &QPushButton::clicked, card, [&host, card] { host.closeDialog(card, QVariant(true)); });
    // This dialog may be dismissed by a click outside, and the missing answer then counts as
    // Cancel.
    const auto answer = co_await host.openDialog(card, true);
    co_return answer.has_value() && answer->toBool();
}

} // namespace lockwren::app
