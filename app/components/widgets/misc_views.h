#pragma once

// Small shared views: a tappable area, the "Add a field" button with its menu, and the view shown
// when the application cannot start.

#include <QPushButton>
#include <QWidget>
#include <functional>
#include <vector>

#include "app/l10n/app_localizations.h"

class QMenu;

namespace lockwren {

// The child made tappable: pointing-hand cursor and a tooltip (empty when none is given).
class ClickableArea : public QWidget {
    Q_OBJECT
public:
    explicit ClickableArea(QWidget* child, const QString& tooltip = {}, QWidget* parent = nullptr);
Q_SIGNALS:
    void tapped();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

struct MenuEntry {
    QString label;
    std::function<void()> onSelected;
};

// "Add a field" with its menu anchored to it; pressing opens the menu, or closes it when open.
class AddFieldButton : public QPushButton {
    Q_OBJECT
public:
    AddFieldButton(const AppLocalizations& l10n, std::vector<MenuEntry> entries, QWidget* parent = nullptr);
    QMenu* menu() const { return menu_; }

private:
    QMenu* menu_;
};

// The start-failure view: the start-failure text, a 64-pixel gap and the failure's text in red,
// centred, with no action.
class AppStartErrorView : public QWidget {
    Q_OBJECT
public:
    AppStartErrorView(const AppLocalizations& l10n, const QString& error, QWidget* parent = nullptr);
};

} // namespace lockwren
