#pragma once

#include <QString>

#include <optional>

#include "app/l10n/app_localizations.h"
#include "app/theme/icons.h"

class QLabel;
class QPushButton;
class QToolButton;
class QWidget;

namespace lockwren::app {

// What a list shows when its loading failed: an optional heading, the failure's text and a Retry
// button, centred; the screen fills the text and connects the button.
struct RetryBlock {
    QWidget* widget = nullptr;
    QLabel* text = nullptr;
    QPushButton* retry = nullptr;
};
// `name` names the block; its text is "<name>Text" and the button "retryButton".
RetryBlock makeRetryBlock(const AppLocalizations& l10n, const QString& name, std::optional<QString> heading,
                          QWidget* parent);

// The round floating button of a list page (white icon on teal); the page places it.
QToolButton* makeFloatingButton(Icon icon, const QString& toolTip, const QString& name, QWidget* parent);

} // namespace lockwren::app
