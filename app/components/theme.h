#pragma once

#include <QColor>

// The colours that carry a meaning across screens.
namespace lockwren::app::theme {

inline const QColor kPersonalBlue{0x2C, 0x53, 0x84};
inline const QColor kWarningOrange{0xF6, 0xA4, 0x00};
inline const QColor kSuccessTeal{0x00, 0xAB, 0xA9};
inline const QColor kErrorRed{0xB0, 0x00, 0x20};
// The info toast's colour (the toasts' other kinds use the meaning colours above).
inline const QColor kInfoBlue{0x4F, 0x9D, 0xE8};
// The toast icons on black need a brighter red than the error red of texts and buttons.
inline const QColor kToastErrorRed{0xEF, 0x53, 0x50};

} // namespace lockwren::app::theme
