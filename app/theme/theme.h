#pragma once

// The application's look: the palette, the Noto Sans text styles and the style sheet every view
// inherits (light theme only).

#include <QColor>
#include <QFont>
#include <QString>

class QApplication;

namespace lockwren::theme {

inline const QColor primary{0x2C, 0x53, 0x84};   // text, icons, personal vaults
inline const QColor secondary{0x00, 0xAB, 0xA9}; // buttons, shared items, success
inline const QColor error{0xB0, 0x00, 0x20};     // destructive actions, errors
inline const QColor surface{0xF0, 0xF0, 0xF0};   // bars, tile cards
inline const QColor background{Qt::white};
inline const QColor orange{0xF6, 0xA4, 0x00}; // professional vaults, warnings
inline const QColor info{0x4F, 0x9D, 0xE8};   // the info toast
// The toast icons on black need a brighter red than the error red of texts and buttons.
inline const QColor toastError{0xEF, 0x53, 0x50};

inline constexpr auto kFontFamily = "Noto Sans";

enum class TextStyle {
    displayLarge,
    displayMedium,
    displaySmall,
    headlineMedium,
    headlineSmall,
    titleLarge,
    titleMedium,
    titleSmall,
    bodyLarge,
    bodyMedium,
    bodySmall,
    labelLarge,
    labelSmall,
};

QFont font(TextStyle style);

// The widget style sheet: buttons (pressed too), fields, bars, tabs and switches.
QString styleSheet();

// Palette, font, style sheet, and the focus ring and check boxes of the application's style.
void applyTheme(QApplication& app);

// The full-width, 45-pixel vault button of the vault list: blue for a personal vault, orange for a
// professional one. Give it to QPushButton::setStyleSheet.
QString vaultButtonStyle(bool professional);

} // namespace lockwren::theme
