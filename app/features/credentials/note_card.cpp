/*
 * Builds the tile that offers a note and the dialog that shows it. The tile's button and a tap on
 * the tile run the same handler, which starts the dialog's coroutine through fireAndForget and
 * returns at once. The coroutine takes its context and text by value, so it doesn't depend on the
 * tile's copies while it is suspended.
 */
#include "app/features/credentials/note_card.h"

#include "app/components/dialog_card.h"
#include "app/components/widgets/plain_text.h"
#include "app/features/vault/vault_widgets.h"
#include "app/theme/icons.h"
#include "platform/runtime/fire_and_forget.h"

#include <QLabel>
#include <QToolButton>

namespace lockwren::app {

QLabel* makeTileTitle(const QString& text)
{
    auto* title = plainLabel(text);
    title->setObjectName(QStringLiteral("tileTitle"));
    title->setStyleSheet(QStringLiteral("font-weight: 600; font-size: 15px; color: #2C5384;"));
    return title;
}

QCoro::Task<void> showNoteDialog(DialogContext dialogs, QString note)
{
    const AppLocalizations& l10n = dialogs.l10n;
    auto* card = new DialogCard(QStringLiteral("noteDialog"), l10n.note());
    QLabel* text = card->addText(note, QStringLiteral("noteText"));
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Set after the interaction flags, because QLabel picks a focus policy of its own from them;
    // strong focus lets Tab reach the text for keyboard selection.
    text->setFocusPolicy(Qt::StrongFocus);
    ui::LayerHost& host = dialogs.host;
    QObject::connect(card->addAction({l10n.close(), std::nullopt}, QStringLiteral("closeNoteButton"), true),
                     &QPushButton::clicked, card, [&host, card] { host.closeDialog(card, std::nullopt); });
    auto opening = host.openDialog(card, true);
    co_await std::move(opening);
}

NoteCard::NoteCard(DialogContext dialogs, const QString& note, QWidget* parent)
    : TileCard(makeTileTitle(dialogs.l10n.note()), nullptr, {}, parent)
{
    auto* open = new QToolButton(this);
    open->setObjectName(QStringLiteral("seeNoteButton"));
    open->setAutoRaise(true);
    open->setIcon(makeIcon(Icon::info, theme::primary, 20));
    open->setIconSize({20, 20});
    open->setToolTip(dialogs.l10n.see_the_note());
    // The button shows only an icon, so screen readers need this name.
    open->setAccessibleName(open->toolTip());
    open->setCursor(Qt::PointingHandCursor);
    open->setFocusPolicy(Qt::StrongFocus);
    pressOnEnter(open);
    layout()->addWidget(open);
    // Captures copies, since the constructor's references may be gone by the time of a click.
    const auto show = [dialogs, note] { fireAndForget(showNoteDialog(dialogs, note)); };
    connect(open, &QToolButton::clicked, this, show);
    connect(this, &TileCard::tapped, this, show);
}

} // namespace lockwren::app
