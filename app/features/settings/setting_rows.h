#pragma once

#include <QColor>
#include <QString>

#include <optional>

#include "app/routing/screen_context.h"
#include "app/theme/icons.h"

class QFrame;
namespace lockwren::app {
class PageFrame;
}
class QVBoxLayout;
class QLabel;
class QPushButton;
class QWidget;

// The rows of the settings pages: a place for an icon (empty in rows without one, so that all
// titles line up), the title, and a control at the end of the row where it has one.
namespace lockwren::app::setting_rows {

inline constexpr int kRowIconSize = 24;
inline constexpr int kRowGap = 16;

QFrame* divider(QWidget* parent);
// The place for an icon, drawn in `tint` (the theme's primary colour when none).
QWidget* leadingPlace(QWidget* row, std::optional<Icon> icon, std::optional<QColor> tint = std::nullopt);
QLabel* rowTitle(const QString& name, const QString& title, QWidget* row);
// A row that reacts as a whole to a click, or to Enter and Space.
QPushButton* actionRow(const QString& name, const QString& title, QWidget* parent,
                       std::optional<Icon> icon = std::nullopt, std::optional<QColor> tint = std::nullopt);
// A full-width button in `colour` with white text (the master-password page's actions).
QPushButton* wideButton(const QString& name, const QString& text, const QColor& colour, QWidget* parent);
// A row with a title and, when given, a widget at its end.
QWidget* textRow(const QString& name, const QString& title, QWidget* trailing, QWidget* parent,
                 std::optional<Icon> icon = std::nullopt);

// Dresses `page` as a settings page: its filled bar (the back control `<prefix>BackButton`, which
// goes back, and `title`, `<prefix>Title`, on one line, shrunk to fit), then the frame's scrolling
// column, which it returns for the rows.
QVBoxLayout* framePage(PageFrame* page, const QString& prefix, const QString& title,
                       const ScreenContext& context);

} // namespace lockwren::app::setting_rows
