#include "app/features/settings/setting_rows.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/components/widgets/buttons.h"
#include "app/components/widgets/icon_view.h"
#include "app/theme/theme.h"

namespace lockwren::app::setting_rows {

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("color: #DDDDDD;"));
    return line;
}

QWidget* leadingPlace(QWidget* row, std::optional<Icon> icon, std::optional<QColor> tint)
{
    QWidget* place =
        icon ? new IconView(*icon, tint.value_or(theme::primary), kRowIconSize, row) : new QWidget(row);
    place->setFixedSize(kRowIconSize, kRowIconSize);
    place->setAttribute(Qt::WA_TransparentForMouseEvents);
    return place;
}

QLabel* rowTitle(const QString& name, const QString& title, QWidget* row)
{
    auto* label = new QLabel(title, row);
    label->setObjectName(name + QStringLiteral("Title"));
    label->setStyleSheet(QStringLiteral("font-size: 15px; color: #202124;"));
    label->setWordWrap(true);
    label->ensurePolished(); // measured with its own font size
    return label;
}

QPushButton* wideButton(const QString& name, const QString& text, const QColor& colour, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumHeight(44);
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; font-weight: 600;"
                                         " border: none; border-radius: 4px; padding: 8px 16px; }")
                              .arg(colour.name()));
    return button;
}

QPushButton* actionRow(const QString& name, const QString& title, QWidget* parent, std::optional<Icon> icon,
                       std::optional<QColor> tint)
{
    auto* row = new QPushButton(parent);
    row->setObjectName(name);
    row->setAccessibleName(title);
    row->setFlat(true);
    row->setCursor(Qt::PointingHandCursor);
    row->setStyleSheet(QStringLiteral("QPushButton { border: none; }"
                                      "QPushButton:hover, QPushButton:focus { background: #10000000; }"));
    // As tall as its title needs, on one line or two.
    row->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(kRowGap);
    layout->addWidget(leadingPlace(row, icon, tint));
    QLabel* label = rowTitle(name, title, row);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(label, 1);
    return row;
}

QWidget* textRow(const QString& name, const QString& title, QWidget* trailing, QWidget* parent,
                 std::optional<Icon> icon)
{
    auto* row = new QWidget(parent);
    row->setObjectName(name);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 10, 16, 10);
    layout->setSpacing(kRowGap);
    layout->addWidget(leadingPlace(row, icon));
    layout->addWidget(rowTitle(name, title, row), 1);
    if (trailing) layout->addWidget(trailing);
    return row;
}

QVBoxLayout* framePage(QWidget* page, const QString& name, const QString& title, const ScreenContext& context)
{
    page->setObjectName(name);
    page->setAttribute(Qt::WA_StyledBackground);
    page->setStyleSheet(QStringLiteral("QWidget#%1 { background: white; }").arg(name));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new QWidget(page);
    bar->setObjectName(name + QStringLiteral("Bar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setStyleSheet(QStringLiteral("QWidget#%1Bar { background: %2; }").arg(name, theme::surface.name()));
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(8, 8, 16, 8);
    auto* back = makeBackButton(context.l10n->back(), name + QStringLiteral("BackButton"), bar);
    QObject::connect(back, &QToolButton::clicked, page, [router = context.router] { router->pop(); });
    barRow->addWidget(back);
    auto* heading = new QLabel(bar);
    heading->setObjectName(name + QStringLiteral("Title"));
    heading->setFont(theme::font(theme::TextStyle::titleLarge));
    // On one line, shrunk to fit: the full title stays its text and its tooltip.
    heading->setToolTip(title);
    heading->setMinimumWidth(0);
    heading->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    heading->setText(title);
    barRow->addWidget(heading, 1);
    layout->addWidget(bar);
    auto* scroll = new QScrollArea(page);
    scroll->setObjectName(name + QStringLiteral("Scroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);
    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 16);
    column->setSpacing(0);
    scroll->setWidget(content);
    layout->addWidget(scroll, 1);
    return column;
}

} // namespace lockwren::app::setting_rows
