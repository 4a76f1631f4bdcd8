/*
 * Builds the pieces from which the settings pages are put together: dividers, rows, wide buttons
 * and the page frame. actionRow and textRow share leadingPlace and rowTitle, so their icons and
 * titles start at the same distance from the edge. The looks come partly from dynamic properties
 * that a style sheet can select on, and object names are derived from the name or prefix the
 * caller gives.
 */
#include "app/features/settings/setting_rows.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/components/page_frame.h"
#include "app/components/widgets/buttons.h"
#include "app/components/widgets/icon_view.h"
#include "app/components/widgets/plain_text.h"
#include "app/theme/theme.h"

namespace lockwren::app::setting_rows {

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setProperty("divider", true);
    return line;
}

QWidget* leadingPlace(QWidget* row, std::optional<Icon> icon, std::optional<QColor> tint)
{
    // Without an icon a bare widget takes the same square, and the tint is ignored.
    QWidget* place =
        icon ? new IconView(*icon, tint.value_or(theme::primary), kRowIconSize, row) : new QWidget(row);
    place->setFixedSize(kRowIconSize, kRowIconSize);
    // Clicks pass through to the row, so pressing the icon in an action row presses the row's
    // button.
    place->setAttribute(Qt::WA_TransparentForMouseEvents);
    return place;
}

QLabel* rowTitle(const QString& name, const QString& title, QWidget* row)
{
    auto* label = plainLabel(title, row);
    label->setObjectName(name + QStringLiteral("Title"));
    // Set before ensurePolished below, since polishing is when style rules that depend on the
    // property are applied. The other way round, the label could be measured with the wrong font.
    label->setProperty("settingTitle", true);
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
    // name() gives the colour as "#rrggbb", so an alpha value in `colour` is dropped.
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
    // The button has no text of its own, because the title is a child label. Without this name a
    // screen reader would find an unnamed button.
    row->setAccessibleName(title);
    row->setFlat(true);
    row->setCursor(Qt::PointingHandCursor);
    row->setProperty("settingRow", true);
    // As tall as its title needs, on one line or two.
    row->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(kRowGap);
    layout->addWidget(leadingPlace(row, icon, tint));
    QLabel* label = rowTitle(name, title, row);
    // Like the icon's place, the label lets clicks through; otherwise it could take them from the
    // button beneath it.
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
    // Adding the widget to the layout makes the row its parent, whatever parent it was created
    // with, so it is destroyed with the row. Null simply leaves the end of the row empty.
    if (trailing) layout->addWidget(trailing);
    return row;
}

QVBoxLayout* framePage(PageFrame* page, const QString& prefix, const QString& title,
                       const ScreenContext& context)
{
    page->setBarFilled(true);
    page->setBackControl(context.l10n->back(), prefix + QStringLiteral("BackButton"));
    // Only the router pointer is copied, as the context reference may not outlive this call. With
    // the page as the receiver, the connection ends when the page does.
    QObject::connect(page, &PageFrame::backRequested, page, [router = context.router] { router->pop(); });
    QLabel* heading = page->setTitle(title, prefix + QStringLiteral("Title"));
    // On one line, shrunk to fit: the full title stays its text and its tooltip.
    heading->setWordWrap(false);
    heading->setToolTip(title);
    heading->setMinimumWidth(0);
    // Ignored makes the layout disregard the title's natural width, so a long title cannot push
    // the bar wider than the page.
    heading->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    page->bar()->setContentsMargins(8, 8, 16, 8);
    QVBoxLayout* column = page->column();
    column->setContentsMargins(0, 0, 0, 16);
    column->setSpacing(0);
    return column;
}

} // namespace lockwren::app::setting_rows
