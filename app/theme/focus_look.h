#pragma once

// How controls look under the keyboard and the pointer, the same on every page and dialog: one focus
// ring drawn around the focused button, check box, radio button, slider or drop-down (outside its
// box, so it neither clips the label nor changes the layout), the pressed state of buttons, and the
// check boxes and radio buttons of the theme.

class QApplication;
class QString;

namespace lockwren::theme {

// The application's style (check boxes, radio buttons, the focus ring) and the ring that follows the
// keyboard focus. Safe to call more than once.
void installFocusLook(QApplication& app);

// The style sheet rules of pressed and hovered buttons, added to the theme's style sheet.
QString pressedButtonRules();

} // namespace lockwren::theme
