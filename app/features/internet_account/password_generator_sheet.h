#pragma once

// The password generator sheet: four fresh secrets (with and without special characters, a
// six-digit PIN, an easy-to-type code), a length from 8 to 30, regenerate and close. Choosing a
// secret closes the sheet with it and copies it to the clipboard as sensitive data.

#include "app/routing/screen_context.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QSlider;
class QToolButton;

namespace lockwren::app {

// The sheet's card, its four texts and its length controls, built around a generator function
// (tests and the gallery can draw it without opening it).
class PasswordGeneratorCard;

// The copy that follows a choice; the form has the text already whatever becomes of the copy.
using GeneratedCopy = std::function<QCoro::Task<void>(QString text)>;

// Opens the sheet; completes with the chosen text, or none when closed or dismissed.
QCoro::Task<std::optional<QString>> showPasswordGeneratorSheet(ScreenContext context, GeneratedCopy copy);

// The copy the form uses: the secure clipboard with the open vault's choice, under the loading
// overlay, and its toast.
GeneratedCopy generatedPasswordCopy(ScreenContext context);

// The card alone, for the gallery and tests: choosing calls `chosen`, closing `closed`.
QWidget* makePasswordGeneratorCard(const AppLocalizations& l10n, std::function<void(QString)> chosen,
                                   std::function<void()> closed);

} // namespace lockwren::app
