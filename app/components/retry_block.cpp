/*
 * Builds two ready-styled pieces for list pages: a block for a failed load and a round floating
 * button. Both functions only create, name and style the widgets, then hand back plain pointers
 * that the Qt parent owns; connecting the signals, filling the failure text and placing the
 * floating button are left to the caller.
 */
#include "app/components/retry_block.h"

#include "app/components/widgets/plain_text.h"
#include "app/features/vault/vault_widgets.h"
#include "app/theme/theme.h"

#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace lockwren::app {

RetryBlock makeRetryBlock(const AppLocalizations& l10n, const QString& name, std::optional<QString> heading,
                          QWidget* parent)
{
    // The struct owns nothing: the labels and the button are children of block.widget and die with
    // it, after which its pointers dangle.
    RetryBlock block;
    block.widget = new QWidget(parent);
    block.widget->setObjectName(name);
    auto* column = new QVBoxLayout(block.widget);
    const QString red = QStringLiteral("color: %1;").arg(theme::error.name());
    // Without a heading no label is made, so the column has no empty row above the text.
    if (heading) {
        auto* title = plainLabel(*heading, block.widget);
        title->setStyleSheet(red);
        title->setAlignment(Qt::AlignCenter);
        column->addWidget(title);
    }
    block.text = plainLabel(block.widget);
    block.text->setObjectName(name + QStringLiteral("Text"));
    block.text->setStyleSheet(red);
    block.text->setAlignment(Qt::AlignCenter);
    block.text->setWordWrap(true);
    column->addWidget(block.text);
    block.retry = new QPushButton(l10n.retry(), block.widget);
    block.retry->setObjectName(QStringLiteral("retryButton"));
    block.retry->setFocusPolicy(Qt::StrongFocus);
    pressOnEnter(block.retry);
    column->addWidget(block.retry, 0, Qt::AlignHCenter);
    return block;
}

QToolButton* makeFloatingButton(Icon icon, const QString& toolTip, const QString& name, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setIcon(makeIcon(icon, Qt::white));
    button->setIconSize(QSize(26, 26));
    button->setFixedSize(56, 56);
    button->setToolTip(toolTip);
    // The button shows only an icon, so the tool tip's text also serves as its name for screen
    // readers.
    button->setAccessibleName(toolTip);
    // A tool button takes focus only from Tab by default; this adds focus by click.
    button->setFocusPolicy(Qt::StrongFocus);
    // The radius is half the fixed size of 56, which makes the button a circle; the two have to
    // change together.
    button->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: none; border-radius: 28px; }")
                              .arg(theme::secondary.name()));
    pressOnEnter(button);
    return button;
}

} // namespace lockwren::app
