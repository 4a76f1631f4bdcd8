#pragma once

// The note of a credential's tile: a card titled "Note" whose button, like a tap on the card, opens
// a dialog with the whole note as selectable text and one "Close" button.

#include "app/components/dialogs.h"
#include "app/components/widgets/tiles.h"

#include <QCoro/QCoroTask>

class QLabel;

namespace lockwren::app {

// The title of a card of a credential's tile.
QLabel* makeTileTitle(const QString& text);

class NoteCard : public TileCard {
    Q_OBJECT
public:
    NoteCard(DialogContext dialogs, const QString& note, QWidget* parent = nullptr);
};

// The dialog of a note; completes when it closes.
QCoro::Task<void> showNoteDialog(DialogContext dialogs, QString note);

} // namespace lockwren::app
