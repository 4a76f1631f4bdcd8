/*
 * Implements small views that turn input into a signal or a callback, and one that only shows
 * text. A click on the area ends in tapped, and a choice in the button's menu ends in the function
 * its entry carries.
 */
#include "app/components/widgets/misc_views.h"

#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "app/components/widgets/plain_text.h"
#include "app/l10n/exception_messages.h"
#include "app/theme/theme.h"

namespace lockwren {

ClickableArea::ClickableArea(QWidget* child, const QString& tooltip, QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The layout makes the child a child of this widget, which then owns it.
    layout->addWidget(child);
    setCursor(Qt::PointingHandCursor);
    setToolTip(tooltip);
}

void ClickableArea::mouseReleaseEvent(QMouseEvent* event)
{
    QWidget::mouseReleaseEvent(event);
    // A press that is dragged off the area before release does not count as a tap.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) Q_EMIT tapped();
}

AddFieldButton::AddFieldButton(const AppLocalizations& l10n, std::vector<MenuEntry> entries, QWidget* parent)
    : QPushButton(l10n.account_add_field(), parent), menu_(new QMenu(this))
{
    setObjectName(QStringLiteral("addFieldButton"));
    setStyleSheet(QStringLiteral("QPushButton#addFieldButton { background: #CCEEEE; color: #2C5384; }"));
    for (auto& entry : entries) {
        auto* action = menu_->addAction(entry.label);
        // The entries were taken by value, so moving the function out leaves the caller's list
        // alone. An entry without a function is allowed and does nothing.
        connect(action, &QAction::triggered, this, [onSelected = std::move(entry.onSelected)] {
            if (onSelected) onSelected();
        });
    }
    connect(this, &QPushButton::clicked, this, [this] {
        if (menu_->isVisible())
            menu_->close();
        else
            menu_->popup(mapToGlobal(QPoint(0, height())));
    });
}

AppStartErrorView::AppStartErrorView(const AppLocalizations& l10n, const QString& error, QWidget* parent)
    : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    // This stretch and the equal one at the end keep the texts vertically centred.
    column->addStretch(1);
    auto* message = new QLabel(appStartErrorMessage(l10n), this);
    message->setObjectName(QStringLiteral("startErrorMessage"));
    message->setAlignment(Qt::AlignCenter);
    message->setWordWrap(true);
    column->addWidget(message);
    column->addSpacing(64);
    // The failure's text comes from outside the catalogue, so it is shown as written, never as
    // markup.
    auto* failure = plainLabel(error, this);
    failure->setObjectName(QStringLiteral("startErrorDetail"));
    failure->setAlignment(Qt::AlignCenter);
    failure->setWordWrap(true);
    failure->setStyleSheet(QStringLiteral("color: %1;").arg(theme::error.name()));
    column->addWidget(failure);
    column->addStretch(1);
}

} // namespace lockwren
