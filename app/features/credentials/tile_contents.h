#pragma once

// The content of an open credential tile, by the credential's kind.

#include "app/components/dialogs.h"
#include "app/components/widgets/buttons.h"
#include "core/model/credential_element_state.h"

#include <QWidget>

namespace lockwren::app {

// The content for `element`, a child of `parent`, or null for a kind that shows none here.
QWidget* makeTileContent(const CredentialElementState& element, DialogContext dialogs, CopyAction copy,
                         QWidget* parent);

// Whether `next`, a new state of the element whose content the tile shows, shows what `shown` did:
// the same kind with every field equal. (The elements' `==` compares only the id, name and parent.)
bool sameTileState(const CredentialElementState& shown, const CredentialElementState& next);

} // namespace lockwren::app
