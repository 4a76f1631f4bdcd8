/*
 * Shows the chooser's rows as buttons and reports clicks through signals, without unlocking
 * anything itself. The constructor lays out the fixed parts once; rebuild() replaces only the
 * rows, from the state's current list, and carries the keyboard focus across.
 */
#include "app/features/links/choose_vault_view.h"

#include "app/components/widgets/plain_text.h"
#include "app/features/vault/vault_widgets.h"
#include "platform/ui/keyboard_focus.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <optional>
#include <vector>

namespace lockwren::links {
namespace {

// The property of a row that names its vault.
constexpr char kVaultIndex[] = "vaultIndex";

} // namespace

// The state is held by reference and read at each rebuild(), so it must outlive the view.
ChooseVaultToUnlockView::ChooseVaultToUnlockView(ChooseVaultState& state, const AppLocalizations& l10n,
                                                 QWidget* parent)
    : QWidget(parent), state_(state)
{
    setObjectName(QStringLiteral("ChooseVaultToUnlockView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 12, 24, 24);
    auto* top = new QHBoxLayout();
    top->addStretch();
    auto* close = new QToolButton(this);
    close->setObjectName(QStringLiteral("chooseVaultClose"));
    close->setText(QStringLiteral("\u2715"));
    close->setToolTip(l10n.close());
    close->setAccessibleName(l10n.close());
    close->setFocusPolicy(Qt::StrongFocus);
    ui::markAsLeaving(close);
    app::pressOnEnter(close);
    close->setFixedSize(32, 32);
    close->setStyleSheet(QStringLiteral("QToolButton { border: 1px solid #bbb; border-radius: 16px; }"));
    connect(close, &QToolButton::clicked, this, &ChooseVaultToUnlockView::closeRequested);
    top->addWidget(close);
    layout->addLayout(top);
    auto* title = new QLabel(l10n.app_link_choose_vault_to_unlock(), this);
    title->setObjectName(QStringLiteral("chooseVaultTitle"));
    title->setWordWrap(true);
    title->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 600;"));
    layout->addWidget(title);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);
    // Must exist before rebuild() runs, and sits before the stretch so that the rows stay at the
    // top.
    rows_ = new QVBoxLayout();
    layout->addLayout(rows_);
    layout->addStretch();
    rebuild();
}

void ChooseVaultToUnlockView::rebuild()
{
    // The vault whose row has the keyboard: the new rows take it over before the old ones go, so that
    // it never falls out of the page or onto its first control.
    std::optional<qint64> focused;
    std::vector<QWidget*> replaced;
    // takeAt() hands over the layout item but not its widget: the item is deleted here, while the
    // old button is kept until the focus has moved.
    while (auto* item = rows_->takeAt(0)) {
        if (auto* widget = item->widget()) {
            if (widget->hasFocus()) focused = widget->property(kVaultIndex).toLongLong();
            replaced.push_back(widget);
        }
        delete item;
    }
    QPushButton* keyboard = nullptr;
    for (const auto& row : state_.rows()) {
        auto* button = new QPushButton(this);
        button->setProperty(kVaultIndex, QVariant::fromValue(qint64(row.index)));
        // The first row is a provisional choice that the matching row replaces. With the focus on
        // vault 5 and rows 3, 5 and 7, this goes from 3 to 5 and stays there; if 5 is gone, it
        // stays on 3. When no row had the focus it remains null, so a rebuild does not take the
        // keyboard from another control.
        if (focused && (!keyboard || row.index == *focused)) keyboard = button;
        button->setObjectName(QStringLiteral("chooseVaultRow_%1").arg(row.index));
        button->setFocusPolicy(Qt::StrongFocus);
        app::pressOnEnter(button);
        button->setFlat(true);
        // The button has no text of its own, as the label is a child widget, so the name is given
        // here.
        button->setAccessibleName(row.label);
        button->setStyleSheet(QStringLiteral(
            "QPushButton { text-align: left; padding: 10px 6px; border-bottom: 1px solid #e0e0e0; }"
            "QPushButton:focus { background: #eef3fb; }"));
        auto* line = new QHBoxLayout(button);
        line->setContentsMargins(8, 4, 8, 4);
        if (row.isPro) {
            auto* badge = new QLabel(QStringLiteral("PRO"), button);
            badge->setObjectName(QStringLiteral("proBadge"));
            badge->setStyleSheet(
                QStringLiteral("background: #1b3a6b; color: white; font-weight: 700; font-size: 10px; "
                               "padding: 2px 6px; border-radius: 4px;"));
            badge->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
            line->addWidget(badge, 0, Qt::AlignVCenter);
        }
        auto* label = plainLabel(row.label, button);
        line->addWidget(label, 1);
        auto* chevron = new QLabel(QStringLiteral("\u203a"), button);
        chevron->setStyleSheet(QStringLiteral("font-size: 20px; color: #888;"));
        line->addWidget(chevron);
        // A push button takes its size from its own text and icon, which are empty here, not from
        // the layout inside it; without a minimum height the labels could be cut off.
        button->setMinimumHeight(44);
        // Copied because the row belongs to the temporary list and is gone by the time of a click.
        const qint64 index = row.index;
        connect(button, &QPushButton::clicked, this, [this, index] { Q_EMIT vaultChosen(index); });
        rows_->addWidget(button);
    }
    // The same vault's row, else the first; with no vault left, the page itself (Tab then reaches the
    // close cross). The row is shown at once: a hidden widget cannot take the keyboard.
    if (keyboard) {
        keyboard->show();
        keyboard->setFocus(Qt::OtherFocusReason);
    } else if (focused) {
        setFocus(Qt::OtherFocusReason);
    }
    for (QWidget* widget : replaced) {
        // Hidden at once, as deletion waits for the event loop and the old rows would otherwise
        // still show beside the new ones. The delay also lets a rebuild run from within a row's
        // own click.
        widget->hide();
        widget->deleteLater();
    }
}

} // namespace lockwren::links
