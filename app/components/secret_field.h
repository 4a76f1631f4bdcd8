#pragma once

#include <string>

#include "core/cryptography/secret_bytes.h"

class QLineEdit;

// Secrets typed into fields (master passwords) leave them for guarded memory at once.
namespace lockwren::app {

// Moves the field's text into guarded memory as UTF-8 and clears the field (its undo history too).
// The field's own buffer is wiped when no one else shares it, the UTF-8 copy on the way always.
SecretBytes takeSecretText(QLineEdit& field);

// The text of a secret for an engine call that takes text: the caller wipes it after the call
// (`WipedAtScopeEnd`), and never moves it on (a moved short string keeps its bytes).
std::string secretText(const SecretBytes& secret);

} // namespace lockwren::app
