/*
 * Asks the user to pick one contact in a dialog and gives back its id, or nullopt when the dialog
 * closes without a choice. The coroutine builds the card, opens it on the context's layer host and
 * waits; the buttons end the wait through closeDialog, whose value becomes the result. Both
 * parameters are taken by value, so they stay valid in the coroutine's frame across the wait.
 */
#include "app/features/contacts/trusted_contact_picker.h"

#include <QComboBox>
#include <QPointer>
#include <QPushButton>

#include "app/components/dialog_card.h"
#include "app/features/vault/vault_widgets.h"

namespace lockwren::app {

QCoro::Task<std::optional<std::string>> showTrustedContactPicker(ScreenContext context,
                                                                 std::vector<Contact> contacts)
{
    const AppLocalizations& l10n = *context.l10n;
    auto* card = new DialogCard(QStringLiteral("TrustedContactPicker"), l10n.contact_picker_title());
    auto* choice = new QComboBox(card);
    choice->setObjectName(QStringLiteral("contactChoice"));
    choice->setAccessibleName(l10n.contact_picker_title());
    // The id travels as item data beside the visible name, so two contacts with the same name
    // still give different results.
    for (const Contact& contact : contacts)
        choice->addItem(QString::fromStdString(contact.name), QString::fromStdString(contact.id));
    // QComboBox selects the first item by itself when items are added to an empty box. Resetting
    // to -1 shows the placeholder and makes the user choose, so nobody is picked by default.
    choice->setCurrentIndex(-1);
    choice->setPlaceholderText(l10n.contact_picker_title());
    choice->setStyleSheet(
        QStringLiteral("QComboBox { background: white; color: #202124; border: 1px solid #9E9E9E;"
                       " border-radius: 4px; padding: 6px 8px; }"));
    choice->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    card->column()->addWidget(choice);
    QPushButton* cancel = card->addAction({l10n.cancel(), std::nullopt}, QStringLiteral("cancelButton"));
    QPushButton* ok = card->addAction({l10n.ok(), std::nullopt}, QStringLiteral("okButton"), true);
    // Set by hand because the handler below is connected after the reset and runs only on later
    // changes. With an empty list OK stays disabled and only cancelling remains.
    ok->setEnabled(false);
    // setStyleSheet replaces the whole sheet, so the existing one is kept in front of the added
    // rule.
    ok->setStyleSheet(ok->styleSheet() + QStringLiteral("QPushButton:disabled { color: #9E9E9E; }"));
    pressOnEnter(cancel);
    pressOnEnter(ok);
    QObject::connect(choice, &QComboBox::currentIndexChanged, ok,
                     [ok](int index) { ok->setEnabled(index >= 0); });
    QPointer<ui::LayerHost> host(context.host);
    QObject::connect(cancel, &QPushButton::clicked, card, [host, card] {
        if (host) host->closeDialog(card, std::nullopt);
    });
    QObject::connect(ok, &QPushButton::clicked, card, [host, card, choice] {
        if (host && choice->currentIndex() >= 0) host->closeDialog(card, choice->currentData());
    });
    auto showing = context.host->openDialog(card, true);
    const std::optional<QVariant> chosen = co_await std::move(showing);
    if (!chosen) co_return std::nullopt;
    std::optional<std::string> id = chosen->toString().toStdString();
    co_return id;
}

} // namespace lockwren::app
