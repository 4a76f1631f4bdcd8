/*
 * Builds the body of an opened secure code: a card with the code in clear and a copy button, and
 * under it a note card when there is a note to show. The work is done once in the constructor, and
 * the text, the label and the copy action are copied into the card's handlers. The widget does not
 * follow later changes, so a changed code needs a new widget.
 */
#include "app/features/secure_code/secure_code_tile.h"

#include "app/components/widgets/plain_text.h"
#include "app/components/widgets/tiles.h"
#include "app/features/credentials/note_card.h"
#include "app/features/vault/vault_widgets.h"

#include <QAbstractButton>
#include <QLabel>
#include <QVBoxLayout>

namespace lockwren::app {

SecureCodeTileContent::SecureCodeTileContent(DialogContext dialogs, const std::string& code,
                                             const std::optional<std::string>& note, CopyAction copy,
                                             QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("secureCodeTileContent"));
    const AppLocalizations& l10n = dialogs.l10n;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(8);

    const QString label = l10n.secure_code_value();
    const QString value = QString::fromStdString(code);
    QLabel* title = makeTileTitle(label);
    auto* shown = plainLabel(value);
    shown->setObjectName(QStringLiteral("secureCodeShown"));
    shown->setStyleSheet(QStringLiteral("font-size: 14px; color: #202124;"));
    QAbstractButton* copyButton = makeClipboardButton(value, label, true, l10n, copy);
    copyButton->setObjectName(QStringLiteral("copySecureCodeButton"));
    copyButton->setFocusPolicy(Qt::StrongFocus);
    pressOnEnter(copyButton);
    auto* card = new TileCard(title, shown, {copyButton}, this);
    // Captured by value because the constructor's arguments are gone when a tap comes. The
    // arguments match those given to the button, so both ways of copying act alike.
    connect(card, &TileCard::tapped, this, [value, label, copy] { copy(value, label, true); });
    column->addWidget(card);

    // A missing note and an empty one are treated alike, so an empty card never appears.
    if (note && !note->empty()) {
        auto* noteCard = new NoteCard(dialogs, QString::fromStdString(*note), this);
        column->addWidget(noteCard);
    }
}

} // namespace lockwren::app
